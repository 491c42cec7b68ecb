// Analyses of content: name uses, the next MCID, image boxes, text and
// raster-only tests, missing-font repair, and the painted-images walk with its
// graphics-state stack and forms (nested, self-nested, too deep).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/pdf_content_edit_test_support.h"
#include "graphics/pdf_content_analysis_images.h"
#include "objects/pdf_object.h"

namespace {

using pdftest::ContentEditTest;

// Each test writes small content streams as text, lists images, forms and fonts in resource
// dictionaries, runs one of the content analyses and compares the result with values worked out by
// hand. The fixture builds those objects in the `file` of its base class. A form's resources are
// handed back to the test, which fills them after the form exists, so forms can paint each other
// or themselves. Tests of painted images mostly go through `Painted`, which runs the recording
// walk and the counting walk on the same content and expects them to agree.
class ContentAnalysisTest : public ContentEditTest {
  protected:
    // The wrapping value goes into `values`, while the test works with the bare dictionary.
    // Functions here that return something check with EXPECT, because gtest's ASSERT macros need a
    // void function.
    PDF_Dictionary_S* NewDictionary() {
        PDF_Dictionary_S* dictionary = nullptr;
        EXPECT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
        values.push_back(Wrap(PDF_DATA_DICTIONARY, dictionary));
        return dictionary;
    }
    // Adds `name` to the resources' dictionary of that category (made when absent).
    static void List(PDF_File_S* file, PDF_Dictionary_S* resources, const char* category,
                     const char* name, PDF_Object_S* object) {
        auto* inner = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(resources, category), PDF_DATA_DICTIONARY));
        // `inner` is still used after it is wrapped and added to `resources`, so later calls for
        // the same category find this dictionary and extend it.
        if (!inner) {
            ASSERT_STATUS_OK(PDF_Dictionary__New(&inner, file));
            PDF_Data_Object_S* value = nullptr;
            ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, inner));
            ASSERT_STATUS_OK(PDF_Dictionary__Add_Data(resources, file, category, value));
        }
        // The entry is a reference, not a copy, so one image can be listed in several dictionaries
        // and a form can be listed in its own resources.
        ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(inner, file, name, object));
    }
    PDF_Object_S* Image() {
        // One byte of data and no Width or Height will do: these tests look at where an image is
        // painted, not at its samples.
        PDF_Object_S* image = StreamObject("\x80", false, PDF_OBJECT_IMAGE);
        auto* stream = StreamOf(PDF_Object__Get_Data(image));
        EXPECT_STATUS_OK(PDF_Stream__Set_Name(stream, "Subtype", "Image"));
        return image;
    }
    // A form painting `text`, with its own resources (returned) and Matrix.
    PDF_Object_S* Form(const std::string& text, PDF_Dictionary_S** resources,
                       const char* matrix = nullptr) {
        PDF_Object_S* form = StreamObject(text, false, PDF_OBJECT_FORM);
        auto* stream = StreamOf(PDF_Object__Get_Data(form));
        EXPECT_STATUS_OK(PDF_Stream__Set_Name(stream, "Subtype", "Form"));
        // The form gets its Resources while they are still empty. The caller lists entries through
        // the returned pointer afterwards.
        PDF_Dictionary_S* own = nullptr;
        EXPECT_STATUS_OK(PDF_Dictionary__New(&own, file));
        EXPECT_STATUS_OK(
            PDF_Stream__Set_Value(stream, "Resources", Wrap(PDF_DATA_DICTIONARY, own)));
        if (matrix) {
            PDF_Data_Object_S* value = nullptr;
            EXPECT_GT(Read(matrix, &value), 0);
            EXPECT_STATUS_OK(PDF_Stream__Set_Value(stream, "Matrix", value));
        }
        *resources = own;
        return form;
    }
    // Returns the records of the walk, with its status in `status`. There is room for 16; a walk
    // over more images would give -15 here but not in the count, so tests with more call the
    // counting function directly.
    std::vector<PDF_Page_Painted_Image_S> Painted(PDF_Data_Object_S* contents,
                                                  PDF_Dictionary_S* resources, long* status) {
        std::vector<PDF_Page_Painted_Image_S> records(16);
        uint64_t count = 0, counted = 0;
        *status = PDF_Content_Stream__Get_Painted_Images(contents, file, nullptr, resources,
                                                         records.data(), records.size(), &count);
        long countStatus =
            PDF_Content_Stream__Get_Painted_Images_Count(contents, file, resources, &counted);
        EXPECT_EQ(*status, countStatus);
        EXPECT_EQ(count, counted);
        records.resize(count);
        return records;
    }
};

// Turns a matrix into text so that one comparison covers all six numbers and a failure prints the
// whole matrix.
std::string MatrixText(const double m[6]) {
    std::string out;
    for (int i = 0; i < 6; ++i) {
        char text[32];
        // Values below 1e-9 in size, negative zero included, print as 0, and %g keeps six
        // significant digits, so rounding noise cannot break a comparison of text.
        std::snprintf(text, sizeof text, "%g", std::fabs(m[i]) < 1e-9 ? 0.0 : m[i]);
        out += (i ? " " : "") + std::string(text);
    }
    return out;
}

// What is counted is each appearance of the name, not the operator that uses it: in "/Im1/Im2 Do"
// the Im1 counts although Do takes Im2.
TEST_F(ContentAnalysisTest, ResourceUsage) {
    // Im10 only begins with the key and does not count; a line break between name and operator
    // makes no difference.
    EXPECT_EQ(2L, PDF_Content_Stream__Get_Resource_Usage(StreamValue("/Im1 Do /Im10 Do\n/Im1\nDo"),
                                                         Name("Im1")));
    // Uses are summed over the streams of an array: 1 + 2 = 3.
    EXPECT_EQ(3L, PDF_Content_Stream__Get_Resource_Usage(
                      ArrayValue({"/F1 9 Tf", "/F1 9 Tf /F1 8 Tf"}), Name("F1")));
    // The second element turns the whole result into -1; the use found in the first is not
    // returned as a partial count.
    EXPECT_EQ(-1L, PDF_Content_Stream__Get_Resource_Usage(ArrayValue({"/F1 9 Tf", "!/F1 9 Tf"}),
                                                          Name("F1")));
    EXPECT_EQ(0L, PDF_Content_Stream__Get_Resource_Usage(nullptr, Name("F1")));
    // A name is the same name in any spelling, in the content and in the key.
    EXPECT_EQ(3L, PDF_Content_Stream__Get_Resource_Usage(
                      StreamValue("/I#6d1 Do /Im#31 Do /Im10 Do /Im1/Im2 Do"), Name("Im1")));
    // Hex digits of either case work, and the key is decoded too: #6D is m and #49 is I, so both
    // sides read Im1.
    EXPECT_EQ(2L, PDF_Content_Stream__Get_Resource_Usage(StreamValue("/Im1 Do /I#6D1 Do"),
                                                         Name("#49m1")));
    // An escape takes exactly two hex digits: #312 is the character 1 followed by a 2, which makes
    // the name Im12.
    EXPECT_EQ(0L, PDF_Content_Stream__Get_Resource_Usage(StreamValue("/Im#312 Do"), Name("Im1")));
}

TEST_F(ContentAnalysisTest, NextMcidIsOneMoreThanTheLargest) {
    // The largest MCID counts over all streams together, so 5 in the first and 2 in the second
    // give 6. The result does not go below 0: -4 gives 0, not -3. A longer key such as MCIDX, or
    // an MCID without a number, adds nothing.
    const struct {
        std::initializer_list<std::string> streams;
        int64_t next;
    } rows[] = {
        // Listed out of order: one more than the last would give 2, a repeat.
        {{"/P <</MCID 3>> BDC EMC /P <</MCID 1 >>BDC EMC"}, 4},
        {{"/P <</MCID 5 >> BDC EMC", "/P <</MCID 2 >> BDC EMC"}, 6},
        {{"/P <</MCID 0 >> BDC EMC"}, 1},
        {{"/P BDC EMC"}, 0},
        {{"/P <</MCID -4 >> BDC EMC"}, 0},
        {{"/P <</MCIDX 4 >> BDC EMC"}, 0},
        {{"/MCID"}, 0},
    };
    for (const auto& row : rows) {
        // No row expects -1, so a call that leaves `next` unset fails the comparison.
        int64_t next = -1;
        ASSERT_STATUS_OK(PDF_Content_Stream__Get_Next_MCID(ArrayValue(row.streams), &next));
        EXPECT_EQ(row.next, next) << *row.streams.begin();
    }
    int64_t next = -1;
    EXPECT_STATUS_OK(PDF_Content_Stream__Get_Next_MCID(nullptr, &next));
    EXPECT_EQ(0, next);
}

TEST_F(ContentAnalysisTest, ImageBoxes) {
    // An image fills the unit square, so its box is the bounding box of that square under the
    // matrix in force at Do.
    PDF_Data_Object_S* contents = ArrayValue(
        {"q 100 0 0 50 10 20 cm /Im1 Do Q", "q 1 0 0 1 5 5 cm 0 100 -50 0 60 20 cm\n/Im1 Do Q"});
    PDF_Image_Box_S boxes[3];
    uint64_t count = 0;
    // The last argument sets the scale: 72 leaves the coordinates in points, while 1, used further
    // down, divides them by 72.
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Get_Image_Boxes(contents, Name("Im1"), boxes, 3, &count, 72));
    ASSERT_EQ(2u, count);
    // Under 100 0 0 50 10 20, x runs from 10 to 10 + 100 and y from 20 to 20 + 50.
    EXPECT_DOUBLE_EQ(10, boxes[0].x1);
    EXPECT_DOUBLE_EQ(20, boxes[0].y1);
    EXPECT_DOUBLE_EQ(110, boxes[0].x2);
    EXPECT_DOUBLE_EQ(70, boxes[0].y2);
    // The second cm applies first: the turned image is moved by (5, 5).
    EXPECT_DOUBLE_EQ(15, boxes[1].x1);
    // The turned image alone covers x 10 to 60 and y 20 to 120; adding 5 to each gives 15 to 65
    // and 25 to 125.
    EXPECT_DOUBLE_EQ(25, boxes[1].y1);
    EXPECT_DOUBLE_EQ(65, boxes[1].x2);
    EXPECT_DOUBLE_EQ(125, boxes[1].y2);

    // In inches under a user unit of 1, and an array too small for both.
    ASSERT_EQ(-15L,
              PDF_Content_Stream__Get_Image_Boxes(contents, Name("Im1"), boxes, 1, &count, 1));
    // On -15 the count still tells how many boxes there are, and the one that fits is filled in,
    // so a caller can learn the size it needs.
    EXPECT_EQ(2u, count);
    EXPECT_DOUBLE_EQ(110 / 72.0, boxes[0].x2);

    // A form used twice carries its one box to both places.
    PDF_Data_Object_S* page =
        StreamValue("q 1 0 0 1 100 0 cm /Fm1 Do Q q 2 0 0 2 0 0 cm /Fm1 Do Q /Fm10 Do");
    // The array is both input and output: `count` goes in as the number of boxes in the form's own
    // space and comes back as boxes times uses, here 1 x 2. Fm10 is another name and adds none.
    PDF_Image_Box_S mapped[2] = {{0, 0, 10, 10}, {}};
    count = 1;
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Update_BoundingBoxes(page, Name("Fm1"), mapped, 2, &count, 72));
    ASSERT_EQ(2u, count);
    // Both results come from the original box: 0 to 10 moved by 100 gives 100 to 110, and 10
    // doubled gives 20. Working from the slot already overwritten would give 220 instead.
    EXPECT_DOUBLE_EQ(100, mapped[0].x1);
    EXPECT_DOUBLE_EQ(110, mapped[0].x2);
    EXPECT_DOUBLE_EQ(20, mapped[1].x2);
    EXPECT_DOUBLE_EQ(20, mapped[1].y2);
}

TEST_F(ContentAnalysisTest, TextAndRasterOnly) {
    PDF_Dictionary_S* resources = NewDictionary();
    PDF_Dictionary_S* formResources = nullptr;
    List(file, resources, "XObject", "Im", Image());
    // The form is empty on purpose: painting any form rules out raster-only content, even when
    // nothing is in it.
    List(file, resources, "XObject", "Fm", Form("", &formResources));
    // The two answers are independent, and both can be false. Text needs an operator that shows a
    // string (Tj, TJ, ' or "); Tf alone is no text, yet it ends raster-only. A name that resolves
    // to nothing, or empty content, leaves raster-only true.
    const struct {
        const char* text;
        bool text_;
        bool raster;
    } rows[] = {
        {"q 1 0 0 1 0 0 cm /Im Do Q", false, true},
        {"q /Missing Do Q", false, true},
        {"q /I#6d Do Q", false, true},  // names spelt with #xx escapes resolve
        {"q /F#6D Do Q", false, false},
        {"q /Fm Do Q", false, false},
        {"0 0 m 9 9 l S", false, false},
        {"BT /F1 9 Tf (a) Tj ET", true, false},
        {"BT [(a) 2 (b)] TJ ET", true, false},
        {"BT (a) ' ET", true, false},
        {"BT 1 2 (a) \" ET", true, false},
        {"BT /F1 9 Tf ET", false, false},
        {"", false, true},
    };
    for (const auto& row : rows) {
        // Both start as the opposite of the expected answer, so a call that does not write its
        // result fails.
        bool hasText = !row.text_, raster = !row.raster;
        ASSERT_STATUS_OK(PDF_Content_Stream__Has_Text(StreamValue(row.text), file, &hasText));
        ASSERT_STATUS_OK(PDF_Content_Stream__Consists_Of_Raster_Images(StreamValue(row.text), file,
                                                                       resources, &raster));
        EXPECT_EQ(row.text_, hasText) << row.text;
        EXPECT_EQ(row.raster, raster) << row.text;
    }
}

TEST_F(ContentAnalysisTest, TextUnderMissingFontsIsRemoved) {
    PDF_Dictionary_S* resources = NewDictionary();
    PDF_Object_S* font = nullptr;
    PDF_Data_Object_S* fontValue = nullptr;
    ASSERT_GT(Read("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", &fontValue), 0);
    ASSERT_STATUS_OK(PDF_Object__New(&font, file, fontValue, 0, 0, PDF_OBJECT_FONT));
    // A PDF reference names an indirect object, so the font becomes one of the file's objects
    // before List refers to it.
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, font));
    List(file, resources, "Font", "F1", font);

    // F9 and F8 are not listed. Their Tf goes, and so does each operator showing text after it,
    // until a Tf with a listed font or the ET. Tm stays, as the kept text still needs its
    // position. The last text block sets no font, but the removal ended at the ET before it, so
    // its text stays.
    PDF_Data_Object_S* contents = StreamValue(
        "BT /F9 12 Tf (gone) Tj [(x)] TJ 1 0 0 1 5 5 Tm (y) ' /F1 10 Tf (kept) Tj ET\n"
        "BT /F8 9 Tf (gone) Tj ET BT (after ET) Tj ET");
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(contents, file, resources));
    EXPECT_EQ("BT 1 0 0 1 5 5 Tm /F1 10 Tf (kept) Tj ET BT ET BT (after ET) Tj ET ",
              Element(contents, 0));

    // Nothing to remove: the stream keeps its bytes.
    contents = StreamValue("BT /F1 10 Tf (kept) Tj ET");
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(contents, file, resources));
    // A rewritten stream ends in a space, as above; this one does not, which shows that it was not
    // written anew.
    EXPECT_EQ("BT /F1 10 Tf (kept) Tj ET", Element(contents, 0));

    // A number where Tf needs a font name gives -80.
    EXPECT_EQ(-80L, PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(
                        StreamValue("BT 12 12 Tf ET"), file, resources));
    // An array gives -80 even when its one element holds no Tf.
    EXPECT_EQ(-80L, PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(ArrayValue({"BT ET"}),
                                                                            file, resources));
}

TEST_F(ContentAnalysisTest, PaintedImagesThroughForms) {
    PDF_Object_S* a = Image();
    PDF_Object_S* b = Image();
    PDF_Dictionary_S* resources = NewDictionary();
    PDF_Dictionary_S* formResources = nullptr;
    PDF_Dictionary_S* innerResources = nullptr;
    PDF_Object_S* inner = Form("q 3 0 0 3 0 0 cm /Y Do Q", &innerResources);
    // X is painted inside q and Q, In after them, so the scale of 2 does not reach the inner form.
    PDF_Object_S* form = Form("q 2 0 0 2 0 0 cm /X Do Q /In Do", &formResources, "[1 0 0 1 10 0]");
    List(file, innerResources, "XObject", "Y", a);
    List(file, formResources, "XObject", "X", b);
    List(file, formResources, "XObject", "In", inner);
    // The image index counts the images of a dictionary and passes over forms: Im1 has index 1
    // although Fm is listed between the two. It belongs to the resources in which the name was
    // found, so `b` is 1 here and 0 inside the form.
    List(file, resources, "XObject", "Im0", a);
    List(file, resources, "XObject", "Fm", form);
    List(file, resources, "XObject", "Im1", b);

    long status = -1;
    auto records =
        Painted(StreamValue("q 10 0 0 10 0 0 cm /Im1 Do Q /Im0 Do "
                            "q 1 0 0 1 100 100 cm /Fm Do Q /Nothing Do 1 2 3 cm /Im0 Do"),
                resources, &status);
    ASSERT_STATUS_OK(status);
    // Two images on the page, two through the form and one after it. A form has no record of its
    // own, and the unknown name Nothing is passed over without an error.
    ASSERT_EQ(5u, records.size());
    EXPECT_EQ(1u, records[0].imageIndex);
    EXPECT_EQ("10 0 0 10 0 0", MatrixText(records[0].matrix));
    EXPECT_EQ(0u, records[1].imageIndex);
    EXPECT_EQ("1 0 0 1 0 0", MatrixText(records[1].matrix));
    // Image, form Matrix, then the page's matrix.
    EXPECT_EQ(0u, records[2].imageIndex);  // the first image of the form's resources
    // The scale of 2 at the origin moves by 10 through the form's Matrix, then by (100, 100) on
    // the page: 110 and 100.
    EXPECT_EQ("2 0 0 2 110 100", MatrixText(records[2].matrix));
    // The inner form has no Matrix, so its scale of 3 passes through the outer form's Matrix and
    // the page's cm alone.
    EXPECT_EQ("3 0 0 3 110 100", MatrixText(records[3].matrix));
    // A cm without six numbers changes nothing.
    EXPECT_EQ("1 0 0 1 0 0", MatrixText(records[4].matrix));
    EXPECT_EQ(0, records[4].hidden);

    // Too small an array.
    std::vector<PDF_Page_Painted_Image_S> few(2);
    uint64_t count = 0;
    EXPECT_EQ(-15L, PDF_Content_Stream__Get_Painted_Images(StreamValue("/Im0 Do /Im0 Do /Im0 Do"),
                                                           file, nullptr, resources, few.data(),
                                                           few.size(), &count));
}

TEST_F(ContentAnalysisTest, UnbalancedQLeavesNoMatrixUntilTheNextQ) {
    PDF_Dictionary_S* resources = NewDictionary();
    List(file, resources, "XObject", "Im0", Image());
    // The rows fit a stack that starts with the identity matrix. Q takes one off, and the Q that
    // takes the last is still accepted; one more gives -500. While the stack is empty, cm and Do
    // have no effect, and q starts again from identity. So in the fifth row the scale is 3, not 2
    // x 3.
    const struct {
        const char* text;
        long status;
        std::vector<std::string> matrices;
    } rows[] = {
        {"q /Im0 Do Q Q", 0, {"1 0 0 1 0 0"}},                 // one Q too many at the end
        {"q Q Q Q", -500, {}},                                 // two too many
        {"Q /Im0 Do", 0, {}},                                  // nothing is in force: no paint
        {"Q 2 0 0 2 0 0 cm q /Im0 Do Q", 0, {"1 0 0 1 0 0"}},  // cm passed over, q from identity
        {"2 0 0 2 0 0 cm Q q 3 0 0 3 0 0 cm /Im0 Do", 0, {"3 0 0 3 0 0"}},
        {"q 2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm /Im0 Do Q /Im0 Do Q /Im0 Do",
         0,
         {"2 0 0 2 10 10", "2 0 0 2 0 0", "1 0 0 1 0 0"}},
    };
    for (const auto& row : rows) {
        long status = -1;
        auto records = Painted(StreamValue(row.text), resources, &status);
        EXPECT_EQ(row.status, status) << row.text;
        std::vector<std::string> matrices;
        for (const auto& record : records) matrices.push_back(MatrixText(record.matrix));
        // Only the status matters when the walk fails; records made before the failure are not
        // compared.
        if (row.status == 0) {
            EXPECT_EQ(row.matrices, matrices) << row.text;
        }
    }
}

TEST_F(ContentAnalysisTest, FormWalksEnd) {
    PDF_Object_S* image = Image();
    // A form that paints itself and an image: walked once.
    PDF_Dictionary_S* selfResources = nullptr;
    PDF_Object_S* self = Form("/Self Do /Im Do", &selfResources);
    // The form has to exist before its own resources can list it.
    List(file, selfResources, "XObject", "Self", self);
    List(file, selfResources, "XObject", "Im", image);
    PDF_Dictionary_S* resources = NewDictionary();
    List(file, resources, "XObject", "F", self);
    long status = -1;
    // Inside the form, its own name is passed over and the image gives one record. The second Do
    // on the page enters the form again, so the guard covers forms being walked, not forms seen
    // before: 2 x 1 records.
    EXPECT_EQ(2u, Painted(StreamValue("/F Do /F Do"), resources, &status).size());
    EXPECT_STATUS_OK(status);

    // A chain of 150 forms, each painting the next and an image: the walk
    // stops entering forms 100 deep.
    PDF_Object_S* next = nullptr;
    // Built from the innermost form outwards, so `next` ends as the outermost, the one the page
    // paints.
    for (int i = 0; i < 150; ++i) {
        PDF_Dictionary_S* own = nullptr;
        PDF_Object_S* form = Form(next ? "/Im Do /N Do" : "/Im Do", &own);
        List(file, own, "XObject", "Im", image);
        if (next) List(file, own, "XObject", "N", next);
        next = form;
    }
    PDF_Dictionary_S* top = NewDictionary();
    List(file, top, "XObject", "N", next);
    uint64_t counted = 0;
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Get_Painted_Images_Count(StreamValue("/N Do"), file, top, &counted));
    // Each form paints its image before the next form, so images counted equal forms entered. The
    // 50 deepest are left out, and the status is still OK.
    EXPECT_EQ(100u, counted);

    // Forms 30 deep, each painting an image and the next form twice: 2^30
    // paths, of which the walk enters its budget of forms.
    next = nullptr;
    // At 30 levels the limit on depth is not reached, so only the budget can end this walk.
    // Without it, 1 + 2 + 4 and so on up to 2^29 forms would be entered.
    for (int i = 0; i < 30; ++i) {
        PDF_Dictionary_S* own = nullptr;
        PDF_Object_S* form = Form(next ? "/Im Do /N Do /N Do" : "/Im Do", &own);
        List(file, own, "XObject", "Im", image);
        if (next) List(file, own, "XObject", "N", next);
        next = form;
    }
    PDF_Dictionary_S* wide = NewDictionary();
    List(file, wide, "XObject", "N", next);
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Get_Painted_Images_Count(StreamValue("/N Do"), file, wide, &counted));
    // One image per form makes the count equal to the number of forms entered; using up the budget
    // is not an error either.
    EXPECT_EQ(kPdfMaxFormsWalked, counted);

    // A form without Resources paints nothing that can be resolved.
    PDF_Dictionary_S* unused = nullptr;
    PDF_Object_S* bare = Form("/Im Do", &unused);
    // Form gives every stream a Resources entry, so it is taken off again here; `unused` is not
    // read after this.
    ASSERT_STATUS_OK(PDF_Stream__Delete_Value(StreamOf(PDF_Object__Get_Data(bare)), "Resources"));
    PDF_Dictionary_S* page = NewDictionary();
    List(file, page, "XObject", "B", bare);
    EXPECT_EQ(0u, Painted(StreamValue("/B Do"), page, &status).size());
    EXPECT_STATUS_OK(status);
}

}  // namespace
