// The public entries for images, streams, ICC profiles, optional content and
// fonts. Like pdf_api.cpp each runs inside a guard, so nothing throws past
// them and a refused allocation answers -7; a null or dead handle answers -500.
#include "document/pdf_file_images.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"

// Gives access by number to images, streams, colour profiles, optional content and fonts of an
// open document, each entry passing the file behind its handle to one PDF_File__ function. Some
// image entries take a position n, others an object id, and the two are not interchangeable.
// Entries that add an object clear the id they return before entering the guard, so a failure
// there cannot leave an old id behind. Nearly all other argument checks are left to the called
// function, whose status comes back unless the guard replaces it.
long PDF_Document_Get_Image_Properties(PDF_Document_S* document, uint64_t n,
                                       PDF_Image_Properties_S* properties,
                                       PDF_Stream_Properties_S* usage, uint64_t* image_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Props(file, n, properties, usage, image_id);
    });
}

// Fills the same two structures as PDF_Document_Get_Image_Properties, but finds the image by id,
// so there is no id to return.
long PDF_Document_Get_Image_Properties_From_ID(PDF_Document_S* document, uint64_t image_id,
                                               PDF_Image_Properties_S* properties,
                                               PDF_Stream_Properties_S* usage) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Props_From_ID(file, image_id, properties, usage);
    });
}

// capacity travels with values as the room the caller offers; neither is checked here, so a null
// array or a capacity of 0 is for the document function to judge.
long PDF_Document_Get_Image_Decode_Array(PDF_Document_S* document, uint64_t image_id,
                                         double* values, uint64_t capacity) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Decode_Array(file, image_id, values, capacity);
    });
}

// capacity belongs to palette alone; the three other outputs are single values.
long PDF_Document_Get_Image_Indexed_Colors(PDF_Document_S* document, uint64_t image_id,
                                           int32_t* base_colorspace, uint64_t* base_icc_id,
                                           int64_t* highest_index, unsigned char* palette,
                                           uint64_t capacity) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Indexed_Colors(file, image_id, base_colorspace, base_icc_id,
                                                  highest_index, palette, capacity);
    });
}

// filters comes without a capacity, so the called function cannot learn from its arguments how
// many entries fit. The caller has to provide enough room beforehand.
long PDF_Document_Get_Image_Filters(PDF_Document_S* document, uint64_t n, PDF_Filter_S* filters) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Filters(file, n, filters);
    });
}

// As with the filters, no size goes with buffer: it must be large enough before the call.
long PDF_Document_Get_Image_Stream(PDF_Document_S* document, uint64_t n, unsigned char* buffer) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Stream(file, n, buffer);
    });
}

long PDF_Document_Get_ICC_Properties(PDF_Document_S* document, uint64_t icc_id,
                                     uint32_t* components, int32_t* colour_kind,
                                     uint64_t* metadata_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_ICC_Props(file, icc_id, components, colour_kind, metadata_id);
    });
}

long PDF_Document_Add_Image(PDF_Document_S* document, const PDF_Image_Properties_S* properties,
                            const unsigned char* data, uint64_t length, const PDF_Filter_S* filters,
                            uint64_t filter_count, uint64_t* image_id) {
    // Runs ahead of the guard, so the id reads 0 after a dead handle or an exception. The null
    // test allows a caller to pass no pointer this far.
    if (image_id) *image_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Add_Image(file, properties, data, length, filters, filter_count, image_id);
    });
}

long PDF_Document_Add_ICC_Profile(PDF_Document_S* document, const unsigned char* profile,
                                  uint64_t length, uint32_t components, int32_t alternate,
                                  uint64_t metadata_id, const PDF_Filter_S* filters,
                                  uint64_t filter_count, uint64_t* icc_id) {
    if (icc_id) *icc_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        // Lets through 1, 3 or 4 components; 2, for example, answers PDF_ERR_FILE_COMPONENTS with
        // *icc_id already 0. As the test sits in the body, a dead handle answers -500 first, even
        // when the number is wrong too.
        if (components != 1 && components != 3 && components != 4) return PDF_ERR_FILE_COMPONENTS;
        return PDF_File__Add_ICC_Object(file, profile, length, components, alternate, metadata_id,
                                        filters, filter_count, icc_id);
    });
}

// Both ids are plain uint64_t values, so the compiler will not notice a swap: the image comes
// first, then the profile.
long PDF_Document_Apply_ICC_Profile(PDF_Document_S* document, uint64_t image_id, uint64_t icc_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Apply_ICC_Profile(file, image_id, icc_id);
    });
}

// Takes the same description, data and filters as PDF_Document_Add_Image, but aims them at an
// existing image_id and therefore returns no new id.
long PDF_Document_Replace_Image(PDF_Document_S* document, uint64_t image_id,
                                const PDF_Image_Properties_S* properties, const unsigned char* data,
                                uint64_t length, const PDF_Filter_S* filters,
                                uint64_t filter_count) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Replace_Image(file, image_id, properties, data, length, filters,
                                       filter_count);
    });
}

// image_ids and count are one pair; an empty list is not caught here but passed on.
long PDF_Document_Replace_Image_By_Multiple(PDF_Document_S* document, uint64_t image_id,
                                            const uint64_t* image_ids, uint64_t count) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Replace_Image_By_Multiple(file, image_id, image_ids, count);
    });
}

long PDF_Document_Get_Image_Colorspace(PDF_Document_S* document, uint64_t image_id,
                                       uint64_t* colorspace_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Image_Colorspace(file, image_id, colorspace_id);
    });
}

// The direction lies only in the order of two ids of the same type: source first, then target.
long PDF_Document_Copy_Image_Optional_Content_Setting(PDF_Document_S* document, uint64_t source_id,
                                                      uint64_t target_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Copy_Image_Optional_Content_Setting(file, source_id, target_id);
    });
}

long PDF_Document_Get_Object_Usage(PDF_Document_S* document, uint64_t object_id,
                                   PDF_Object_Usage_S* usage) {
    // Resets the whole structure, not just one field, so after an early failure the caller reads
    // default values and no leftovers from a previous object.
    if (usage) *usage = PDF_Object_Usage_S{};
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Object_Usage(file, object_id, usage);
    });
}

long PDF_Document_Get_Stream_Properties(PDF_Document_S* document, uint64_t object_id,
                                        PDF_Stream_Properties_S* properties) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Stream_Props(file, object_id, properties);
    });
}

long PDF_Document_Get_Stream_Filters(PDF_Document_S* document, uint64_t object_id,
                                     PDF_Filter_S* filters) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Stream_Filters(file, object_id, filters);
    });
}

long PDF_Document_Uncompress_Stream(PDF_Document_S* document, uint64_t object_id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Uncompress_Stream(file, object_id);
    });
}

// buffer has no size beside it, so the caller must know the room needed before calling.
long PDF_Document_Get_Stream(PDF_Document_S* document, uint64_t object_id, unsigned char* buffer) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Stream(file, object_id, buffer);
    });
}

long PDF_Document_Add_Optional_Content_Group(PDF_Document_S* document, const char* name, int off,
                                             uint64_t* group_id) {
    if (group_id) *group_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        // Only the low byte of off decides: 1 gives true and -1 gives 255, also true, but 256 has
        // a low byte of 0 and gives false. A plain test against zero would answer differently for
        // 256.
        return PDF_File__Add_OCG(file, name, (off & 0xFF) != 0, group_id);
    });
}

long PDF_Document_Add_Optional_Content_Dictionary(PDF_Document_S* document, int policy,
                                                  const uint64_t* group_ids, uint64_t count,
                                                  uint64_t* dictionary_id) {
    if (dictionary_id) *dictionary_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        // policy is cut to its low byte too, so 257 goes on as 1 and -1 as 255. Note the order:
        // PDF_File__Add_OCMD takes count before group_ids, the reverse of this entry.
        return PDF_File__Add_OCMD(file, policy & 0xFF, count, group_ids, dictionary_id);
    });
}

long PDF_Document_Add_Font(PDF_Document_S* document, const PDF_Font_Spec_S* font,
                           uint64_t* font_id) {
    // Cleared for the same reason as the other new ids: 0 remains if the body is not reached.
    if (font_id) *font_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Add_Font(file, font, font_id);
    });
}
