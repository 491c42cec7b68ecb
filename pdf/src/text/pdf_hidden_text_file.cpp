// Driving the invisible text layer of one page: reader, fonts, content,
// structure tree.
#include "text/pdf_hidden_text_file.h"

#include <cstring>
#include <initializer_list>

#include "content/pdf_font_prefix.h"
#include "document/pdf_catalog.h"
#include "document/pdf_file_images.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "document/pdf_structure_tree.h"
#include "file/pdf_file.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"
#include "text/pdf_font.h"
#include "text/pdf_hidden_text.h"
#include "text/pdf_to_unicode.h"

namespace {

// Adds the invisible text of one OCR page to one PDF page. The writer is configured first, then
// formats the XML into a buffer while noting which fonts it used. Those fonts are counted, named
// and added to the file, and the page receives the buffer together with the font records. For a
// tagged file the collected tags go into the structure tree last. One object owns the writer and
// the records, so an early return releases both.
constexpr size_t kPrefixSize = 101;  // at most 100 bytes and the NUL

// Holds what one call must release. The file has to be set before records are allocated, because
// the destructor frees them through its memory. The value of created is both the index of the next
// record and the number of finished ones.
struct Run {
    PDF_File_S* file = nullptr;
    PDF_Hidden_Text_S* writer = nullptr;
    PDF_Page_Font_Entry_S* records = nullptr;
    uint64_t recordCount = 0;
    uint64_t created = 0;
    uint64_t extendedMapId = 0;  // shared by the companions of one call
    ~Run() {
        if (records) PDF_Memory_Free(file->memory, &records);
        if (writer) PDF_Hidden_Text__Delete(&writer);
    }
};

// Gives the object number of a ToUnicode map. The Latin Extended-A map is made at the first
// request and then reused, since the companions all use the same codes; an identity map is made at
// each request.
long MapId(Run& run, bool identity, uint64_t* id) {
    if (!identity && run.extendedMapId) {
        *id = run.extendedMapId;
        return PDF_OK;
    }
    PDF_Object_S* map = nullptr;
    long status = identity ? PDF_ToUnicode_Map__Create_Identity(&map, run.file)
                           : PDF_ToUnicode_Map__Create_Latin_Extended_A(&map, run.file);
    if (status != PDF_OK) return status;
    *id = PDF_Object__ID(map);
    if (!identity) run.extendedMapId = *id;
    return PDF_OK;
}

// Adds the font into the next record, whose name the writer has put there.
long AddFont(Run& run, const PDF_Font_Spec_S& spec) {
    PDF_Page_Font_Entry_S& record = run.records[run.created];
    // The name is empty when the font is not in use or the name did not fit into the record. Such
    // a font could not be found from the content stream.
    if (record.name[0] == '\0') return PDF_ERR_ARGUMENT;
    long status = PDF_File__Add_Font(run.file, &spec, &record.fontId);
    // Counted only after success, so the next font takes the following record and a failed one is
    // not passed to the page.
    if (status == PDF_OK) ++run.created;
    return status;
}

long AddCidFont(Run& run) {
    PDF_Font_Spec_S spec = PDF_Font__Get_GenericCID();
    long status = MapId(run, true, &spec.toUnicode);
    return status == PDF_OK ? AddFont(run, spec) : status;
}

// Adds the fixed font, its companion and the CID font, as far as the page used them. The
// conditions must stay the same as in CountFonts, because the records are indexed without a bounds
// check.
long CreateEmbeddedFonts(Run& run) {
    PDF_Hidden_Text_S* w = run.writer;
    long status = PDF_OK;
    for (bool extended : {false, true}) {
        if (!PDF_Hidden_Text__GetFixedFontIsUsed(w, extended)) continue;
        PDF_Hidden_Text__GetFixedFontResourceName(w, extended, run.records[run.created].name,
                                                  sizeof run.records[run.created].name);
        // A fresh description for each pass, so the map of the companion is not carried into the
        // plain font.
        PDF_Font_Spec_S spec = PDF_Font__Get_Helvetica();
        if (extended && (status = MapId(run, false, &spec.toUnicode)) != PDF_OK) return status;
        if ((status = AddFont(run, spec)) != PDF_OK) return status;
    }
    // Only style 0 is asked for, as the writer marks no other style of the CID family.
    if (PDF_Hidden_Text__GetFontIsUsed(w, PDF_HIDDEN_TEXT_CID_FAMILY, 0)) {
        PDF_Hidden_Text__GetFontResourceName(w, PDF_HIDDEN_TEXT_CID_FAMILY, 0,
                                             run.records[run.created].name,
                                             sizeof run.records[run.created].name);
        status = AddCidFont(run);
    }
    return status;
}

// Adds one font for each used pair of family and style. Its record carries the same number, 4 *
// family + style, that the writer put before the Tf.
long CreateStandardFonts(Run& run) {
    PDF_Hidden_Text_S* w = run.writer;
    long status = PDF_OK;
    for (int family = 0; family < PDF_HIDDEN_TEXT_FAMILIES; ++family) {
        for (int style = 0; style < PDF_HIDDEN_TEXT_STYLES; ++style) {
            if (!PDF_Hidden_Text__GetFontIsUsed(w, family, style)) continue;
            PDF_Page_Font_Entry_S& record = run.records[run.created];
            PDF_Hidden_Text__GetFontResourceName(w, family, style, record.name, sizeof record.name);
            if (family == PDF_HIDDEN_TEXT_CID_FAMILY) {
                if ((status = AddCidFont(run)) != PDF_OK) return status;
                continue;
            }
            const char* baseName = PDF_Hidden_Text__GetFontBaseName(w, family, style);
            // The description points to this local array, so the font has to be added before the
            // iteration ends.
            uint32_t widths[PDF_HIDDEN_TEXT_WIDTH_COUNT];
            if ((status = PDF_Hidden_Text__GetFontCharWidths(widths, family, style)) != PDF_OK)
                return status;
            PDF_Font_Spec_S spec{};
            spec.fontType = PDF_FONT_TYPE1;
            spec.encoding = PDF_FONT_ENCODING_WIN_ANSI;
            spec.baseFont = baseName;
            // The range 30 to 255 has 226 codes and must match the number of widths in the array.
            spec.firstChar = 30;
            spec.lastChar = 255;
            spec.widths = widths;
            spec.descriptor = PDF_Font__Get_Standard_Font_Descriptor(baseName);
            // Companions share base name and widths with families 0 to 2, but their codes stand
            // for Latin Extended-A characters. Without the map, copied or searched text would come
            // out as the WinAnsi characters of those codes.
            if (family >= 3 && (status = MapId(run, false, &spec.toUnicode)) != PDF_OK)
                return status;
            if ((status = AddFont(run, spec)) != PDF_OK) return status;
        }
    }
    return status;
}

// Tells how many records to allocate, so it has to count exactly the fonts that the two creating
// functions add. It is meaningful only after formatting, when the usage flags are set.
uint64_t CountFonts(const PDF_Hidden_Text_S* w, bool embed) {
    uint64_t count = 0;
    if (embed) {
        count += PDF_Hidden_Text__GetFixedFontIsUsed(w, false) ? 1u : 0u;
        count += PDF_Hidden_Text__GetFixedFontIsUsed(w, true) ? 1u : 0u;
        count += PDF_Hidden_Text__GetFontIsUsed(w, PDF_HIDDEN_TEXT_CID_FAMILY, 0) ? 1u : 0u;
        return count;
    }
    for (int family = 0; family < PDF_HIDDEN_TEXT_FAMILIES; ++family)
        for (int style = 0; style < PDF_HIDDEN_TEXT_STYLES; ++style)
            count += PDF_Hidden_Text__GetFontIsUsed(w, family, style) ? 1u : 0u;
    return count;
}

long AddToStructureTree(Run& run, PDF_Object_S* catalog, PDF_Object_S* page, int64_t firstMcid) {
    PDF_Hidden_Text_S* w = run.writer;
    uint64_t count = PDF_Hidden_Text__GetNumberOfTags(w);
    // A page without tags needs no entry, and the structure tree is not even looked up.
    if (count == 0) return PDF_OK;
    PDF_Object_S* root = PDF_Catalog__Get_StructTree(catalog);
    if (!root) return PDF_ERR_ARGUMENT;
    int64_t key = 0;
    long status = PDF_Page__Get_StructParent(page, &key);
    // A page that already has a key keeps it, so new tags join its existing entry. Only a page
    // without one gets the next free number; any other error ends the call.
    if (status == PDF_ERR_NO_OBJECT) {
        if ((status = PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(
                 root, &key, run.file->message)) != PDF_OK)
            return status;
        status = PDF_Page__Set_StructParent(page, run.file, key);
    }
    if (status != PDF_OK) return status;
    // The first number must be the one given to the writer, since the marked content in the stream
    // is numbered from it.
    return PDF_Struct_Tree__Add_Page(root, run.file, key, page, firstMcid, count,
                                     PDF_Hidden_Text__GetTagsArray(w));
}

}  // namespace

// Converts the rotation code of the XML to quarter turns. Codes 2 and 3 change places:
// counterclockwise (2) is three quarter turns clockwise, and upside down (3) is two.
uint8_t PdfHiddenTextQuarterTurns(int xmlRotation) {
    switch (xmlRotation) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 2;
        default:
            return 0;
    }
}

// The XML page is counted from 0 here and from 1 in the writer. All settings must reach the writer
// before Format, because the bytes are produced there and sizes, numbers and names cannot be
// changed afterwards.
long PDF_File__Add_Hidden_Text(PDF_File_S* file, uint64_t index, PDF_Callback_Read read, void* user,
                               uint64_t xmlPage, bool embed, bool applyRotation) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    if (status != PDF_OK) return status;
    if ((status = PdfFilePagesLink(file)) != PDF_OK) return status;
    PDF_Object_S* tree = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!tree) return PDF_ERR_NO_PAGE_TREE;
    PDF_Object_S* page = PDF_Catalog__Get_Page_Object(catalog, index);
    if (!page) return PDF_ERR_INDEX;
    status = PDF_Page_Tree__Pass_Inheritables(tree, file, nullptr, nullptr, nullptr, nullptr);
    if (status != PDF_OK) return status;

    Run run;
    run.file = file;
    if ((status = PDF_Hidden_Text__New(&run.writer, file, read, user)) != PDF_OK) return status;
    PDF_Hidden_Text_S* w = run.writer;
    // Adding 1 to the largest value would wrap to page 0.
    if (xmlPage == UINT64_MAX) return PDF_ERR_ARGUMENT;
    if ((status = PDF_Hidden_Text__SetFormattingPage(w, xmlPage + 1)) != PDF_OK) return status;
    double userUnit = 1.0;
    // Font sizes and positions are divided by the user unit while they are written, so it has to
    // be known before formatting.
    if ((status = PDF_Page__Get_User_Unit(page, &userUnit)) != PDF_OK) return status;
    if ((status = PDF_Hidden_Text__SetUserUnit(w, userUnit)) != PDF_OK) return status;
    int64_t firstMcid = 0;
    if (file->tagging) {
        // Numbering continues after the marks already on the page, so that old and new marked
        // content do not share a number.
        if ((status = PDF_Page__Get_Next_MCID(page, &firstMcid)) != PDF_OK) return status;
        if ((status = PDF_Hidden_Text__SetTagging(w, 3, firstMcid)) != PDF_OK) return status;
    }
    // The array lives until the function returns; the prefix is needed during formatting and again
    // when the resource names are built.
    char prefix[kPrefixSize];
    if ((status = PDF_Page__Get_Font_Prefix(page, file, prefix, sizeof prefix)) != PDF_OK)
        return status;
    if ((status = PDF_Hidden_Text__SetFontResourcePrefix(w, prefix)) != PDF_OK) return status;
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    if (embed && (status = PDF_Hidden_Text__SetFixedFont(w, &helvetica)) != PDF_OK) return status;
    if ((status = PDF_Hidden_Text__Format(w)) != PDF_OK) return status;

    // Formatting has set the usage flags by now; counted earlier, they would not yet show what the
    // page needs.
    run.recordCount = CountFonts(w, embed);
    if (run.recordCount) {
        run.records = static_cast<PDF_Page_Font_Entry_S*>(
            PDF_Memory_Alloc(file->memory, run.recordCount * sizeof(PDF_Page_Font_Entry_S)));
        if (!run.records) return PDF_ERR_OUT_OF_MEMORY;
        // Cleared names let AddFont notice a record into which no name was written.
        std::memset(static_cast<void*>(run.records), 0,
                    run.recordCount * sizeof(PDF_Page_Font_Entry_S));
    }
    status = embed ? CreateEmbeddedFonts(run) : CreateStandardFonts(run);
    if (status != PDF_OK) return status;
    uint8_t turns = applyRotation ? PdfHiddenTextQuarterTurns(PDF_Hidden_Text__GetRotation(w)) : 0;
    // The fonts come first because the page takes their names and numbers from the records along
    // with the stream. Only the finished records are counted.
    status = PDF_Page__Add_Content_Stream(page, file, PDF_Hidden_Text__GetWriteBuffer(w),
                                          PDF_Hidden_Text__GetWriteBufferPos(w), run.records,
                                          run.created, turns);
    if (status != PDF_OK) return status;
    if (file->tagging) status = AddToStructureTree(run, catalog, page, firstMcid);
    return status;
}

long PDF_File__Add_Tagging(PDF_File_S* file) {
    PDF_Object_S* catalog = nullptr;
    long status = PdfFilePagesCatalog(file, &catalog);
    // A file without a root is reported as one without a catalog; other failures pass through
    // unchanged.
    if (status == PDF_ERR_NO_ROOT) return PDF_ERR_NO_CATALOG;
    if (status != PDF_OK) return status;
    return PDF_Catalog__Add_Tagging(catalog, file);
}

// Only clears the flag. Hidden text added afterwards gets no marked content numbers and no
// structure entries.
long PDF_File__Ignore_Tagging(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    file->tagging = false;
    return PDF_OK;
}

// Keeps the text as UTF-8 in memory owned by the file. A null or empty text removes the present
// one. Encoding 1 is UTF-8, 0 is PDFDocEncoding, and any other value is taken as UTF-16.
long PDF_File__Set_Image_Alt_Text(PDF_File_S* file, const unsigned char* text, size_t length,
                                  long encoding) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (!text || length == 0) {
        if (file->imageAlternativeText) PDF_Memory_Free(file->memory, &file->imageAlternativeText);
        return PDF_OK;
    }
    unsigned char* converted = nullptr;
    size_t convertedLength = 0;
    long status;
    if (encoding == 1) {
        // UTF-8 input ends at the first NUL even when the given length is larger, as the stored
        // text is a C string.
        size_t n = 0;
        while (n < length && text[n] != 0) ++n;
        bool utf16 = false;
        // Run without an output buffer and only for its status, which rejects malformed UTF-8; the
        // bytes themselves are copied unchanged below.
        if ((status = PDF_Misc__Convert_From_UTF8(nullptr, text, n, nullptr, &convertedLength,
                                                  &utf16, true)) != PDF_OK)
            return status;
        converted = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, n + 1));
        if (!converted) return PDF_ERR_OUT_OF_MEMORY;
        std::memcpy(converted, text, n);
        converted[n] = 0;
    } else {
        int32_t from = encoding == 0 ? PDF_TEXT_PDFDOC : PDF_TEXT_UTF16;
        if ((status = PDF_Misc__Convert_To_UTF8(file->memory, text, length, from, &converted,
                                                &convertedLength, false)) != PDF_OK)
            return status;
        converted[convertedLength] = 0;
    }
    // The old text is released only once the new one is complete, so a failed conversion leaves it
    // in place.
    if (file->imageAlternativeText) PDF_Memory_Free(file->memory, &file->imageAlternativeText);
    file->imageAlternativeText = reinterpret_cast<char*>(converted);
    return PDF_OK;
}
