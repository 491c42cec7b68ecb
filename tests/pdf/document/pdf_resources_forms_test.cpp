// Images inside the form XObjects of resources: numbering form by form, the
// top-level form's name, usage through nested forms, boxes in the form's
// space, forms that hold themselves; and replacing an image inside a form.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "content/pdf_content_editing.h"
#include "document/pdf_resources.h"
#include "graphics/pdf_form.h"
#include "graphics/pdf_image_test_support.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_values.h"

namespace {

using pdftest::StreamText;

// One 8-bit gray sample needs exactly one byte, so this is a complete image. Every image object
// shares this text, so the tests tell images apart by object number, not by content.
const std::string kImage = StreamText(
    "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8",
    "\x80");

// Builds a form whose resources list the given names and whose content paints them. It sets no
// Matrix, so only the cm operators in the content move or scale what is painted.
std::string Form(const std::string& xobjects, const std::string& content) {
    return StreamText(
        "/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<<" + xobjects + ">>>>",
        content);
}

// The inherited constructor takes object numbers with their text, so the tests can refer to
// objects by the numbers they wrote.
struct Document : pdftest::ImageDocument {
    using ImageDocument::ImageDocument;
    // Meant for objects that are bare dictionaries, such as the resources 10 to 12. A form's
    // resources are reached through PDF_Form__Get_Resources_Dict instead.
    PDF_Dictionary_S* Dict(uint64_t number) {
        return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(Object(number)), PDF_DATA_DICTIONARY));
    }
    // The stream has to be loaded before its data and length are read. The string is built with
    // the length, so a zero byte in the content would not cut it short.
    std::string Content(uint64_t number) {
        PDF_Stream_S* stream = Stream(number);
        EXPECT_STATUS_OK(PdfStreamLoad(stream));
        return std::string(reinterpret_cast<const char*>(stream->data), stream->dataLength);
    }
};

// A null name becomes the same "(null)" the tables expect for a missing one, since building a
// std::string from a null pointer is undefined.
std::string Text(const PDF_Name_S* name) { return name ? PDF_Name__Get(name) : "(null)"; }

// 10: F1 (ImA painted twice, ImB) and F2 (ImC) beside an image of its own.
// 11: Outer paints ImD and, twice, Inner, which paints ImA once.
// 12: Loop holds itself.
Document Forms() {
    // Object 5 is reachable as P directly, through F1 and through Inner, so a wrong count shows up
    // when the wrong route is included. In F1 and Inner the cm maps the unit square of the image
    // to (5, 5)-(15, 25).
    return Document(
        {{5, kImage},
         {7, kImage},
         {8, kImage},
         {9, kImage},
         {20, Form("/ImA 5 0 R/ImB 7 0 R", "q 10 0 0 20 5 5 cm /ImA Do Q /ImB Do /ImA Do")},
         {21, Form("/ImC 8 0 R", "/ImC Do")},
         {22, Form("/Inner 23 0 R/ImD 9 0 R",
                   "/ImD Do q 2 0 0 2 100 100 cm /Inner Do Q q /Inner Do Q")},
         {23, Form("/ImA 5 0 R", "q 10 0 0 20 5 5 cm /ImA Do Q")},
         {24, Form("/Loop 24 0 R/ImC 8 0 R", "/ImC Do /Loop Do")},
         {10, "<</XObject<</P 5 0 R/F1 20 0 R/F2 21 0 R>>>>"},
         {11, "<</XObject<</Outer 22 0 R>>>>"},
         {12, "<</XObject<</Loop 24 0 R>>>>"}});
}

// P in dictionary 10 is not inside a form, so it takes no number: index 0 is already ImA of F1,
// and its usage is 2, not 3.
TEST(PdfResourcesForms, ImagesAreNumberedFormByFormWithTheTopLevelName) {
    Document doc = Forms();
    struct Row {
        // An image of 0 stands for an expected null pointer.
        uint64_t resources, index;
        long status;
        uint64_t image;
        const char* name;
        // The passed value counts the images before the form that directly holds the result. Index
        // 1 of 10 is still in F1, so 0; index 1 of 11 lies in Inner, after ImD of Outer, so 1.
        // With PDF_ERR_INDEX it is the total number of images found.
        uint64_t usage, passed;
    } rows[] = {
        {10, 0, PDF_OK, 5, "F1", 2, 0},           {10, 1, PDF_OK, 7, "F1", 1, 0},
        {10, 2, PDF_OK, 8, "F2", 1, 2},  // F1's two images passed over
        {10, 3, PDF_ERR_INDEX, 0, nullptr, 0, 3}, {11, 0, PDF_OK, 9, "Outer", 1, 0},
        {11, 1, PDF_OK, 5, "Outer", 2, 1},  // once in Inner, Inner twice in Outer
        {11, 2, PDF_ERR_INDEX, 0, nullptr, 0, 2}, {12, 0, PDF_OK, 8, "Loop", 1, 0},
        {12, 1, PDF_ERR_INDEX, 0, nullptr, 0, 1},  // Loop inside Loop is not entered
    };
    for (const Row& row : rows) {
        PDF_Object_S* image = nullptr;
        PDF_Name_S* name = nullptr;
        // Starting at 99 makes a call that never writes the value fail, because several rows
        // expect 0.
        uint64_t usage = 0, passed = 99;
        EXPECT_STATUS(row.status,
                      PDF_Resources__Get_Image_Object_From_XForms(
                          doc.Dict(row.resources), row.index, &image, &usage, &name, &passed))
            << row.resources << "/" << row.index;
        EXPECT_EQ(row.image ? doc.Object(row.image) : nullptr, image);
        EXPECT_EQ(row.name ? row.name : "(null)", Text(name));
        // Usage is compared on success only, whereas image, name and passed have a defined result
        // on failure too.
        if (row.status == PDF_OK) {
            EXPECT_EQ(row.usage, usage) << row.resources << "/" << row.index;
        }
        EXPECT_EQ(row.passed, passed) << row.resources << "/" << row.index;
    }
}

// The search by image must number images as the lookup by index does: image 8 in dictionary 10 is
// found at 2 because F1 holds positions 0 and 1.
TEST(PdfResourcesForms, NextImageInsideFormsCountsPositionsAcrossForms) {
    Document doc = Forms();
    struct Row {
        // The search includes the start position. Image 5 in dictionary 10 sits at 0, so starting
        // at 0 finds it, while starting at 1 finds nothing and leaves the index at 3, the number
        // of images there.
        uint64_t resources, image, start;
        long status;
        uint64_t index;
        const char* name;
        uint64_t usage;
    } rows[] = {
        {10, 5, 0, PDF_OK, 0, "F1", 2},
        {10, 5, 1, PDF_ERR_NO_OBJECT, 3, nullptr, 0},
        {10, 8, 0, PDF_OK, 2, "F2", 1},
        {10, 9, 0, PDF_ERR_NO_OBJECT, 3, nullptr, 0},
        {11, 5, 0, PDF_OK, 1, "Outer", 2},
        {11, 9, 1, PDF_ERR_NO_OBJECT, 2, nullptr, 0},
        {12, 7, 0, PDF_ERR_NO_OBJECT, 1, nullptr, 0},
    };
    for (const Row& row : rows) {
        // The index goes in as the start and comes back as the position found, so it is set afresh
        // for each row.
        uint64_t index = row.start, usage = 0;
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS(row.status,
                      PDF_Resources__Get_Next_XForm_Image_Index(
                          doc.Dict(row.resources), doc.Id(row.image), &index, &usage, &name))
            << row.resources << " image " << row.image;
        EXPECT_EQ(row.index, index) << row.resources << " image " << row.image;
        EXPECT_EQ(row.name ? row.name : "(null)", Text(name));
        if (row.status == PDF_OK) {
            EXPECT_EQ(row.usage, usage);
        }
    }
}

TEST(PdfResourcesForms, BoxesAreInTheTopLevelFormsSpace) {
    Document doc = Forms();
    // The count goes in as the room in the array and comes back as the number of boxes. Four
    // places for two boxes show that it is really written back.
    PDF_Image_Box_S boxes[4] = {};
    uint64_t count = 4;
    PDF_Name_S* name = nullptr;
    ASSERT_STATUS_OK(
        PDF_Resources__Get_Image_Boxes_From_XForms(doc.Dict(11), 1, boxes, &count, &name, nullptr));
    EXPECT_EQ("Outer", Text(name));
    // This has to stop the test on a mismatch, because the loop below reads two boxes.
    ASSERT_EQ(2u, count);
    // Inner paints ImA at (5, 5)-(15, 25); Outer paints Inner scaled by 2 at
    // (100, 100) and as it is.
    const double expected[2][4] = {{110, 110, 130, 150}, {5, 5, 15, 25}};
    // The boxes come in painting order, the scaled one first: x runs from 5*2+100=110 to
    // 15*2+100=130, y from 5*2+100=110 to 25*2+100=150.
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(expected[i][0], boxes[i].x1) << i;
        EXPECT_DOUBLE_EQ(expected[i][1], boxes[i].y1) << i;
        EXPECT_DOUBLE_EQ(expected[i][2], boxes[i].x2) << i;
        EXPECT_DOUBLE_EQ(expected[i][3], boxes[i].y2) << i;
    }
    // Too small an array is refused, not overrun.
    count = 1;
    EXPECT_STATUS(PDF_ERR_RESULTS_NO_ROOM, PDF_Resources__Get_Image_Boxes_From_XForms(
                                               doc.Dict(11), 1, boxes, &count, &name, nullptr));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Get_Image_Boxes_From_XForms(
                                        doc.Dict(11), 1, boxes, nullptr, &name, nullptr));
}

TEST(PdfResourcesForms, MissingOrMalformedXObject) {
    Document doc({{5, kImage}, {10, "<<>>"}, {11, "<</XObject 5 0 R>>"}, {12, "<</XObject<<>>>>"}});
    PDF_Object_S* image = nullptr;
    PDF_Name_S* name = nullptr;
    uint64_t index = 0, usage = 0;
    struct Row {
        uint64_t resources;
        // The empty XObject dictionary in 12 gives two different errors: asked by position, the
        // index is out of range; asked by image, the object is not there. An XObject entry that is
        // an image stream, as in 11, is a wrong kind for both.
        long objectStatus, nextStatus;
    } rows[] = {{10, PDF_ERR_NO_OBJECT, PDF_ERR_NO_OBJECT},
                {11, PDF_ERR_RESOURCES_KIND, PDF_ERR_RESOURCES_KIND},
                {12, PDF_ERR_INDEX, PDF_ERR_NO_OBJECT}};
    for (const Row& row : rows) {
        EXPECT_STATUS(row.objectStatus,
                      PDF_Resources__Get_Image_Object_From_XForms(doc.Dict(row.resources), 0,
                                                                  &image, &usage, &name, nullptr));
        EXPECT_STATUS(row.nextStatus,
                      PDF_Resources__Get_Next_XForm_Image_Index(doc.Dict(row.resources), doc.Id(5),
                                                                &index, &usage, &name));
    }
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Get_Image_Object_From_XForms(
                                        doc.Dict(12), 0, nullptr, &usage, &name, nullptr));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Get_Next_XForm_Image_Index(
                                        doc.Dict(12), doc.Id(5), &index, nullptr, &name));
}

TEST(PdfResourcesForms, FormsSharedManyTimesOverEndWithinTheVisitBound) {
    // Forms 100..139 each list the next one twice: 2^40 paths without a bound.
    std::map<uint64_t, std::string> objects{{5, kImage}, {10, "<</XObject<</D 100 0 R>>>>"}};
    // No form here holds itself, so a check for cycles alone would not end the walk; the number of
    // visits has to be bounded.
    for (uint64_t n = 100; n < 140; ++n) {
        std::string next = std::to_string(n + 1) + " 0 R";
        objects[n] = Form("/X " + next + "/Y " + next, "/X Do /Y Do");
    }
    // The only image lies 41 forms deep, so the limit on nesting must still let index 0 reach it.
    objects[140] = Form("/I 5 0 R", "/I Do");
    Document doc(objects);
    PDF_Object_S* image = nullptr;
    PDF_Name_S* name = nullptr;
    uint64_t usage = 0, index = 0;
    EXPECT_STATUS_OK(PDF_Resources__Get_Image_Object_From_XForms(doc.Dict(10), 0, &image, &usage,
                                                                 &name, nullptr));
    EXPECT_EQ(doc.Object(5), image);
    // Fully expanded, the tree would have 2^40 images and index 2^30 would exist. The error shows
    // that the walk gave up before counting that far.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Resources__Get_Image_Object_From_XForms(
                                     doc.Dict(10), 1u << 30, &image, &usage, &name, nullptr));
    index = 1u << 30;
    EXPECT_STATUS(PDF_ERR_NO_OBJECT, PDF_Resources__Get_Next_XForm_Image_Index(
                                         doc.Dict(10), doc.Id(5), &index, &usage, &name));
}

TEST(PdfResourcesForms, ReplaceImagePaintsTheAddedImagesAfterTheOldName) {
    Document doc({{5, kImage},
                  {7, kImage},
                  {8, kImage},
                  {9, kImage},
                  {30, Form("/Im1 5 0 R/XIm1 7 0 R", "q /Im1 Do Q /XIm1 Do\n/Im1\nDo")},
                  {31, Form("/Im1 7 0 R", "/Im1 Do")},
                  {32, StreamText("/Type/XObject/Subtype/Form", "/Im1 Do")},
                  {33, "<</Type/XObject/Subtype/Form>>"}});
    PDF_Object_S* form = doc.Object(30);
    // The first ID takes over the old name and the others get new names. Image 7 is already listed
    // as XIm1, yet it is added again under a name of its own.
    const uint64_t ids[] = {doc.Id(8), doc.Id(9), doc.Id(7)};
    ASSERT_STATUS_OK(
        PDF_Form__Replace_Image(form, doc.File()->mainSection, doc.File(), doc.Id(5), ids, 3));
    PDF_Dictionary_S* resources = PDF_Form__Get_Resources_Dict(form);
    PDF_Name_S* name = nullptr;
    PDF_Object_S* image = nullptr;
    // Im1 now leads to 8, XIm1 is untouched, and 9 and 7 follow as Im001 and Im002, in the order
    // of the IDs.
    const char* names[] = {"Im1", "XIm1", "Im001", "Im002"};
    const uint64_t images[] = {8, 7, 9, 7};
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_STATUS_OK(PDF_Resources__Get_Image_Object(resources, i, &image, &name));
        EXPECT_EQ(names[i], Text(name));
        EXPECT_EQ(doc.Object(images[i]), image) << i;
    }
    // Both paintings of Im1 are followed by the new ones, even where a line break separates name
    // and operator. The insertion stays inside q and Q, so the added images share the old one's
    // matrix, and XIm1 is not taken for Im1.
    EXPECT_EQ("q /Im1 Do /Im001 Do /Im002 Do Q /XIm1 Do\n/Im1\nDo /Im001 Do /Im002 Do",
              doc.Content(30));

    // Nothing names the old image, no Resources, no new IDs: nothing changes.
    for (uint64_t number : {31, 32}) {
        EXPECT_STATUS_OK(PDF_Form__Replace_Image(doc.Object(number), doc.File()->mainSection,
                                                 doc.File(), doc.Id(5), ids, 3));
        // The content of 31 does paint /Im1, but there the name leads to image 7, not 5: what
        // counts is the object behind the name, not its spelling.
        EXPECT_EQ("/Im1 Do", doc.Content(number));
    }
    // An empty list of IDs does not remove the old image; Im1 must still lead to 7 afterwards.
    EXPECT_STATUS_OK(PDF_Form__Replace_Image(doc.Object(31), doc.File()->mainSection, doc.File(),
                                             doc.Id(7), ids, 0));
    ASSERT_STATUS_OK(PDF_Resources__Get_Image_Object(PDF_Form__Get_Resources_Dict(doc.Object(31)),
                                                     0, &image, &name));
    EXPECT_EQ(doc.Object(7), image);
    // A new ID that names nothing is refused before anything changes.
    const uint64_t unknown[] = {doc.Id(8), 999999};
    // The first ID is valid and only the second is unknown, so a replacement done ID by ID would
    // already have pointed Im1 at 8.
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Form__Replace_Image(doc.Object(31), doc.File()->mainSection, doc.File(),
                                          doc.Id(7), unknown, 2));
    ASSERT_STATUS_OK(PDF_Resources__Get_Image_Object(PDF_Form__Get_Resources_Dict(doc.Object(31)),
                                                     0, &image, &name));
    EXPECT_EQ(doc.Object(7), image);
    EXPECT_EQ("/Im1 Do", doc.Content(31));

    // Object 33 calls itself a form but is a plain dictionary without a stream, so it has no
    // content to edit.
    EXPECT_STATUS(PDF_ERR_FORM_KIND,
                  PDF_Form__Replace_Image(doc.Object(33), doc.File()->mainSection, doc.File(),
                                          doc.Id(5), ids, 1));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Form__Replace_Image(form, nullptr, doc.File(), doc.Id(5), ids, 1));
    // An old ID of 0 is refused as an argument error, not treated as an image that nothing names,
    // which would succeed.
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Form__Replace_Image(form, doc.File()->mainSection, doc.File(), 0, ids, 1));
}

}  // namespace
