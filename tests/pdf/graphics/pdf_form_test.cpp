// Form XObjects: properties, resources, filters, the images their content
// paints and the draw text of added images.
#include "graphics/pdf_form.h"

#include <gtest/gtest.h>

#include <string>

#include "content/pdf_content_editing.h"
#include "graphics/pdf_image_test_support.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_values.h"

namespace {

using pdftest::StreamText;

// One pixel of one 8-bit gray component needs exactly one byte of data, here 0x80.
const std::string kImage = StreamText(
    "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8",
    "\x80");

// `entries` go into the dictionary after the required ones, so an empty text yields a form without
// Resources.
std::string Form(const std::string& entries, const std::string& content) {
    return StreamText("/Type/XObject/Subtype/Form/BBox[0 0 100 100]" + entries, content);
}

// 20 paints two images and a nested form (21) that paints one; 22 has no
// Resources; 23 has OC and a Flate filter; 24 holds itself.
pdftest::ImageDocument Forms() {
    // Object 9 is used twice: as the indirect Resources of form 21 and as the OC value of form 23.
    // Object 30 calls itself a form but is a plain dictionary, which separates the check for a
    // form from the check for a stream.
    return pdftest::ImageDocument(
        {{5, kImage},
         {7, kImage},
         {9, "<</XObject<</A 5 0 R>>>>"},
         {20, Form("/Resources<</XObject<</A 5 0 R/B 7 0 R/N 21 0 R>>>>",
                   "q 10 0 0 20 1 2 cm /A Do Q /B Do q 2 0 0 2 50 60 cm /N Do Q")},
         {21, Form("/Resources 9 0 R/Matrix[1 0 0 1 3 4]", "q 4 0 0 5 0 0 cm /A Do Q")},
         {22, Form("", "/A Do")},
         {23, Form("/OC 9 0 R/Filter/FlateDecode", "x")},
         {24, Form("/Resources<</XObject<</A 5 0 R/Me 24 0 R>>>>", "/A Do /Me Do")},
         {30, "<</Type/XObject/Subtype/Form>>"}});
}

TEST(PdfForm, PropertiesAndFilters) {
    pdftest::ImageDocument doc = Forms();
    // References count on their targets once resolved.
    PDF_Dictionary_S* xobjects = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(PDF_Form__Get_Resources_Dict(doc.Object(20)), "XObject"),
        PDF_DATA_DICTIONARY));
    // Looking up N here resolves the reference to form 21, which the count of 1 checked further
    // down depends on.
    ASSERT_EQ(doc.Object(21),
              PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(xobjects, "N")));
    PDF_Form_Properties_S properties{};
    PDF_Stream_Properties_S stream{};
    ASSERT_STATUS_OK(PDF_Form__Properties(doc.Object(23), &properties, &stream));
    EXPECT_EQ(1, properties.hasOptionalContent);
    EXPECT_EQ(1u, stream.filterCount);
    // This is the length of the stored bytes, the single "x", not of decoded data.
    EXPECT_EQ(1u, stream.dataLength);
    PDF_Filter_S filter{};
    ASSERT_STATUS_OK(PDF_Form__Get_Filters(doc.Object(23), &filter));
    EXPECT_EQ(PDF_FILTER_FLATE, filter.filter);

    ASSERT_STATUS_OK(PDF_Form__Properties(doc.Object(21), &properties, &stream));
    EXPECT_EQ(0, properties.hasOptionalContent);
    EXPECT_EQ(1u, stream.referencing);  // listed by form 20
    EXPECT_EQ(0u, stream.filterCount);

    // An image is no form; the reference count is stored before the check.
    properties.hasOptionalContent = 1;
    EXPECT_STATUS(PDF_ERR_FORM_KIND, PDF_Form__Properties(doc.Object(5), &properties, &stream));
    EXPECT_EQ(0, properties.hasOptionalContent);
    EXPECT_EQ(PDF_Object__Num_Referencings(doc.Object(5)), stream.referencing);
    EXPECT_STATUS(PDF_ERR_FORM_KIND, PDF_Form__Properties(doc.Object(30), &properties, &stream));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Form__Properties(nullptr, &properties, &stream));
    EXPECT_STATUS(PDF_ERR_FORM_NOT_FORM, PDF_Form__Get_Filters(doc.Object(5), &filter));
    EXPECT_STATUS(PDF_ERR_FORM_NOT_FORM, PDF_Form__Get_Filters(doc.Object(30), &filter));
    // Object 30 is refused as no form until its kind is set by hand, whatever its dictionary says.
    // With the kind in place the next check is reached, and the missing stream gives a different
    // error.
    ASSERT_STATUS_OK(PDF_Object__Set_Type(doc.Object(30), PDF_OBJECT_FORM));
    EXPECT_STATUS(PDF_ERR_FORM_NO_STREAM, PDF_Form__Get_Filters(doc.Object(30), &filter));

    // Resources through a reference; none for a form without them or a dictionary.
    EXPECT_EQ(static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(doc.Object(9))->data),
              PDF_Form__Get_Resources_Dict(doc.Object(21)));
    EXPECT_EQ(nullptr, PDF_Form__Get_Resources_Dict(doc.Object(22)));
    EXPECT_EQ(nullptr, PDF_Form__Get_Resources_Dict(doc.Object(30)));
    EXPECT_EQ(nullptr, PDF_Form__Get_Resources_Dict(nullptr));
}

TEST(PdfForm, PaintedImagesThroughNestedForms) {
    pdftest::ImageDocument doc = Forms();
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Form__Get_Painted_Images_Count(doc.Object(20), doc.File(), &count));
    // Form 20 paints A and B itself, and N leads into form 21, whose own A is the third.
    EXPECT_EQ(3u, count);
    PDF_Page_Painted_Image_S records[3] = {};
    ASSERT_STATUS_OK(
        PDF_Form__Get_Painted_Images(doc.Object(20), doc.File(), nullptr, records, 3, &count));
    ASSERT_EQ(3u, count);
    // The nested form's image: its cm, the nested Matrix, then the placement.
    const double expected[3][6] = {{10, 0, 0, 20, 1, 2}, {1, 0, 0, 1, 0, 0}, {8, 0, 0, 10, 56, 68}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(expected[i][k], records[i].matrix[k]) << i << "," << k;
    // Room for two records is too little for three images, and the call reports this instead of
    // returning a shortened list as success.
    EXPECT_STATUS(
        PDF_ERR_RESULTS_NO_ROOM,
        PDF_Form__Get_Painted_Images(doc.Object(20), doc.File(), nullptr, records, 2, &count));

    // No Resources: nothing resolvable is painted and the count stays as it was.
    count = 77;
    ASSERT_STATUS_OK(PDF_Form__Get_Painted_Images_Count(doc.Object(22), doc.File(), &count));
    EXPECT_EQ(77u, count);
    ASSERT_STATUS_OK(
        PDF_Form__Get_Painted_Images(doc.Object(22), doc.File(), nullptr, records, 3, &count));
    EXPECT_EQ(0u, count);

    // A form painting itself ends: its paint of itself is walked once, not again.
    ASSERT_STATUS_OK(PDF_Form__Get_Painted_Images_Count(doc.Object(24), doc.File(), &count));
    // One image comes from the form itself and one from the single walk through Me; the Me inside
    // that walk is not entered again.
    EXPECT_EQ(2u, count);

    EXPECT_STATUS(PDF_ERR_FORM_KIND,
                  PDF_Form__Get_Painted_Images_Count(doc.Object(30), doc.File(), &count));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Form__Get_Painted_Images_Count(nullptr, doc.File(), &count));
}

TEST(PdfForm, DrawTextOfAddedImages) {
    // The form has no Resources, so the call has to work on the content text alone, without
    // looking the names up. Im12 begins with Im1 and checks that whole names are compared.
    pdftest::ImageDocument doc({{20, Form("", "/Im1 Do /Im12 Do /Im1  Do")}});
    PDF_File_S* file = doc.File();
    PDF_Name_S* replaced = nullptr;
    PDF_Name_S* added[2] = {};
    ASSERT_STATUS_OK(PDF_Name__New(&replaced, file, "Im1"));
    ASSERT_STATUS_OK(PDF_Name__New(&added[0], file, "Im001"));
    ASSERT_STATUS_OK(PDF_Name__New(&added[1], file, "B"));
    PDF_Stream_S* stream = doc.Stream(20);
    ASSERT_STATUS_OK(PDF_Form_Content_Stream__Add_Images(stream, file, replaced, added, 2));
    // The stream is loaded before its `data` and `dataLength` are read directly.
    ASSERT_STATUS_OK(PdfStreamLoad(stream));
    // The added names are painted after each paint of Im1, in array order, and the original paint
    // stays. Im12 gains nothing, and the double space in the last paint is still matched and kept
    // as it was.
    EXPECT_EQ("/Im1 Do /Im001 Do /B Do /Im12 Do /Im1  Do /Im001 Do /B Do",
              std::string(reinterpret_cast<const char*>(stream->data), stream->dataLength));

    // An empty list is accepted even with a null array, whereas a null name or a null stream is an
    // argument error.
    EXPECT_STATUS_OK(PDF_Form_Content_Stream__Add_Images(stream, file, replaced, nullptr, 0));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Form_Content_Stream__Add_Images(stream, file, nullptr, added, 2));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Form_Content_Stream__Add_Images(nullptr, file, replaced, added, 2));
    // The names stay with the caller after the call, so the test deletes them while the file they
    // were created with still exists.
    PDF_Name__Delete(&replaced, file);
    PDF_Name__Delete(&added[0], file);
    PDF_Name__Delete(&added[1], file);
}

}  // namespace
