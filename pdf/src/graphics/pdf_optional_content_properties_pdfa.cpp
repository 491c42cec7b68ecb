// PDF/A check of the catalog's OCProperties dictionary: the groups it lists,
// its configurations and their names.
#include <algorithm>
#include <cstring>

#include "file/pdf_file.h"
#include "graphics/pdf_optional_content.h"
#include "graphics/pdf_optional_content_walk.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Checks the optional content properties dictionary in two stages. The first visits the entries in
// dictionary order and records in this struct what passed: the listed group dictionaries, the
// default configuration and the Configs array. The second, CheckAfterEntries, runs only if the
// first succeeded and tests what needs several entries at once: that both required entries exist,
// that the list covers the groups handed in by the caller, and that configuration names are
// unique. One walk serves all the nested checks, so a dictionary that refers back to an open one
// is refused.
struct Properties {
    PdfOcWalk& walk;
    PDF_Object_S* const* groups;
    uint64_t count;
    PdfOcSet listed;  // group dictionaries of OCGs
    // Counts list elements, so a group listed twice counts twice.
    uint64_t listedCount = 0;
    bool hasGroups = false;
    // Stays null until D has passed its check. A failing D stops the walk, so null in the second
    // stage means that the entry is absent.
    PDF_Dictionary_S* defaultView = nullptr;
    PDF_Array_S* configs = nullptr;
};

bool Warning(const PdfOcWalk& walk) { return PdfOcAllows(walk, PDF_PDFA_FIX_INVALID); }

long CheckListedGroups(Properties& p, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    PdfOcWalk& walk = p.walk;
    void* found = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, walk.file->message,
                                                        Warning(walk), kOcPropertiesLabel, &found))
        return PdfOcClosingError(walk, "OCGs");
    // Set even for an empty array: an empty OCGs entry is present, and whether it is enough is
    // decided in CheckAllListed.
    p.hasGroups = true;
    uint64_t index = 0;
    for (auto* e = static_cast<PDF_Array_S*>(found)->first; e; e = e->next, ++index) {
        void* group = nullptr;
        // The order matters: the element must be an indirect reference, then lead to a dictionary,
        // and only then is that dictionary checked as a group. `group` is filled by the second
        // test and used by the third.
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(index, e->value, walk.file->message,
                                                              Warning(walk), "OCGs", nullptr) ||
            !PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(index, e->value, walk.file->message,
                                                                Warning(walk), "OCGs", &group) ||
            PdfOcCheckGroup(walk, static_cast<PDF_Dictionary_S*>(group)) != PDF_OK)
            return PdfOcClosingError(walk, "OCGs");
        // The set keeps the dictionary's address, which CheckAllListed later compares with the
        // addresses behind the file's group objects. Duplicates are kept and do no harm to that
        // lookup.
        long status = PdfOcSetAdd(&p.listed, group);
        if (status != PDF_OK) return status;
        ++p.listedCount;
    }
    return PDF_OK;
}

long CheckDefault(Properties& p, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    void* found = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(
            key, value, p.walk.file->message, Warning(p.walk), kOcPropertiesLabel, &found))
        return PdfOcClosingError(p.walk, "D");
    auto* configuration = static_cast<PDF_Dictionary_S*>(found);
    // The configuration is checked against the caller's groups, not against `listed`, because D
    // may come before OCGs in the dictionary and the set would then still be empty.
    long status = PdfOcCheckConfiguration(p.walk, configuration, p.groups, p.count, true);
    if (status != PDF_OK) {
        // Called for its finding only; the more exact status of the configuration check is what
        // the caller gets.
        PdfOcClosingError(p.walk, "D");
        return status;
    }
    p.defaultView = configuration;
    return PDF_OK;
}

long CheckConfigs(Properties& p, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    PdfOcWalk& walk = p.walk;
    void* found = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, walk.file->message,
                                                        Warning(walk), kOcPropertiesLabel, &found))
        return PdfOcClosingError(walk, "Configs");
    uint64_t index = 0;
    for (auto* e = static_cast<PDF_Array_S*>(found)->first; e; e = e->next, ++index) {
        void* configuration = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(index, e->value, walk.file->message,
                                                                Warning(walk), "D", &configuration))
            return PdfOcClosingError(walk, "Configs");
        // The last argument marks these as not the default configuration; D passes true.
        long status = PdfOcCheckConfiguration(walk, static_cast<PDF_Dictionary_S*>(configuration),
                                              p.groups, p.count, false);
        if (status != PDF_OK) {
            PdfOcClosingError(walk, "Configs");
            return status;
        }
    }
    // Stored only after all elements have passed, so the name check never meets an array that
    // failed halfway.
    p.configs = static_cast<PDF_Array_S*>(found);
    return PDF_OK;
}

long CheckAllListed(Properties& p) {
    // With no groups in the file the list has to be empty too; a single listed element is enough
    // for -135.
    if (p.count == 0) return p.listedCount > 0 ? PDF_ERR_PDFA_CORRUPTED_ENTRY : PDF_OK;
    // The binary search below relies on this sort, and nothing may be added to the set after it.
    PdfOcSetSort(&p.listed);
    for (uint64_t i = 0; i < p.count; ++i) {
        // Null slots are skipped. An object without a dictionary yields null, which is never in
        // the set because PdfOcCheckGroup rejects null, so it counts as not listed. With groups A,
        // B, C and a list of A and C, the loop stops at B.
        if (!p.groups[i] || PdfOcSetHasSorted(&p.listed, PdfOcGroupDictionary(p.groups[i])))
            continue;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("OCGs", p.walk.file->message, false,
                                                             kOcPropertiesLabel,
                                                             "Is missing some OCGs in the file.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PDF_OK;
}

// A configuration's name as the bytes it stands for, in the file's memory.
struct Name {
    unsigned char* bytes;
    size_t length;
};

// Orders by length first and by bytes second, so B comes before AA. That is not alphabetical, but
// the sort only has to bring equal names together. Two empty names are not less than each other,
// as std::sort requires.
bool NameLess(const Name& a, const Name& b) {
    if (a.length != b.length) return a.length < b.length;
    return a.length && std::memcmp(a.bytes, b.bytes, a.length) < 0;
}

bool NameEqual(const Name& a, const Name& b) {
    return a.length == b.length && (!a.length || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

// Literal escapes and hex digits decoded, so (A) and <41> are the same name.
// A configuration without a Name string (a later check of the same dictionary
// as a group may take it away) adds nothing.
long AddName(PDF_Memory_S* memory, PDF_Dictionary_S* configuration, Name* names, size_t* used) {
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(configuration, "Name"), PDF_DATA_STRING));
    if (!string) return PDF_OK;
    const unsigned char* stored = nullptr;
    uint64_t length = 0;
    int32_t kind = 0;
    PDF_String__Get_Buffer(string, &stored, &length, &kind);
    // Keeps length + 1 below from wrapping round or exceeding size_t.
    if (length >= SIZE_MAX) return PDF_ERR_OUT_OF_MEMORY;
    auto* bytes = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, length + 1));
    if (!bytes) return PDF_ERR_OUT_OF_MEMORY;
    // Decoding works in the buffer it is given, so it runs on a copy and the string in the
    // document keeps its written form.
    if (length) std::memcpy(bytes, stored, length);
    bytes[length] = 0;
    // Decoding can shorten the name: the escape \101 takes four bytes and stands for the single
    // byte A. Comparison must use this length and not the stored one.
    size_t decoded = length;
    if (kind == PDF_STRING_HEX)
        PDF_Misc__Hex_String_To_Literal_String(bytes, length, &decoded, false);
    else
        PDF_Misc__Unescape_String(bytes, length, &decoded, false);
    // From here CheckUniqueNames owns the bytes and frees the first `used` records.
    names[(*used)++] = Name{bytes, decoded};
    return PDF_OK;
}

long CollectNames(const Properties& p, PDF_Memory_S* memory, Name* names, size_t* used) {
    long status = p.defaultView ? AddName(memory, p.defaultView, names, used) : PDF_OK;
    for (auto* e = p.configs->first; e && status == PDF_OK; e = e->next) {
        auto* configuration = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(e->value, PDF_DATA_DICTIONARY));
        status = AddName(memory, configuration, names, used);
    }
    return status;
}

// Compares the names of D and of all members of Configs. They are read after every fix has been
// made, so names removed during the walk play no part. Two empty names count as equal.
long CheckUniqueNames(const Properties& p) {
    // Without members in Configs there is at most the name of D, and one name cannot clash.
    if (!p.configs || !p.configs->first) return PDF_OK;
    PDF_Memory_S* memory = p.walk.file->memory;
    // One more than the array holds, for D: three members give room for four names. AddName may
    // skip some, so `used` can end lower but never higher.
    uint64_t total = PDF_Array__Number_Of_Elements(p.configs) + 1;
    if (total > SIZE_MAX / sizeof(Name)) return PDF_ERR_OUT_OF_MEMORY;
    auto* names = static_cast<Name*>(PDF_Memory_Alloc(memory, total * sizeof(Name)));
    if (!names) return PDF_ERR_OUT_OF_MEMORY;
    size_t used = 0;
    long status = CollectNames(p, memory, names, &used);
    if (status == PDF_OK) {
        std::sort(names, names + used, NameLess);
        // After the sort equal names are neighbours, so comparing each with the one before finds
        // any duplicate. One finding is sent, however many there are.
        for (size_t i = 1; i < used; ++i) {
            if (!NameEqual(names[i], names[i - 1])) continue;
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
                "Configs", p.walk.file->message, false, kOcPropertiesLabel,
                "All Optional Content Configuration Dictionary names must be unique.");
            status = PDF_ERR_PDFA_CORRUPTED_ENTRY;
            break;
        }
    }
    // Reached after a failed collection as well; `used` then covers just the copies made so far,
    // and the array itself has to go last.
    for (size_t i = 0; i < used; ++i) PDF_Memory_Free(memory, &names[i].bytes);
    PDF_Memory_Free(memory, &names);
    return status;
}

long CheckAfterEntries(Properties& p) {
    // Both absences are reported before the return, so a dictionary lacking OCGs and D gets two
    // findings in one run. Neither entry can be added by a fix.
    if (!p.hasGroups)
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("OCGs", p.walk.file->message, false,
                                                          kOcPropertiesLabel, nullptr);
    if (!p.defaultView)
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("D", p.walk.file->message, false,
                                                          kOcPropertiesLabel, nullptr);
    if (!p.hasGroups || !p.defaultView) return PDF_ERR_PDFA_MISSING_ENTRY;
    long status = CheckAllListed(p);
    return status != PDF_OK ? status : CheckUniqueNames(p);
}

}  // namespace

long PDF_OCProperties__PdfA_Validate_And_Fix(PDF_Dictionary_S* properties, PDF_File_S* file,
                                             const PDF_PdfA_Context_S* context,
                                             PDF_Object_S* const* groups, uint64_t count) {
    // A null group array is accepted only together with a count of 0.
    if (!properties || !file || !context || (!groups && count)) return PDF_ERR_ARGUMENT;
    if (PDF_Dictionary__Is_Empty(properties)) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("OCGs", file->message, false,
                                                          kOcPropertiesLabel, nullptr);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    PdfOcWalk walk = PdfOcWalkStart(file, context->fixFlags);
    // Nothing is open yet, so this scope cannot be refused and needs no test. It keeps the
    // properties dictionary marked while its groups and configurations are checked.
    PdfOcScope scope(walk, properties);
    // Holds a reference to `walk`, so both must live in this call.
    Properties p{walk, groups, count, PdfOcSetStart(file)};
    long status = PdfOcForEachEntry(properties, [&](PDF_Name_S* key, PDF_Data_Object_S* value) {
        if (PDF_Name__Compare(key, "OCGs") == 0) return CheckListedGroups(p, key, value);
        if (PDF_Name__Compare(key, "D") == 0) return CheckDefault(p, key, value);
        if (PDF_Name__Compare(key, "Configs") == 0) return CheckConfigs(p, key, value);
        return PdfOcUnknownEntry(walk, properties, key, kOcPropertiesLabel);
    });
    if (status == PDF_OK) status = CheckAfterEntries(p);
    // Every path after the set was started comes through here, so an early return added above
    // would have to release it as well.
    PdfOcSetRelease(&p.listed);
    return status;
}
