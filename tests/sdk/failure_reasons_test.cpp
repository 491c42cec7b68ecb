// Failures of damaged files through the SDK's public calls: each logged line
// or exception names the file, the engine status by name and the library's
// or the engine's own reason, never a bare status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "common/Exception.h"
#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk_test_support.h"
#include "test_support.h"

namespace Kelvane::Mobile {
namespace {

using paperon::test::RecordingLogger;
using paperon::test::ScopedTempDir;

// One page painting an 8x8 grey image, with the page tree's Kids, the page's
// Resources and the image's dictionary as given.
std::string imagePage(std::string const& kids, std::string const& resources,
                      std::string const& image) {
    return pdftest::ClassicFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids " + kids + " /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
            " /Contents 5 0 R >>",
        image + "\nstream\n" + std::string(64, '\xc8') + "\nendstream",
        pdftest::StreamObject("q 100 0 0 100 0 0 cm /Im0 Do Q"),
    });
}

const std::string kKids = "[3 0 R]";
const std::string kResources = "<< /XObject << /Im0 4 0 R >> >>";
const std::string kImage =
    "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8 /Length 64 >>";

void write(std::string const& path, std::string const& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A status may follow the reason, never stand in its place.
void expectNamedReason(std::string const& line, std::string const& path,
                       std::string const& reason) {
    EXPECT_NE(std::string::npos, line.find(path)) << line;
    EXPECT_NE(std::string::npos, line.find(reason)) << line;
    EXPECT_NE(std::string::npos, line.find("JPM_ERROR_")) << line;
}

TEST(SdkFailureReasons, ADamagedPageLogsTheFileThePageTheStatusAndTheReason) {
    const struct {
        const char* name;
        std::string file;
        std::string reason;  // the library's or the engine's words
    } cases[] = {
        {"Kids not an array", imagePage("7", kResources, kImage),
         "Page 1: the page tree's Count is 1, but its Kids entries do not lead to this page."},
        {"Resources not a dictionary", imagePage(kKids, "[1 2]", kImage),
         "(Resources, a page box, Contents, Parent)"},
        {"XObject resources not a dictionary", imagePage(kKids, "<< /XObject 7 >>", kImage),
         "XObject or Font resources are not a dictionary"},
    };
    ScopedTempDir dir;
    auto& log = RecordingLogger::instance();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.pdf");
        write(path, c.file);
        auto document = Document::Load(path);
        ASSERT_EQ(1u, document->pageCount());
        log.take();
        EXPECT_EQ(nullptr, document->page(0)->image());
        auto lines = log.take();
        ASSERT_EQ(1u, lines.size());
        expectNamedReason(lines[0], path + ", page 1: ", c.reason);
        EXPECT_NE(std::string::npos, lines[0].find("PDFLib error (-")) << lines[0];
    }
}

TEST(SdkFailureReasons, AnEngineWriteFailureNamesBothFilesAndTheLibrarysReason) {
    ScopedTempDir dir;
    const std::string path = dir.file("nolength.pdf");
    // The image stream, the last object, has no Length, and nothing after its
    // data ends it (its endstream and endobj blanked, the offsets kept): the
    // file opens, its page cannot be written.
    std::string file = pdftest::ClassicFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im0 5 "
        "0 R >> >> /Contents 4 0 R >>",
        pdftest::StreamObject("q 100 0 0 100 0 0 cm /Im0 Do Q"),
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>\nstream\n" +
            std::string(64, '\xc8') + "\nendstream",
    });
    const std::string ends = "endstream\nendobj";
    file.replace(file.rfind(ends), ends.size(), std::string(ends.size(), ' '));
    write(path, file);
    auto document = Document::Load(path);
    const std::string out = dir.file("out.pdf");
    std::string text;
    try {
        document->save(out);
        ADD_FAILURE() << "no exception";
    } catch (Exception const& e) {
        text = e.what();
    }
    EXPECT_EQ(0u, text.rfind("Failed to write output file " + out +
                                 ": the data could not be written: " + path + ": ",
                             0))
        << text;
    expectNamedReason(text, out, "has no Length, and no endstream follows its data");
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace Kelvane::Mobile
