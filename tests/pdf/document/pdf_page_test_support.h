// Fixtures of the page tests: a hand-built file opened through the public
// entries, its objects by number, and the file written back through the
// section writer for the peer tools.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_page.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdf_open_support.h"
#include "streams/pdf_stream.h"
#include "support/pdf_write_data.h"

namespace pdftest {

// Opens a PDF built in memory and lets a test look up, edit, print and rewrite its objects.
// Construction opens the bytes at once, so a test asks whether that worked before it touches
// anything else. Objects are then found by number in the main section. Code that depends on
// reference counts needs the references linked before it runs, and writing comes last, because it
// moves the section's loose objects into its table. The free functions below build a small page
// tree and list its pages without the library's page tree calls, as a second opinion.
class PageFile {
  public:
    explicit PageFile(const std::vector<std::string>& objects, int8_t level = 0)
        : opened(ClassicFile(objects), level) {}
    explicit PageFile(const std::string& bytes, int8_t level = 0) : opened(bytes, level) {}

    bool ok() const { return opened.status == 0; }
    PDF_File_S* File() { return opened.File(); }
    // Gives null for a number without an object, which the loop in Link relies on.
    PDF_Object_S* Object(uint64_t number) {
        return PDF_Xref_Trailer__Get_Object(File()->mainSection, number);
    }
    PDF_Dictionary_S* Dictionary(uint64_t number) {
        return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(Object(number)), PDF_DATA_DICTIONARY));
    }
    // Reference counts are complete once every reference is resolved.
    void Link() {
        PDF_File_S* file = File();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Link_References(file->mainSection, file));
        // Walk marks are cleared after linking so that the code under test starts with unmarked
        // objects. Numbers without an object are skipped, and an object numbered above 4096 would
        // keep its mark.
        for (uint64_t n = 0; n <= 4096; ++n)
            if (PDF_Object_S* object = Object(n)) object->walkMark = false;
    }
    // The decoded bytes of a stream object.
    std::string StreamText(PDF_Object_S* object) {
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        // The answer "?" stands for a value that is no stream or one that fails to load, so a
        // failed comparison shows it in place of the text. The length is asked for only after
        // loading.
        if (!stream || PdfStreamLoad(stream) != 0) return "?";
        std::string bytes(PDF_Stream__Stream_Length(stream), '\0');
        // An empty stream gives an empty string without a read.
        if (!bytes.empty())
            PDF_Stream__Get_Stream(stream, reinterpret_cast<unsigned char*>(bytes.data()));
        return bytes;
    }
    // The value written as PDF text.
    std::string Text(PDF_Data_Object_S* value) {
        ByteSink sink;
        PDF_Write_Data_S* output = nullptr;
        EXPECT_STATUS_OK(
            PDF_Write_Data_New(&output, File()->memory, WriteBytes, &sink, File()->message));
        uint64_t length = 0;
        EXPECT_STATUS_OK(PDF_Data_Object__Write(value, File(), nullptr, output, 0, &length));
        EXPECT_STATUS_OK(PDF_Write_Data_Delete(&output, File()->memory));
        return sink.text();
    }
    // The whole file through the section writer; objects registered since
    // opening are numbered after the table's own.
    std::string Write() {
        PDF_File_S* file = File();
        PDF_Xref_Trailer_S* section = file->mainSection;
        // Objects registered since opening sit in the section's own list. Each must enter the
        // table before linking and numbering, or the written file would lack it.
        for (size_t i = 0; i < section->count; ++i)
            EXPECT_STATUS_OK(PDF_Xref__Add_Object(section->xref, file, section->objects[i], 0, 0, 0,
                                                  PDF_XREF_IN_USE));
        section->count = 0;  // the table owns them now
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Link_References(section, file));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
        ByteSink sink;
        // The header goes straight into the sink, past the writer, so its 9 bytes have to be
        // counted by hand: the first offset is 9, not 0.
        sink.bytes = Bytes("%PDF-1.4\n");
        PDF_Write_Data_S* output = nullptr;
        EXPECT_STATUS_OK(
            PDF_Write_Data_New(&output, file->memory, WriteBytes, &sink, file->message));
        uint64_t offset = sink.bytes.size();
        // Offsets are settled before the write because the table that is written holds them. They
        // must follow the numbering, and nothing may change an object's length in between.
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
        EXPECT_STATUS_OK(PDF_Write_Data_Delete(&output, file->memory));
        return sink.text();
    }

    OpenedDocument opened;
};

// Catalog 1, page tree root 2 (with `rootExtra`), and the pages after it.
inline std::vector<std::string> PageTree(const std::string& rootExtra,
                                         const std::vector<std::string>& pages,
                                         const std::vector<std::string>& more = {}) {
    std::string kids;
    // Page i becomes object i + 3, after the catalog and the root. Two pages give "3 0 R 4 0 R ",
    // and the first object of `more` is then number 5.
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>",
                                        "<</Type/Pages/Kids[" + kids + "]/Count " +
                                            std::to_string(pages.size()) + rootExtra + ">>"};
    // The page's text directly follows "2 0 R", so it should begin with a delimiter such as the
    // slash of a key. The same goes for `rootExtra`, where a leading digit would run into the
    // count.
    for (const auto& page : pages) objects.push_back("<</Type/Page/Parent 2 0 R" + page + ">>");
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// The page objects of the file's page tree in order, walked without the
// library (each node entered once, 64 levels at most).
inline void CollectPages(PDF_Object_S* node, std::set<PDF_Object_S*>& seen,
                         std::vector<PDF_Object_S*>& pages, int depth) {
    // The set stops loops and also means that a page named in two places is listed once. A child
    // that leads to no object ends here too.
    if (!node || depth > 64 || !seen.insert(node).second) return;
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) {
        pages.push_back(node);
        return;
    }
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(node), PDF_DATA_DICTIONARY));
    // Kids may itself be a reference, hence the lookup that follows it.
    auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "Kids"), PDF_DATA_ARRAY));
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(kids); ++i)
        CollectPages(PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(kids, i)), seen,
                     pages, depth + 1);
}

// Starts at the catalog's Pages entry and returns the pages depth first, in the order of the Kids
// arrays.
inline std::vector<PDF_Object_S*> TreePages(PDF_File_S* file) {
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    std::set<PDF_Object_S*> seen;
    std::vector<PDF_Object_S*> pages;
    CollectPages(
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, "Pages")),
        seen, pages, 0);
    return pages;
}

}  // namespace pdftest
