// What the PDF fuzz target does with one input at one repair level, shared
// with the regression test of the inputs it found: start a document, read
// its structure, unlock an encrypted file with the empty password (as most
// such files open), print every object of the cross-reference table as
// stored and, for streams, decoded, read the Info entries in each text
// encoding and the XMP packet of the catalog's Metadata stream, walk the
// catalog and its page tree (page mode, the page shown first through the
// OpenAction chain, every page by index and back to its index), and ask every
// page object what the page model reads of it: its record (boxes inherited up
// the Parent chain, rotation, resources), its parsed content, the images it
// paints through nested forms and their boxes. Then, as `paperon pdf`
// reads outside files: the outline as outline XML, the embedded files (name,
// data, MIME type and date) and, last since it changes the document, the
// PDF/A claim and the conversion to the claimed level (or one chosen by the
// input's length) with every repair allowed, in memory only.
//
// Memory comes from an allocator that refuses once the walk has taken a
// budget in all: what one input costs grows with what it allocates (a few
// kilobytes of Flate can expand into an object stream of millions of
// values), so the budget bounds each input's work, and it drives the
// library through its out-of-memory paths on the way.
//
// Reaches below the public header (as the library's tests do) to list the
// table's object numbers, to find the Metadata stream and to reach the page
// model: none has a public entry yet.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "content/pdf_content_editing.h"
#include "document/pdf_catalog.h"
#include "document/pdf_page.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "fuzz_input.h"
#include "graphics/pdf_image.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf/pdf.h"
#include "pdf_open_document.h"

namespace paperon::fuzz {

// What one walk may allocate in all, freed blocks counted too: bytes and
// blocks. The corpus files take well under a megabyte and 20,000 blocks; 3.5 KB
// of Flate holding an array of 400,000 nulls takes 32 MB in 800,000 blocks and
// seconds under the sanitizers at each repair level.
constexpr uint64_t kPdfWalkBudget = uint64_t{8} << 20;
constexpr uint64_t kPdfWalkBlocks = uint64_t{1} << 16;
// Objects printed per walk, pages asked per walk, and images and boxes
// asked per page. The fuzzer's inputs are at most 16 KB (scripts/fuzz.sh),
// which hold a few hundred objects and pages at most; past those counts a
// walk only repeats itself, at up to 60 ms a run.
constexpr size_t kPdfWalkObjects = 500;
constexpr size_t kPdfWalkPages = 16;
constexpr uint64_t kPdfWalkImages = 8;
// Embedded files asked per walk, and outline XML kept (the export stops with
// a short write past it).
constexpr uint64_t kPdfWalkAttachments = 16;
constexpr size_t kPdfWalkOutlineBytes = size_t{1} << 20;
// Every repair the PDF/A conversion knows, as `paperon pdf pdfa` asks.
constexpr unsigned long kPdfWalkPdfaRepairs = 0xff307;

struct PdfWalkAllocator {
    uint64_t taken = 0;  // bytes, freed blocks too
    uint64_t calls = 0;
    uint64_t live = 0;  // blocks handed out and not yet released
    uint64_t refused = 0;

    static void* alloc(size_t size, void* user) {
        auto* self = static_cast<PdfWalkAllocator*>(user);
        if (size > kPdfWalkBudget - self->taken || self->calls == kPdfWalkBlocks) {
            ++self->refused;
            return nullptr;
        }
        void* block = std::malloc(size ? size : 1);
        if (block) self->taken += size, ++self->live, ++self->calls;
        return block;
    }
    static long release(void* block, void* user) {
        if (!block) return -1;
        --static_cast<PdfWalkAllocator*>(user)->live;
        std::free(block);
        return 0;
    }
};

// What a walk gave: the start status and the print statuses by object number.
struct PdfWalkOutcome {
    long start = 0;
    std::vector<std::pair<uint64_t, long>> printed;
    uint64_t liveAfterEnd = 0;
    uint64_t taken = 0, calls = 0, refused = 0;
    // The outline export's and the PDF/A conversion's statuses, and the
    // embedded files listed (or the listing's negative status).
    long outline = 0, attachments = 0, pdfa = 0;
};

inline size_t pdfWalkRead(void* buffer, size_t, uint64_t offset, size_t count, unsigned long,
                          void* user) {
    const Input& input = *static_cast<Input*>(user);
    // The token readers ask one byte at a time: most reads are this one.
    if (count == 1 && offset < input.size) {
        *static_cast<unsigned char*>(buffer) = input.data[offset];
        return 1;
    }
    return readAt(input, static_cast<unsigned char*>(buffer), offset, count);
}
inline size_t pdfWalkDiscard(const void*, uint64_t, size_t count, void*) { return count; }

// The numbers of the table's subsections, at most kPdfWalkObjects of them.
inline std::vector<uint64_t> pdfWalkNumbers(PDF_Document_S* document) {
    std::vector<uint64_t> numbers;
    PDF_File_S* file = PdfDocumentFile(document);
    PDF_Xref_S* table = file ? PDF_Xref_Trailer__Get_Xref(file->mainSection) : nullptr;
    for (auto* s = table ? table->first : nullptr; s; s = s->next)
        for (uint64_t i = 0; i < s->count && numbers.size() < kPdfWalkObjects; ++i)
            numbers.push_back(s->first + i);
    return numbers;
}

inline bool pdfWalkIsStream(PDF_Document_S* document, uint64_t number) {
    PDF_File_S* file = PdfDocumentFile(document);
    PDF_Object_S* object = file ? PDF_Xref_Trailer__Get_Object(file->mainSection, number) : nullptr;
    return object && PDF_Data_Object__Type(PDF_Object__Get_Data(object)) == PDF_DATA_STREAM;
}

inline void pdfWalkObjects(PDF_Document_S* document, PdfWalkOutcome* outcome) {
    for (uint64_t number : pdfWalkNumbers(document)) {
        long status = PDF_Document_Print_Object(document, number, 0, pdfWalkDiscard, nullptr);
        outcome->printed.emplace_back(number, status);
        if (status == 0 && pdfWalkIsStream(document, number))
            PDF_Document_Print_Object(document, number, PDF_PRINT_DECODED, pdfWalkDiscard, nullptr);
    }
}

inline void pdfWalkPage(PDF_File_S* file, PDF_Object_S* page, PDF_Object_S* catalog) {
    PDF_Page_Info_S* info = nullptr;
    if (PDF_Page__Get_Info(page, file, &info) != PDF_OK) return;
    bool flag = false;
    PDF_Page__Has_Text(page, file, &flag);
    PDF_Page__Consists_Of_Raster_Images(page, file, &flag);
    int64_t mcid = 0;
    PDF_Page__Get_Next_MCID(page, &mcid);
    PDF_Page_Painted_Image_S painted[kPdfWalkImages];
    uint64_t count = 0;
    PDF_Page__Get_Painted_Images(page, file, catalog, painted, kPdfWalkImages, &count);
    for (uint64_t index = 0; index < kPdfWalkImages; ++index) {
        uint64_t imageId = 0, paintCount = 0;
        PDF_Image_Properties_S properties{};
        PDF_Stream_Properties_S extra{};
        if (PDF_Page__Get_Image_Properties(page, file, index, &imageId, &properties, &extra,
                                           &paintCount) != PDF_OK)
            break;
        PDF_Image_Box_S boxes[kPdfWalkImages];
        PDF_Page__Get_Image_Boxes(page, file, index, boxes, kPdfWalkImages, &count);
    }
}

inline void pdfWalkPages(PDF_Document_S* document) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    size_t pages = 0;
    for (uint64_t number : pdfWalkNumbers(document)) {
        PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, number);
        if (!object || PdfObjectReadPending(object) != PDF_OK || object->kind != PDF_OBJECT_PAGE)
            continue;
        pdfWalkPage(file, object, catalog);
        if (++pages == kPdfWalkPages) break;
    }
}

inline void pdfWalkPageTree(PDF_Document_S* document) {
    PDF_File_S* file = PdfDocumentFile(document);
    PDF_Object_S* catalog =
        file ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    if (!catalog || PdfObjectReadPending(catalog) != PDF_OK) return;
    PDF_Catalog__Get_Page_Mode(catalog);
    PDF_Catalog__Get_First_Displayed_Page_Object(catalog);
    PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(catalog);
    const uint64_t count = PDF_Page_Tree__Number_Of_Pages(root);
    for (uint64_t index = 0; index < count && index < kPdfWalkPages; ++index) {
        PDF_Object_S* page = PDF_Page_Tree__Get_Page(root, index);
        uint64_t number = 0;
        if (page) PDF_Page_Tree__Number_Of_Page(root, page, &number);
    }
}

inline void pdfWalkInfo(PDF_Document_S* document) {
    for (long encoding : {PDF_INFO_AS_STORED, PDF_INFO_UTF8, PDF_INFO_UTF16}) {
        PDF_Info_Content_S content{};
        content.selection = 0xFF;
        if (PDF_Document_Get_Info_Content_Lengths(document, &content, encoding) < 0) continue;
        std::vector<std::vector<unsigned char>> buffers(8);
        for (int i = 0; i < 8; ++i) {
            // The lengths come from the file: a hostile one must not ask for gigabytes.
            if (content.entries[i].length > (1u << 20)) content.entries[i].length = 1u << 20;
            buffers[i].resize(content.entries[i].length + 1);
            content.entries[i].text = buffers[i].data();
        }
        PDF_Document_Get_Info_Content(document, &content, encoding);
    }
}

inline void pdfWalkXmp(PDF_Document_S* document) {
    PDF_File_S* file = PdfDocumentFile(document);
    PDF_Object_S* catalog =
        file ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    if (!catalog || PdfObjectReadPending(catalog) != PDF_OK) return;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    if (!dictionary) return;
    auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "Metadata"), PDF_DATA_STREAM));
    PDF_XMP_S* xmp = nullptr;
    if (!stream || PDF_XMP__New_From_Stream(&xmp, file->memory, stream) != PDF_OK) return;
    const char* text = nullptr;
    size_t length = 0;
    for (auto get : {PDF_XMP__Get_Title, PDF_XMP__Get_Author, PDF_XMP__Get_Subject,
                     PDF_XMP__Get_Keywords, PDF_XMP__Get_Creator, PDF_XMP__Get_Producer})
        get(xmp, &text, &length);
    PDF_XMP__Get_Create_Date(xmp);
    PDF_XMP__Get_Modify_Date(xmp);
    long part = 0;
    char conformance = 0;
    PDF_XMP__Get_PdfA_Conformance(xmp, &part, &conformance);
    PDF_XMP__Delete(&xmp, file->memory);
}

inline size_t pdfWalkCollect(const void*, uint64_t offset, size_t count, void* user) {
    auto* written = static_cast<size_t*>(user);
    if (offset > kPdfWalkOutlineBytes || count > kPdfWalkOutlineBytes - offset) return 0;
    *written = static_cast<size_t>(offset) + count;
    return count;
}

inline long pdfWalkOutline(PDF_Document_S* document) {
    size_t written = 0;
    return PDF_Document_Write_Outlines(document, pdfWalkCollect, &written);
}

inline long pdfWalkAttachments(PDF_Document_S* document) {
    uint64_t count = 0;
    if (long status = PDF_Document_Get_Embedded_FileCount(document, &count); status < 0)
        return status;
    for (uint64_t n = 0; n < count && n < kPdfWalkAttachments; ++n) {
        uint64_t filespec = 0, stream = 0;
        if (long status = PDF_Document_Get_Embedded_FileIDs(document, n, &filespec, &stream);
            status < 0)
            return status;
        const unsigned char* name = nullptr;
        uint64_t length = 0;
        PDF_Document_Get_Name_Of_Embedded_File(document, filespec, &name, &length);
        if (!stream) continue;
        const unsigned char* data = nullptr;
        PDF_Document_Get_FileStream_Data(document, stream, &data, &length);
        const char* mime = nullptr;
        int64_t modified = 0;
        PDF_Document_Get_FileStream_Parameter(document, stream, &mime, &length, &modified);
    }
    return static_cast<long>(count);
}

inline void pdfWalkMessage(const char* text, long, long, intptr_t user) {
    *reinterpret_cast<size_t*>(user) += std::strlen(text);
}

// The claimed level's conversion ('a' levels as their 'b' level, as the
// command checks them); without a claim, a level chosen by the input.
inline long pdfWalkPdfa(PDF_Document_S* document, size_t inputSize) {
    long part = 0, claim = 0;
    char letter = 0;
    PDF_Document_Check_PDFA_Notification(document, &part, &letter, &claim);
    static const long kByClaim[] = {0, 2, 2, 5, 4, 5, 8, 7, 8};
    static const long kLevels[] = {PDF_PDFA_LEVEL_1B, PDF_PDFA_LEVEL_2U, PDF_PDFA_LEVEL_2B,
                                   PDF_PDFA_LEVEL_3U, PDF_PDFA_LEVEL_3B};
    const long level = claim >= 1 && claim <= 8 ? kByClaim[claim] : kLevels[inputSize / 5 % 5];
    size_t messageBytes = 0;
    PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK,
                              reinterpret_cast<unsigned long>(&pdfWalkMessage));
    PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_USER,
                              reinterpret_cast<unsigned long>(&messageBytes));
    const long status = PDF_Document_Convert_To_PdfA(document, kPdfWalkPdfaRepairs, level);
    // The count lives on this frame: later messages must not reach it.
    PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK, 0);
    return status;
}

inline PdfWalkOutcome pdfWalk(Input input, int8_t repairLevel) {
    PdfWalkOutcome outcome;
    PdfWalkAllocator allocator;
    PDF_Document_S* document = nullptr;
    outcome.start = PDF_Document_Start(&document, PdfWalkAllocator::alloc, &allocator,
                                       PdfWalkAllocator::release, &allocator, pdfWalkRead, &input,
                                       nullptr, 0, repairLevel);
    if (document) {
        PDF_Document_Structure_S structure;
        if (PDF_Document_Get_Structure(document, &structure) == 0 && structure.encrypted)
            PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(""), 0);
        pdfWalkObjects(document, &outcome);
        pdfWalkPageTree(document);
        pdfWalkPages(document);
        pdfWalkInfo(document);
        pdfWalkXmp(document);
        outcome.outline = pdfWalkOutline(document);
        outcome.attachments = pdfWalkAttachments(document);
        outcome.pdfa = pdfWalkPdfa(document, input.size);
        PDF_Document_End(&document);
    }
    outcome.liveAfterEnd = allocator.live;
    outcome.taken = allocator.taken, outcome.calls = allocator.calls;
    outcome.refused = allocator.refused;
    return outcome;
}

}  // namespace paperon::fuzz
