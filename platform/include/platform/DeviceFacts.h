// What the framework knows of the machine it runs on: the hardware model
// text, the screen in points and its scale, and the physical memory. Linux
// has no screen of its own, so the screen is a phone's (375 x 667 points at
// scale 2) unless a test or the host sets another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace paperon::platform {

struct DeviceFacts {
    std::string machine;             // uname()'s machine field
    double screenWidthPoints = 375;  // 0 x 0 stands for "no main screen"
    double screenHeightPoints = 667;
    double screenScale = 2;
    uint64_t physicalMemoryBytes = 0;

    // The overridden facts when set, else the machine's own.
    static DeviceFacts current();
    // Facts of this machine, screen at its default.
    static DeviceFacts machineFacts();
    // Replaces (or with nullopt restores) what current() answers; for tests.
    static void setOverride(std::optional<DeviceFacts> facts);
};

}  // namespace paperon::platform
