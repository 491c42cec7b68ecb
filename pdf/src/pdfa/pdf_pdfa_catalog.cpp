// PDF/A check and repair of the document catalog.
#include "pdfa/pdf_pdfa_catalog.h"

#include <initializer_list>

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
bool isFinding(long status) {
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

// How one entry came out of its check.
enum class Verdict { Keep, Invalid, Undefined, Gone };

struct Check {
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Message_S* sink;
    uint16_t fix;

    bool may(uint16_t bits) const { return (fix & bits) != 0; }
};

bool isName(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

bool isNameAmong(PDF_Data_Object_S* value, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (isName(value, name)) return true;
    return false;
}

PDF_Dictionary_S* dictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

PDF_Dictionary_S* catalogDictionary(PDF_Object_S* catalog) {
    return dictionaryOf(PDF_Object__Get_Data(catalog));
}

long removeEntry(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key) {
    return PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
}

// The removal rule: with `bit` the entry goes with a removal report carrying
// `code`, else the validation ends with `code`.
long removeOrFail(const Check& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key, uint16_t bit,
                  long code, const char* label) {
    if (!c.may(bit)) return code;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, c.sink, code, label);
    return removeEntry(dictionary, c.file, PDF_Name__Get(key));
}

// Viewer preferences and MarkInfo: 0x100 allows both removals.
struct SubRule {
    bool invalid;
    bool undefined;
};

SubRule subRuleOf(const Check& c) {
    bool all = c.may(PDF_PDFA_FIX_OPTIONAL);
    return {all || c.may(PDF_PDFA_FIX_INVALID), all || c.may(PDF_PDFA_FIX_UNDEFINED)};
}

long subEntryVerdict(const Check& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                     Verdict verdict, const char* label, const SubRule& rule) {
    if (verdict == Verdict::Invalid)
        return rule.invalid ? (PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(
                                   key, c.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, label),
                               removeEntry(dictionary, c.file, PDF_Name__Get(key)))
                            : PDF_ERR_PDFA_CORRUPTED_ENTRY;
    if (verdict == Verdict::Undefined)
        return rule.undefined ? (PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(
                                     key, c.sink, PDF_ERR_PDFA_UNDEFINED_ENTRY, label),
                                 removeEntry(dictionary, c.file, PDF_Name__Get(key)))
                              : PDF_ERR_PDFA_UNDEFINED_ENTRY;
    return PDF_OK;
}

Verdict viewerEntry(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                    const SubRule& rule) {
    bool warning = rule.invalid;
    for (const char* flag : {"HideToolbar", "HideMenubar", "HideWindowUI", "FitWindow",
                             "CenterWindow", "DisplayDocTitle"})
        if (PDF_Name__Compare(key, flag) == 0)
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean(key, value, c.sink, warning,
                                                                    kViewerLabel, nullptr)
                       ? Verdict::Keep
                       : Verdict::Invalid;
    const char* detail = nullptr;
    bool valid = false;
    if (PDF_Name__Compare(key, "NonFullScreenPageMode") == 0) {
        valid = isNameAmong(value, {"UseNone", "UseOutlines", "UseThumbs"});
        detail = "Value must be 'UseNone', 'UseOutlines' or 'UseThumbs'.";
    } else if (PDF_Name__Compare(key, "Direction") == 0) {
        valid = isNameAmong(value, {"L2R", "R2L"});
        detail = "Value must be 'L2R', 'R2L'.";
    } else {
        for (const char* area : {"ViewArea", "ViewClip", "PrintArea", "PrintClip"})
            if (PDF_Name__Compare(key, area) == 0)
                return PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(key, value, c.sink,
                                                                              warning, kViewerLabel)
                           ? Verdict::Keep
                           : Verdict::Invalid;
        PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, rule.undefined,
                                                          kViewerLabel);
        return Verdict::Undefined;
    }
    if (valid) return Verdict::Keep;
    if (PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, warning, kViewerLabel,
                                                      nullptr))
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, warning, kViewerLabel,
                                                            detail);
    return Verdict::Invalid;
}

// Walks a sub-dictionary's entries; `entry` answers each one's verdict.
template <typename Entry>
long walkSubDictionary(const Check& c, PDF_Dictionary_S* dictionary, const char* label,
                       Entry entry) {
    SubRule rule = subRuleOf(c);
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = entry(key, value, rule);
        status = subEntryVerdict(c, dictionary, key, verdict, label, rule);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    return PDF_OK;
}

// Output intents

long intentEntry(const Check& c, PDF_Dictionary_S* intent, const PDF_Name_S* key,
                 PDF_Data_Object_S* value, PDF_Object_S* expectedProfile, bool* isPdfa,
                 Verdict* verdict) {
    if (PDF_Name__Compare(key, "Type") == 0) {
        if (isName(value, "OutputIntent")) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, kIntentLabel,
                                                            "Type must be 'OutputIntent'");
        return PDF_ERR_PDFA_OUTPUT_INTENT;
    }
    if (PDF_Name__Compare(key, "S") == 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, kIntentLabel,
                                                           nullptr))
            return PDF_ERR_PDFA_OUTPUT_INTENT;
        *isPdfa = isName(value, "GTS_PDFA1");
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "OutputCondition") == 0 ||
        PDF_Name__Compare(key, "RegistryName") == 0) {
        if (PDF_Misc_Validation__Check_Dict_Entry_Is_String(
                key, value, c.sink, c.may(PDF_PDFA_FIX_INVALID), kIntentLabel, nullptr))
            return PDF_OK;
        *verdict = Verdict::Gone;
        return removeOrFail(c, intent, key, PDF_PDFA_FIX_INVALID, PDF_ERR_PDFA_INVALID_ENTRY,
                            kIntentLabel);
    }
    if (PDF_Name__Compare(key, "OutputConditionIdentifier") == 0 ||
        PDF_Name__Compare(key, "Info") == 0)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, c.sink, false,
                                                               kIntentLabel, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_OUTPUT_INTENT;
    if (PDF_Name__Compare(key, "DestOutputProfile") == 0) {
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, c.sink, false,
                                                             kIntentLabel, nullptr))
            return PDF_ERR_PDFA_MISSING_ENTRY;
        if (!expectedProfile || PDF_Data_Object__Get_Referenced_Object(value) == expectedProfile)
            return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, c.sink, false, kIntentLabel, "Reference points to the wront stream.");
        return PDF_ERR_PDFA_INVALID_ENTRY;
    }
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, c.may(PDF_PDFA_FIX_UNDEFINED),
                                                      kIntentLabel);
    *verdict = Verdict::Gone;
    return removeOrFail(c, intent, key, PDF_PDFA_FIX_UNDEFINED, PDF_ERR_PDFA_UNDEFINED_ENTRY,
                        kIntentLabel);
}

long missingIntentEntry(const Check& c, const char* key, bool warning, const char* detail) {
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, warning, kIntentLabel, detail);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long validateIntent(const Check& c, PDF_Dictionary_S* intent, PDF_Object_S* expectedProfile,
                    int* pdfaMark) {
    bool isPdfa = false;
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(intent);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(intent, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = intentEntry(c, intent, key, value, expectedProfile, &isPdfa, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    if (!PDF_Dictionary__Contains_Entry(intent, "S"))
        return missingIntentEntry(c, "S", false, "Subtype entry is required.");
    if (!PDF_Dictionary__Contains_Entry(intent, "OutputConditionIdentifier"))
        return missingIntentEntry(c, "OutputConditionIdentifier", false,
                                  "The output condition identifier entry is required.");
    if (!isPdfa) return PDF_OK;
    if (!PDF_Dictionary__Contains_Entry(intent, "Info")) {
        missingIntentEntry(c, "Info", c.may(PDF_PDFA_FIX_ADD_MISSING),
                           "The human-readable info entry is required.");
        if (!c.may(PDF_PDFA_FIX_ADD_MISSING)) return PDF_ERR_PDFA_MISSING_ENTRY;
        static constexpr char kInfo[] = "No additional information available.";
        long status = PDF_Dictionary__Add_String(intent, c.file, "Info",
                                                 reinterpret_cast<const unsigned char*>(kInfo),
                                                 sizeof kInfo - 1, PDF_STRING_LITERAL);
        if (status != PDF_OK) return status;
    }
    if (!PDF_Dictionary__Contains_Entry(intent, "DestOutputProfile"))
        return missingIntentEntry(c, "DestOutputProfile", false,
                                  "The destination output ICC profile is required.");
    *pdfaMark |= 1;
    return PDF_OK;
}

// OutputIntents replaced by the predefined sRGB intent.
long setSrgbIntent(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                   const char* report) {
    long status = PDF_OK;
    if (PDF_Dictionary__Contains_Entry(entries, "OutputIntents"))
        status = removeEntry(entries, c.file, "OutputIntents");
    if (status == PDF_OK)
        status = PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, c.file, 0);
    if (status != PDF_OK) return status;
    PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_MISSING_ENTRY, true, report);
    return PDF_OK;
}

long checkIntentArray(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                      PDF_Array_S* intents, PDF_Dictionary_S* pdfaIntent, PDF_Object_S* profile) {
    bool fixInvalid = c.may(PDF_PDFA_FIX_INVALID);
    bool pdfaGone = false;
    uint64_t position = 0;  // as the file had it, for the reports
    for (uint64_t index = 0; index < PDF_Array__Number_Of_Elements(intents); ++position) {
        PDF_Data_Object_S* element = PDF_Array__Get_Data(intents, index);
        void* found = nullptr;
        bool good = PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
            position, element, c.sink, fixInvalid, kIntentsLabel, &found);
        auto* intent = static_cast<PDF_Dictionary_S*>(found);
        if (good) {
            int mark = 0;
            long status = validateIntent(c, intent, profile, &mark);
            if (status != PDF_OK && !isFinding(status)) return status;
            good = status == PDF_OK;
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
        if (!fixInvalid) return PDF_ERR_PDFA_INVALID_ENTRY;
        PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(
            position, c.sink, PDF_ERR_PDFA_INVALID_ENTRY, kIntentsLabel);
        if (intent && intent == pdfaIntent) pdfaGone = true;
        long status = PDF_Array__Delete_Element(intents, c.file, index, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return pdfaGone ? setSrgbIntent(c, catalog, entries, kIntentReplaced) : PDF_OK;
}

long checkOutputIntents(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries) {
    auto* intents = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(entries, "OutputIntents"), PDF_DATA_ARRAY));
    if (!intents) {
        if (c.may(PDF_PDFA_FIX_ADD_MISSING)) return setSrgbIntent(c, catalog, entries, kIntentSet);
        PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_MISSING_ENTRY, false,
                                       "Output intent for PDF/A is missing.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    PDF_Dictionary_S* pdfaIntent = nullptr;
    PDF_Object_S* profile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(catalog, &pdfaIntent, &profile);
    if (status != PDF_OK) return status;
    if (pdfaIntent && PDF_Object__Data_Type(profile) == PDF_DATA_STREAM)
        return checkIntentArray(c, catalog, entries, intents, pdfaIntent, profile);
    bool replace = c.may(PDF_PDFA_FIX_ILLEGAL);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "OutputIntents", c.sink, replace, kCatalogLabel,
        "PDF/A output intent not existing or invalid. Other output intents cannot be preserved.");
    if (!replace) return PDF_ERR_PDFA_INVALID_ENTRY;
    // A PDF/A intent whose profile is no stream stays; the colour check then fails on it.
    return pdfaIntent ? PDF_OK : setSrgbIntent(c, catalog, entries, kIntentReplaced);
}

// Colour check of the device colour met against the intent's kind.
long checkColour(const Check& c, PDF_Object_S* catalog) {
    int kind = 0;
    uint64_t profileId = 0;
    long status = PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, &kind, &profileId);
    if (status != PDF_OK) return status;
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
    PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_INTENT_COLOUR, false, report);
    return PDF_ERR_PDFA_INTENT_COLOUR;
}

// Catalog entries

// What the entry walk remembers for the steps after it.
struct Remembered {
    PDF_Object_S* pages = nullptr;
    PDF_Dictionary_S* names = nullptr;
    PDF_Object_S* outlines = nullptr;
    PDF_Dictionary_S* ocProperties = nullptr;
};

// A typed check whose report is a warning under 0x40 (`warn`) or always an
// error; a failure makes the entry invalid.
using TypeCheck = int (*)(const PDF_Name_S*, PDF_Data_Object_S*, PDF_Message_S*, bool, const char*,
                          void**);

bool typed(const Check& c, TypeCheck check, const PDF_Name_S* key, PDF_Data_Object_S* value,
           bool warn, void** out = nullptr) {
    return check(key, value, c.sink, warn && c.may(PDF_PDFA_FIX_INVALID), kCatalogLabel, out);
}

Verdict nameAmong(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                  std::initializer_list<const char*> names, const char* detail) {
    if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Name, key, value, true))
        return Verdict::Invalid;
    if (isNameAmong(value, names)) return Verdict::Keep;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, c.may(PDF_PDFA_FIX_INVALID),
                                                        kCatalogLabel, detail);
    return Verdict::Invalid;
}

// Every element null or an empty value (references followed).
bool allEmpty(PDF_Array_S* array) {
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
        PDF_Data_Object_S* value =
            PDF_Data_Object__Follow_References(PDF_Array__Get_Data(array, i));
        int32_t kind = PDF_Data_Object__Type(value);
        if (kind != PDF_DATA_NULL && kind != PDF_DATA_NONE && !PDF_Data_Object__Is_Empty(value))
            return false;
    }
    return true;
}

long checkAcroForm(const Check& c, PDF_Dictionary_S* entries, const PDF_Name_S* key,
                   PDF_Data_Object_S* value, Verdict* verdict) {
    PDF_Dictionary_S* form = dictionaryOf(value);
    auto* fields = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        form ? PDF_Dictionary__Get_Value(form, "Fields") : nullptr, PDF_DATA_ARRAY));
    bool empty = form && PDF_Dictionary__Is_Empty(form);
    if (empty || (fields && c.may(PDF_PDFA_FIX_OPTIONAL) && allEmpty(fields))) {
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, c.sink, PDF_OK, kCatalogLabel);
        *verdict = Verdict::Gone;
        return removeEntry(entries, c.file, "AcroForm");
    }
    if (fields) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
            key, c.sink, c.may(PDF_PDFA_FIX_UNDEFINED), kCatalogLabel,
            "Validation not yet supported.");
        *verdict = Verdict::Undefined;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, c.sink, c.may(PDF_PDFA_FIX_INVALID), kCatalogLabel,
        "Must be valid interactive form dictionary.");
    *verdict = Verdict::Invalid;
    return PDF_OK;
}

long checkOpenAction(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                     Verdict* verdict) {
    bool repair = c.may(PDF_PDFA_FIX_INVALID);
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    long status = PDF_ERR_PDFA_ACTION;
    if (auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_ARRAY)))
        status = PDF_Outline__PdfA_Validate_And_Fix__Destination(array, c.file, c.context, repair,
                                                                 false);
    else if (auto* action = static_cast<PDF_Dictionary_S*>(
                 PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_DICTIONARY)))
        status = PDF_Outline__PdfA_Validate_And_Fix__Action(action, c.file, c.context, repair);
    if (status == PDF_OK || !isFinding(status)) return status;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, c.sink, repair, kCatalogLabel,
        "Must be valid destination array or action dictionary.");
    *verdict = Verdict::Invalid;
    return PDF_OK;
}

// A sub-dictionary whose own validation runs at once: not a dictionary is invalid.
template <typename Validate>
long subDictionary(const Check& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                   Verdict* verdict, Validate validate) {
    void* found = nullptr;
    if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary, key, value, false, &found)) {
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    return validate(static_cast<PDF_Dictionary_S*>(found));
}

long catalogEntry(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                  const PDF_Name_S* key, PDF_Data_Object_S* value, Remembered* seen,
                  Verdict* verdict) {
    auto is = [key](const char* text) { return PDF_Name__Compare(key, text) == 0; };
    if (is("Type")) {
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Name, key, value, false))
            return PDF_ERR_CATALOG;
        if (isName(value, "Catalog")) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, kCatalogLabel,
                                                            "Value must be 'Catalog'");
        return PDF_ERR_CATALOG;
    }
    if (is("Version") || is("Lang") || is("OutputIntents")) {
        TypeCheck check = is("Version") ? PDF_Misc_Validation__Check_Dict_Entry_Is_Name
                          : is("Lang")  ? PDF_Misc_Validation__Check_Dict_Entry_Is_String
                                        : PDF_Misc_Validation__Check_Dict_Entry_Is_Array;
        if (!typed(c, check, key, value, !is("Lang"))) *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    if (is("Pages")) {
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect, key, value, false) ||
            !typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary, key, value, false))
            return PDF_ERR_CATALOG;
        seen->pages = PDF_Data_Object__Get_Referenced_Object(value);
        return PDF_OK;
    }
    if (is("Names")) {
        void* found = nullptr;
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary, key, value, false,
                   &found))
            return PDF_ERR_CATALOG;
        seen->names = static_cast<PDF_Dictionary_S*>(found);
        return PDF_OK;
    }
    if (is("PageLabels"))
        return subDictionary(c, key, value, verdict, [&](PDF_Dictionary_S* labels) {
            return PDF_Page_Labels__PdfA_Validate_And_Fix(labels, c.file, c.context);
        });
    if (is("ViewerPreferences"))
        return subDictionary(c, key, value, verdict, [&](PDF_Dictionary_S* preferences) {
            return PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(preferences, c.file,
                                                                         c.context);
        });
    if (is("MarkInfo"))
        return subDictionary(c, key, value, verdict, [&](PDF_Dictionary_S* markInfo) {
            return PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(markInfo, c.file, c.context);
        });
    if (is("StructTreeRoot"))
        return subDictionary(c, key, value, verdict, [&](PDF_Dictionary_S* root) {
            return PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(root, c.file, c.context);
        });
    if (is("PageLayout")) {
        *verdict = PdfAIsLevel1(c.context)
                       ? nameAmong(c, key, value,
                                   {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"},
                                   "Valid values are SinglePage, OneColumn, TwoColumnLeft and "
                                   "TwoColumnRight.")
                       : nameAmong(c, key, value,
                                   {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight",
                                    "TwoPageLeft", "TwoPageRight"},
                                   "Valid values are SinglePage, OneColumn, TwoColumnLeft, "
                                   "TwoColumnRight, TwoPageLeft and TwoPageRight.");
        return PDF_OK;
    }
    if (is("PageMode")) {
        *verdict = nameAmong(c, key, value, {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"},
                             "Valid values are UseNone, UseOutlines, UseThumbs and FullScreen.");
        return PDF_OK;
    }
    if (is("Outlines")) {
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect, key, value, true) ||
            !typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary, key, value, true))
            *verdict = Verdict::Invalid;
        else
            seen->outlines = PDF_Data_Object__Get_Referenced_Object(value);
        return PDF_OK;
    }
    if (is("OCProperties")) {
        if (PdfAIsLevel1(c.context)) {
            bool allowed = c.may(PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL);
            PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(
                key, c.sink, allowed, kCatalogLabel, "Optional content is not allowed in PDF/A");
            if (!allowed) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
        }
        void* found = nullptr;
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary, key, value, false,
                   &found))
            *verdict = Verdict::Invalid;
        else
            seen->ocProperties = static_cast<PDF_Dictionary_S*>(found);
        return PDF_OK;
    }
    if (is("Metadata")) {
        if (!typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect, key, value, true) ||
            !typed(c, PDF_Misc_Validation__Check_Dict_Entry_Is_Stream, key, value, true)) {
            *verdict = Verdict::Invalid;
        } else if (PDF_Object__Type(PDF_Data_Object__Get_Referenced_Object(value)) !=
                   PDF_OBJECT_METADATA) {
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, c.sink, c.may(PDF_PDFA_FIX_INVALID), kCatalogLabel,
                "Must refer to a meta data stream.");
            *verdict = Verdict::Invalid;
        }
        return PDF_OK;
    }
    if (is("OpenAction")) return checkOpenAction(c, key, value, verdict);
    if (is("AcroForm")) return checkAcroForm(c, entries, key, value, verdict);
    (void)catalog;
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, c.may(PDF_PDFA_FIX_UNDEFINED),
                                                      kCatalogLabel);
    *verdict = Verdict::Undefined;
    return PDF_OK;
}

long walkCatalog(const Check& c, PDF_Object_S* catalog, PDF_Dictionary_S* entries,
                 Remembered* seen) {
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(entries);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(entries, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = catalogEntry(c, catalog, entries, key, value, seen, &verdict);
        if (status == PDF_OK && verdict == Verdict::Invalid)
            status = removeOrFail(c, entries, key, PDF_PDFA_FIX_INVALID,
                                  PDF_ERR_PDFA_CORRUPTED_ENTRY, kCatalogLabel);
        else if (status == PDF_OK && verdict == Verdict::Undefined)
            status = removeOrFail(c, entries, key, PDF_PDFA_FIX_UNDEFINED,
                                  PDF_ERR_PDFA_UNDEFINED_ENTRY, kCatalogLabel);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    return PDF_OK;
}

long checkOutlines(const Check& c, PDF_Dictionary_S* entries, PDF_Object_S* root) {
    long status =
        PDF_Outline__PdfA_Validate_And_Fix(root, c.file, c.context, c.may(PDF_PDFA_FIX_INVALID));
    if (status == PDF_OK || !isFinding(status)) return status;
    PDF_Data_Object_S* rootValue = PDF_Object__Get_Data(root);
    PDF_Dictionary_S* rootEntries = dictionaryOf(rootValue);
    bool hasFirst = rootEntries && PDF_Dictionary__Contains_Entry(rootEntries, "First");
    if (hasFirst && !c.may(PDF_PDFA_FIX_INVALID)) return status;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2("Outlines", c.sink, status,
                                                          kCatalogLabel);
    return removeEntry(entries, c.file, "Outlines");
}

long checkOcProperties(const Check& c, PDF_Dictionary_S* entries, PDF_Dictionary_S* properties) {
    if (PdfAIsLevel1(c.context)) {
        // Reaching here means 0x80 or 0x100 allowed the removal.
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(
            "OCProperties", c.sink, PDF_ERR_PDFA_ILLEGAL_ENTRY, kCatalogLabel);
        return removeEntry(entries, c.file, "OCProperties");
    }
    PDF_Object_S** groups = nullptr;
    uint64_t count = 0;
    long status = PdfCatalogGetOcgs(c.file, &groups, &count);
    if (status == PDF_OK)
        status =
            PDF_OCProperties__PdfA_Validate_And_Fix(properties, c.file, c.context, groups, count);
    if (groups) PDF_Memory_Free(c.file->memory, &groups);
    return status;
}

// The profile of the PDF/A intent as an ICC profile stream.
long checkIntentProfile(const Check& c, PDF_Object_S* catalog) {
    PDF_Dictionary_S* intent = nullptr;
    PDF_Object_S* profile = nullptr;
    long status = PdfCatalogGetPdfaOutputIntent(catalog, &intent, &profile);
    if (status != PDF_OK || !profile || PDF_Object__Data_Type(profile) != PDF_DATA_STREAM)
        return status;
    uint32_t components = 0;
    return PDF_ICC__PdfA_Validate_And_Fix(profile, c.file, c.context, &components);
}

}  // namespace

long PDF_Catalog__PdfA_Validate_And_Fix(PDF_Object_S* catalog, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context) {
    if (!catalog || !file || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* entries = catalogDictionary(catalog);
    if (!entries || PDF_Dictionary__Is_Empty(entries)) return PDF_ERR_CATALOG;
    PdfAHold hold(context, entries);
    if (!hold.taken()) return PdfARefuseHeld(file->message, kCatalogLabel);
    Check c{file, context, file->message, context->fixFlags};
    Remembered seen;
    long status = walkCatalog(c, catalog, entries, &seen);
    if (status != PDF_OK) return status;
    if (!seen.pages) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Pages", c.sink, false, kCatalogLabel,
                                                          nullptr);
        return PDF_ERR_CATALOG;
    }
    status = PDF_Page_Tree__PdfA_Validate_And_Fix(seen.pages, catalog, file, context);
    // The page checks set the device-colour bits in the context.
    c.fix = context->fixFlags;
    if (status == PDF_OK && seen.names)
        status = PDF_Names_Dictionary__PdfA_Validate_And_Fix(seen.names, file);
    if (status == PDF_OK && seen.outlines) status = checkOutlines(c, entries, seen.outlines);
    if (status == PDF_OK && seen.ocProperties)
        status = checkOcProperties(c, entries, seen.ocProperties);
    if (status == PDF_OK) status = checkOutputIntents(c, catalog, entries);
    if (status == PDF_OK) status = checkIntentProfile(c, catalog);
    if (status == PDF_OK) status = checkColour(c, catalog);
    return status;
}

long PdfCatalogPdfaValidateOutputIntent(PDF_Dictionary_S* intent, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, PDF_Object_S* expectedProfile,
                                        int* pdfaMark) {
    if (!intent || !file || !context || !pdfaMark) return PDF_ERR_ARGUMENT;
    Check c{file, context, file->message, context->fixFlags};
    return validateIntent(c, intent, expectedProfile, pdfaMark);
}

long PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(PDF_Dictionary_S* preferences,
                                                           PDF_File_S* file,
                                                           PDF_PdfA_Context_S* context) {
    if (!file || !context) return PDF_ERR_ARGUMENT;
    if (!preferences) return PDF_OK;
    Check c{file, context, file->message, context->fixFlags};
    return walkSubDictionary(
        c, preferences, kViewerLabel,
        [&](const PDF_Name_S* key, PDF_Data_Object_S* value, const SubRule& rule) {
            if (PDF_Name__Compare(key, "Type") == 0 && c.may(PDF_PDFA_FIX_OPTIONAL))
                return Verdict::Undefined;  // removed with the removal report alone
            return viewerEntry(c, key, value, rule);
        });
}

long PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(PDF_Dictionary_S* markInfo, PDF_File_S* file,
                                                 PDF_PdfA_Context_S* context) {
    if (!file || !context) return PDF_ERR_ARGUMENT;
    if (!markInfo) return PDF_OK;
    Check c{file, context, file->message, context->fixFlags};
    return walkSubDictionary(
        c, markInfo, kMarkInfoLabel,
        [&](const PDF_Name_S* key, PDF_Data_Object_S* value, const SubRule& rule) {
            if (PDF_Name__Compare(key, "Marked") == 0)
                return PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean(key, value, c.sink, false,
                                                                        kMarkInfoLabel, nullptr)
                           ? Verdict::Keep
                           : Verdict::Invalid;
            PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, rule.undefined,
                                                              kMarkInfoLabel);
            return Verdict::Undefined;
        });
}
