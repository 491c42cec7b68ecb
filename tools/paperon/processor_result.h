// The page an image processor hands back, for commands that wait on the main
// queue until `done`.
#pragma once

#include "app/KVImageProcessor.h"

namespace paperon::tools {

class ProcessorResult : public Kelvane::Mobile::App::KVImageProcessorDelegate {
  public:
    void imageProcessorDidFinishComputingPreviewImage(
        Kelvane::Mobile::App::KVImageProcessor&, paperon::platform::PlatformImage const&) override {
    }
    void imageProcessorDidFinishComputingResultImage(
        Kelvane::Mobile::App::KVImageProcessor&,
        paperon::platform::PlatformImage const& image) override {
        page = image;
        done = true;
    }
    paperon::platform::PlatformImage page;
    bool done = false;
};

}  // namespace paperon::tools
