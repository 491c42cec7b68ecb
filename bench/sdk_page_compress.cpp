// sdk_page_compress PAGE OUT.pdf DPI: one page image through the SDK's page
// states with the default compression settings (what an app page gets), the
// single-page document written to OUT.pdf. For the MRC compression bench's
// `sdk` column; times and memory are measured around the process.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "common/Image.h"
#include "sdk/CompressionParameter.h"
#include "sdk/detail/CompressedState.h"
#include "sdk/detail/CompressingState.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/UncompressedState.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::detail;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: sdk_page_compress PAGE OUT.pdf DPI\n";
        return 2;
    }
    int dpi = std::atoi(argv[3]);
    if (dpi <= 0) {
        std::cerr << "DPI must be a positive number\n";
        return 2;
    }
    try {
        auto image = Image::fromFile(argv[1]);
        image->setResolution(dpi, dpi);
        UncompressedState uncompressed(image, CompressionParameter());
        CompressingState compressing(uncompressed);
        compressing.compress();
        CompressedState compressed(compressing);
        DocumentHandle document = compressed.detachDocument();
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        long status =
            JPM_PDF_Document_Export_Document_Ex(document.get(), Mobile_WriteCallback, &out, 0);
        out.close();
        if (status != 0 || !out) {
            std::cerr << "writing " << argv[2] << " failed (" << status << ")\n";
            return 1;
        }
    } catch (std::exception const& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
