// Resource dictionaries against independent tools: the images and forms of
// real pages as pikepdf lists them; a form whose image was replaced, as
// poppler renders it; files that got new images and fonts under fresh names,
// as qpdf checks and reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "graphics/pdf_form.h"
#include "graphics/pdf_image_test_support.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_values.h"
#include "support/pdf_misc.h"
#include "support/pdf_write_data.h"
#include "test_support.h"

namespace {

using pdftest::StreamText;

// Per page with a Resources dictionary (its own or inherited), of files that open without
// warnings and are not encrypted: the object number, then
// the names of the images and of the forms among its XObject entries that are
// indirect, then form:object for every image inside those forms (a form's own
// images and those of the forms it holds, a form on the path not entered again).
const char* kPikepdfScript = R"(
import sys, pikepdf
def kind(v):
    if not isinstance(v, pikepdf.Stream): return None
    st = v.get('/Subtype')
    return 'I' if st == '/Image' else 'F' if st == '/Form' else None
def entries(resources):
    if not isinstance(resources, pikepdf.Dictionary): return []
    xo = resources.get('/XObject')
    if not isinstance(xo, pikepdf.Dictionary): return []
    return [(str(k)[1:], xo[k]) for k in xo.keys() if xo[k].is_indirect]
def inside(form, path):
    items = entries(form.get('/Resources'))
    out = [v.objgen[0] for k, v in items if kind(v) == 'I']
    for k, v in items:
        if kind(v) == 'F' and v.objgen not in path and len(path) < 100:
            out += inside(v, path + [v.objgen])
    return out
for name in sys.argv[1:]:
    try:
        pdf = pikepdf.open(name)
        if pdf.is_encrypted: continue
        lines = []
        for page in pdf.pages:
            r = page.obj.get('/Resources')
            if not isinstance(r, pikepdf.Dictionary): continue
            items = entries(r)
            images = sorted(k for k, v in items if kind(v) == 'I')
            forms = sorted(k for k, v in items if kind(v) == 'F')
            nested = sorted(k + ':' + str(n) for k, v in items if kind(v) == 'F'
                            for n in inside(v, [v.objgen]))
            lines.append('\t'.join([name, str(page.obj.objgen[0]), ','.join(images),
                                    ','.join(forms), ','.join(nested)]))
        # Damaged files may be repaired otherwise than we repair them.
        if lines and not pdf.get_warnings():
            print('\n'.join(lines))
    except Exception:
        pass
)";

// Takes its list by value, so sorting leaves the caller's vector alone. Sorting here and in the
// script makes the comparison independent of the order in which either side walks a dictionary:
// Im2, Im1 becomes "Im1,Im2". An empty list gives "", which is also what the script prints for an
// empty column.
std::string Join(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// Cuts one row of the script's output at its tabs. std::getline reports no field after a final
// tab, so a page with images but no forms, "path, 3, Im1, empty, empty", yields four fields only.
// Padding to five lets the caller index row[2] to row[4] without checking the size.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    while (fields.size() < 5) fields.push_back("");
    return fields;
}

// Returns the value as a dictionary, or null when there is none. The walks in this file depend on
// that null to know that an entry is missing and that they have to stop.
PDF_Dictionary_S* DictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

// A page's resources, or those it inherits (qpdf lists them on the page).
PDF_Dictionary_S* PageResources(PDF_Dictionary_S* node) {
    // The node itself is tried first, then up to 31 ancestors. The bound ends the walk even when
    // damaged Parent entries form a loop.
    for (int up = 0; node && up < 32; ++up) {
        if (PDF_Dictionary_S* resources =
                DictionaryOf(PDF_Dictionary__Get_Value(node, "Resources")))
            return resources;
        // Resources are inheritable in PDF, so the nearest ancestor that has them wins. A node
        // without a Parent dictionary makes node null and ends the loop.
        node = DictionaryOf(PDF_Dictionary__Get_Value(node, "Parent"));
    }
    return nullptr;
}

// What our functions list for one page's resources, in the script's form.
struct Listed {
    // Each string is a sorted, comma-separated list that corresponds to one column of the script's
    // rows: images to row[2], forms to row[3], nested to row[4]. Entries of nested have the form
    // name:object number.
    std::string images, forms, nested;
};

// Walks the indexed getters from 0 upwards until one returns a nonzero status. That status is the
// only end marker, so an error in mid-list would look like the end; for images and forms the
// comparison with the separate count further down would show it.
Listed ListOurs(PDF_Dictionary_S* resources) {
    Listed listed;
    std::vector<std::string> images, forms, nested;
    PDF_Object_S* object = nullptr;
    PDF_Name_S* name = nullptr;
    for (uint64_t i = 0; PDF_Resources__Get_Image_Object(resources, i, &object, &name) == 0; ++i)
        images.push_back(PDF_Name__Get(name));
    for (uint64_t i = 0; PDF_Resources__Get_Form_Object(resources, i, &object, &name) == 0; ++i)
        forms.push_back(PDF_Name__Get(name));
    uint64_t usage = 0;
    // The script puts the name of the form on the page before the colon, even for an image several
    // forms deep. An image 12 inside a form that Fm1 holds must therefore come out as "Fm1:12"
    // here too.
    for (uint64_t i = 0; PDF_Resources__Get_Image_Object_From_XForms(resources, i, &object, &usage,
                                                                     &name, nullptr) == 0;
         ++i)
        nested.push_back(std::string(PDF_Name__Get(name)) + ":" +
                         std::to_string(PDF_Object__Number(object)));
    // The counts come from a function of their own, so the listing and the counting check each
    // other on every page compared.
    uint64_t imageCount = 0, formCount = 0;
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_XObjects(resources, &imageCount, &formCount));
    EXPECT_EQ(images.size(), imageCount);
    EXPECT_EQ(forms.size(), formCount);
    return {Join(images), Join(forms), Join(nested)};
}

TEST(PdfResourcesOracle, CorpusPagesListTheImagesAndFormsPikepdfLists) {
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    // Every fifth corpus file in name order, and the files with images in forms.
    std::vector<std::string> all;
    // A directory iterator gives no particular order. Without the sort that follows, "every fifth
    // file" would be a different sample from one machine to the next.
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") all.push_back(entry.path().string());
    std::sort(all.begin(), all.end());
    std::set<std::string> sample;
    // Takes indices 0, 5, 10 and so on. The set keeps a file once even if the name filter below
    // picks it again.
    for (size_t i = 0; i < all.size(); i += 5) sample.insert(all[i]);
    for (const std::string& path : all)
        if (path.find("form-xobjects") != std::string::npos ||
            path.find("shared-form-images") != std::string::npos)
            sample.insert(path);

    paperon::test::ScopedTempDir dir;
    std::string script = dir.file("list.py");
    paperon::test::writeFile(script, pdftest::Bytes(kPikepdfScript));
    std::string command = python + " '" + script + "'";
    for (const std::string& path : sample) command += " '" + path + "'";
    // Messages on stderr are dropped so that only the tab-separated rows are parsed. The script
    // swallows errors of single files, so a nonzero exit points to Python or the import itself.
    auto run = paperon::test::runCommand(command + " 2>/dev/null");
    ASSERT_EQ(0, run.exitCode) << run.output;

    // Rows are grouped by path so that each document is opened once, however many pages it has.
    std::map<std::string, std::vector<std::vector<std::string>>> pages;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        auto fields = Split(line);
        pages[fields[0]].push_back(fields);
    }
    // These counters guard against a test that passes without doing anything: with no rows from
    // the script, or every file skipped, the loops would run without a single comparison. The
    // minimums at the end turn that into a failure.
    size_t compared = 0, withImages = 0, withNested = 0;
    for (const auto& [path, rows] : pages) {
        std::vector<unsigned char> bytes = paperon::test::readFile(path);
        // Files only a repair opens may be repaired otherwise than qpdf repairs them.
        pdftest::OpenedDocument doc(std::string(bytes.begin(), bytes.end()), 0);
        if (doc.status != 0) continue;
        for (const auto& row : rows) {
            PDF_Object_S* page =
                PDF_Xref_Trailer__Get_Object(doc.File()->mainSection, std::stoull(row[1]));
            PDF_Dictionary_S* resources = PageResources(DictionaryOf(PDF_Object__Get_Data(page)));
            // The script prints a row only for a page that has a Resources dictionary, so null
            // means that the page object or the inherited entry was not found on our side.
            ASSERT_NE(nullptr, resources) << path << " page object " << row[1];
            Listed ours = ListOurs(resources);
            EXPECT_EQ(row[2], ours.images) << path << " page object " << row[1];
            EXPECT_EQ(row[3], ours.forms) << path << " page object " << row[1];
            EXPECT_EQ(row[4], ours.nested) << path << " page object " << row[1];
            ++compared;
            withImages += !row[2].empty();
            withNested += !row[4].empty();
        }
    }
    // Enough real pages to mean something.
    EXPECT_GE(compared, 100u);
    EXPECT_GE(withImages, 30u);
    EXPECT_GE(withNested, 6u);
    std::printf("compared %zu pages of %zu files (%zu with images, %zu with images in forms)\n",
                compared, pages.size(), withImages, withNested);
}

// Writes an opened document's whole object table through the section writer.
std::string WriteAll(pdftest::OpenedDocument& doc) {
    PDF_File_S* file = doc.File();
    PDF_Xref_Trailer_S* section = file->mainSection;
    // The order of the calls matters. References and the number of objects are settled first, then
    // the offsets are computed, and only then is the section written, because the cross-reference
    // table has to hold the final positions.
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Link_References(section, file));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
    pdftest::ByteSink sink;
    sink.bytes = pdftest::Bytes("%PDF-1.4\n");
    PDF_Write_Data_S* output = nullptr;
    EXPECT_STATUS_OK(
        PDF_Write_Data_New(&output, file->memory, pdftest::WriteBytes, &sink, file->message));
    // The header is already in the sink, so the first object starts after its 9 bytes and not at
    // 0.
    uint64_t offset = sink.bytes.size();
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
    EXPECT_STATUS_OK(PDF_Write_Data_Delete(&output, file->memory));
    return sink.text();
}

// A new object from a dictionary's entries, numbered in the file's table.
PDF_Object_S* Register(pdftest::OpenedDocument& doc, PDF_Data_Object_S* value, int32_t kind) {
    PDF_File_S* file = doc.File();
    PDF_Object_S* object = nullptr;
    EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, kind));
    EXPECT_STATUS_OK(
        PDF_Xref__Add_Object(file->mainSection->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
    // The object is in the main section's table by now, so its ID can be taken and WriteAll will
    // write it with the rest.
    return object;
}

// Builds a DeviceRGB image of one pixel from three bytes. The empty stream is wrapped and
// registered as an object first, because PDF_Image__Set_Stream works on an existing object and
// fills in its data afterwards.
PDF_Object_S* NewImage(pdftest::OpenedDocument& doc, const std::string& rgb) {
    PDF_Stream_S* stream = nullptr;
    EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, doc.File()));
    PDF_Data_Object_S* value = nullptr;
    EXPECT_STATUS_OK(PDF_Data_Object__New(&value, doc.File(), PDF_DATA_STREAM, stream));
    PDF_Object_S* image = Register(doc, value, PDF_OBJECT_IMAGE);
    // The braces set every field to zero, so whatever is not assigned below has a defined value.
    PDF_Image_Properties_S record{};
    record.width = record.height = 1;
    record.bitsPerComponent = 8;
    record.colorSpace = PDF_CS_DEVICE_RGB;
    record.decodeMaximum = 1.0;
    EXPECT_STATUS_OK(PDF_Image__Set_Stream(image, doc.File(), &record,
                                           reinterpret_cast<const unsigned char*>(rgb.data()),
                                           rgb.size(), nullptr, 0));
    return image;
}

// No dictionary is passed in; the code counts on PDF_Data_Object__New to create an empty one,
// which value->data then gives access to. Helvetica is one of the 14 standard fonts, so Type,
// Subtype and BaseFont are enough, with no widths, descriptor or font file.
PDF_Object_S* NewFont(pdftest::OpenedDocument& doc) {
    PDF_Data_Object_S* value = nullptr;
    EXPECT_STATUS_OK(PDF_Data_Object__New(&value, doc.File(), PDF_DATA_DICTIONARY, nullptr));
    auto* font = static_cast<PDF_Dictionary_S*>(value->data);
    EXPECT_STATUS_OK(PDF_Dictionary__Add_Name(font, doc.File(), "Type", "Font"));
    EXPECT_STATUS_OK(PDF_Dictionary__Add_Name(font, doc.File(), "Subtype", "Type1"));
    EXPECT_STATUS_OK(PDF_Dictionary__Add_Name(font, doc.File(), "BaseFont", "Helvetica"));
    return Register(doc, value, PDF_OBJECT_FONT);
}

// The explicit length is needed because the bytes contain zeros. Built from the literal alone,
// kRed would hold one byte and kBlue and kGreen none.
const std::string kRed("\xff\x00\x00", 3), kBlue("\x00\x00\xff", 3), kGreen("\x00\xff\x00", 3);

// The RGB pixel pdftoppm renders at (x, y) from the top left, 72 dpi.
std::string Pixel(const std::string& pdf, int x, int y) {
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("in.pdf"), pdftest::Bytes(pdf));
    // With -singlefile pdftoppm adds no page number, so the result is exactly out.ppm.
    auto run = paperon::test::runCommand("pdftoppm -r 72 -singlefile '" + dir.file("in.pdf") +
                                         "' '" + dir.file("out") + "' 2>&1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<unsigned char> ppm = paperon::test::readFile(dir.file("out.ppm"));
    std::istringstream header(
        std::string(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32)));
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    // One whitespace byte separates the maximum from the pixels. For a 100 by 100 page the header
    // is "P6", "100 100" and "255", each with a line end: reading stops at 14 and the pixels start
    // at 15.
    size_t start = static_cast<size_t>(header.tellg()) + 1;
    size_t at =
        start + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    // A "?" can't equal a three-byte colour, so a missing header or a truncated picture fails the
    // caller's comparison instead of reading past the end. Pixel (30, 70) of a 100 by 100 page
    // lies at 15 + 3 * 7030 = 21105.
    if (magic != "P6" || at + 3 > ppm.size()) return "?";
    return std::string(ppm.begin() + static_cast<long>(at),
                       ppm.begin() + static_cast<long>(at) + 3);
}

// Returns "" when qpdf exits with 0 and its report otherwise, so a failing EXPECT_EQ shows what
// qpdf said. Warnings have an exit code of their own and count as failures too.
std::string Check(const std::string& pdf) {
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("in.pdf"), pdftest::Bytes(pdf));
    auto run = paperon::test::runCommand("qpdf --check '" + dir.file("in.pdf") + "' 2>&1");
    return run.exitCode == 0 ? "" : run.output;
}

TEST(PdfResourcesOracle, FormWithAReplacedImageRendersTheNewOne) {
    if (!paperon::test::hasTool("pdftoppm") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "pdftoppm (poppler-utils) or qpdf missing";
    // The page paints form 4, which paints the red image 6 at (10, 10)-(50, 50).
    std::string red = StreamText(
        "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8",
        kRed);
    std::map<uint64_t, std::string> objects{
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {3,
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources<</XObject<</Fm 4 0 R>>>>"
         "/Contents 5 0 R>>"},
        {4, StreamText("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<</Im1 6 "
                       "0 R>>>>",
                       "q 40 0 0 40 10 10 cm /Im1 Do Q")},
        {5, StreamText("", "/Fm Do")},
        {6, red}};
    // In the second row both images take the place of the red one, so green is painted over blue
    // and is the colour to expect.
    struct Row {
        std::vector<std::string> replacements;
        std::string seen;  // the last image painted shows
    } rows[] = {{{kBlue}, kBlue}, {{kBlue, kGreen}, kGreen}};
    for (const Row& row : rows) {
        // Replacing changes the document, so each row starts again from the untouched objects.
        pdftest::ImageDocument doc(objects);
        // Shows that the pixel is red beforehand. PDF counts y from the bottom and Pixel from the
        // top: (30, 70) is y 30 in page space, inside the square from 10 to 50, while (70, 30) is
        // outside it.
        ASSERT_EQ(kRed, Pixel(pdftest::FileOf(objects), 30, 70));
        std::vector<uint64_t> ids;
        for (const std::string& rgb : row.replacements)
            ids.push_back(PDF_Object__ID(NewImage(doc, rgb)));
        ASSERT_STATUS_OK(PDF_Form__Replace_Image(doc.Object(4), doc.File()->mainSection, doc.File(),
                                                 doc.Id(6), ids.data(), ids.size()));
        std::string written = WriteAll(doc);
        EXPECT_EQ("", Check(written));
        EXPECT_EQ(row.seen, Pixel(written, 30, 70)) << row.replacements.size();
        EXPECT_EQ("\xff\xff\xff", Pixel(written, 70, 30));  // outside the image: paper
    }
}

TEST(PdfResourcesOracle, NewImagesAndFontsUnderFreshNamesPassQpdf) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    for (const char* name : {"form-xobjects-some-resources1.pdf", "shared-form-images.pdf"}) {
        std::vector<unsigned char> bytes =
            paperon::test::readFile(paperon::test::testdata("pdf-corpus") / name);
        pdftest::OpenedDocument doc(std::string(bytes.begin(), bytes.end()), 0);
        ASSERT_STATUS_OK(doc.status) << name;
        PDF_File_S* file = doc.File();
        // The first page's own resources.
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
        PDF_Dictionary_S* node = DictionaryOf(PDF_Object__Get_Data(catalog));
        node = DictionaryOf(PDF_Dictionary__Get_Value(node, "Pages"));
        // Nodes of the page tree have Kids and pages don't, so following the first kid each time
        // ends at the first page.
        while (node && PDF_Dictionary__Contains_Entry(node, "Kids")) {
            auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Dictionary__Get_Value(node, "Kids"), PDF_DATA_ARRAY));
            node = DictionaryOf(PDF_Array__Get_Data(kids, 0));
        }
        PDF_Dictionary_S* resources = PageResources(node);
        ASSERT_NE(nullptr, resources) << name;
        PDF_Name_S* imageName = nullptr;
        ASSERT_STATUS_OK(
            PDF_Resources__Add_Image(resources, file, NewImage(doc, kBlue), &imageName));
        // Two separate objects with equal contents: each needs a name of its own, which the search
        // in qpdf's output then looks for.
        PDF_Object_S* fonts[] = {NewFont(doc), NewFont(doc)};
        PDF_Name_S* fontNames[2] = {};
        ASSERT_STATUS_OK(PDF_Resources__Add_Fonts(resources, file, fonts, fontNames, 2));
        std::string names = std::string(PDF_Name__Get(imageName)) + " " +
                            PDF_Name__Get(fontNames[0]) + " " + PDF_Name__Get(fontNames[1]);
        std::string written = WriteAll(doc);
        EXPECT_EQ("", Check(written)) << name;

        // qpdf sees the new names, each on an object of the right kind.
        paperon::test::ScopedTempDir dir;
        paperon::test::writeFile(dir.file("out.pdf"), pdftest::Bytes(written));
        auto json =
            paperon::test::runCommand("qpdf --json --json-key=qpdf '" + dir.file("out.pdf") + "'");
        ASSERT_EQ(0, json.exitCode) << json.output.substr(0, 400);
        std::istringstream parts(names);
        std::string part;
        // qpdf's JSON writes a reference as a string, so the pattern with the opening quote after
        // the colon matches a name that points to an object, but not one whose value is a
        // dictionary written in place.
        while (parts >> part)
            EXPECT_NE(std::string::npos, json.output.find("\"/" + part + "\": \"")) << part;
        EXPECT_NE(std::string::npos, json.output.find("\"/BaseFont\": \"/Helvetica\"")) << name;
    }
}

}  // namespace
