/*
 * Writes a picture to disk by one of two routes. PNG targets with 8- or 16-bit samples and one,
 * three or four channels go row by row through RasterWriter; the rest are encoded in memory by the
 * codecs and then written in one step by WriteFileAtomically. The two public functions differ in
 * the channel order they take, and so in whether blue and red must be swapped on the way.
 */
#include "image_output.h"

#include <cstring>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "commands.h"
#include "output_format.h"
#include "platform/Codecs.h"
#include "raster_writer.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

// The 0 is the value paired with ".png" in the list passed here. Two-channel, float and empty
// pictures are left to the codecs.
bool writtenDirectly(const std::string& target, const cv::Mat& picture) {
    const int channels = picture.channels();
    return FormatOfExtension(target, {{".png", 0}}) == 0 &&
           (picture.depth() == CV_8U || picture.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4) && picture.cols > 0 &&
           picture.rows > 0;
}

// PNG through libpng, row by row: loading OpenCV's image-file plugin for it
// costs more than many a picture takes to write.
int writePng(const std::string& target, const cv::Mat& picture, bool bgr) {
    // The writer's calls go in order: open, one writeRow for each row from the top, then finish. A
    // nonzero code from any of them ends the work and is returned.
    RasterShape shape;
    shape.width = static_cast<uint32_t>(picture.cols);
    shape.height = static_cast<uint32_t>(picture.rows);
    shape.channels = static_cast<unsigned>(picture.channels());
    shape.depth = picture.depth() == CV_8U ? 8 : 16;
    RasterWriter writer;
    if (int code = writer.open(target, RasterKind::kPng, shape)) return code;
    const size_t bytes = shape.depth / 8, channels = shape.channels;
    std::vector<unsigned char> row(writer.rowBytes());
    for (int y = 0; y < picture.rows; ++y) {
        const unsigned char* in = picture.ptr<unsigned char>(y);
        for (size_t x = 0; x < shape.width; ++x)
            for (size_t c = 0; c < channels; ++c) {
                // Blue and red change places; 16-bit samples become big-endian.
                const size_t from = bgr && c < 3 && channels >= 3 ? 2 - c : c;
                // With swapping on, output channels 0, 1, 2 read inputs 2, 1, 0, while a fourth
                // channel stays in place.
                const unsigned char* sample = in + (x * channels + from) * bytes;
                unsigned char* out = row.data() + (x * channels + c) * bytes;
                if (bytes == 1) {
                    out[0] = sample[0];
                } else {
                    // Reading the value in the machine's own order and shifting it gives the same
                    // bytes on any host: 0x1234 is stored as 0x12, 0x34.
                    uint16_t v;
                    std::memcpy(&v, sample, 2);
                    out[0] = static_cast<unsigned char>(v >> 8);
                    out[1] = static_cast<unsigned char>(v);
                }
            }
        if (int code = writer.writeRow(row.data())) return code;
    }
    return writer.finish();
}

}  // namespace

int WriteImageFile(const std::string& target, const cv::Mat& picture) {
    if (writtenDirectly(target, picture)) return writePng(target, picture, true);
    std::vector<unsigned char> bytes;
    const std::string extension = std::filesystem::path(target).extension().string();
    const std::string failure = "cannot write " + target + " as a '" + extension + "' image";
    try {
        if (!platform::codecs::imencode(extension, picture, bytes)) return fail(failure);
    } catch (const cv::Exception& e) {
        // An exception from the codecs becomes an ordinary failure here, with the library's
        // message added.
        return fail(failure + ": " + e.err);
    }
    return WriteFileAtomically(target, bytes);
}

int WriteRgbImageFile(const std::string& target, const cv::Mat& picture) {
    if (writtenDirectly(target, picture)) return writePng(target, picture, false);
    // Grey needs no swap. Three channels are turned into BGR first, the order WriteImageFile
    // expects.
    if (picture.channels() != 3) return WriteImageFile(target, picture);
    cv::Mat bgr;
    cv::cvtColor(picture, bgr, cv::COLOR_RGB2BGR);
    return WriteImageFile(target, bgr);
}

}  // namespace paperon::tools
