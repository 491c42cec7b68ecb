/*
 * Loads a PNG or PNM file whole, picks the decoder by the bytes and not the file's extension, and
 * lets it ask for its sample buffer through a callback that sizes the caller's Raster.
 */
#include "raster_reader.h"

#include "platform/ImageSamples.h"
#include "whole_file.h"

namespace paperon::tools {
namespace {

namespace samples = platform::samples;

// `user` must be the Raster set in the request; its vector keeps ownership of the memory returned
// here.
unsigned char* allocateRaster(void* user, const samples::SampleLayout& layout) {
    auto* raster = static_cast<Raster*>(user);
    raster->bytes.resize(layout.rowBytes() * layout.height);
    return raster->bytes.data();
}

}  // namespace

std::string ReadRaster(const std::string& path, Raster* raster) {
    std::vector<unsigned char> data;
    if (std::string error = ReadWholeFile(path, &data); !error.empty()) return error;
    const bool png = samples::isPngSamples(data.data(), data.size());
    if (!png && !samples::isPnmSamples(data.data(), data.size()))
        return path + " is not a PNG or PNM file";
    samples::SampleRequest request;
    request.keepAlpha = false;
    request.allocate = allocateRaster;
    request.user = raster;
    request.iccProfile = &raster->iccProfile;
    const samples::SampleAnswer answer =
        png ? samples::decodePngSamples(data.data(), data.size(), request)
            : samples::decodePnmSamples(data.data(), data.size(), request);
    // The callback may already have resized the bytes by now, while the size fields below are
    // still unset, so a raster counts only when the returned string is empty.
    if (!answer.error.empty()) return "cannot read " + path + ": " + answer.error;
    raster->width = answer.layout.width;
    raster->height = answer.layout.height;
    raster->channels = answer.layout.channels;
    raster->depth = answer.layout.depth;
    return "";
}

}  // namespace paperon::tools
