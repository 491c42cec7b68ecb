// Form XObjects: stream objects of kind 22 (PDF_OBJECT_FORM) whose content is
// drawn like a small page with its own Resources. Their properties, their
// resource dictionary and filters, the images their content paints, and the
// draw text that makes a form paint added images after a replaced one.
//
// Replacing an image inside a form changes the form's resource dictionary and
// so lives with the resources (document/pdf_resources.h:
// PDF_Form__Replace_Image), above this layer.
#pragma once

#include "support/pdf_types.h"

struct PDF_Filter_S;
struct PDF_Stream_Properties_S;
struct PDF_Page_Painted_Image_S;

// Statuses of this layer.
inline constexpr long PDF_ERR_FORM_KIND = -81;       // not a form, or its value is no stream
inline constexpr long PDF_ERR_FORM_NOT_FORM = -93;   // filters asked of an object not of kind 22
inline constexpr long PDF_ERR_FORM_NO_STREAM = -78;  // filters asked of a form without a body

// Cleared on every read; the only field filled tells that the form dictionary
// holds an OC key (any value).
struct PDF_Form_Properties_S {
    unsigned char hasOptionalContent;
};

// Both records cleared, then the form object's reference count stored before
// anything is checked; -500 null argument, -81 not a form or not a stream;
// a failing filter count is returned.
long PDF_Form__Properties(PDF_Object_S* form, PDF_Form_Properties_S* properties,
                          PDF_Stream_Properties_S* stream);
// The Resources dictionary of the form stream (references followed); null when
// the object's value is no stream or has no dictionary there.
PDF_Dictionary_S* PDF_Form__Get_Resources_Dict(PDF_Object_S* form);
// The filters of the form stream. REQUIRES: `filters` holds the stream's
// filter count. -500 null, -93 not kind 22, -78 no stream body.
long PDF_Form__Get_Filters(PDF_Object_S* form, PDF_Filter_S* filters);

// Images the form's content paints, forms it paints counted through. A form
// without a Resources dictionary paints nothing that can be resolved: 0 at
// once, the count left untouched. -500 null form, -81 value not a stream.
long PDF_Form__Get_Painted_Images_Count(PDF_Object_S* form, PDF_File_S* file, uint64_t* count);
// As above with one record per paint (matrices map image space to the form's
// space). The count is cleared first; at most `capacity` records are written,
// -15 when there are more.
long PDF_Form__Get_Painted_Images(PDF_Object_S* form, PDF_File_S* file, PDF_Object_S* catalog,
                                  PDF_Page_Painted_Image_S* images, uint64_t capacity,
                                  uint64_t* count);

// Inserts " /Name Do" for each added name, in order, after every place where
// the replaced name is followed (after blanks) by the operator "Do" (the
// content layer's insertion over one stream). -500 null stream or name lists;
// no names: 0.
long PDF_Form_Content_Stream__Add_Images(PDF_Stream_S* stream, PDF_File_S* file,
                                         const PDF_Name_S* replaced, PDF_Name_S* const* added,
                                         uint64_t count);
