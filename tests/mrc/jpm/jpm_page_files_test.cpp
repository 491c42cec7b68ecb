// Pages of JPM files built by the independent writer tests/tools/jpm_boxes.py
// (codestreams made by opj_compress): the fields our box readers give match
// the tool's dump, the objects decode to the pixels the tool coded, and cut
// or mutated copies of the file are read or refused without leaking.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jpm/jpm_page_fixture.h"

namespace {

using mrc_test::Bytes;
using paperon::test::runCommand;

constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
constexpr uint64_t kJp2c = JPM_BOX_TYPE_JP2C;
constexpr uint64_t kLargestDecoded = 1u << 16;

// Two pages: an sRGB image and a grey mask layout on the first, the grey
// codestream shared by the mask of the second.
constexpr const char* kSpec = R"({"collection": [
  {"width": 64, "height": 48, "or": 2, "colour": 255, "xml": "<p/>",
   "layouts": [
     {"id": 1, "x": 4, "y": 6, "width": 40, "height": 30, "style": 2,
      "objects": [{"type": 1, "image": {"width": 40, "height": 30, "components": 3,
                                         "name": "rgb"}}]},
     {"id": 2, "x": 0, "y": 0, "width": 20, "height": 10, "style": 3,
      "objects": [{"type": 0, "image": {"width": 20, "height": 10, "components": 1,
                                         "name": "grey"}}]}]},
  {"width": 20, "height": 10,
   "layouts": [{"id": 0, "width": 20, "height": 10, "style": 3,
                "objects": [{"type": 0, "shared": "grey"}]}]}]})";

// The sample the tool writes at (x, y), component c, of its n-th codestream.
unsigned char ToolSample(uint64_t x, uint64_t y, int c, int n) {
    return static_cast<unsigned char>((x * 7 + y * 3 + c * 50 + n * 40) & 0xFF);
}

std::string Tool() {
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return python + " " + (paperon::test::sourceDir() / "tests/tools/jpm_boxes.py").string();
}

// One line of the tool's dump for the fields of a box we read.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

class JpmPageFiles : public mrc_test::JpmBoxes {
  protected:
    // The file is built once for the suite: the tool and opj_compress take
    // seconds.
    static void SetUpTestSuite() {
        if (!paperon::test::hasTool("python3") || !paperon::test::hasTool("opj_compress")) return;
        paperon::test::ScopedTempDir dir;
        const std::string spec = dir.file("spec.json");
        const std::string file = dir.file("two-pages.jpm");
        std::ofstream(spec) << kSpec;
        const auto built = runCommand(Tool() + " build " + spec + " " + file);
        const auto dump = runCommand(Tool() + " dump " + file);
        if (built.exitCode != 0 || dump.exitCode != 0) {
            failure_ = new std::string(built.output + dump.output);
            return;
        }
        file_ = new Bytes(paperon::test::readFile(file));
        dump_ = new std::vector<std::string>();
        std::istringstream lines(dump.output);
        for (std::string line; std::getline(lines, line);) dump_->push_back(line);
    }
    static void TearDownTestSuite() {
        delete file_;
        delete dump_;
        delete failure_;
        file_ = nullptr;
        dump_ = nullptr;
        failure_ = nullptr;
    }
    void SetUp() override {
        JpmBoxes::SetUp();
        if (failure_ != nullptr) FAIL() << *failure_;
        if (file_ == nullptr) GTEST_SKIP() << "python3 and opj_compress build the fixtures";
    }

    // Where the last codestream box of the dump starts.
    static uint64_t LastCodestream() {
        uint64_t offset = 0;
        for (const std::string& line : *dump_)
            if (line.find("'jp2c'") != std::string::npos && line[0] == '@')
                offset = std::stoull(line.substr(1));
        return offset;
    }

    // The dump's field text of every box of `type`, in file order.
    static std::vector<std::string> Dumped(const std::string& type) {
        std::vector<std::string> out;
        const std::string tag = "'" + type + "' ";
        for (const std::string& line : *dump_) {
            const size_t at = line.find(tag);
            if (at != std::string::npos && line.find("->") == std::string::npos)
                out.push_back(line.substr(at + tag.size()));
        }
        return out;
    }

    static Bytes* file_;
    static std::vector<std::string>* dump_;
    static std::string* failure_;
};

Bytes* JpmPageFiles::file_ = nullptr;
std::vector<std::string>* JpmPageFiles::dump_ = nullptr;
std::string* JpmPageFiles::failure_ = nullptr;

// What a walk over the pages of a file gives: field lines per type, page
// properties and decoded objects. Any failing call ends the walk with its
// status.
struct Walk {
    std::map<std::string, std::vector<std::string>> lines;
    std::vector<uint64_t> properties;
    std::vector<Bytes> pixels;
    std::vector<bool> coded;  // per bitmap: its object's header names a codestream
    long status = 0;
};

class Walker {
  public:
    // Without `decode` the objects' bitmaps are not made.
    Walker(JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S* root, bool decode = true)
        : memory_(memory), readData_(readData), root_(root), decode_(decode) {}

    Walk Run() {
        Walk walk;
        walk.status = Pages(&walk);
        return walk;
    }

  private:
    long Pages(Walk* walk) {
        uint64_t count = 0;
        if (long status = JPM_Box_Get_Num_Sub_Boxes(root_, memory_, readData_, &count))
            return status;
        for (uint64_t i = 0; i < count; ++i) {
            JPM_Box_S* box = nullptr;
            uint64_t type = 0;
            if (long status = JPM_Box_Get_Sub_Box(root_, memory_, readData_, i, &box))
                return status;
            if (long status = JPM_Box_Get_Type(box, memory_, readData_, &type)) return status;
            if (type == kJp2c) {
                JPM_Data_Reference_S* reference = nullptr;
                uint64_t offset = 0;
                if (long status =
                        JPM_Box_Get_Read_Offset(box, memory_, readData_, &reference, &offset))
                    return status;
                codestreams_[offset] = box;
            }
        }
        for (uint64_t i = 0; i < count; ++i) {
            JPM_Box_S* box = nullptr;
            uint64_t type = 0;
            if (long status = JPM_Box_Get_Sub_Box(root_, memory_, readData_, i, &box))
                return status;
            if (long status = JPM_Box_Get_Type(box, memory_, readData_, &type)) return status;
            if (type == kPage)
                if (long status = Page(box, walk)) return status;
        }
        return 0;
    }

    long Page(JPM_Box_S* page, Walk* walk) {
        JPM_Box_S* phdr = nullptr;
        JPM_Box_S* ppcl = nullptr;
        if (long status = JPM_Box_page_Get_phdr(page, memory_, readData_, &phdr)) return status;
        if (long status = JPM_Box_page_Get_ppcl(page, memory_, readData_, &ppcl)) return status;
        if (phdr == nullptr || ppcl == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
        if (long status = JPM_Box_phdr_Check(phdr, memory_, readData_)) return status;
        uint16_t nlobj = 0, orientation = 0, colour = 0;
        uint64_t height = 0, width = 0, pix = 0;
        if (long status = JPM_Box_phdr_Get_NLobj(phdr, memory_, readData_, &nlobj)) return status;
        if (long status = JPM_Box_phdr_Get_PHeight(phdr, memory_, readData_, &height))
            return status;
        if (long status = JPM_Box_phdr_Get_PWidth(phdr, memory_, readData_, &width)) return status;
        if (long status = JPM_Box_phdr_Get_OR(phdr, memory_, readData_, &orientation))
            return status;
        if (long status = JPM_Box_phdr_Get_PColour(phdr, memory_, readData_, &colour))
            return status;
        if (long status = JPM_Box_ppcl_Get_PIx(ppcl, memory_, readData_, &pix)) return status;
        walk->lines["phdr"].push_back(Line("NLobj=%u PHeight=%llu PWidth=%llu OR=%u PColour=%u",
                                           nlobj, static_cast<unsigned long long>(height),
                                           static_cast<unsigned long long>(width), orientation,
                                           colour));
        walk->lines["ppcl"].push_back(Line("PIx=%llu", static_cast<unsigned long long>(pix)));
        uint64_t layouts = 0;
        if (long status = JPM_Box_page_Get_lobj_Num(page, memory_, readData_, &layouts))
            return status;
        for (uint64_t i = 0; i < layouts; ++i) {
            JPM_Box_S* lobj = nullptr;
            if (long status = JPM_Box_page_Get_lobj(page, memory_, readData_, i, &lobj))
                return status;
            if (long status = Layout(lobj, walk)) return status;
        }
        // Links to the codestreams are in place now, so the size counts them.
        for (long id : {10L, 11L, 100L, 104L}) {
            uint64_t value = 0;
            if (long status = JPM_Box_phdr_Get_Property(phdr, memory_, readData_, id, &value))
                return status;
            walk->properties.push_back(value);
        }
        for (long id : {12L, 13L, 105L, 121L, 122L}) {
            uint64_t value = 0;
            if (long status = JPM_Box_page_Get_Property(page, memory_, readData_, id, &value))
                return status;
            walk->properties.push_back(value);
        }
        return 0;
    }

    long Layout(JPM_Box_S* lobj, Walk* walk) {
        JPM_Box_S* lhdr = nullptr;
        if (long status = JPM_Box_lobj_Check(lobj, memory_, readData_)) return status;
        if (long status = JPM_Box_lobj_Get_lhdr(lobj, memory_, readData_, &lhdr)) return status;
        uint16_t id = 0;
        uint64_t height = 0, width = 0, vOff = 0, hOff = 0;
        unsigned char style = 0;
        if (long status = JPM_Box_lhdr_Get_LObjID(lhdr, memory_, readData_, &id)) return status;
        if (long status = JPM_Box_lhdr_Get_LHeight(lhdr, memory_, readData_, &height))
            return status;
        if (long status = JPM_Box_lhdr_Get_LWidth(lhdr, memory_, readData_, &width)) return status;
        if (long status = JPM_Box_lhdr_Get_LVoff(lhdr, memory_, readData_, &vOff)) return status;
        if (long status = JPM_Box_lhdr_Get_LHoff(lhdr, memory_, readData_, &hOff)) return status;
        if (long status = JPM_Box_lhdr_Get_Style(lhdr, memory_, readData_, &style)) return status;
        walk->lines["lhdr"].push_back(Line(
            "LObjID=%u LHeight=%llu LWidth=%llu LVoff=%llu LHoff=%llu Style=%u", id,
            static_cast<unsigned long long>(height), static_cast<unsigned long long>(width),
            static_cast<unsigned long long>(vOff), static_cast<unsigned long long>(hOff), style));
        uint64_t objects = 0;
        if (long status = JPM_Box_lobj_Get_objc_Num(lobj, memory_, readData_, &objects))
            return status;
        for (uint64_t i = 0; i < objects; ++i) {
            JPM_Box_S* objc = nullptr;
            if (long status = JPM_Box_lobj_Get_objc(lobj, memory_, readData_, i, &objc))
                return status;
            if (long status = Object(objc, width, height, walk)) return status;
        }
        uint64_t unscaledWidth = 0, unscaledHeight = 0;
        if (long status = JPM_Box_lobj_Get_Unscaled_Width_Height(lobj, memory_, readData_,
                                                                 &unscaledWidth, &unscaledHeight))
            return status;
        walk->properties.push_back(unscaledWidth);
        walk->properties.push_back(unscaledHeight);
        return 0;
    }

    long Object(JPM_Box_S* objc, uint64_t width, uint64_t height, Walk* walk) {
        JPM_Box_S* ohdr = nullptr;
        JPM_Box_S* jp2h = nullptr;
        JPM_Box_S* ihdr = nullptr;
        if (long status = JPM_Box_objc_Check(objc, memory_, readData_)) return status;
        if (long status = JPM_Box_objc_Get_ohdr(objc, memory_, readData_, &ohdr)) return status;
        if (long status = JPM_Box_objc_Get_jp2h(objc, memory_, readData_, &jp2h)) return status;
        if (long status = JPM_Box_jp2h_Get_ihdr(jp2h, memory_, readData_, &ihdr)) return status;
        if (ihdr == nullptr) return JPM_ERROR_BOX_JP2H_MISSING;
        if (long status = JPM_Box_ohdr_Check(ohdr, memory_, readData_)) return status;
        if (long status = JPM_Box_ihdr_Check(ihdr, memory_, readData_)) return status;
        unsigned char type = 0, noCodestream = 0, bpc = 0, c = 0, unkc = 0, ipr = 0;
        uint64_t vOff = 0, hOff = 0, h = 0, w = 0;
        uint16_t nc = 0;
        if (long status = JPM_Box_ohdr_Get_ObjType(ohdr, memory_, readData_, &type)) return status;
        if (long status = JPM_Box_ohdr_Get_NoCodestream(ohdr, memory_, readData_, &noCodestream))
            return status;
        if (long status = JPM_Box_ohdr_Get_OVoff(ohdr, memory_, readData_, &vOff)) return status;
        if (long status = JPM_Box_ohdr_Get_OHoff(ohdr, memory_, readData_, &hOff)) return status;
        if (long status = JPM_Box_ihdr_Get_Height(ihdr, memory_, readData_, &h)) return status;
        if (long status = JPM_Box_ihdr_Get_Width(ihdr, memory_, readData_, &w)) return status;
        if (long status = JPM_Box_ihdr_Get_NC(ihdr, memory_, readData_, &nc)) return status;
        if (long status = JPM_Box_ihdr_Get_BPC(ihdr, memory_, readData_, &bpc)) return status;
        if (long status = JPM_Box_ihdr_Get_C(ihdr, memory_, readData_, &c)) return status;
        if (long status = JPM_Box_ihdr_Get_UnkC(ihdr, memory_, readData_, &unkc)) return status;
        if (long status = JPM_Box_ihdr_Get_IPR(ihdr, memory_, readData_, &ipr)) return status;
        walk->lines["ohdr"].push_back(Line("ObjType=%u NoCodestream=%u OVoff=%llu OHoff=%llu", type,
                                           noCodestream, static_cast<unsigned long long>(vOff),
                                           static_cast<unsigned long long>(hOff)));
        walk->lines["ihdr"].push_back(
            Line("HEIGHT=%llu WIDTH=%llu NC=%u BPC=%u C=%u UnkC=%u IPR=%u",
                 static_cast<unsigned long long>(h), static_cast<unsigned long long>(w), nc, bpc, c,
                 unkc, ipr));
        if (noCodestream == 0)
            if (long status = LinkCodestream(ohdr)) return status;
        long space = 0;
        if (long status = JPM_Box_objc_Get_Colourspace(objc, memory_, readData_, &space))
            return status;
        walk->properties.push_back(static_cast<uint64_t>(space));
        // A mutated layout size may ask for a bitmap of gigabytes that the
        // engine allows; the walk leaves those out of a test's memory.
        if (!decode_ || width * height > kLargestDecoded) return 0;
        return Decode(objc, width, height, noCodestream == 0, walk);
    }

    // Links the header to the codestream its pointer names, as the file
    // object would.
    long LinkCodestream(JPM_Box_S* ohdr) {
        uint64_t offset = 0;
        if (long status = JPM_Box_Get_UInt64(ohdr, memory_, readData_, 10, &offset)) return status;
        auto found = codestreams_.find(offset);
        if (found == codestreams_.end()) return JPM_ERROR_INDEX;
        return JPM_Box_ohdr_Set_Codestream(ohdr, memory_, readData_, found->second);
    }

    long Decode(JPM_Box_S* objc, uint64_t width, uint64_t height, bool coded, Walk* walk) {
        JPM_Object_Image_S* mask = nullptr;
        JPM_Object_Image_S* image = nullptr;
        long status =
            JPM_Box_objc_Create_Bitmaps(objc, memory_, readData_, width, height, &mask, &image);
        for (JPM_Object_Image_S* bitmap : {image, mask}) {
            if (status != 0 || bitmap == nullptr) continue;
            const unsigned char* buffer = JPM_Object_Image_Get_Buffer(bitmap);
            const uint64_t samples = JPM_Object_Image_Get_Colourspace(bitmap) == 40 ? 3 : 1;
            const uint64_t bytes = width * height * samples;
            walk->pixels.push_back(buffer == nullptr ? Bytes() : Bytes(buffer, buffer + bytes));
            walk->coded.push_back(coded);
        }
        JPM_Object_Image_Delete(&mask, memory_);
        JPM_Object_Image_Delete(&image, memory_);
        return status;
    }

    JPM_Memory_S* memory_;
    JPM_Read_Data_S* readData_;
    JPM_Box_S* root_;
    bool decode_;
    std::map<uint64_t, JPM_Box_S*> codestreams_;
};

TEST_F(JpmPageFiles, FieldsMatchTheToolsDumpAndObjectsDecodeToItsPixels) {
    JPM_Box_S* root = Read(*file_, 0, true);
    const Walk walk = Walker(memory_, Last(), root).Run();
    ASSERT_STATUS_OK(walk.status);
    for (const char* type : {"phdr", "ppcl", "lhdr", "ohdr"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Dumped(type), walk.lines.at(type));
    }
    // The dump lists each image header once per object.
    EXPECT_EQ(Dumped("ihdr"), walk.lines.at("ihdr"));

    // Properties, in walk order: page 1's layouts (object colour space,
    // unscaled size), then its page properties; the same for page 2.
    const std::vector<uint64_t> expected = {
        40,
        40,
        30,  // page 1: the sRGB object, its layout's unscaled 40 x 30
        30,
        20,
        10,  // the grey mask, 20 x 10
        48,
        64,
        2,
        1,  // displayed width and height (OR 2 swaps them), NLobj, quarter turns
        40,
        8,
        308 + 1192 - 8 + 189 - 8,
        1,
        0,  // colour, bits, size with codestreams, xml, uuid
        30,
        20,
        10,  // page 2: the shared grey mask
        20,
        10,
        1,
        0,
        30,
        8,
        176 + 189 - 8,
        0,
        0,
    };
    EXPECT_EQ(expected, walk.properties);

    ASSERT_EQ(3u, walk.pixels.size());
    Bytes rgb, grey;
    for (uint64_t y = 0; y < 30; ++y)
        for (uint64_t x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(ToolSample(x, y, c, 0));
    for (uint64_t y = 0; y < 10; ++y)
        for (uint64_t x = 0; x < 20; ++x) grey.push_back(ToolSample(x, y, 0, 1));
    EXPECT_EQ(rgb, walk.pixels[0]);
    EXPECT_EQ(grey, walk.pixels[1]);
    EXPECT_EQ(grey, walk.pixels[2]);
}

TEST_F(JpmPageFiles, CutFilesGiveTheWholeResultOrAStatus) {
    JPM_Box_S* whole = Read(*file_, 0, true);
    const Walk full = Walker(memory_, Last(), whole).Run();
    ASSERT_STATUS_OK(full.status);
    const size_t baseline = allocator_.liveBlocks();
    int failed = 0;
    const Bytes& file = *file_;
    // Every length through the boxes before the codestreams, then steps
    // through the codestreams.
    for (size_t length = 0; length < file.size(); length += length < 620 ? 1 : 23) {
        SCOPED_TRACE(length);
        paperon::test::ByteSource source(
            Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        JPM_Read_Data_S* readData = nullptr;
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory_, mrc_test::ReadSource, &source));
        JPM_Box_S* root = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
        const Walk walk = Walker(memory_, readData, root).Run();
        EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory_));
        EXPECT_EQ(baseline, allocator_.liveBlocks());
        if (walk.status != 0) {
            EXPECT_LT(walk.status, 0);
            ++failed;
            continue;
        }
        // A walk that succeeds on a cut file has met every page, layout and
        // pixel of the whole one, or else none of its pages at all. A cut in
        // the packets of the last codestream leaves a shorter JPEG 2000
        // stream, which decodes to complete bitmaps of less detail.
        if (walk.lines.empty()) continue;
        EXPECT_EQ(full.lines, walk.lines);
        EXPECT_EQ(full.properties, walk.properties);
        if (length < LastCodestream() + 8 + 100) {
            EXPECT_EQ(full.pixels, walk.pixels);
            continue;
        }
        ASSERT_EQ(full.pixels.size(), walk.pixels.size());
        for (size_t i = 0; i < full.pixels.size(); ++i)
            EXPECT_EQ(full.pixels[i].size(), walk.pixels[i].size());
    }
    EXPECT_GT(failed, 0);
}

TEST_F(JpmPageFiles, FlippedBytesGiveAStatusOrCompleteBitmaps) {
    const size_t baseline = allocator_.liveBlocks();
    // Every byte of the pages, their layout objects and objects, changed one
    // at a time.
    for (size_t at = 111; at < 595 && at < file_->size(); ++at) {
        {
            SCOPED_TRACE(at);
            // Odd bytes get their high bit flipped, even ones become 0xFF.
            Bytes mutated = *file_;
            mutated[at] = at % 2 == 1 ? static_cast<unsigned char>(mutated[at] ^ 0x80) : 0xFF;
            paperon::test::ByteSource source(mutated);
            JPM_Read_Data_S* readData = nullptr;
            ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory_, mrc_test::ReadSource, &source));
            JPM_Box_S* root = nullptr;
            ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
            const Walk walk = Walker(memory_, readData, root).Run();
            EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory_));
            EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory_));
            EXPECT_EQ(baseline, allocator_.liveBlocks());
            EXPECT_LE(walk.status, 0);
            if (walk.status != 0) continue;
            // A coded object's bitmaps came back with every row decoded; an
            // object without codestream has bitmaps in its base colour alone.
            for (size_t i = 0; i < walk.pixels.size(); ++i)
                EXPECT_EQ(walk.coded[i], !walk.pixels[i].empty()) << i;
        }
    }
}

}  // namespace

TEST_F(JpmPageFiles, EveryFailedAllocationIsReportedAndReleased) {
    const Bytes& file = *file_;
    JPM_Box_S* root = Read(file, 0, true);
    const Walk whole = Walker(memory_, Last(), root, false).Run();
    ASSERT_STATUS_OK(whole.status);
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        JPM_Memory_S* memory = nullptr;
        if (JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                           paperon::test::CountingAllocator::free, &allocator) != 0)
            return JPM_ERROR_OUT_OF_MEMORY;
        paperon::test::ByteSource source(file);
        JPM_Read_Data_S* readData = nullptr;
        JPM_Box_S* root = nullptr;
        long status = JPM_Read_Data_New(&readData, memory, mrc_test::ReadSource, &source);
        if (status == 0 && readData == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
        if (status == 0) status = JPM_Box_New_Read(&root, memory, nullptr, 0, 1);
        // The objects are not decoded here: the JPEG 2000 codec's own
        // allocations are not this sweep's subject.
        Walk walk;
        if (status == 0) walk = Walker(memory, readData, root, false).Run();
        if (status == 0) status = walk.status;
        // A walk that reports success met everything the whole walk meets.
        if (status == 0 && (walk.lines != whole.lines || walk.properties != whole.properties))
            status = JPM_ERROR_INVALID_ARGUMENT;
        JPM_Box_Delete(&root, memory);
        JPM_Read_Data_Delete(&readData, memory);
        JPM_Memory_Delete(&memory);
        return status;
    });
}
