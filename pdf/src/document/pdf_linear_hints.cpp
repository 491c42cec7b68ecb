// The parameter object, the hint stream object and the hint data record's
// life cycle.
#include "document/pdf_linear_hints.h"

#include <cmath>
#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_linear_hints_internal.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

// Takes ownership of `data` from the moment it is called. Whichever step fails, the data is
// released here, directly or through the data object that holds it by then, so callers must not
// delete it after a null result. On success the new object owns both, with generation 0.
PDF_Object_S* Wrap(PDF_File_S* file, int32_t dataKind, void* data, uint64_t number, int32_t kind) {
    PDF_Data_Object_S* value = nullptr;
    if (PDF_Data_Object__New(&value, file, dataKind, data) != PDF_OK) {
        PdfDataObjectDeleteTyped(dataKind, data, file, PDF_DELETE_RELEASE);
        return nullptr;
    }
    PDF_Object_S* object = nullptr;
    if (PDF_Object__New(&object, file, value, number, 0, kind) != PDF_OK) {
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return nullptr;
    }
    return object;
}

// Uses the lookup without Follow, so the dictionary has to be the object's own value. A null
// result serves the callers as their type check.
PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// The entries in their written order, into a fresh dictionary, so a failure
// leaves the object's entries as they were.
long BuildParams(PDF_Dictionary_S* d, PDF_File_S* file, const PDF_Linear_Params_S* p) {
    long status = PDF_Dictionary__Add_Number(d, file, "Linearized", 1, p->version);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(d, file, "L", 0, static_cast<double>(p->fileLength));
    if (status == PDF_OK) {
        // H is a nested array, so ownership passes in stages: `h` belongs to this block until a
        // data object wraps it, then the data object belongs to it until the dictionary accepts
        // the entry.
        PDF_Array_S* h = nullptr;
        status = PDF_Array__New(&h, file);
        if (status == PDF_OK)
            status = PDF_Array__Add_Number(h, file, 0, static_cast<double>(p->hintOffset));
        if (status == PDF_OK)
            status = PDF_Array__Add_Number(h, file, 0, static_cast<double>(p->hintLength));
        PDF_Data_Object_S* value = nullptr;
        if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, h);
        if (status == PDF_OK) {
            // The data object owns the array now. Clearing `h` keeps the delete at the end of the
            // block from releasing it a second time.
            h = nullptr;
            status = PDF_Dictionary__Add_Data(d, file, "H", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
        if (h) PDF_Array__Delete(&h, file, PDF_DELETE_RELEASE);
    }
    const struct {
        const char* key;
        uint64_t value;
    } rest[] = {{"O", p->firstPageObject},
                {"E", p->firstPageEnd},
                {"N", p->pageCount},
                {"T", p->mainTableOffset},
                {"P", p->firstPageIndex}};
    // The table order is the written order. Testing the first letter is enough to single out P,
    // because no other key in the table starts with it; a new key with that letter would be
    // dropped when zero.
    for (const auto& entry : rest) {
        if (status != PDF_OK) break;
        if (entry.key[0] == 'P' && entry.value == 0) continue;
        status =
            PDF_Dictionary__Add_Number(d, file, entry.key, 0, static_cast<double>(entry.value));
    }
    return status;
}

// A non-negative integer entry; *found false when the key is absent.
long ReadCount(PDF_Data_Object_S* value, uint64_t* out) {
    // Follow also accepts a number reached through a reference, unlike DictionaryOf.
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_XREF_OBJECT;
    double v = PDF_Number__Get_Floating(number);
    // The negated comparison also rejects NaN. 9.0e15 lies just below 2^53 (about 9.007e15), up to
    // which a double holds every integer exactly, so the cast loses nothing. For example 12
    // passes, while 12.5 fails because its floor is 12.
    if (!(v >= 0) || v > 9.0e15 || std::floor(v) != v) return PDF_ERR_XREF_OBJECT;
    *out = static_cast<uint64_t>(v);
    return PDF_OK;
}

// Frees the arrays but not the objects that `pages` and `sharedObjects` point to, nor the hint
// stream and its object, which the record merely refers to. Arrays not yet allocated are null and
// are skipped, so a partly built record can be passed.
long ReleaseArrays(PDF_Hint_Data_S* h, PDF_Memory_S* memory) {
    void* blocks[] = {h->pages,
                      h->pageLengths,
                      h->objectsPerPage,
                      h->sharedReferenceCounts,
                      h->sharedReferenceStarts,
                      h->sharedIdentifiers,
                      h->sharedObjects,
                      h->sharedLengths,
                      h->thumbnailObjects,
                      h->thumbnailLengths,
                      h->lackingCounts,
                      h->formGroup.identifiers};
    long first = PDF_OK;
    // PDF_Memory_Free gets the address of the loop's copy, so the record's own fields keep their
    // old values. Callers therefore clear the whole record right afterwards. A failed release does
    // not stop the loop; the first failure is what gets returned.
    for (void* block : blocks) {
        long status = block ? PDF_Memory_Free(memory, &block) : PDF_OK;
        if (first == PDF_OK) first = status;
    }
    PdfHintBitWriterRelease(&h->writer);
    return first;
}

}  // namespace

PDF_Object_S* PDF_Linear_Params_Object__New(PDF_File_S* file, uint64_t number) {
    if (!file) return nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    if (PDF_Dictionary__New(&dictionary, file) != PDF_OK) return nullptr;
    // Wrap releases the dictionary when it fails, so nothing is left to clean up here.
    return Wrap(file, PDF_DATA_DICTIONARY, dictionary, number, PDF_OBJECT_LINEAR_PARAMS);
}

// Builds a complete new dictionary first and swaps it in only when every entry was added. Repeated
// calls during layout thus replace the values instead of adding keys twice.
long PDF_Linear_Params_Object__Set_Params(PDF_Object_S* object, PDF_File_S* file,
                                          const PDF_Linear_Params_S* params) {
    if (!object || !file || !params) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* current = PDF_Object__Get_Data(object);
    if (!DictionaryOf(object)) return PDF_ERR_XREF_OBJECT;
    PDF_Dictionary_S* fresh = nullptr;
    long status = PDF_Dictionary__New(&fresh, file);
    if (status != PDF_OK) return status;
    status = BuildParams(fresh, file, params);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, fresh);
    if (status != PDF_OK) {
        // Reached when an entry or the data object could not be made. In both cases `fresh` is
        // still owned here.
        PDF_Dictionary__Delete(&fresh, file, PDF_DELETE_RELEASE);
        return status;
    }
    // The swap leaves the object's own data object in place and changes what it holds; `value`
    // then carries the old dictionary. Both back links are set again because each content has
    // moved to another holder, and this has to happen before the old one is deleted.
    PDF_Data_Object__Exchange_Data(current, value, file);
    PdfDataObjectSetBackLink(current);
    PdfDataObjectSetBackLink(value);
    return PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
}

long PDF_Linear_Params_Object__Get_Params(PDF_Object_S* object, PDF_Linear_Params_S* params) {
    if (!object || !params) return PDF_ERR_ARGUMENT;
    *params = PDF_Linear_Params_S{};
    PDF_Dictionary_S* d = DictionaryOf(object);
    if (!d) return PDF_ERR_XREF_OBJECT;
    auto* version = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(d, "Linearized"), PDF_DATA_NUMBER));
    if (!version) return PDF_ERR_XREF_OBJECT;
    params->version = PDF_Number__Get_Floating(version);
    auto* h = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(d, "H"), PDF_DATA_ARRAY));
    // Elements after the second are ignored.
    if (!h || PDF_Array__Number_Of_Elements(h) < 2) return PDF_ERR_XREF_OBJECT;
    long status = ReadCount(PDF_Array__Get_Data(h, 0), &params->hintOffset);
    if (status == PDF_OK) status = ReadCount(PDF_Array__Get_Data(h, 1), &params->hintLength);
    const struct {
        const char* key;
        uint64_t* out;
    } rest[] = {{"L", &params->fileLength},      {"O", &params->firstPageObject},
                {"E", &params->firstPageEnd},    {"N", &params->pageCount},
                {"T", &params->mainTableOffset}, {"P", &params->firstPageIndex}};
    for (const auto& entry : rest) {
        if (status != PDF_OK) break;
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(d, entry.key);
        // An absent P keeps the 0 set at the start, which matches the writer leaving out a zero P.
        // Other absent keys go on to ReadCount.
        if (!value && entry.key[0] == 'P') continue;
        status = ReadCount(value, entry.out);
    }
    if (status != PDF_OK) *params = PDF_Linear_Params_S{};
    return status;
}

// Call it after PDF_Hint_Data__New, which clears the record and would lose the two pointers stored
// here. They are set only once the object exists, so a failure leaves the record unchanged.
PDF_Object_S* PDF_Hint_Stream_Object__New(PDF_Hint_Data_S* hints, PDF_File_S* file,
                                          uint64_t number) {
    if (!hints || !file) return nullptr;
    PDF_Stream_S* stream = nullptr;
    if (PDF_Stream__New_Empty(&stream, file) != PDF_OK) return nullptr;
    PDF_Object_S* object = Wrap(file, PDF_DATA_STREAM, stream, number, PDF_OBJECT_HINT_STREAM);
    if (!object) return nullptr;
    hints->hintStream = stream;
    hints->hintObject = object;
    return object;
}

long PDF_Hint_Data__New(PDF_Hint_Data_S* hints, PDF_File_S* file) {
    if (!hints || !file) return PDF_ERR_ARGUMENT;
    *hints = PDF_Hint_Data_S{};
    // The catalog can be in either section, since linearising moves it to the first-page section.
    // The main section is tried first.
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    if (!catalog && file->firstPageSection)
        catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->firstPageSection);
    PDF_Object_S* tree = catalog ? PDF_Catalog__Get_Page_Tree_Object(catalog) : nullptr;
    uint64_t count = PDF_Page_Tree__Number_Of_Pages(tree);
    PDF_Object_S* first = count ? PDF_Page_Tree__Get_Page(tree, 0) : nullptr;
    if (!catalog || !tree || !first) return PDF_ERR_ARGUMENT;
    // Count comes from the file: each page costs more than the arrays below.
    if (count > UINT32_MAX) return PDF_ERR_ARGUMENT;
    hints->file = file;
    hints->catalog = catalog;
    hints->pageTree = tree;
    hints->outlines = PDF_Catalog__Get_Outlines_Object(catalog);
    hints->firstPage = first;
    hints->pageCount = count;
    hints->numeratorBits = 1;
    hints->denominator = 1;
    PDF_Memory_S* memory = file->memory;
    hints->pages = PdfHintAllocArray<PDF_Object_S*>(memory, count);
    hints->pageLengths = PdfHintAllocArray<uint64_t>(memory, count);
    hints->objectsPerPage = PdfHintAllocArray<uint64_t>(memory, count);
    hints->sharedReferenceCounts = PdfHintAllocArray<uint64_t>(memory, count);
    hints->sharedReferenceStarts = PdfHintAllocArray<uint64_t>(memory, count);
    hints->thumbnailObjects = PdfHintAllocArray<uint64_t>(memory, count);
    hints->thumbnailLengths = PdfHintAllocArray<uint64_t>(memory, count);
    hints->lackingCounts = PdfHintAllocArray<uint64_t>(memory, count);
    // Started before the allocation check because ReleaseArrays releases the writer too, including
    // on the failure path just below.
    PdfHintBitWriterStart(&hints->writer, memory);
    // One test covers all eight requests, as ReleaseArrays copes with any mix of null and
    // allocated arrays. The arrays for shared objects and identifiers are not among them; their
    // sizes are not known yet, and they stay null.
    if (!hints->pages || !hints->pageLengths || !hints->objectsPerPage ||
        !hints->sharedReferenceCounts || !hints->sharedReferenceStarts ||
        !hints->thumbnailObjects || !hints->thumbnailLengths || !hints->lackingCounts) {
        ReleaseArrays(hints, memory);
        *hints = PDF_Hint_Data_S{};
        return PDF_ERR_OUT_OF_MEMORY;
    }
    hints->pages[0] = first;
    for (uint64_t i = 1; i < count; ++i) {
        hints->pages[i] = PDF_Page_Tree__Get_Page(tree, i);
        // A page count larger than the pages the tree really yields ends here, so after success
        // every element of `pages` is non-null.
        if (!hints->pages[i]) {
            ReleaseArrays(hints, memory);
            *hints = PDF_Hint_Data_S{};
            return PDF_ERR_ARGUMENT;
        }
    }
    return PDF_OK;
}

// `file` must be the one given to PDF_Hint_Data__New, because the arrays came from its allocator.
// The record is cleared even when a release failed.
long PDF_Hint_Data__Delete(PDF_Hint_Data_S* hints, PDF_File_S* file) {
    if (!hints || !file) return PDF_ERR_ARGUMENT;
    long status = ReleaseArrays(hints, file->memory);
    *hints = PDF_Hint_Data_S{};
    return status;
}
