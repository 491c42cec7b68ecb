// Page mode, page layout and viewer flags in the catalog, and the start view.
#include "document/pdf_viewer_settings.h"

#include <string>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

namespace {

// A mode's public code is its index plus one, so code 3 is "UseThumbs". The getter and the setter
// both rely on this order, so a new name may only be added at the end. "FullScreen" is left out
// because it is switched through the viewer flags.
constexpr const char* kPageModes[] = {"UseNone", "UseOutlines", "UseThumbs", "UseOC"};
// Codes 1 to 6 in table order. Code 0 has no name here: it stands for a catalog without
// /PageLayout.
constexpr const char* kPageLayouts[] = {"SinglePage",     "OneColumn",   "TwoColumnLeft",
                                        "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
// Viewer preference keys of flags 2 to 64, in the order they are written.
struct Preference {
    // A single bit, as the getter ORs it in and the setter tests it alone.
    unsigned long bit;
    const char* key;
};
// The full screen flag has no row because it is kept in /PageMode and not as a boolean in
// /ViewerPreferences.
constexpr Preference kPreferences[] = {
    {PDF_VIEWER_FIT_WINDOW, "FitWindow"},        {PDF_VIEWER_CENTER_WINDOW, "CenterWindow"},
    {PDF_VIEWER_HIDE_MENUBAR, "HideMenubar"},    {PDF_VIEWER_HIDE_TOOLBAR, "HideToolbar"},
    {PDF_VIEWER_HIDE_WINDOW_UI, "HideWindowUI"}, {PDF_VIEWER_DISPLAY_DOC_TITLE, "DisplayDocTitle"},
};

// Shared entry check of the layout getters and setters. After PDF_OK *root is not null, so callers
// use it untested. A file without a main section goes on with a null catalog and ends in the same
// refusal as a catalog without a dictionary.
long CatalogDictionary(PDF_File_S* file, PDF_Dictionary_S** root) {
    *root = nullptr;
    if (!file) return PDF_ERR_ARGUMENT;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    *root = PdfCatalogDictionary(catalog);
    return *root ? PDF_OK
                 : PdfCatalogRefused(file, catalog, "reading or setting the viewer preferences",
                                     PDF_ERR_NO_ROOT);
}

// dictionary[key] as a name's text (references followed); null otherwise.
const char* NameOf(PDF_Dictionary_S* dictionary, const char* key) {
    auto* name = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NAME));
    return name ? PDF_Name__Get(name) : nullptr;
}

bool IsName(PDF_Dictionary_S* dictionary, const char* key, const char* text) {
    const char* name = NameOf(dictionary, key);
    return name && std::string(name) == text;
}

PDF_Dictionary_S* PreferencesOf(PDF_Dictionary_S* root) {
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(root, "ViewerPreferences"), PDF_DATA_DICTIONARY));
}

// Used on the setting paths only. The getters call PreferencesOf, so reading a setting does not
// add a dictionary to the catalog.
long TakePreferences(PDF_Dictionary_S* root, PDF_File_S* file, PDF_Dictionary_S** out) {
    *out = PreferencesOf(root);
    return *out ? PDF_OK : PdfCatalogTakeOrAddDictionary(root, file, "ViewerPreferences", out);
}

// N comes from the array itself, so the loop bound follows the table. A null name skips the loop
// and gives `failure`, which callers tell from a code by its negative sign. "OneColumn" is found
// at index 1 and returns 2.
template <size_t N>
long CodeOf(const char* name, const char* const (&names)[N], long failure) {
    for (size_t i = 0; name && i < N; ++i)
        if (std::string(name) == names[i]) return static_cast<long>(i) + 1;
    return failure;
}

// Leaving full screen: /PageMode takes the remembered mode, or goes.
long LeaveFullScreen(PDF_Dictionary_S* root, PDF_File_S* file) {
    PDF_Dictionary_S* preferences = PreferencesOf(root);
    const char* previous = NameOf(preferences, "NonFullScreenPageMode");
    // With no remembered mode the entry is removed, and PDF_File__Get_Document_Layout then reports
    // code 1.
    if (!previous) return PDF_Dictionary__Delete_Entry(root, file, "PageMode", PDF_DELETE_RELEASE);
    std::string mode(previous);
    // /PageMode is written before the remembered entry is deleted, so a failed write still leaves
    // the mode to return to.
    long status = PDF_Dictionary__Add_Name(root, file, "PageMode", mode.c_str());
    if (status != PDF_OK) return status;
    return PDF_Dictionary__Delete_Entry(preferences, file, "NonFullScreenPageMode",
                                        PDF_DELETE_RELEASE);
}

long EnterFullScreen(PDF_Dictionary_S* root, PDF_File_S* file) {
    const char* current = NameOf(root, "PageMode");
    // Stopping here keeps the remembered mode: going on would store "FullScreen" itself as the
    // mode to return to.
    if (current && std::string(current) == "FullScreen") return PDF_OK;
    // Catalogs with /PageMode /UseThumbs get /NonFullScreenPageMode /UseThumbs, which
    // LeaveFullScreen puts back later. An entry that is present but is no name is remembered as
    // "UseNone". Without an entry there is nothing to remember, and no preferences dictionary is
    // made.
    if (current || PDF_Dictionary__Contains_Entry(root, "PageMode")) {
        std::string mode(current ? current : "UseNone");
        PDF_Dictionary_S* preferences = nullptr;
        long status = TakePreferences(root, file, &preferences);
        if (status == PDF_OK)
            status =
                PDF_Dictionary__Add_Name(preferences, file, "NonFullScreenPageMode", mode.c_str());
        // The old mode must be stored before /PageMode is overwritten; on failure the document
        // stays out of full screen.
        if (status != PDF_OK) return status;
    }
    return PDF_Dictionary__Add_Name(root, file, "PageMode", "FullScreen");
}

long AddNull(PDF_Array_S* array, PDF_File_S* file) {
    PDF_Data_Object_S* null = nullptr;
    long status = PDF_Data_Object__New(&null, file, PDF_DATA_NULL, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Array__Add_Data(array, file, null);
    // Until the array has accepted the value it belongs to this function, so only a failed add
    // deletes it.
    if (status != PDF_OK) PDF_Data_Object__Delete(&null, file, PDF_DELETE_RELEASE);
    return status;
}

// Fills an empty destination array: page reference, fit name, operands. `view` must be at least
// -6, which PDF_File__Set_Startup_Page checks, as it becomes an index into kFits. On failure the
// array stays partly filled and the caller deletes it.
long FillDestination(PDF_Array_S* array, PDF_File_S* file, PDF_Object_S* page, long view) {
    static const char* const kFits[] = {"Fit", "FitH", "FitV", "FitB", "FitBH", "FitBV"};
    long status = PDF_Array__Add_Reference(array, file, page);
    if (status != PDF_OK) return status;
    // /XYZ takes left, top and zoom, and a null operand leaves the viewer's current value alone.
    // View codes above zero are a zoom in percent: 150 is stored as 1.5.
    if (view >= 0) {
        status = PDF_Array__Add_Name(array, file, "XYZ");
        if (status == PDF_OK) status = AddNull(array, file);
        if (status == PDF_OK) status = AddNull(array, file);
        if (status != PDF_OK) return status;
        return view == 0 ? AddNull(array, file)
                         : PDF_Array__Add_Number(array, file, 6, static_cast<double>(view) / 100.0);
    }
    // Maps -1 to -6 onto 0 to 5; view -3 gives index 2, "FitV".
    const char* fit = kFits[-view - 1];
    status = PDF_Array__Add_Name(array, file, fit);
    // FitH, FitV, FitBH and FitBV take one coordinate, left to the viewer.
    if (status == PDF_OK && view != -1 && view != -4) status = AddNull(array, file);
    return status;
}

}  // namespace

long PDF_File__Get_Document_Layout(PDF_File_S* file, unsigned long* code) {
    if (!code) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    const char* mode = NameOf(root, "PageMode");
    // In full screen /PageMode no longer tells the panel mode, so the remembered one is reported.
    // A /PageMode that exists without being a name is an error, unlike a missing one.
    if (mode && std::string(mode) == "FullScreen")
        mode = NameOf(PreferencesOf(root), "NonFullScreenPageMode");
    else if (!mode && PDF_Dictionary__Contains_Entry(root, "PageMode"))
        return PDF_ERR_PAGE_MODE;
    // Reached without /PageMode, or in full screen with nothing remembered; both count as
    // "UseNone", code 1.
    if (!mode) {
        *code = 1;
        return PDF_OK;
    }
    // Names outside the table, such as "UseAttachments", return the error and leave *code as it
    // was.
    long found = CodeOf(mode, kPageModes, PDF_ERR_PAGE_MODE);
    if (found < 0) return found;
    *code = static_cast<unsigned long>(found);
    return PDF_OK;
}

long PDF_File__Set_Document_Layout(PDF_File_S* file, unsigned long code) {
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    if (code < 1 || code > 4) return PDF_ERR_PAGE_MODE;
    const char* name = kPageModes[code - 1];
    // During full screen the new mode goes to /NonFullScreenPageMode, where the getter looks for
    // it too. Writing /PageMode here would end full screen as a side effect.
    if (!IsName(root, "PageMode", "FullScreen"))
        return PDF_Dictionary__Add_Name(root, file, "PageMode", name);
    PDF_Dictionary_S* preferences = nullptr;
    status = TakePreferences(root, file, &preferences);
    if (status != PDF_OK) return status;
    return PDF_Dictionary__Add_Name(preferences, file, "NonFullScreenPageMode", name);
}

long PDF_File__Get_Page_Layout(PDF_File_S* file, unsigned long* code) {
    if (!code) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    *code = 0;
    // Only a missing entry means code 0 with PDF_OK. An entry that is no name, or an unknown one,
    // falls through to CodeOf and returns PDF_ERR_PAGE_LAYOUT.
    if (!PDF_Dictionary__Contains_Entry(root, "PageLayout")) return PDF_OK;
    long found = CodeOf(NameOf(root, "PageLayout"), kPageLayouts, PDF_ERR_PAGE_LAYOUT);
    if (found < 0) return found;
    *code = static_cast<unsigned long>(found);
    return PDF_OK;
}

long PDF_File__Set_Page_Layout(PDF_File_S* file, unsigned long code) {
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    if (code > 6) return PDF_ERR_PAGE_LAYOUT;
    // Code 0 must be handled before the table lookup, which subtracts one from the code.
    if (code == 0)
        return PDF_Dictionary__Delete_Entry(root, file, "PageLayout", PDF_DELETE_RELEASE);
    return PDF_Dictionary__Add_Name(root, file, "PageLayout", kPageLayouts[code - 1]);
}

// Collects the flags from two places: full screen from /PageMode, the others from booleans in
// /ViewerPreferences. Full screen with /FitWindow and /HideToolbar true gives 1 + 2 + 16 = 19.
long PDF_File__Get_Viewer_Layout(PDF_File_S* file, unsigned long* flags) {
    if (!flags) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    *flags = IsName(root, "PageMode", "FullScreen") ? 1ul : 0ul;
    PDF_Dictionary_S* preferences = PreferencesOf(root);
    for (const Preference& preference : kPreferences) {
        auto* value = static_cast<PDF_Boolean_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(preferences, preference.key), PDF_DATA_BOOLEAN));
        // A preference that is missing, or is not a boolean, counts as off.
        if (value && PDF_Boolean__Get(value) != 0) *flags |= preference.bit;
    }
    return PDF_OK;
}

// The flags replace the whole set: a preference whose bit is clear loses its entry and is not
// written as false.
long PDF_File__Set_Viewer_Layout(PDF_File_S* file, unsigned long flags) {
    PDF_Dictionary_S* root = nullptr;
    long status = CatalogDictionary(file, &root);
    if (status != PDF_OK) return status;
    if (flags & PDF_VIEWER_FULL_SCREEN)
        status = EnterFullScreen(root, file);
    else if (IsName(root, "PageMode", "FullScreen"))
        status = LeaveFullScreen(root, file);
    if (status != PDF_OK) return status;
    // Looked up only after the full screen step, because EnterFullScreen may just have created the
    // dictionary.
    PDF_Dictionary_S* preferences = PreferencesOf(root);
    // 0x7E covers bits 2 to 64, the rows of kPreferences. Flags 0 or 1 therefore create no empty
    // dictionary, while any bit tested in the loop below is sure to have one to be written to.
    if (!preferences && (flags & ~static_cast<unsigned long>(PDF_VIEWER_FULL_SCREEN) & 0x7E)) {
        status = TakePreferences(root, file, &preferences);
        if (status != PDF_OK) return status;
    }
    for (const Preference& preference : kPreferences) {
        if (flags & preference.bit)
            status = PDF_Dictionary__Add_Boolean(preferences, file, preference.key, true);
        else if (preferences)
            status =
                PDF_Dictionary__Delete_Entry(preferences, file, preference.key, PDF_DELETE_RELEASE);
        // When neither branch ran, status still holds PDF_OK from before. A failure ends the loop
        // with the earlier rows already changed.
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_File__Set_Startup_Page(PDF_File_S* file, uint64_t page, long view) {
    if (!file) return PDF_ERR_ARGUMENT;
    // Keeps the view code inside the six fit names that FillDestination indexes.
    if (view < -6) return PDF_ERR_VIEWER_VIEW;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PdfCatalogRefused(file, catalog, "setting the first page shown");
    // The old action goes first in every case, which is all that page 0 with view 0 asks for. If a
    // later step fails, the document is left without an /OpenAction.
    status = PDF_Dictionary__Delete_Entry(root, file, "OpenAction", PDF_DELETE_RELEASE);
    if (status != PDF_OK) return status;
    if (page == 0 && view == 0) return PDF_OK;
    PDF_Object_S* pageObject = PDF_Catalog__Get_Page_Object(catalog, page);
    if (!pageObject) return PDF_ERR_INDEX;
    PDF_Array_S* array = nullptr;
    status = PDF_Array__New(&array, file);
    if (status == PDF_OK) status = FillDestination(array, file, pageObject, view);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, array);
    // Up to here the array is not yet held by a value object, so it has to be released on its own.
    if (status != PDF_OK) {
        if (array) PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(root, file, "OpenAction", value);
    // The value now holds the array, so it alone is deleted when the catalog did not take it.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

long PDF_File__Add_Page_Labels(PDF_File_S* file, const PDF_Page_Label_S* labels, uint64_t count) {
    if (!file) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    // The dictionary is only tested here, not used; the label builder gets the catalog object and
    // checks labels and count itself.
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "setting page labels");
    return PDF_Catalog__Add_Page_Labels(catalog, file, labels, count);
}
