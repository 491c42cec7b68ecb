// Pages copied out of single-page documents (as the compression handle makes
// them) into one document share one "Text Color" and one "Background" group,
// their AllOff membership dictionaries and the white stand-in, as qpdf's JSON
// shows them; qpdf --check accepts the file, and pdftoppm draws the text
// black on every page while "Text Color" is hidden, whether it starts hidden
// or is switched off afterwards. The source keeps its own groups, and groups
// that are not the engine's are carried as the library carries them.
#include <map>
#include <set>
#include <sstream>

#include "mrc/handles.h"
#include "pdfdoc/pdfdoc_fixtures.h"

namespace page_copy_test {

namespace {

using namespace pdfdoc_test;

// One line of page_groups_probe.py, split into words.
using Words = std::vector<std::string>;

std::vector<Words> Probe(const std::string& pdf, const std::string& json) {
    RunTool("qpdf --json '" + pdf + "' > '" + json + "'");
    const std::string script =
        (paperon::test::sourceDir() / "tests/mrc/pdfdoc/page_groups_probe.py").string();
    std::istringstream lines(RunTool(Python() + " '" + script + "' '" + json + "'"));
    std::vector<Words> out;
    for (std::string line; std::getline(lines, line);) {
        // References "N 0 R" stay one word.
        Words words;
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            if (word == "R" && words.size() >= 2) {
                std::string number = words[words.size() - 2];
                words.resize(words.size() - 2);
                words.push_back(number + " 0 R");
                continue;
            }
            words.push_back(word);
        }
        out.push_back(words);
    }
    return out;
}

std::string Text(const std::vector<Words>& probe) {
    std::string all;
    for (const Words& words : probe) {
        for (const std::string& w : words) all += w + " ";
        all += "\n";
    }
    return all;
}

// What the probe says about one document.
struct Groups {
    std::map<std::string, std::string> group_ref;    // name -> ref
    std::map<std::string, bool> off;                 // name -> off at opening
    std::map<std::string, std::string> ocmd_group;   // ocmd ref -> group ref
    std::map<int, std::vector<std::string>> images;  // page -> "ref size smask oc"
    std::vector<std::string> groups;                 // names, as listed
};

Groups Read(const std::vector<Words>& probe) {
    Groups g;
    for (const Words& w : probe) {
        if (w[0] == "group") {
            // group NAME... on|off REF: the name may hold a space.
            std::string name;
            for (size_t i = 1; i + 2 < w.size(); ++i) name += (i > 1 ? " " : "") + w[i];
            g.groups.push_back(name);
            g.group_ref[name] = w.back();
            g.off[name] = w[w.size() - 2] == "off";
        } else if (w[0] == "ocmd" && w.size() == 4 && w[2] == "/AllOff") {
            g.ocmd_group[w[1]] = w[3];
        } else if (w[0] == "page") {
            std::string oc = w.back();
            // "group:N 0 R" was split by the reference joining; glue it back.
            std::string line = w[2] + " " + w[3] + " " + w[4] + " " + oc;
            g.images[std::stoi(w[1])].push_back(line);
        }
    }
    return g;
}

// The mean red of the rendering where `drawn` has its red text; -1 when the
// sizes differ or there is too little text to judge.
double RedOfText(const cv::Mat& drawn, const cv::Mat& seen) {
    if (drawn.size() != seen.size()) return -1;
    double r = 0, n = 0;
    for (int y = 0; y < drawn.rows; ++y)
        for (int x = 0; x < drawn.cols; ++x) {
            const cv::Vec3b pixel = drawn.at<cv::Vec3b>(y, x);
            if (pixel[0] > 200 && pixel[1] < 40) {
                r += seen.at<cv::Vec3b>(y, x)[0];
                ++n;
            }
        }
    return n > 500 ? r / n : -1;
}

class MrcPdfPageCopy : public PdfDocTest {
  protected:
    // `count` single-page documents copied, in order, into a new document.
    PDF_Document_S* Gathered(const std::vector<cv::Mat>& images, const PageSettings& settings) {
        PDF_Document_S* target = NewDocument();
        for (size_t i = 0; i < images.size(); ++i) {
            PDF_Document_S* single = SinglePage(images[i], settings);
            EXPECT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, single, 0, i));
        }
        return target;
    }
};

// The OC entries of a page's images: the colour layers in the groups, the
// stand-ins in the membership dictionaries over them.
void ExpectPageInGroups(const Groups& g, int page, const std::string& white) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string text = g.group_ref.at(JPM_PDF_GROUP_TEXT_COLOUR);
    const std::string background = g.group_ref.at(JPM_PDF_GROUP_BACKGROUND);
    int layers = 0, standins = 0;
    for (const std::string& line : g.images.at(page)) {
        std::istringstream in(line);
        std::string n, zero, r, size, smask, oc;
        in >> n >> zero >> r >> size >> smask;
        std::getline(in, oc);
        oc = oc.substr(1);
        const std::string ref = n + " 0 R";
        if (size == "1x1") {
            ++standins;
            ASSERT_EQ(0u, oc.rfind("ocmd:", 0)) << line;
            const std::string over = g.ocmd_group.at(oc.substr(5));
            EXPECT_EQ(smask == "smask" ? text : background, over) << line;
            if (smask != "smask") {
                EXPECT_EQ(white, ref) << "one white stand-in for every page";
            }
        } else {
            ++layers;
            EXPECT_EQ("group:" + (smask == "smask" ? text : background), oc) << line;
        }
    }
    EXPECT_EQ(2, layers);
    EXPECT_EQ(2, standins);
}

TEST_F(MrcPdfPageCopy, ThreeGatheredPagesShareOneGroupOfEachName) {
    struct Row {
        unsigned char text_group, background_group;
        bool black_text;
    } rows[] = {
        {JPM_PDF_PAGE_GROUP_HIDDEN, JPM_PDF_PAGE_GROUP_VISIBLE, true},
        {JPM_PDF_PAGE_GROUP_VISIBLE, JPM_PDF_PAGE_GROUP_HIDDEN, false},
    };
    const cv::Mat red = RedText(300, 200);
    const cv::Mat scan = Scan("dev07_huckfinn_c02-22.jpg", 400, 500);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.black_text ? "text colour hidden" : "background hidden");
        PageSettings settings;
        settings.dpi = 100;
        settings.text_group = row.text_group;
        settings.background_group = row.background_group;
        PDF_Document_S* pdf = Gathered({red, scan, red}, settings);
        const std::string stem = dir_.file(row.black_text ? "text-off" : "text-on");
        const std::string path = Save(pdf, stem + ".pdf");
        RunTool("qpdf --check '" + path + "'");

        const std::vector<Words> probe = Probe(path, stem + ".json");
        const Groups g = Read(probe);
        ASSERT_EQ(2u, g.groups.size()) << Text(probe);
        ASSERT_EQ(1u, g.group_ref.count(JPM_PDF_GROUP_TEXT_COLOUR)) << Text(probe);
        ASSERT_EQ(1u, g.group_ref.count(JPM_PDF_GROUP_BACKGROUND)) << Text(probe);
        EXPECT_EQ(row.black_text, g.off.at(JPM_PDF_GROUP_TEXT_COLOUR));
        EXPECT_EQ(!row.black_text, g.off.at(JPM_PDF_GROUP_BACKGROUND));
        EXPECT_EQ(2u, g.ocmd_group.size()) << "membership dictionaries are shared\n" << Text(probe);
        ASSERT_EQ(3u, g.images.size()) << Text(probe);
        std::string white;
        for (const std::string& line : g.images.at(1))
            if (line.find(" 1x1 - ") != std::string::npos)
                white = line.substr(0, line.find(" R") + 2);
        ASSERT_FALSE(white.empty()) << Text(probe);
        for (int page = 1; page <= 3; ++page) ExpectPageInGroups(g, page, white);

        // The text of the first and last page, black exactly while hidden;
        // the paper white either way.
        for (int page : {1, 3}) {
            const cv::Mat seen = Render(path, page, 100, stem + std::to_string(page));
            const double r = RedOfText(red, seen);
            ASSERT_GE(r, 0) << "page " << page;
            if (row.black_text) {
                EXPECT_LT(r, 70) << "page " << page;
            } else {
                EXPECT_GT(r, 150) << "page " << page;
            }
            EXPECT_GT(seen.at<cv::Vec3b>(red.rows - 5, red.cols - 5)[1], 225);
        }
    }
}

TEST_F(MrcPdfPageCopy, TheSourceKeepsItsGroupsAndATargetsOwnPageIsJoined) {
    PageSettings settings;
    settings.dpi = 100;
    settings.text_group = JPM_PDF_PAGE_GROUP_VISIBLE;
    settings.background_group = JPM_PDF_PAGE_GROUP_VISIBLE;
    // The target's first page is built in place, so its groups exist before
    // any copy; the same source page is then copied twice.
    PDF_Document_S* target = NewDocument();
    ASSERT_STATUS_OK(
        JPM_PDF_Handle_Add_Page(target, memory_, Code(RedText(300, 200), settings), 0, nullptr, 0));
    PDF_Document_S* source = SinglePage(RedText(300, 200), settings);
    ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, source, 0, 1));
    ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, source, 0, 0));

    const std::string gathered = Save(target, "gathered.pdf");
    RunTool("qpdf --check '" + gathered + "'");
    const std::vector<Words> probe = Probe(gathered, dir_.file("gathered.json"));
    const Groups g = Read(probe);
    ASSERT_EQ(2u, g.groups.size()) << Text(probe);
    ASSERT_EQ(3u, g.images.size()) << Text(probe);
    std::string white;
    for (const std::string& line : g.images.at(2))
        if (line.find(" 1x1 - ") != std::string::npos) white = line.substr(0, line.find(" R") + 2);
    for (int page = 1; page <= 3; ++page) ExpectPageInGroups(g, page, white);

    // The source still paints its own layers in its own groups.
    const std::string single = Save(source, "source.pdf");
    RunTool("qpdf --check '" + single + "'");
    const std::vector<Words> own = Probe(single, dir_.file("source.json"));
    const Groups s = Read(own);
    ASSERT_EQ(2u, s.groups.size()) << Text(own);
    ASSERT_EQ(1u, s.images.size()) << Text(own);
    std::string source_white;
    for (const std::string& line : s.images.at(1))
        if (line.find(" 1x1 - ") != std::string::npos)
            source_white = line.substr(0, line.find(" R") + 2);
    ExpectPageInGroups(s, 1, source_white);
}

TEST_F(MrcPdfPageCopy, OtherPagesCopyAsTheLibraryCopiesThem) {
    // Without groups nothing is made.
    PDF_Document_S* plain =
        Gathered({Plain(cv::Scalar(250, 240, 200)), RedText(300, 200)}, PageSettings{.dpi = 100});
    const std::string plain_path = Save(plain, "plain.pdf");
    RunTool("qpdf --check '" + plain_path + "'");
    EXPECT_TRUE(Read(Probe(plain_path, dir_.file("plain.json"))).groups.empty());

    // A file's own groups are not the engine's: both copies bring them along,
    // and neither "Text Color" nor "Background" appears.
    const Bytes file = paperon::test::readFile(paperon::test::testdata(
        "pdfa-corpus/PDF_A-2b/6.9 Optional content/veraPDF test suite 6-9-t03-pass-a.pdf"));
    PDF_Document_S* layered = OpenDocument(file);
    PDF_Document_S* target = NewDocument();
    ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, layered, 0, 0));
    ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, layered, 0, 1));
    const std::string path = Save(target, "layers.pdf");
    RunTool("qpdf --check '" + path + "'");
    const std::vector<Words> probe = Probe(path, dir_.file("layers.json"));
    const Groups g = Read(probe);
    std::multiset<std::string> names(g.groups.begin(), g.groups.end());
    EXPECT_EQ(2u, names.count("Layer 1")) << Text(probe);
    EXPECT_EQ(2u, names.count("Layer 2")) << Text(probe);
    EXPECT_EQ(4u, names.size()) << Text(probe);
}

// The road of `paperon compress`: each page coded by a compression handle
// into a single-page document handle and added to one document, then the
// "Text Color" group switched off afterwards in the file's default
// configuration (as a viewer's switch does): pdftoppm draws the red text of
// every page black, and red again as written.
TEST_F(MrcPdfPageCopy, PagesCodedThroughTheHandlesSwitchTogether) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is needed";
    const cv::Mat red = RedText(300, 200);
    const std::vector<cv::Mat> pages = {red, Scan("dev07_huckfinn_c02-22.jpg", 400, 500), red};
    JPM_Handle_PDF_Document_S* document = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Start_Ex(&document, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, 0));
    for (size_t i = 0; i < pages.size(); ++i) {
        JPM_Handle_Compress_S* compress = nullptr;
        ASSERT_STATUS_OK(
            JPM_Compress_Start(&compress, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        for (auto [id, value] : {std::pair<long, uint64_t>{JPM_COMPRESS_PROP_WIDTH, pages[i].cols},
                                 {JPM_COMPRESS_PROP_HEIGHT, pages[i].rows},
                                 {JPM_COMPRESS_PROP_COLOURSPACE, JPM_COLOURSPACE_SRGB},
                                 {JPM_COMPRESS_PROP_OC_BACKGROUND, 1},
                                 {JPM_COMPRESS_PROP_OC_TEXT_COLOUR, 1}}) {
            EXPECT_STATUS_OK(JPM_Compress_Set_Property(compress, id, value));
        }
        const JPM_DPM_Resolution resolution = {10000, 254, 2, 10000, 254, 2};  // 100 dpi
        EXPECT_STATUS_OK(JPM_Compress_Set_Resolution(compress, &resolution, 0));
        ImageRows rows{&pages[i]};
        JPM_Handle_PDF_Document_S* single = nullptr;
        EXPECT_STATUS_OK(
            JPM_PDF_Compress_Page(compress, ImageRows::Line, &rows, nullptr, nullptr, &single));
        EXPECT_STATUS_OK(JPM_PDF_Document_Add_Page(document, single, 0, i));
        EXPECT_STATUS_OK(JPM_PDF_Document_End(&single));
        EXPECT_STATUS_OK(JPM_Compress_End(&compress));
    }
    ByteWriter writer;
    EXPECT_STATUS_OK(JPM_PDF_Document_Export_Document(document, ByteWriter::Write, &writer));
    EXPECT_STATUS_OK(JPM_PDF_Document_End(&document));
    const std::string path = dir_.file("handles.pdf");
    paperon::test::writeFile(path, writer.bytes);
    RunTool("qpdf --check '" + path + "'");
    const std::vector<Words> probe = Probe(path, dir_.file("handles.json"));
    const Groups g = Read(probe);
    ASSERT_EQ(2u, g.groups.size()) << Text(probe);
    ASSERT_EQ(3u, g.images.size()) << Text(probe);
    std::string white;
    for (const std::string& line : g.images.at(1))
        if (line.find(" 1x1 - ") != std::string::npos) white = line.substr(0, line.find(" R") + 2);
    for (int page = 1; page <= 3; ++page) ExpectPageInGroups(g, page, white);

    const std::string off = dir_.file("handles-off.pdf");
    RunTool(python +
            " -c 'import pikepdf,sys\n"
            "p=pikepdf.open(sys.argv[1]); d=p.Root.OCProperties.D\n"
            "gs=list(p.Root.OCProperties.OCGs)\n"
            "d.OFF=pikepdf.Array([g for g in gs if str(g.Name)==\"Text Color\"])\n"
            "d.ON=pikepdf.Array([g for g in gs if str(g.Name)!=\"Text Color\"])\n"
            "p.save(sys.argv[2])' '" +
            path + "' '" + off + "'");
    for (const auto& [file, black] : {std::pair<std::string, bool>{path, false}, {off, true}}) {
        for (int page : {1, 3}) {
            SCOPED_TRACE(file + " page " + std::to_string(page));
            const double r = RedOfText(red, Render(file, page, 100, file + std::to_string(page)));
            ASSERT_GE(r, 0);
            if (black) {
                EXPECT_LT(r, 70);
            } else {
                EXPECT_GT(r, 150);
            }
        }
    }
}

// Every allocation of a copy refused in turn: -72, and both documents end
// with nothing left; the run that meets no refusal gives the shared groups.
// It found an image's Filter and DecodeParms values left behind, a refused
// filter name reported as success, and the copies a page copy had not yet
// entered in the table left to nobody.
TEST(MrcPdfPageCopyAllocation, EveryRefusedAllocationAnswers72AndLeavesNothing) {
    paperon::test::CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                                    paperon::test::CountingAllocator::free, &allocator));
    PageSettings settings;
    settings.dpi = 100;
    settings.text_group = JPM_PDF_PAGE_GROUP_VISIBLE;
    settings.background_group = JPM_PDF_PAGE_GROUP_HIDDEN;
    JPM_PDF_Page_S* page = nullptr;
    ASSERT_STATUS_OK(CodePage(memory, RedText(120, 80), settings, &page));
    Bytes last;
    for (size_t refused = 1;; ++refused) {
        const size_t before = allocator.liveBlocks();
        PDF_Document_S* target = nullptr;
        PDF_Document_S* source = nullptr;
        ASSERT_STATUS_OK(JPM_PDF_Handle_Create(&target, memory, nullptr, 10));
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Page(target, memory, page, 0, nullptr, 0));
        ASSERT_STATUS_OK(JPM_PDF_Handle_Create(&source, memory, nullptr, 10));
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Page(source, memory, page, 0, nullptr, 0));
        allocator.failAt = allocator.calls + refused;
        const long status = JPM_PDF_Handle_Copy_Page(target, source, 0, 1);
        const bool met = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        if (!met) {
            ASSERT_STATUS_OK(status);
            ByteWriter writer;
            ASSERT_STATUS_OK(JPM_PDF_Handle_Export_With_Callback(target, memory, ByteWriter::Write,
                                                                 &writer, 0, 0));
            last = writer.bytes;
        } else {
            EXPECT_EQ(JPM_ERROR_OUT_OF_MEMORY, status) << "refused allocation " << refused;
        }
        EXPECT_EQ(0L, PDF_Document_End(&source));
        EXPECT_EQ(0L, PDF_Document_End(&target));
        EXPECT_EQ(before, allocator.liveBlocks()) << "refused allocation " << refused;
        if (!met) {
            EXPECT_GT(refused, 20u) << "the copy allocates";
            break;
        }
    }
    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page, memory));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(0u, allocator.liveBlocks());

    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("swept.pdf");
    paperon::test::writeFile(path, last);
    RunTool("qpdf --check '" + path + "'");
    const std::vector<Words> probe = Probe(path, dir.file("swept.json"));
    EXPECT_EQ(2u, Read(probe).groups.size()) << Text(probe);
}

}  // namespace

}  // namespace page_copy_test
