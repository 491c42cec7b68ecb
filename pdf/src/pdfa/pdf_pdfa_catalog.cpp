// PDF/A check and repair of the document catalog.
#include "pdfa/pdf_pdfa_catalog.h"

#include <iterator>

#include "document/pdf_catalog.h"
#include "document/pdf_name_tree.h"
#include "document/pdf_page_labels.h"
#include "document/pdf_structure_tree.h"
#include "file/pdf_file.h"
#include "graphics/pdf_optional_content.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_icc.h"
#include "pdfa/pdf_pdfa_key_table.h"
#include "pdfa/pdf_pdfa_outline.h"
#include "pdfa/pdf_pdfa_page.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

constexpr const char* kCatalogLabel = "Document Catalog";
constexpr const char* kIntentLabel = "Output Intent Dictionary";
constexpr const char* kIntentsLabel = "Output Intents Array";
constexpr const char* kViewerLabel = "ViewerPreferences";
constexpr const char* kMarkInfoLabel = "MarkInfo";

constexpr const char* kIntentSet = "Output intent for PDF/A was set, having sRGB color profile.";
constexpr const char* kIntentReplaced =
    "Output intent for PDF/A was set, having sRGB color profile, replacing all existing output "
    "intents.";

// A status that reports a finding, as opposed to a failure of the library
// itself (memory, object edits) that must end the validation at once.
bool IsFinding(long status) {
    // PDF_OK is not a finding, so callers test for success separately. PDF_ERR_CATALOG and
    // PDF_ERR_PDFA_INTENT_COLOUR are not in the list: where this test is applied, they end the
    // validation like a memory error instead of leading to a repair.
    switch (status) {
        case PDF_ERR_PDFA_DESTINATION:
        case PDF_ERR_PDFA_OUTLINE:
        case PDF_ERR_PDFA_ACTION:
        case PDF_ERR_PDFA_OUTPUT_INTENT:
        case PDF_ERR_PDFA_UNDEFINED_ENTRY:
        case PDF_ERR_PDFA_ILLEGAL_ENTRY:
        case PDF_ERR_PDFA_CORRUPTED_ENTRY:
        case PDF_ERR_PDFA_MISSING_ENTRY:
        case PDF_ERR_PDFA_INVALID_ENTRY:
        case PDF_ERR_PDFA_UNSUPPORTED_ENTRY:
            return true;
        default:
            return false;
    }
}

// The file, context and sink that the checks below share, with the fix flags copied when it is
// built. Bits set in the context later do not show in fix, which is why CheckColour reads the
// context itself.
struct Check {
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Message_S* sink;
    uint16_t fix;

    // One common bit is enough: a mask of two permissions asks whether either was granted, not
    // both.
    bool May(uint16_t bits) const { return (fix & bits) != 0; }
};

// Gives a key handler the same view of the validation as the steps that run after the walk.
Check CheckOf(const PdfAKeyWalk& walk) {
    return {walk.file, walk.context, walk.sink(), walk.context->fixFlags};
}

// Follows references, so an indirect name matches as well. A null value or one of another type
// compares as false.
bool IsName(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

PDF_Dictionary_S* CatalogDictionary(PDF_Object_S* catalog) {
    return PdfDictionaryOf(PDF_Object__Get_Data(catalog));
}

long RemoveEntry(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key) {
    return PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
}

// Runs a table over one dictionary. The owner is an untyped pointer that handlers get back as
// entry.walk.owner; the two tables walked through here have no handler that reads it, so their
// callers pass null.
long WalkTable(const PdfAKeyTable& table, PDF_Dictionary_S* dictionary, PDF_File_S* file,
               PDF_PdfA_Context_S* context, void* owner) {
    PdfAKeyWalk walk{table, dictionary, file, context, owner};
    return PdfAWalkKeys(walk);
}

// Viewer preferences and MarkInfo: 0x100 allows both removals.

constexpr uint16_t kSubInvalid = PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL;
constexpr uint16_t kSubUndefined = PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_OPTIONAL;

// Under 0x100 Type goes with the removal report alone.
long ViewerType(PdfAEntry& entry) {
    // Without the permission, the shared path for undefined entries decides about Type. With it,
    // setting the verdict is enough, and the walk carries on from there.
    if (!entry.walk.may(PDF_PDFA_FIX_OPTIONAL)) return PdfAUndefinedEntry(entry);
    entry.verdict = PdfAVerdict::Undefined;
    return PDF_OK;
}

// The lists of names end in a null pointer because a rule holds just a pointer to the first name
// and no length.
constexpr const char* kPageModes[] = {"UseNone", "UseOutlines", "UseThumbs", nullptr};
constexpr const char* kDirections[] = {"L2R", "R2L", nullptr};

// Builds the rule for a true-or-false preference. Keeping the flags in one place makes them agree
// on which fix bits apply to a wrong value.
constexpr PdfAKeyRule ViewerFlag(const char* key) {
    return {.key = key, .value = PdfAValue::Boolean, .warnBits = kSubInvalid};
}
// Same as ViewerFlag, but the value has to name one of the page boundaries.
constexpr PdfAKeyRule ViewerArea(const char* key) {
    return {.key = key, .value = PdfAValue::BoundaryName, .warnBits = kSubInvalid};
}

// The full set of keys known in ViewerPreferences. A new key needs a line here, or the walk treats
// it under the undefined-entry settings of kViewerTable.
const PdfAKeyRule kViewerRules[] = {
    {.key = "Type", .then = ViewerType},
    ViewerFlag("HideToolbar"),
    ViewerFlag("HideMenubar"),
    ViewerFlag("HideWindowUI"),
    ViewerFlag("FitWindow"),
    ViewerFlag("CenterWindow"),
    ViewerFlag("DisplayDocTitle"),
    {.key = "NonFullScreenPageMode",
     .value = PdfAValue::Name,
     .warnBits = kSubInvalid,
     .names = kPageModes,
     .detail = "Value must be 'UseNone', 'UseOutlines' or 'UseThumbs'."},
    {.key = "Direction",
     .value = PdfAValue::Name,
     .warnBits = kSubInvalid,
     .names = kDirections,
     .detail = "Value must be 'L2R', 'R2L'."},
    ViewerArea("ViewArea"),
    ViewerArea("ViewClip"),
    ViewerArea("PrintArea"),
    ViewerArea("PrintClip"),
};

const PdfAKeyTable kViewerTable{kViewerLabel,
                                kViewerRules,
                                std::size(kViewerRules),
                                kSubInvalid,
                                PDF_ERR_PDFA_CORRUPTED_ENTRY,
                                kSubUndefined,
                                PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Marked is the one MarkInfo key with a rule of its own.
const PdfAKeyRule kMarkInfoRules[] = {
    {.key = "Marked", .value = PdfAValue::Boolean},
};

const PdfAKeyTable kMarkInfoTable{kMarkInfoLabel,
                                  kMarkInfoRules,
                                  std::size(kMarkInfoRules),
                                  kSubInvalid,
                                  PDF_ERR_PDFA_CORRUPTED_ENTRY,
                                  kSubUndefined,
                                  PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Output intents

// What the walk of one intent needs and learns.
struct Intent {
    // Null switches the comparison in IntentProfile off. Otherwise it is the very object that the
    // intent's profile entry has to refer to.
    PDF_Object_S* expectedProfile;
    // Set by IntentSubtype during the walk and read by ValidateIntent afterwards, so it does not
    // matter whether S comes before or after the other keys.
    bool isPdfa = false;
};

// The cast holds only for walks started by ValidateIntent, which passes an Intent as owner. The
// handlers of kIntentRules must not be put in another table.
Intent& IntentOf(const PdfAEntry& entry) { return *static_cast<Intent*>(entry.walk.owner); }

// A Type that is no name gets the value report too.
long IntentType(PdfAEntry& entry) {
    if (IsName(entry.value, "OutputIntent")) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        entry.key, entry.walk.sink(), false, kIntentLabel, "Type must be 'OutputIntent'");
    return PDF_ERR_PDFA_OUTPUT_INTENT;
}

// Another subtype is no error. It leaves the intent outside the PDF/A requirements, and
// ValidateIntent then skips the second list of required keys.
long IntentSubtype(PdfAEntry& entry) {
    IntentOf(entry).isPdfa = IsName(entry.value, "GTS_PDFA1");
    return PDF_OK;
}

// Compares object identity, not content: a second stream with the same ICC bytes still fails. The
// test does not look at the subtype, so an intent of another kind that carries a profile must
// share it too.
long IntentProfile(PdfAEntry& entry) {
    PDF_Object_S* expected = IntentOf(entry).expectedProfile;
    if (!expected || PDF_Data_Object__Get_Referenced_Object(entry.value) == expected) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        entry.key, entry.walk.sink(), false, kIntentLabel, "Reference points to the wront stream.");
    return PDF_ERR_PDFA_INVALID_ENTRY;
}

long AddIntentInfo(PdfAEntry& entry) {
    static constexpr char kInfo[] = "No additional information available.";
    // The length leaves out the terminating zero, so the 36 characters of the text are stored and
    // not the array's 37 bytes.
    return PDF_Dictionary__Add_String(entry.walk.dictionary, entry.walk.file, "Info",
                                      reinterpret_cast<const unsigned char*>(kInfo),
                                      sizeof kInfo - 1, PDF_STRING_LITERAL);
}

// Type has no value kind here because IntentType does the whole test. S gets the name check from
// the rule first and then only the comparison in IntentSubtype.
const PdfAKeyRule kIntentRules[] = {
    {.key = "Type", .then = IntentType},
    {.key = "S",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_PDFA_OUTPUT_INTENT,
     .then = IntentSubtype},
    {.key = "OutputCondition", .value = PdfAValue::String, .warnBits = PDF_PDFA_FIX_INVALID},
    {.key = "RegistryName", .value = PdfAValue::String, .warnBits = PDF_PDFA_FIX_INVALID},
    {.key = "OutputConditionIdentifier",
     .value = PdfAValue::String,
     .failCode = PDF_ERR_PDFA_OUTPUT_INTENT},
    {.key = "Info", .value = PdfAValue::String, .failCode = PDF_ERR_PDFA_OUTPUT_INTENT},
    {.key = "DestOutputProfile",
     .value = PdfAValue::Stream,
     .failCode = PDF_ERR_PDFA_MISSING_ENTRY,
     .then = IntentProfile},
};

const PdfAKeyTable kIntentTable{kIntentLabel,
                                kIntentRules,
                                std::size(kIntentRules),
                                PDF_PDFA_FIX_INVALID,
                                PDF_ERR_PDFA_INVALID_ENTRY,
                                PDF_PDFA_FIX_UNDEFINED,
                                PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Needed by an intent of whatever subtype. Type is not listed, so its absence is accepted although
// a wrong Type is an error.
const PdfARequiredKey kIntentRequired[] = {
    {.key = "S", .detail = "Subtype entry is required."},
    {.key = "OutputConditionIdentifier",
     .detail = "The output condition identifier entry is required."},
};

// What a GTS_PDFA1 intent needs besides.
const PdfARequiredKey kPdfaIntentRequired[] = {
    {.key = "Info", .detail = "The human-readable info entry is required.", .add = AddIntentInfo},
    {.key = "DestOutputProfile", .detail = "The destination output ICC profile is required."},
};

// Walks the intent's keys, then checks the keys that must be present, with a second list for a
// GTS_PDFA1 subtype. The mark is only ever switched on, and only when a PDF/A intent passes
// everything; the caller has to set it to 0 beforehand.
long ValidateIntent(const Check& c, PDF_Dictionary_S* intent, PDF_Object_S* expectedProfile,
                    int* pdfaMark) {
    Intent seen{expectedProfile};
    PdfAKeyWalk walk{kIntentTable, intent, c.file, c.context, &seen};
    long status = PdfAWalkKeys(walk);
    if (status == PDF_OK)
        status = PdfACheckRequiredKeys(walk, kIntentRequired, std::size(kIntentRequired));
    // An intent of another subtype returns PDF_OK here with the mark untouched, so a caller can
    // tell it from a valid PDF/A intent by the mark alone.
    if (status != PDF_OK || !seen.isPdfa) return status;
    status = PdfACheckRequiredKeys(walk, kPdfaIntentRequired, std::size(kPdfaIntentRequired));
    if (status == PDF_OK) *pdfaMark |= 1;
    return status;
}

// OutputIntents replaced by the predefined sRGB intent.
long SetSrgbIntent(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                   const char* report) {
    // The old entry is removed first, and the predefined intent is set only if that worked. This
    // deletes the array, so pointers to it or to its intents must not be used afterwards. The
    // report carries an error code although the function returns PDF_OK, because the repair was
    // made.
    long status = PDF_OK;
    if (PDF_Dictionary__Contains_Entry(entries, "OutputIntents"))
        status = RemoveEntry(entries, c.file, "OutputIntents");
    if (status == PDF_OK)
        status = PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, c.file, 0);
    if (status != PDF_OK) return status;
    PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_MISSING_ENTRY, true, report);
    return PDF_OK;
}

// Checks the intents one by one and removes the bad ones if repair is allowed. Expects pdfaIntent
// to be the catalog's chosen PDF/A intent and profile its stream, against which the profiles of
// the others are compared.
long CheckIntentArray(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                      PDF_Array_S* intents, PDF_Dictionary_S* pdfaIntent, PDF_Object_S* profile) {
    bool fixInvalid = c.May(PDF_PDFA_FIX_INVALID);
    bool pdfaGone = false;
    uint64_t position = 0;  // as the file had it, for the reports
    // The index advances only past an element that is kept, the position always. If element 1 of
    // three is deleted, the old element 2 moves to index 1 but is still reported as 2.
    for (uint64_t index = 0; index < PDF_Array__Number_Of_Elements(intents); ++position) {
        PDF_Data_Object_S* element = PDF_Array__Get_Data(intents, index);
        void* found = nullptr;
        bool good = PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
            position, element, c.sink, fixInvalid, kIntentsLabel, &found);
        auto* intent = static_cast<PDF_Dictionary_S*>(found);
        if (good) {
            // Starts at 0 for each element because ValidateIntent never clears it; a mark left
            // from an earlier intent would make the next one look like a duplicate.
            int mark = 0;
            long status = ValidateIntent(c, intent, profile, &mark);
            // Ends on memory and editing failures; a finding merely marks this element as bad, so
            // that it can be removed below.
            if (status != PDF_OK && !IsFinding(status)) return status;
            good = status == PDF_OK;
            // Among several valid PDF/A intents, the one chosen by the catalog is kept and the
            // others count as bad, wherever they stand in the array.
            if (good && mark && intent != pdfaIntent) {
                PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
                    "OutputIntents", c.sink, fixInvalid, kCatalogLabel,
                    "Multiple PDF/A output intents found.");
                good = false;
            }
        }
        if (good) {
            ++index;
            continue;
        }
        // Without the permission to repair, the first bad element ends the check and the array is
        // left as it was.
        if (!fixInvalid) return PDF_ERR_PDFA_INVALID_ENTRY;
        PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(
            position, c.sink, PDF_ERR_PDFA_INVALID_ENTRY, kIntentsLabel);
        // The null test matters: an element that is no dictionary leaves intent null. The loss is
        // noted before the delete, while the pointer still refers to something.
        if (intent && intent == pdfaIntent) pdfaGone = true;
        long status = PDF_Array__Delete_Element(intents, c.file, index, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    // Replacing waits until the loop is over, since it deletes the array being walked. If the
    // chosen PDF/A intent had to go, the remaining intents go with it and the sRGB intent takes
    // their place.
    return pdfaGone ? SetSrgbIntent(c, catalog, entries, kIntentReplaced) : PDF_OK;
}

// Sorts the entry into three cases: no usable array, an array whose PDF/A intent has a stream as
// profile, and an array without such an intent. Only the second is examined element by element.
long CheckOutputIntents(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries) {
    auto* intents = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(entries, "OutputIntents"), PDF_DATA_ARRAY));
    // An absent entry and one that is no array both arrive here as null. SetSrgbIntent copes with
    // both, since it deletes the key only if it is there.
    if (!intents) {
        if (c.May(PDF_PDFA_FIX_ADD_MISSING)) return SetSrgbIntent(c, catalog, entries, kIntentSet);
        PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_MISSING_ENTRY, false,
                                       "Output intent for PDF/A is missing.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    PDF_Dictionary_S* pdfaIntent = nullptr;
    PDF_Object_S* profile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(catalog, &pdfaIntent, &profile);
    if (status != PDF_OK) return status;
    if (pdfaIntent && PDF_Object__Data_Type(profile) == PDF_DATA_STREAM)
        return CheckIntentArray(c, catalog, entries, intents, pdfaIntent, profile);
    // Replacing the whole array needs the permission for illegal entries, not the one for invalid
    // values that covers removing single intents in CheckIntentArray.
    bool replace = c.May(PDF_PDFA_FIX_ILLEGAL);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "OutputIntents", c.sink, replace, kCatalogLabel,
        "PDF/A output intent not existing or invalid. Other output intents cannot be preserved.");
    if (!replace) return PDF_ERR_PDFA_INVALID_ENTRY;
    // A PDF/A intent whose profile is no stream stays; the colour check then fails on it.
    return pdfaIntent ? PDF_OK : SetSrgbIntent(c, catalog, entries, kIntentReplaced);
}

// Colour check of the device colour met against the intent's kind.
long CheckColour(const Check& c, PDF_Object_S* catalog) {
    // The reports below show the meaning: 1 is a gray intent, 2 is RGB and 3 is CMYK. Other values
    // count as unrecognised.
    int kind = 0;
    uint64_t profileId = 0;
    long status = PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, &kind, &profileId);
    if (status != PDF_OK) return status;
    // Read from the context because the page checks record the device colours there, next to the
    // fix bits. DeviceGray passes with a gray, RGB or CMYK intent. So kind 2 accepts a document
    // with RGB and gray but rejects one with CMYK, and an unrecognised kind rejects all three.
    uint16_t seen = c.context->fixFlags;
    bool rgb = seen & PDF_PDFA_SEEN_DEVICE_RGB, gray = seen & PDF_PDFA_SEEN_DEVICE_GRAY;
    bool cmyk = seen & PDF_PDFA_SEEN_DEVICE_CMYK;
    const char* report = nullptr;
    if (kind == 1 && (rgb || cmyk))
        report =
            "Document has an PDF/A output intent set for grayscale colorspace, and there are "
            "elements in the document that use uncalibrated colorspaces that are incompatible to "
            "this output intent.";
    else if (kind == 2 && cmyk)
        report =
            "Document has an PDF/A output intent set for RGB colorspace, and there are elements "
            "in the document that use uncalibrated colorspaces that are incompatible to this "
            "output intent.";
    else if (kind == 3 && rgb)
        report =
            "Document has an PDF/A output intent set for CMYK colorspace, and there are elements "
            "in the document that use uncalibrated colorspaces that are incompatible to this "
            "output intent.";
    else if ((kind < 1 || kind > 3) && (rgb || gray || cmyk))
        report =
            "Document has an unrecognized output intent set for PDF/A, and there are elements in "
            "the document that use uncalibrated colorspaces DeviceGray, DeviceRGB or DeviceCMYK.";
    if (!report) return PDF_OK;
    // Reported as not repaired whatever the fix flags say: nothing here converts colours, so the
    // conflict always fails the validation.
    PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_INTENT_COLOUR, false, report);
    return PDF_ERR_PDFA_INTENT_COLOUR;
}

// Catalog entries

// What the entry walk remembers for the steps after it.
struct Remembered {
    // Borrowed pointers into the file's objects, null while their key has not been met. The later
    // steps skip a null names, outlines or ocProperties; pages is covered by the list of required
    // keys.
    PDF_Object_S* pages = nullptr;
    PDF_Dictionary_S* names = nullptr;
    PDF_Object_S* outlines = nullptr;
    PDF_Dictionary_S* ocProperties = nullptr;
};

// Valid only in the walk over kCatalogTable, whose owner is a Remembered. The intent walk passes a
// different type through the same pointer.
Remembered& RememberedOf(const PdfAEntry& entry) {
    return *static_cast<Remembered*>(entry.walk.owner);
}

// Keeps the object and not its dictionary, because the page-tree check is given the object.
long RememberPages(PdfAEntry& entry) {
    RememberedOf(entry).pages = PDF_Data_Object__Get_Referenced_Object(entry.value);
    return PDF_OK;
}

// The rule's value check has already resolved the dictionary into found, so a reference needs no
// second lookup.
long RememberNames(PdfAEntry& entry) {
    RememberedOf(entry).names = static_cast<PDF_Dictionary_S*>(entry.found);
    return PDF_OK;
}

long RememberOutlines(PdfAEntry& entry) {
    RememberedOf(entry).outlines = PDF_Data_Object__Get_Referenced_Object(entry.value);
    return PDF_OK;
}

// Every element null or an empty value (references followed).
bool AllEmpty(PDF_Array_S* array) {
    // An array without elements passes as well, so a form with an empty Fields array counts as
    // having no fields.
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
        PDF_Data_Object_S* value =
            PDF_Data_Object__Follow_References(PDF_Array__Get_Data(array, i));
        int32_t kind = PDF_Data_Object__Type(value);
        if (kind != PDF_DATA_NULL && kind != PDF_DATA_NONE && !PDF_Data_Object__Is_Empty(value))
            return false;
    }
    return true;
}

// Has three outcomes: a form without content is removed, one with fields is reported as
// unsupported, and a value that is no dictionary, or a non-empty one without a Fields array, is
// reported as corrupted.
long CheckAcroForm(PdfAEntry& entry) {
    Check c = CheckOf(entry.walk);
    PDF_Dictionary_S* form = PdfDictionaryOf(entry.value);
    auto* fields = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        form ? PDF_Dictionary__Get_Value(form, "Fields") : nullptr, PDF_DATA_ARRAY));
    bool empty = form && PDF_Dictionary__Is_Empty(form);
    // A wholly empty dictionary goes without any permission. A form that has other keys but no
    // real field needs the bit for optional removals.
    if (empty || (fields && c.May(PDF_PDFA_FIX_OPTIONAL) && AllEmpty(fields))) {
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, c.sink, PDF_OK,
                                                             kCatalogLabel);
        // Tells the walk that the entry no longer exists, because this handler deletes it itself.
        // The other verdicts leave the removal to the walk.
        entry.verdict = PdfAVerdict::Gone;
        return RemoveEntry(entry.walk.dictionary, c.file, "AcroForm");
    }
    if (fields) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
            entry.key, c.sink, c.May(PDF_PDFA_FIX_UNDEFINED), kCatalogLabel,
            "Validation not yet supported.");
        entry.verdict = PdfAVerdict::Undefined;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        entry.key, c.sink, c.May(PDF_PDFA_FIX_INVALID), kCatalogLabel,
        "Must be valid interactive form dictionary.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// An open action may be a destination array or an action dictionary, each with its own check.
// Findings from either become a verdict, so the walk can go on; other errors are returned as they
// are.
long CheckOpenAction(PdfAEntry& entry) {
    Check c = CheckOf(entry.walk);
    bool repair = c.May(PDF_PDFA_FIX_INVALID);
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(entry.value);
    // Starts as a finding so that a target of neither type, a number for instance, falls through
    // to the report below.
    long status = PDF_ERR_PDFA_ACTION;
    if (auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_ARRAY)))
        status = PDF_Outline__PdfA_Validate_And_Fix__Destination(array, c.file, c.context, repair,
                                                                 false);
    else if (auto* action = static_cast<PDF_Dictionary_S*>(
                 PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_DICTIONARY)))
        status = PDF_Outline__PdfA_Validate_And_Fix__Action(action, c.file, c.context, repair);
    if (status == PDF_OK || !IsFinding(status)) return status;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        entry.key, c.sink, repair, kCatalogLabel,
        "Must be valid destination array or action dictionary.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// Optional content is illegal in PDF/A-1 before its value is looked at.
long CheckOcPropertiesEntry(PdfAEntry& entry) {
    if (PdfAIsLevel1(entry.walk.context)) {
        // Either of the two bits is enough. The entry is not deleted here: its dictionary is
        // remembered, and CheckOcProperties removes it after the walk.
        bool allowed = entry.walk.may(PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL);
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(
            entry.key, entry.walk.sink(), allowed, kCatalogLabel,
            "Optional content is not allowed in PDF/A");
        if (!allowed) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    // For level 1 this still runs once the removal is allowed. A value that is no dictionary gets
    // the Invalid verdict instead and is not remembered, so the later step does not touch it.
    if (!PdfACheckValue(entry, PdfAValue::Dictionary, false))
        entry.verdict = PdfAVerdict::Invalid;
    else
        RememberedOf(entry).ocProperties = static_cast<PDF_Dictionary_S*>(entry.found);
    return PDF_OK;
}

// Being an indirect stream, which the rule requires, is not enough; the object must have been
// recognised as metadata.
long CheckMetadata(PdfAEntry& entry) {
    PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(entry.value);
    if (PDF_Object__Type(target) == PDF_OBJECT_METADATA) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(), entry.warning,
                                                        kCatalogLabel,
                                                        "Must refer to a meta data stream.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

// The cast relies on the Dictionary kind in the rule, as in the three handlers that follow;
// without it, found would not be known to hold a dictionary.
long CheckPageLabels(PdfAEntry& entry) {
    return PDF_Page_Labels__PdfA_Validate_And_Fix(static_cast<PDF_Dictionary_S*>(entry.found),
                                                  entry.walk.file, entry.walk.context);
}

long CheckViewerPreferences(PdfAEntry& entry) {
    return PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(
        static_cast<PDF_Dictionary_S*>(entry.found), entry.walk.file, entry.walk.context);
}

long CheckMarkInfo(PdfAEntry& entry) {
    return PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(static_cast<PDF_Dictionary_S*>(entry.found),
                                                       entry.walk.file, entry.walk.context);
}

long CheckStructTreeRoot(PdfAEntry& entry) {
    return PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(
        static_cast<PDF_Dictionary_S*>(entry.found), entry.walk.file, entry.walk.context);
}

constexpr const char* kCatalogType[] = {"Catalog", nullptr};
// PDF/A-1 builds on PDF 1.4, which does not have the two TwoPage layouts yet.
constexpr const char* kLayouts1[] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight",
                                     nullptr};
// Used from level 2 on, so TwoPageLeft is accepted there and refused under level 1.
constexpr const char* kLayouts2[] = {"SinglePage",     "OneColumn",   "TwoColumnLeft",
                                     "TwoColumnRight", "TwoPageLeft", "TwoPageRight",
                                     nullptr};
constexpr const char* kModes[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen", nullptr};

// PageLayout appears twice, and the levels field makes just one of the rules apply. OCProperties,
// OpenAction and AcroForm have no value kind, so their handlers get the value unchecked and must
// test its type themselves.
const PdfAKeyRule kCatalogRules[] = {
    {.key = "Type",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_CATALOG,
     .names = kCatalogType,
     .detail = "Value must be 'Catalog'"},
    {.key = "Version", .value = PdfAValue::Name, .warnBits = PDF_PDFA_FIX_INVALID},
    {.key = "Lang", .value = PdfAValue::String},
    {.key = "OutputIntents", .value = PdfAValue::Array, .warnBits = PDF_PDFA_FIX_INVALID},
    {.key = "Pages",
     .value = PdfAValue::IndirectDictionary,
     .failCode = PDF_ERR_CATALOG,
     .then = RememberPages},
    {.key = "Names",
     .value = PdfAValue::Dictionary,
     .failCode = PDF_ERR_CATALOG,
     .then = RememberNames},
    {.key = "PageLabels", .value = PdfAValue::Dictionary, .then = CheckPageLabels},
    {.key = "ViewerPreferences", .value = PdfAValue::Dictionary, .then = CheckViewerPreferences},
    {.key = "MarkInfo", .value = PdfAValue::Dictionary, .then = CheckMarkInfo},
    {.key = "StructTreeRoot", .value = PdfAValue::Dictionary, .then = CheckStructTreeRoot},
    {.key = "PageLayout",
     .value = PdfAValue::Name,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .names = kLayouts1,
     .detail = "Valid values are SinglePage, OneColumn, TwoColumnLeft and TwoColumnRight.",
     .levels = PdfALevels::Level1},
    {.key = "PageLayout",
     .value = PdfAValue::Name,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .names = kLayouts2,
     .detail = "Valid values are SinglePage, OneColumn, TwoColumnLeft, TwoColumnRight, "
               "TwoPageLeft and TwoPageRight.",
     .levels = PdfALevels::Level2Up},
    {.key = "PageMode",
     .value = PdfAValue::Name,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .names = kModes,
     .detail = "Valid values are UseNone, UseOutlines, UseThumbs and FullScreen."},
    {.key = "Outlines",
     .value = PdfAValue::IndirectDictionary,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .then = RememberOutlines},
    {.key = "OCProperties", .then = CheckOcPropertiesEntry},
    {.key = "Metadata",
     .value = PdfAValue::IndirectStream,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .then = CheckMetadata},
    {.key = "OpenAction", .then = CheckOpenAction},
    {.key = "AcroForm", .then = CheckAcroForm},
};

const PdfAKeyTable kCatalogTable{kCatalogLabel,
                                 kCatalogRules,
                                 std::size(kCatalogRules),
                                 PDF_PDFA_FIX_INVALID,
                                 PDF_ERR_PDFA_CORRUPTED_ENTRY,
                                 PDF_PDFA_FIX_UNDEFINED,
                                 PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Pages is needed by the page-tree step right after the walk. An absent OutputIntents is not
// listed because CheckOutputIntents can add one.
const PdfARequiredKey kCatalogRequired[] = {
    {.key = "Pages", .failCode = PDF_ERR_CATALOG},
};

// Drops the whole outline if its check ends in a finding and dropping it is allowed; a library
// failure is passed on unchanged.
long CheckOutlines(const Check& c, PDF_Dictionary_S* entries, PDF_Object_S* root) {
    long status =
        PDF_Outline__PdfA_Validate_And_Fix(root, c.file, c.context, c.May(PDF_PDFA_FIX_INVALID));
    if (status == PDF_OK || !IsFinding(status)) return status;
    PDF_Data_Object_S* rootValue = PDF_Object__Get_Data(root);
    PDF_Dictionary_S* rootEntries = PdfDictionaryOf(rootValue);
    // A root without First has no items, so removing it loses nothing and needs no permission.
    // With items present, the finding is returned unless repair of invalid values is allowed.
    bool hasFirst = rootEntries && PDF_Dictionary__Contains_Entry(rootEntries, "First");
    if (hasFirst && !c.May(PDF_PDFA_FIX_INVALID)) return status;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2("Outlines", c.sink, status,
                                                          kCatalogLabel);
    return RemoveEntry(entries, c.file, "Outlines");
}

long CheckOcProperties(const Check& c, PDF_Dictionary_S* entries, PDF_Dictionary_S* properties) {
    if (PdfAIsLevel1(c.context)) {
        // Reaching here means 0x80 or 0x100 allowed the removal.
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(
            "OCProperties", c.sink, PDF_ERR_PDFA_ILLEGAL_ENTRY, kCatalogLabel);
        // Returns straight away: the properties pointer belongs to the removed entry and must not
        // be used after this.
        return RemoveEntry(entries, c.file, "OCProperties");
    }
    PDF_Object_S** groups = nullptr;
    uint64_t count = 0;
    long status = PdfCatalogGetOcgs(c.file, &groups, &count);
    if (status == PDF_OK)
        status =
            PDF_OCProperties__PdfA_Validate_And_Fix(properties, c.file, c.context, groups, count);
    // Runs after a failed check too, because the list is allocated for this call. The groups it
    // points to stay with the file.
    if (groups) PDF_Memory_Free(c.file->memory, &groups);
    return status;
}

// The profile of the PDF/A intent as an ICC profile stream.
long CheckIntentProfile(const Check& c, PDF_Object_S* catalog) {
    PDF_Dictionary_S* intent = nullptr;
    PDF_Object_S* profile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(catalog, &intent, &profile);
    // An absent or non-stream profile returns PDF_OK here when the lookup worked, which leaves the
    // decision to CheckColour.
    if (status != PDF_OK || !profile || PDF_Object__Data_Type(profile) != PDF_DATA_STREAM)
        return status;
    // The check reports the number of components through this pointer; the value is not used here.
    uint32_t components = 0;
    return PDF_ICC__PdfA_Validate_And_Fix(profile, c.file, c.context, &components);
}

}  // namespace

// Validates the catalog in a fixed order: its own entries, the page tree, then names, outlines,
// optional content and finally the output intent with its colours. Each step runs only if the one
// before succeeded, so the first status that could not be repaired is returned.
long PDF_Catalog__PdfA_Validate_And_Fix(PDF_Object_S* catalog, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context) {
    if (!catalog || !file || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* entries = CatalogDictionary(catalog);
    if (!entries || PDF_Dictionary__Is_Empty(entries)) return PDF_ERR_CATALOG;
    // Marks the dictionary as being worked on for as long as this object lives. If the mark cannot
    // be taken, the catalog is refused and not walked.
    PdfAHold hold(context, entries);
    if (!hold.taken()) return PdfARefuseHeld(file->message, kCatalogLabel);
    Remembered seen;
    PdfAKeyWalk walk{kCatalogTable, entries, file, context, &seen};
    long status = PdfAWalkKeys(walk);
    if (status == PDF_OK)
        status = PdfACheckRequiredKeys(walk, kCatalogRequired, std::size(kCatalogRequired));
    if (status != PDF_OK) return status;
    // Must precede the colour check, which judges the device colours met on the pages.
    status = PDF_Page_Tree__PdfA_Validate_And_Fix(seen.pages, catalog, file, context);
    // The page checks set the device-colour bits in the context.
    Check c{file, context, file->message, context->fixFlags};
    if (status == PDF_OK && seen.names)
        status = PDF_Names_Dictionary__PdfA_Validate_And_Fix(seen.names, file);
    if (status == PDF_OK && seen.outlines) status = CheckOutlines(c, entries, seen.outlines);
    if (status == PDF_OK && seen.ocProperties)
        status = CheckOcProperties(c, entries, seen.ocProperties);
    // May replace the intent, so the profile and colour checks come after it and look it up again
    // from the catalog instead of using an earlier pointer.
    if (status == PDF_OK) status = CheckOutputIntents(c, catalog, entries);
    if (status == PDF_OK) status = CheckIntentProfile(c, catalog);
    if (status == PDF_OK) status = CheckColour(c, catalog);
    return status;
}

// Checks a single intent outside the catalog walk. The mark must point to an initialised value
// because it is only ORed; a null expectedProfile accepts whichever stream the intent names.
long PdfCatalogPdfaValidateOutputIntent(PDF_Dictionary_S* intent, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, PDF_Object_S* expectedProfile,
                                        int* pdfaMark) {
    if (!intent || !file || !context || !pdfaMark) return PDF_ERR_ARGUMENT;
    Check c{file, context, file->message, context->fixFlags};
    return ValidateIntent(c, intent, expectedProfile, pdfaMark);
}

long PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(PDF_Dictionary_S* preferences,
                                                           PDF_File_S* file,
                                                           PDF_PdfA_Context_S* context) {
    if (!file || !context) return PDF_ERR_ARGUMENT;
    // An absent dictionary has nothing to violate and passes, but the file and context must be
    // given even then.
    if (!preferences) return PDF_OK;
    return WalkTable(kViewerTable, preferences, file, context, nullptr);
}

long PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(PDF_Dictionary_S* markInfo, PDF_File_S* file,
                                                 PDF_PdfA_Context_S* context) {
    if (!file || !context) return PDF_ERR_ARGUMENT;
    // As with the viewer preferences, null means that the entry is absent and is accepted.
    if (!markInfo) return PDF_OK;
    return WalkTable(kMarkInfoTable, markInfo, file, context, nullptr);
}
