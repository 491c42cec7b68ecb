// Pages whose masks are T.6 codestreams made by libtiff (tiffcp) and whose
// images are opj_compress codestreams, in JPM files written here box by
// box: a bitonal mask alone renders bit for bit in bitonal form, whether its
// rows can be copied packed or must be merged; a real scan compressed into
// a background and a masked foreground renders close to the scan.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpm_render_fixture.h"
#include "jpm_render_writer.h"

namespace jpm_render_scan_test {

namespace {

using namespace jpm_render_test;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// T.6 codestream of packed rows through libtiff's coder.
Bytes T6(const ScopedTempDir& dir, const std::vector<Bytes>& rows, uint64_t width,
         const std::string& name) {
    paperon::test::writeFile(dir.file(name + ".tif"), BilevelTiff(rows, width));
    const auto result = runCommand("tiffcp -B -c g4 -r " + std::to_string(rows.size()) + " " +
                                   dir.file(name + ".tif") + " " + dir.file(name + ".g4.tif"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    return StripOf(paperon::test::readFile(dir.file(name + ".g4.tif")));
}

bool Tools() {
    return ToolsPresent() && paperon::test::hasTool("tiffcp") && paperon::test::hasTool("convert");
}

TEST(JpmRenderBitonal, MaskRowsCopiedOrMergedGiveTheMaskBits) {
    if (!Tools()) GTEST_SKIP() << "tiffcp, convert or the OpenJPEG tools missing";
    ScopedTempDir dir;
    const uint64_t mw = 45, mh = 30;
    std::vector<Bytes> mask(mh, Bytes((mw + 7) / 8, 0));
    for (uint64_t y = 0; y < mh; ++y)
        for (uint64_t x = 0; x < mw; ++x)
            if ((x * x + 3 * y) % 7 < 3 || x == y)
                mask[y][x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    const Bytes t6 = T6(dir, mask, mw, "mask");
    ASSERT_FALSE(t6.empty());
    // Offsets on and off a byte of the output line, and one that cuts the
    // mask at the page edge.
    for (uint64_t x : {16u, 13u, 0u, 60u}) {
        const uint64_t pw = 90, ph = 40, y = 6;
        const Object maskObject{0, &t6, mw, mh, 1, 0, 3, 0};
        const Bytes file = WriteJpm(pw, ph, {{1, x, y, mw, mh, 3, {maskObject}}});
        Session s;
        ASSERT_STATUS_OK(s.Open(file)) << x;
        Rows rows;
        rows.packed = true;
        ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_BITONAL, &rows));
        ASSERT_EQ(ph, rows.rows.size());
        for (uint64_t r = 0; r < ph; ++r) {
            Bytes expected((pw + 7) / 8, 0);
            for (uint64_t c = 0; c < pw; ++c) {
                if (r < y || r >= y + mh || c < x || c >= x + mw) continue;
                if (mask[r - y][(c - x) / 8] & (0x80 >> ((c - x) % 8)))
                    expected[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
            }
            ASSERT_EQ(expected, rows.rows[r]) << "offset " << x << " row " << r;
        }
        // In colour form the same mask is black over white.
        Rows grey;
        ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_GREY, &grey));
        for (uint64_t r = y; r < y + mh; ++r)
            for (uint64_t c = x; c < std::min(pw, x + mw); ++c) {
                const bool black = mask[r - y][(c - x) / 8] & (0x80 >> ((c - x) % 8));
                ASSERT_EQ(black ? 0 : 255, grey.rows[r][c]) << c << "," << r;
            }
        s.Close();
    }
}

struct Pnm {
    uint64_t width = 0, height = 0, components = 0;
    Bytes samples;
};

Pnm ReadPnm(const Bytes& bytes) {
    Pnm p;
    std::string head;
    size_t at = 0;
    int fields = 0;
    uint64_t values[4] = {};
    while (at < bytes.size() && fields < 4) {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
        size_t start = at;
        while (at < bytes.size() && !std::isspace(bytes[at])) ++at;
        const std::string word(bytes.begin() + static_cast<long>(start),
                               bytes.begin() + static_cast<long>(at));
        if (fields == 0)
            p.components = word == "P6" ? 3 : 1;
        else
            values[fields] = std::stoull(word);
        ++fields;
    }
    ++at;
    p.width = values[1];
    p.height = values[2];
    p.samples.assign(bytes.begin() + static_cast<long>(at), bytes.end());
    return p;
}

// A real scan as a JPEG 2000 background and a foreground of the same
// codestream shown through a T.6 mask of its dark pixels.
TEST(JpmRenderScan, ScanRendersCloseToTheOriginal) {
    if (!Tools()) GTEST_SKIP() << "tiffcp, convert or the OpenJPEG tools missing";
    ScopedTempDir dir;
    const std::string scan = paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string();
    ASSERT_EQ(0, runCommand("convert " + scan + " " + dir.file("scan.ppm")).exitCode);
    const Pnm original = ReadPnm(paperon::test::readFile(dir.file("scan.ppm")));
    ASSERT_EQ(3u, original.components);
    const uint64_t w = original.width, h = original.height;
    ASSERT_EQ(w * h * 3, original.samples.size());
    const auto coded = runCommand("opj_compress -i " + dir.file("scan.ppm") + " -o " +
                                  dir.file("scan.j2k") + " -r 8");
    ASSERT_EQ(0, coded.exitCode) << coded.output;
    const Bytes j2k = paperon::test::readFile(dir.file("scan.j2k"));

    std::vector<Bytes> mask(h, Bytes((w + 7) / 8, 0));
    std::vector<unsigned char> grey(w * h);
    for (uint64_t i = 0; i < w * h; ++i) {
        const unsigned char* p = &original.samples[3 * i];
        grey[i] = static_cast<unsigned char>((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10);
        if (grey[i] <= 100)
            mask[i / w][(i % w) / 8] |= static_cast<unsigned char>(0x80 >> (i % w % 8));
    }
    const Bytes t6 = T6(dir, mask, w, "scanmask");
    ASSERT_FALSE(t6.empty());
    const Object background{1, &j2k, w, h, 3, 7, 7, 16};
    const Object maskObject{0, &t6, w, h, 1, 0, 3, 0};
    const Bytes file = WriteJpm(
        w, h, {{1, 0, 0, w, h, 2, {background}}, {2, 0, 0, w, h, 0, {maskObject, background}}});
    Session s;
    ASSERT_STATUS_OK(s.Open(file));
    Rows rows;
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    ASSERT_EQ(h, rows.rows.size());
    double squared = 0;
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t i = 0; i < 3 * w; ++i) {
            const double d = double(rows.rows[y][i]) - original.samples[3 * w * y + i];
            squared += d * d;
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / double(3 * w * h)));
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GE(psnr, 30.0);

    Rows bitonal;
    bitonal.packed = true;
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_BITONAL, &bitonal));
    uint64_t same = 0;
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            const bool ours = bitonal.rows[y][x / 8] & (0x80 >> (x % 8));
            same += ours == (grey[y * w + x] <= 150) ? 1 : 0;
        }
    RecordProperty("bitonal_agreement", std::to_string(double(same) / double(w * h)));
    EXPECT_GE(double(same) / double(w * h), 0.995);

    // The mask alone (background left out, the foreground in mode 2) is
    // copied packed and equals the T.6 mask.
    ASSERT_STATUS_OK(JPM_Page_Set_Layout_Render_Mode(s.page, 0, 3));
    ASSERT_STATUS_OK(JPM_Page_Set_Layout_Render_Mode(s.page, 1, 2));
    Rows alone;
    alone.packed = true;
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_BITONAL, &alone));
    for (uint64_t y = 0; y < h; ++y) {
        Bytes expected = mask[y];
        if (w % 8) expected.back() &= static_cast<unsigned char>(0xFF00u >> (w % 8));
        ASSERT_EQ(expected, alone.rows[y]) << "row " << y;
    }
    s.Close();
}

}  // namespace

}  // namespace jpm_render_scan_test
