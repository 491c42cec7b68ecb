// The painted-images walk on real pages against mutool's trace as the oracle:
// for every page of the corpus files mutool paints image XObjects on (files
// whose pages hold inline images aside: the walk lists XObjects only), our
// records (hidden ones left out) give the images in mutool's order with its
// matrices, nested forms and their Matrix included. Pages turned by Rotate
// are counted apart (mutool's device matrix then turns too), and files whose
// annotations paint images are left out (mutool draws their appearances), as
// are forms without Resources (mutool lends them the page's; we resolve none).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "content/pdf_content_stream.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_content_analysis_images.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;

const char* const kFiles[] = {
    "bad-jpeg.pdf",
    "coalesce.pdf",
    "empty-decode-parms.pdf",
    "encrypted-with-images.pdf",
    "fax-decode-parms.pdf",
    "indirect-filter.pdf",
    "name-pound-images.pdf",
    "nested-form-xobjects.pdf",
    "nested-images.pdf",
    "numeric-and-string-1.pdf",
    "png-filters.pdf",
    "really-shared-images-pages-out.pdf",
    "shared-font-xobject.pdf",
    "shared-form-images-merged.pdf",
    "shared-form-images-xobject.pdf",
    "shared-form-images.pdf",
    "small-images.pdf",
    "terminate-parsing.pdf",
    "tokenize-content-streams.pdf",
    "tokens.pdf",
};

struct TracePage {
    double box[4] = {};
    std::vector<std::vector<double>> images;  // device matrices, paint order
};

std::vector<TracePage> Trace(const std::string& path) {
    auto run = runCommand("mutool draw -F trace -o - '" + path + "' 2>/dev/null");
    std::vector<TracePage> pages;
    std::regex token(
        "<page mediabox=\"([^\"]*)\"|<fill_image(?:_mask)?[^>]* transform=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), token);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            pages.emplace_back();
            std::istringstream numbers((*it)[1].str());
            for (double& v : pages.back().box) numbers >> v;
        } else if (!pages.empty()) {
            std::istringstream numbers((*it)[2].str());
            std::vector<double> m(6);
            for (double& v : m) numbers >> v;
            pages.back().images.push_back(m);
        }
    }
    return pages;
}

// Object numbers of the pages in order, as qpdf lists them.
std::vector<uint64_t> PageNumbers(const std::string& path) {
    auto run = runCommand("qpdf --show-pages '" + path + "' 2>/dev/null");
    std::vector<uint64_t> numbers;
    std::regex object("page [0-9]+: ([0-9]+) 0 R");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), object);
         it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoull((*it)[1].str()));
    return numbers;
}

std::vector<double> Times(const std::vector<double>& n, const std::vector<double>& m) {
    return {n[0] * m[0] + n[1] * m[2],        n[0] * m[1] + n[1] * m[3],
            n[2] * m[0] + n[3] * m[2],        n[2] * m[1] + n[3] * m[3],
            n[4] * m[0] + n[5] * m[2] + m[4], n[4] * m[1] + n[5] * m[3] + m[5]};
}

PDF_Dictionary_S* DictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

// An entry of the page or, when absent, of its nearest ancestor that has it.
PDF_Data_Object_S* Inherited(PDF_Dictionary_S* page, const char* key) {
    for (int depth = 0; page && depth < 64; ++depth) {
        if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(page, key)) return value;
        page = DictionaryOf(PDF_Dictionary__Get_Value(page, "Parent"));
    }
    return nullptr;
}

// Whether the page content holds an inline image (BI), which mutool traces too.
bool HasInlineImage(PDF_Data_Object_S* contents, PDF_File_S* file) {
    PDF_Content_Stream_Instructions_S* list = nullptr;
    EXPECT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    bool found = false;
    if (contents && PDF_Content_Stream__Parse_Streams(contents, file, list) == 0)
        for (auto* i = list->first; i && !found; i = i->next)
            found = i->op && std::string(i->op->text) == "BI";
    PDF_Content_Stream__Instructions_Delete(&list, file);
    return found;
}

TEST(ContentEditCorpus, PaintedImagesAsMutoolTracesThem) {
    if (!paperon::test::hasTool("mutool") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "mutool (mupdf-tools) or qpdf missing";
    size_t unreadByPeers = 0, inline_ = 0, refused = 0, pages = 0, compared = 0, images = 0,
           rotated = 0, nested = 0;
    for (const char* name : kFiles) {
        std::string path = (paperon::test::testdata() / "pdf-corpus" / name).string();
        std::vector<TracePage> trace = Trace(path);
        std::vector<uint64_t> numbers = PageNumbers(path);
        if (trace.size() != numbers.size()) {
            ++unreadByPeers;  // mutool stopped early or qpdf lists the pages otherwise
            continue;
        }
        auto raw = paperon::test::readFile(path);
        pdftest::OpenedDocument opened(std::string(raw.begin(), raw.end()), PDF_REPAIR_TOLERANT);
        ASSERT_GE(opened.status, 0) << name;
        PDF_File_S* file = opened.File();
        if (file->encrypted) {
            const unsigned char empty[1] = {0};
            ASSERT_STATUS_OK(PDF_Document_Decrypt(opened.document, empty, 0)) << name;
        }
        PDF_Object_S* catalog = PDF_Trailer__Get_Catalog_Object(opened.Trailer());
        for (size_t p = 0; p < numbers.size(); ++p) {
            ++pages;
            std::string where = std::string(name) + " page " + std::to_string(p + 1);
            PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, numbers[p]);
            ASSERT_NE(nullptr, object) << where;
            PDF_Dictionary_S* page = DictionaryOf(PDF_Object__Get_Data(object));
            PDF_Data_Object_S* rotate = Inherited(page, "Rotate");
            auto* turn = static_cast<PDF_Number_S*>(
                PDF_Data_Object__Get_Data_Of_Type_Follow(rotate, PDF_DATA_NUMBER));
            if (turn && PDF_Number__Get_Integer(turn) % 360 != 0) {
                ++rotated;
                continue;
            }
            PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(page, "Contents");
            PDF_Dictionary_S* resources = DictionaryOf(Inherited(page, "Resources"));
            if (HasInlineImage(contents, file)) {
                ++inline_;
                continue;
            }
            std::vector<PDF_Page_Painted_Image_S> records(1024);
            uint64_t count = 0;
            long status = contents ? PDF_Content_Stream__Get_Painted_Images(
                                         contents, file, catalog, resources, records.data(),
                                         records.size(), &count)
                                   : 0;
            if (status == -300 || status == -107) {
                ++refused;  // damaged or undecodable content: the walk says so
                continue;
            }
            ASSERT_STATUS_OK(status) << where;
            std::vector<std::vector<double>> ours;
            for (uint64_t i = 0; i < count; ++i)
                if (!records[i].hidden) ours.emplace_back(records[i].matrix, records[i].matrix + 6);
            // Device matrix = F x M x P: the image drawn top-down, the page at 72 dpi.
            const TracePage& theirs = trace[p];
            std::vector<double> f = {1, 0, 0, -1, 0, 1};
            // mutool gives the box moved to the origin; the page's own corner
            // (crop box first) moves it back.
            double corner[2] = {0, 0};
            PDF_Data_Object_S* box = Inherited(page, "CropBox");
            if (!box) box = Inherited(page, "MediaBox");
            auto* numbers = static_cast<PDF_Array_S*>(
                PDF_Data_Object__Get_Data_Of_Type_Follow(box, PDF_DATA_ARRAY));
            for (uint64_t k = 0; numbers && k < 2; ++k) {
                auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                    PDF_Array__Get_Data(numbers, k), PDF_DATA_NUMBER));
                if (number) corner[k] = PDF_Number__Get_Floating(number);
            }
            std::vector<double> undoPage = {1, 0, 0, -1, corner[0], corner[1] + theirs.box[3]};
            ASSERT_EQ(theirs.images.size(), ours.size()) << where;
            for (size_t i = 0; i < ours.size(); ++i) {
                std::vector<double> m = Times(Times(f, theirs.images[i]), undoPage);
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(m[k], ours[i][k], 0.01 + 1e-5 * std::fabs(m[k]))
                        << where << " image " << i << " value " << k;
            }
            images += ours.size();
            ++compared;
            if (std::string(name).find("form") != std::string::npos) nested += ours.size();
        }
    }
    std::cout << "painted images: " << compared << " of " << pages << " pages compared (" << rotated
              << " turned by Rotate, " << inline_ << " with inline images, " << refused
              << " refused as damaged), " << images << " images, " << nested
              << " of them in files of forms; " << unreadByPeers
              << " files the peers read otherwise\n";
    EXPECT_GT(compared, 20u);
}

}  // namespace
