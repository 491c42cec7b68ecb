// What the core knows of the device: model text, screen sizes, kind,
// locale and memory. iOSDevice answers from the platform's device facts
// (platform/DeviceFacts.h), which tests can override.
#pragma once

#include <string>
#include <utility>

namespace Kelvane::Mobile::App {

class Device {
  public:
    virtual ~Device() = default;
    // The hardware model identifier.
    virtual std::string deviceType() const = 0;
    // Screen (width, height) in points, truncated; (0, 0) without a screen.
    virtual std::pair<int, int> logicalResolution() const = 0;
    // The logical resolution times the screen scale, truncated.
    virtual std::pair<int, int> physicalResolution() const = 0;
    // 0 phone (and anything unknown), 1 tablet.
    virtual int type() const = 0;
    virtual std::string localeIdentifier() const = 0;
    // Logical height / width above 1.51 (16:9 screens, not 4:3 ones).
    virtual bool isWidescreen() const;
    // Physical memory in decimal megabytes, truncated.
    virtual int deviceMemory() const = 0;
};

class iOSDevice : public Device {
  public:
    std::string deviceType() const override;
    std::pair<int, int> logicalResolution() const override;
    std::pair<int, int> physicalResolution() const override;
    int type() const override;
    // The process locale (LC_ALL, LC_MESSAGES or LANG) and the first entry of
    // LANGUAGE, joined by "@": for example "de_DE@de"; "en_US" when unset.
    std::string localeIdentifier() const override;
    int deviceMemory() const override;
};

}  // namespace Kelvane::Mobile::App
