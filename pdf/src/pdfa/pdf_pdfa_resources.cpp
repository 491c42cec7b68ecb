// PDF/A check of a resource dictionary. Entries, and the entries of its
// XObject, Font and ColorSpace dictionaries, are walked in order; a removed
// entry does not advance the walk.
#include "pdfa/pdf_pdfa_resources.h"

#include <initializer_list>

#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_colour.h"
#include "pdfa/pdf_pdfa_font.h"
#include "pdfa/pdf_pdfa_image.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

constexpr const char* kLabel = "Resource Dictionary";
constexpr const char* kXObjectLabel = "XObjects Dictionary";
constexpr const char* kFontLabel = "Fonts Dictionary";
constexpr const char* kProcSetLabel = "Procedure Set";
// Used only as the code of a removal warning, for Procset and Properties entries, and not returned
// as a status, while kColourSpaceNotAllowed below is a status that ends the walk.
constexpr long kNonStandard = -143;
constexpr long kColourSpaceNotAllowed = -102;

// State shared by the checks of one call. It only borrows its pointers; removed may be null, in
// which case no names are collected. The context is written as well as read, since
// CheckColourSpace adds bits to its fixFlags.
struct Walk {
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Names_S* removed;
    // True when at least one of the given bits is set, not only when all are.
    // Has(PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL) therefore allows the repair under either
    // permission alone.
    bool Has(uint16_t bits) const { return (context->fixFlags & bits) != 0; }
    PDF_Message_S* Sink() const { return file->message; }
};

// What becomes of an entry: kept, or removed with a warning of that code
// (0: without one).
struct Outcome {
    // The defaults mean "keep", so a check that returns PDF_OK without touching its outcome leaves
    // the entry in place.
    bool remove = false;
    long code = 0;
};

// Walks a dictionary's entries; `check` decides per entry and may fail.
template <typename Check>
long WalkEntries(Walk& w, PDF_Dictionary_S* dictionary, const char* label, Check check) {
    // The entry count is read again on each pass because a removal shrinks the dictionary. With
    // entries A, B and C, removing B at index 1 brings C to index 1, so the index must stay there
    // or C would go unchecked.
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Outcome outcome;
        status = check(key, value, &outcome);
        // A failing check ends the walk before its outcome is looked at, so the entry it failed on
        // stays in the dictionary.
        if (status != PDF_OK) return status;
        if (!outcome.remove) {
            ++index;
            continue;
        }
        // The warning needs the key, so it is issued while the entry still exists. It comes on top
        // of the finding that a check may have reported itself.
        if (outcome.code != 0)
            PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, w.Sink(), outcome.code,
                                                                 label);
        status = PDF_Dictionary__Delete_Entry(dictionary, w.file, PDF_Name__Get(key),
                                              PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Removal of an entry whose finding was reported already: allowed, or the
// walk ends with the code.
long RemoveOrFail(bool allowed, long code, Outcome* outcome) {
    // Without permission the finding's code becomes the status, which WalkEntries and its callers
    // pass up unchanged. With permission the same code ends up in the removal warning.
    if (!allowed) return code;
    *outcome = {true, code};
    return PDF_OK;
}

// Records a removed XObject's name for the content check; a name too long to
// be kept cannot stand in valid content anyway.
long RecordRemoved(Walk& w, const PDF_Name_S* key) {
    if (!w.removed) return PDF_OK;
    long status = PDF_Misc__Names_Add(w.removed, PDF_Name__Get(key));
    return status == PDF_ERR_NAME_TOO_LONG ? PDF_OK : status;
}

// Settles the form of the entry first, then handles it by Subtype. Past the corrupted test, object
// and subtype are both set, and the branches below rely on that. The entry itself is deleted later
// by WalkEntries, so key is still usable for RecordRemoved here.
long CheckXObject(Walk& w, const PDF_Name_S* key, PDF_Data_Object_S* value, Outcome* outcome) {
    bool invalidFix = w.Has(PDF_PDFA_FIX_INVALID);
    const char* corrupted = nullptr;
    PDF_Object_S* object = nullptr;
    PDF_Name_S* subtype = nullptr;
    // The entry's own type is tested without following it, so a stream reached directly fails
    // here; the next test follows the reference to see what it leads to.
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) {
        corrupted = "Must be an indirect object.";
    } else if (PDF_Data_Object__Type_Follow(value) != PDF_DATA_STREAM) {
        corrupted = "Invalid XObject type.";
    } else {
        object = PDF_Data_Object__Get_Referenced_Object(value);
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
        // A Subtype given through a reference is resolved. One that is absent or not a name gives
        // null and counts as an unknown type.
        subtype = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Stream__Get_Value(stream, "Subtype"), PDF_DATA_NAME));
        if (!subtype) corrupted = "Unknown XObject type.";
    }
    if (corrupted) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, w.Sink(), invalidFix,
                                                            kXObjectLabel, corrupted);
        return RemoveOrFail(invalidFix, PDF_ERR_PDFA_INVALID_ENTRY, outcome);
    }
    if (PDF_Name__Compare(subtype, "Image") == 0) {
        // Tested before the image check, so an image about to be dropped is neither validated nor
        // repaired. At other levels than 1 the first operand is false and hidden content is not
        // looked up.
        if (PdfAIsLevel1(w.context) && PDF_Image__Is_Optional_Content_Hidden(object, w.catalog)) {
            bool fix = w.Has(PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL);
            PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, w.Sink(), fix, kXObjectLabel,
                                                              "Hidden optional content.");
            long status = RemoveOrFail(fix, PDF_ERR_PDFA_ILLEGAL_ENTRY, outcome);
            return status == PDF_OK ? RecordRemoved(w, key) : status;
        }
        // The image check has to be given a place for its mask result, which is not used here. Its
        // status goes back as it is, so a failing image ends the walk instead of being removed.
        uint8_t imageMask = 0;
        return PDF_Image__PdfA_Validate_And_Fix(object, w.catalog, w.file, w.context, &imageMask);
    }
    if (PDF_Name__Compare(subtype, "Form") == 0) {
        // The form's content is not examined: its subtype alone decides, and the entry is either
        // removed under the undefined bit or ends the walk.
        bool fix = w.Has(PDF_PDFA_FIX_UNDEFINED);
        PDF_Misc_Validation__Set_Error(w.Sink(), PDF_ERR_PDFA_UNDEFINED_ENTRY, fix,
                                       "Validation of Form XObjects not supported.");
        long status = RemoveOrFail(fix, PDF_ERR_PDFA_UNDEFINED_ENTRY, outcome);
        return status == PDF_OK ? RecordRemoved(w, key) : status;
    }
    if (PDF_Name__Compare(subtype, "PS") == 0) {
        bool fix = w.Has(PDF_PDFA_FIX_ILLEGAL);
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(
            key, w.Sink(), fix, kXObjectLabel, "PostScript XObjects not allowed in PDF/A.");
        long status = RemoveOrFail(fix, PDF_ERR_PDFA_ILLEGAL_ENTRY, outcome);
        return status == PDF_OK ? RecordRemoved(w, key) : status;
    }
    return PDF_OK;
}

long CheckFont(Walk& w, const PDF_Name_S* key, PDF_Data_Object_S* value, Outcome* outcome) {
    bool fix = w.Has(PDF_PDFA_FIX_INVALID);
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, w.Sink(), fix, kFontLabel,
                                                            "Must be an indirect object.");
        return RemoveOrFail(fix, PDF_ERR_PDFA_INVALID_ENTRY, outcome);
    }
    PDF_Object_S* font = PDF_Data_Object__Get_Referenced_Object(value);
    // A failure other than the two passed through below is replaced by the invalid-entry code. If
    // the font check returns -133, for instance, the font is removed when the invalid bit is set,
    // and otherwise the walk ends with -137, not -133.
    long status = PDF_Font__PdfA_Validate_And_Fix(font, w.file, w.context, key);
    // A refused allocation says nothing about the font, and a font that is a
    // container being walked is corrupt, not repairable.
    if (status == PDF_OK || status == PDF_ERR_OUT_OF_MEMORY ||
        status == PDF_ERR_PDFA_CORRUPTED_ENTRY)
        return status;
    PDF_Misc_Validation__Set_Error_Unsupported_Font(key, w.Sink(), fix, kFontLabel,
                                                    "Invalid or unsupported Font.");
    return RemoveOrFail(fix, PDF_ERR_PDFA_INVALID_ENTRY, outcome);
}

// Takes no outcome because a colour space is never removed here: it is accepted or its status ends
// the walk. Device spaces that are accepted leave a mark in the context.
long CheckColourSpace(Walk& w, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    int32_t code = 0;
    uint32_t components = 0;
    long status = PDF_Image__PdfA_Validate_And_Fix__ColorSpace(
        value, PDF_Name__Get(key), "ColorSpace", w.file, w.context, &code, &components);
    if (status != PDF_OK) return status;
    switch (code) {
        case PDF_CS_DEVICE_GRAY:
            // The mark is OR-ed in because fixFlags also holds the repair permissions that Has
            // reads; a plain assignment would wipe them out. It stays in the context after this
            // walk.
            w.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_GRAY;
            return PDF_OK;
        case PDF_CS_DEVICE_RGB:
            w.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_RGB;
            return PDF_OK;
        case PDF_CS_DEVICE_CMYK:
            w.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_CMYK;
            return PDF_OK;
        // These are accepted without a mark. For an Indexed space, this switch does not record
        // what its base is.
        case PDF_CS_CAL_GRAY:
        case PDF_CS_CAL_RGB:
        case PDF_CS_LAB:
        case PDF_CS_ICC_BASED:
        case PDF_CS_INDEXED:
            return PDF_OK;
        default:
            return kColourSpaceNotAllowed;
    }
}

long CheckProcSet(Walk& w, PDF_Array_S* array) {
    // Marks the array as being walked until this function returns by whichever path. An array
    // already held further up is refused, so that no elements are deleted beneath a walk still
    // using them.
    PdfAHold hold(w.context, array);
    if (!hold.taken()) return PdfARefuseHeld(w.Sink(), kProcSetLabel);
    bool fix = w.Has(PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL);
    // Position for the messages only; the walk itself follows the element links. It counts kept
    // elements, so in [/PDF /Foo /Text] with repair allowed, Foo is reported and removed at 1, and
    // Text then stands at 1.
    uint64_t index = 0;
    PDF_Array_Element_S* next = nullptr;
    for (PDF_Array_Element_S* element = array->first; element; element = next) {
        // Fetched before anything else because the element may be deleted below, after which its
        // link must not be read.
        next = element->next;
        PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(element->value);
        int32_t kind = PDF_Data_Object__Type(value);
        // Null elements are tolerated and left in place, but they take up a position and so
        // advance the index.
        if (kind == PDF_DATA_NULL || kind == PDF_DATA_NONE) {
            ++index;
            continue;
        }
        auto* name =
            static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NAME));
        if (name) {
            bool known = false;
            for (const char* set : {"PDF", "Text", "ImageB", "ImageC", "ImageI"})
                known = known || PDF_Name__Compare(name, set) == 0;
            if (known) {
                ++index;
                continue;
            }
        }
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, w.Sink(), fix, kProcSetLabel,
            name ? "Unknown procedure set name." : "Invalid procedure set type.");
        if (!fix) return PDF_ERR_PDFA_INVALID_ENTRY;
        if (!name)
            PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(
                index, w.Sink(), PDF_ERR_PDFA_INVALID_ENTRY, kProcSetLabel);
        long status = PdfArrayDeleteElementRecord(array, w.file, element, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// A sub-dictionary entry (XObject, Font, ColorSpace) or the ProcSet array:
// the wrong kind goes under `fix`, else fails with -137.
long WrongKind(bool fix, Outcome* outcome) {
    return RemoveOrFail(fix, PDF_ERR_PDFA_INVALID_ENTRY, outcome);
}

// Picks the check by key. For the three sub-dictionaries it starts a nested WalkEntries whose
// removals act on that dictionary alone; the outcome given here stays at "keep", so the
// sub-dictionary remains even when emptied.
long CheckEntry(Walk& w, PDF_Name_S* key, PDF_Data_Object_S* value, Outcome* outcome) {
    bool invalidFix = w.Has(PDF_PDFA_FIX_INVALID);
    bool isXObject = PDF_Name__Compare(key, "XObject") == 0;
    bool isFont = PDF_Name__Compare(key, "Font") == 0;
    bool isColourSpace = PDF_Name__Compare(key, "ColorSpace") == 0;
    if (isXObject || isFont || isColourSpace) {
        void* data = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, w.Sink(), invalidFix,
                                                                 kLabel, &data))
            return WrongKind(invalidFix, outcome);
        auto* dictionary = static_cast<PDF_Dictionary_S*>(data);
        // Held for the whole nested walk. If a Font entry refers back to the resource dictionary
        // itself, that dictionary is already held by the entry function, and the walk is refused
        // instead of recursing into it or deleting under the outer loop.
        PdfAHold hold(w.context, dictionary);
        if (!hold.taken()) return PdfARefuseHeld(w.Sink(), PDF_Name__Get(key));
        if (isXObject)
            return WalkEntries(w, dictionary, kXObjectLabel,
                               [&](PDF_Name_S* k, PDF_Data_Object_S* v, Outcome* o) {
                                   return CheckXObject(w, k, v, o);
                               });
        if (isFont)
            return WalkEntries(w, dictionary, kFontLabel,
                               [&](PDF_Name_S* k, PDF_Data_Object_S* v, Outcome* o) {
                                   return CheckFont(w, k, v, o);
                               });
        return WalkEntries(w, dictionary, "ColorSpace",
                           [&](PDF_Name_S* k, PDF_Data_Object_S* v, Outcome*) {
                               return CheckColourSpace(w, k, v);
                           });
    }
    bool optional = w.Has(PDF_PDFA_FIX_OPTIONAL);
    if (PDF_Name__Compare(key, "ProcSet") == 0) {
        // Either bit is enough for ProcSet, while the sub-dictionaries above need the invalid bit.
        // CheckProcSet applies the same pair to the single elements.
        bool fix = invalidFix || optional;
        void* data = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, w.Sink(), fix, kLabel,
                                                            &data))
            return WrongKind(fix, outcome);
        return CheckProcSet(w, static_cast<PDF_Array_S*>(data));
    }
    // Key comparison distinguishes this spelling from ProcSet above. The value is not examined:
    // the entry goes with a warning under the optional bit, and otherwise stays without a message.
    if (PDF_Name__Compare(key, "Procset") == 0) {
        if (optional) *outcome = {true, kNonStandard};
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Properties") == 0) {
        // Under the optional bit the entry is dropped before its type is looked at, so a malformed
        // one gives no separate finding.
        if (optional) {
            *outcome = {true, kNonStandard};
            return PDF_OK;
        }
        // Only the kind of the value is checked, hence the null in place of a result pointer; the
        // entries inside are not walked.
        bool fix = invalidFix || w.Has(PDF_PDFA_FIX_CORRUPTED);
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, w.Sink(), fix, kLabel,
                                                                 nullptr))
            return WrongKind(fix, outcome);
        return PDF_OK;
    }
    // Reached by every key not handled above, ExtGState, Pattern and Shading among them. Such an
    // entry is removed under the undefined bit, and otherwise ends the walk.
    bool fix = w.Has(PDF_PDFA_FIX_UNDEFINED);
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, w.Sink(), fix, kLabel);
    return RemoveOrFail(fix, PDF_ERR_PDFA_UNDEFINED_ENTRY, outcome);
}

}  // namespace

// Walks the dictionary in place and stops at the first status that is not PDF_OK; removals made up
// to then stay. The names in removed and the device colour marks in the context are thus complete
// only after PDF_OK. A null catalog is not rejected here, and a null removed just turns off the
// collecting.
long PDF_Resources__PdfA_Validate_And_Fix(PDF_Dictionary_S* resources, PDF_Object_S* catalog,
                                          PDF_File_S* file, PDF_PdfA_Context_S* context,
                                          PDF_Names_S* removed) {
    if (!resources || !file || !context) return PDF_ERR_ARGUMENT;
    // Taken before the first entry is read, so that anything below that leads back to this
    // dictionary finds it held. It lasts until the walk has returned.
    PdfAHold hold(context, resources);
    if (!hold.taken()) return PdfARefuseHeld(file->message, kLabel);
    Walk w{catalog, file, context, removed};
    return WalkEntries(w, resources, kLabel,
                       [&](PDF_Name_S* key, PDF_Data_Object_S* value, Outcome* outcome) {
                           return CheckEntry(w, key, value, outcome);
                       });
}
