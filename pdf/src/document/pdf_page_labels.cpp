// Page labels: building the PageLabels number tree from label sections.
#include "document/pdf_page_labels.h"

#include <cstring>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// Turns an array of label sections into a dictionary whose Nums array alternates page keys and
// label dictionaries. PDF_Page_Labels__New hands the sections one by one to AddSection, which has
// NewLabel and NewInteger build the pair and then places it so that the keys stay ascending. Each
// step owns what it made until a wrapper or container has accepted it and releases it on failure,
// so an error passes up to PDF_Page_Labels__New, which drops the whole partial tree.
bool KnownStyle(unsigned char style) {
    return style == 0 || style == 'A' || style == 'D' || style == 'R' || style == 'a' ||
           style == 'r';
}

// Wraps a typed value; on failure releases it.
long Wrap(PDF_Data_Object_S** out, PDF_File_S* file, int32_t kind, void* data) {
    // Either way the caller gives `data` up: the new wrapper holds it on success, and it is
    // released on failure. Callers must not free it afterwards.
    long status = PDF_Data_Object__New(out, file, kind, data);
    if (status != PDF_OK) PdfDataObjectDeleteTyped(kind, data, file, PDF_DELETE_RELEASE);
    return status;
}

long NewInteger(PDF_Data_Object_S** out, PDF_File_S* file, uint64_t value) {
    PDF_Number_S* number = nullptr;
    long status = PDF_Number__New(&number, file, 0, 0);
    if (status == PDF_OK) status = PDF_Number__Set_UInteger(number, value);
    if (status != PDF_OK) {
        if (number) PDF_Number__Delete(&number, file);
        return status;
    }
    return Wrap(out, file, PDF_DATA_NUMBER, number);
}

// << /S /x /P (prefix) /St n >>, each entry only when it applies.
long NewLabel(PDF_Data_Object_S** out, PDF_File_S* file, const PDF_Page_Label_S& section) {
    *out = nullptr;
    if (!KnownStyle(section.style)) return PDF_ERR_LABEL_STYLE;
    // Without a style no number is shown, so `start` is ignored: style 0 with start 0 passes and
    // gets no St.
    if (section.style != 0 && section.start == 0) return PDF_ERR_LABEL_START;
    PDF_Dictionary_S* label = nullptr;
    long status = PDF_Dictionary__New(&label, file);
    if (status != PDF_OK) return status;
    if (section.style != 0) {
        const char name[2] = {static_cast<char>(section.style), 0};
        status = PDF_Dictionary__Add_Name(label, file, "S", name);
    }
    size_t prefixLength = std::strlen(section.prefix);
    if (status == PDF_OK && prefixLength > 0)
        status = PDF_Dictionary__Add_String(label, file, "P",
                                            reinterpret_cast<const unsigned char*>(section.prefix),
                                            prefixLength, PDF_STRING_LITERAL);
    // St is written for every styled section, even when it is 1: style 'r' from 1 gives /S /r /St
    // 1.
    if (status == PDF_OK && section.style != 0) {
        PDF_Data_Object_S* start = nullptr;
        status = NewInteger(&start, file, section.start);
        if (status == PDF_OK) {
            status = PDF_Dictionary__Add_Data(label, file, "St", start);
            if (status != PDF_OK) PDF_Data_Object__Delete(&start, file, PDF_DELETE_RELEASE);
        }
    }
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&label, file, PDF_DELETE_RELEASE);
        return status;
    }
    return Wrap(out, file, PDF_DATA_DICTIONARY, label);
}

// Only for elements at even positions, the keys; the odd ones hold label dictionaries.
uint64_t KeyOf(const PDF_Array_Element_S* element) {
    return PDF_Number__Get_UInteger(static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type(element->value, PDF_DATA_NUMBER)));
}

// Inserts key and label before the first pair whose key is not smaller; a pair
// with the same key goes first. Nums holds only pairs this file made.
long AddSection(PDF_Array_S* nums, PDF_File_S* file, const PDF_Page_Label_S& section) {
    PDF_Data_Object_S* label = nullptr;
    long status = NewLabel(&label, file, section);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* key = nullptr;
    status = NewInteger(&key, file, section.firstPage);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&label, file, PDF_DELETE_RELEASE);
        return status;
    }
    uint64_t index = 0;
    PDF_Array_Element_S* at = nums->first;
    // The last element is a label and the one before it the highest key, so sections given in
    // ascending order are appended without a scan.
    if (at && KeyOf(nums->last->previous) < section.firstPage) {
        at = nullptr;
    } else {
        // Steps a pair at a time while `index` counts elements. With keys 0, 4, 10 and a section
        // for page 7, it stops at key 10 with index 4; the new key goes to 4 and its label to 5.
        while (at && KeyOf(at) < section.firstPage) {
            at = at->next->next;
            index += 2;
        }
    }
    if (at && KeyOf(at) == section.firstPage) {
        PDF_Array_Element_S* old = at;
        at = at->next->next;
        // The label goes first, since it is reached through the key's element. `index` stays
        // right, as the following pair moves into the gap.
        PdfArrayDeleteElementRecord(nums, file, old->next, PDF_DELETE_RELEASE);
        PdfArrayDeleteElementRecord(nums, file, old, PDF_DELETE_RELEASE);
    }
    if (!at) index = UINT64_MAX;
    status = PDF_Array__Add_Data_At_Position(nums, file, key, index);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&key, file, PDF_DELETE_RELEASE);
        PDF_Data_Object__Delete(&label, file, PDF_DELETE_RELEASE);
        return status;
    }
    // A failure here leaves a key without its label in the array; the caller stops adding and
    // deletes the array, so KeyOf never meets the odd layout.
    status = PDF_Array__Add_Data_At_Position(nums, file, label,
                                             index == UINT64_MAX ? UINT64_MAX : index + 1);
    if (status != PDF_OK) PDF_Data_Object__Delete(&label, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_Page_Labels__New(PDF_Dictionary_S** out, PDF_File_S* file,
                          const PDF_Page_Label_S* sections, uint64_t count) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (count == 0) return PDF_OK;
    if (!file) return PDF_ERR_ARGUMENT;
    // Checked before anything is allocated, as NewLabel takes the length of each prefix.
    if (sections)
        for (uint64_t i = 0; i < count; ++i)
            if (!sections[i].prefix) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* labels = nullptr;
    long status = PDF_Dictionary__New(&labels, file);
    if (status != PDF_OK) return status;
    PDF_Array_S* nums = nullptr;
    status = PDF_Array__New(&nums, file);
    for (uint64_t i = 0; status == PDF_OK && sections && i < count; ++i)
        status = AddSection(nums, file, sections[i]);
    // Keys ascend, so the first one tells whether any section starts at page 0. A null `sections`
    // with a nonzero count ends here too, with an empty array.
    if (status == PDF_OK && (!nums->first || KeyOf(nums->first) != 0)) status = PDF_ERR_LABEL_START;
    if (status == PDF_OK) {
        PDF_Data_Object_S* value = nullptr;
        status = Wrap(&value, file, PDF_DATA_ARRAY, nums);
        // Wrap has taken the array or released it; keeping the pointer would delete it a second
        // time below.
        nums = nullptr;
        if (status == PDF_OK) {
            status = PDF_Dictionary__Add_Data(labels, file, "Nums", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
    }
    if (nums) PDF_Array__Delete(&nums, file, PDF_DELETE_RELEASE);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&labels, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = labels;
    return PDF_OK;
}
