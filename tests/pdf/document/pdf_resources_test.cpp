// Resource dictionaries of files written here: listing and lookup (indirect
// references only, in entry order), fresh image and font names, re-pointing
// an image name, default colour spaces through forms.
#include "document/pdf_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/pdf_image_test_support.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_values.h"

namespace pdf_resources_test {

namespace {

using pdftest::StreamText;

const std::string kImage = StreamText(
    "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8",
    "\x80");
const std::string kFont = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";

std::string FormText(const std::string& resources, const std::string& content) {
    return StreamText("/Type/XObject/Subtype/Form/BBox[0 0 100 100]" + resources, content);
}

struct Document : pdftest::ImageDocument {
    using ImageDocument::ImageDocument;
    ~Document() {
        for (PDF_Name_S*& name : names) PDF_Name__Delete(&name, File());
    }
    // The dictionary an object holds (a stream's dictionary for a stream).
    PDF_Dictionary_S* Dict(uint64_t number) {
        PDF_Data_Object_S* value = PDF_Object__Get_Data(Object(number));
        if (auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
            return PDF_Stream__Dictionary(stream);
        return static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_DICTIONARY));
    }
    // A name object that lives as long as the document.
    PDF_Name_S* Name(const char* text) {
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS_OK(PDF_Name__New(&name, File(), text));
        names.push_back(name);
        return name;
    }
    std::vector<PDF_Name_S*> names;
};

std::string Text(const PDF_Name_S* name) { return name ? PDF_Name__Get(name) : "(null)"; }

// Keys of a dictionary in order.
std::string Keys(PDF_Dictionary_S* dictionary) {
    std::string keys;
    for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(dictionary); ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Dictionary__Get_Entry(dictionary, i, &key, nullptr);
        keys += (keys.empty() ? "" : " ") + Text(key);
    }
    return keys;
}

PDF_Dictionary_S* Sub(PDF_Dictionary_S* resources, const char* key) {
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(resources, key), PDF_DATA_DICTIONARY));
}

// Object 10 holds the resources; 5 and 7 images, 6 a form, 8 a plain
// dictionary, 9 a font. D is a direct value and must stay invisible.
Document Listing() {
    return Document({{5, kImage},
                     {6, FormText("", "")},
                     {7, kImage},
                     {8, "<</Foo 1>>"},
                     {9, kFont},
                     {10,
                      "<</XObject<</Im1 5 0 R/D<</Subtype/Image>>/F1 6 0 R/Im2 7 0 R/X 8 0 R"
                      "/Im3 5 0 R>>/Font<</A 9 0 R/B 8 0 R>>>>"}});
}

TEST(PdfResources, CountsAndListsOnlyIndirectReferencesInEntryOrder) {
    Document doc = Listing();
    PDF_Dictionary_S* resources = doc.Dict(10);
    uint64_t images = 9, forms = 9, fonts = 9;
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_XObjects(resources, &images, &forms));
    EXPECT_EQ(3u, images);  // Im1, Im2, Im3 (Im3 names object 5 again)
    EXPECT_EQ(1u, forms);
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_Fonts(resources, &fonts));
    EXPECT_EQ(2u, fonts);  // every Font entry counts

    const char* expected[] = {"Im1", "Im2", "Im3"};
    const uint64_t objects[] = {5, 7, 5};
    for (uint64_t i = 0; i < 3; ++i) {
        PDF_Object_S* image = nullptr;
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS_OK(PDF_Resources__Get_Image_Object(resources, i, &image, &name));
        EXPECT_EQ(doc.Object(objects[i]), image) << i;
        EXPECT_EQ(expected[i], Text(name));
    }
    PDF_Object_S* object = nullptr;
    PDF_Name_S* name = nullptr;
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Resources__Get_Image_Object(resources, 3, &object, &name));
    EXPECT_EQ(nullptr, object);
    EXPECT_STATUS_OK(PDF_Resources__Get_Form_Object(resources, 0, &object, &name));
    EXPECT_EQ(doc.Object(6), object);
    EXPECT_EQ("F1", Text(name));
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Resources__Get_Form_Object(resources, 1, &object, &name));

    uint64_t index = 9;
    EXPECT_STATUS_OK(PDF_Resources__Get_Image_Index(resources, doc.Object(7), &index));
    EXPECT_EQ(1u, index);
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Resources__Get_Image_Index(resources, doc.Object(6), &index));
    EXPECT_EQ(3u, index);  // the number of images
    EXPECT_STATUS_OK(PDF_Resources__Get_Image_Name(resources, doc.Object(5), &name));
    EXPECT_EQ("Im1", Text(name));
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Resources__Get_Image_Name(resources, doc.Object(6), &name));

    // The same image under a second name is found from the position after the first.
    index = 1;
    EXPECT_STATUS_OK(PDF_Resources__Get_Next_Image_Index(resources, doc.Id(5), &index, &name));
    EXPECT_EQ(2u, index);
    EXPECT_EQ("Im3", Text(name));
    index = 3;
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Resources__Get_Next_Image_Index(resources, doc.Id(5), &index, &name));
    EXPECT_EQ(3u, index);
    EXPECT_EQ(nullptr, name);
}

TEST(PdfResources, LookupByNameGivesNullForAnythingMissing) {
    Document doc = Listing();
    PDF_Dictionary_S* resources = doc.Dict(10);
    struct Row {
        const char* name;
        PDF_Object_S* xobject;
        PDF_Object_S* image;
        PDF_Object_S* form;
        PDF_Object_S* font;
    } rows[] = {
        {"Im1", doc.Object(5), doc.Object(5), nullptr, nullptr},
        {"F1", doc.Object(6), nullptr, doc.Object(6), nullptr},
        {"D", nullptr, nullptr, nullptr, nullptr},  // direct value
        {"X", doc.Object(8), nullptr, nullptr, nullptr},
        {"A", nullptr, nullptr, nullptr, doc.Object(9)},
        {"B", nullptr, nullptr, nullptr, nullptr},  // not a font
        {"Nope", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        PDF_Name_S* name = doc.Name(row.name);
        EXPECT_EQ(row.xobject, PDF_Resources__Find_XObject(resources, name)) << row.name;
        EXPECT_EQ(row.image, PDF_Resources__Find_Image_Object(resources, name)) << row.name;
        EXPECT_EQ(row.form, PDF_Resources__Find_Form_Object(resources, name)) << row.name;
        EXPECT_EQ(row.font, PDF_Resources__Find_Font_Object(resources, name)) << row.name;
    }
    PDF_Name_S* name = doc.Name("Im1");
    EXPECT_EQ(nullptr, PDF_Resources__Find_XObject(nullptr, name));
    EXPECT_EQ(nullptr, PDF_Resources__Find_XObject(resources, nullptr));
    EXPECT_EQ(nullptr, PDF_Resources__Find_XObject(doc.Dict(8), name));  // no XObject
}

TEST(PdfResources, MissingAndMalformedDictionaries) {
    Document doc({{5, kImage},
                  {8, "<</Foo 1>>"},
                  {10, "<</XObject 8 0 R/Font 8 0 R>>"},  // dictionaries through references
                  {11, "<</XObject 5 0 R/Font[1 2]>>"},   // no dictionaries
                  {12, "<<>>"}});
    uint64_t images = 9, forms = 9, fonts = 9, index = 9;
    PDF_Object_S* object = nullptr;
    PDF_Name_S* name = nullptr;
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_XObjects(doc.Dict(10), &images, &forms));
    EXPECT_EQ(0u, images + forms);
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_Fonts(doc.Dict(10), &fonts));
    EXPECT_EQ(1u, fonts);

    PDF_Dictionary_S* bad = doc.Dict(11);
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND, PDF_Resources__Number_Of_XObjects(bad, &images, &forms));
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND, PDF_Resources__Number_Of_Fonts(bad, &fonts));
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND, PDF_Resources__Get_Image_Object(bad, 0, &object, &name));
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND,
                  PDF_Resources__Get_Image_Index(bad, doc.Object(5), &index));

    PDF_Dictionary_S* empty = doc.Dict(12);
    EXPECT_STATUS_OK(PDF_Resources__Number_Of_XObjects(empty, &images, &forms));
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Resources__Get_Image_Object(empty, 0, &object, &name));
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND,
                  PDF_Resources__Get_Image_Index(empty, doc.Object(5), &index));
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND,
                  PDF_Resources__Get_Image_Name(empty, doc.Object(5), &name));
    index = 4;
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Resources__Get_Next_Image_Index(empty, doc.Id(5), &index, &name));
    EXPECT_EQ(0u, index);

    // Null resources: listing answers 0 with null outputs, the rest -500.
    object = doc.Object(5);
    EXPECT_STATUS_OK(PDF_Resources__Get_Image_Object(nullptr, 0, &object, &name));
    EXPECT_EQ(nullptr, object);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Number_Of_XObjects(nullptr, &images, &forms));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Number_Of_Fonts(nullptr, &fonts));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Get_Image_Index(nullptr, doc.Object(5), &index));
}

// A resources dictionary whose XObject holds the numbered names given.
std::string XObjectNames(const std::vector<int>& numbers, const char* prefix = "Im") {
    std::string text = "<</XObject<<";
    char name[32];
    for (int n : numbers) {
        std::snprintf(name, sizeof name, "/%s%03d 5 0 R", prefix, n);
        text += name;
    }
    return text + ">>>>";
}

std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

TEST(PdfResources, NewImageNamesTakeTheFirstFreeNumberAndZeroLast) {
    struct Row {
        std::string resources;
        long status;
        const char* name;
    } rows[] = {
        {"<<>>", PDF_OK, "Im001"},
        {"<</XObject<<>>>>", PDF_OK, "Im001"},
        {XObjectNames({1, 3}), PDF_OK, "Im002"},
        {XObjectNames({0, 1, 2}), PDF_OK, "Im003"},
        // Names of another form than Im and three digits take nothing.
        {"<</XObject<</Im1 5 0 R/Im0001 5 0 R/IM001 5 0 R/Im01x 5 0 R>>>>", PDF_OK, "Im001"},
        {XObjectNames(Range(1, 999)), PDF_OK, "Im000"},
        {XObjectNames(Range(0, 999)), PDF_ERR_RESOURCES_NO_NAME, nullptr},
        {"<</XObject[1]>>", PDF_ERR_ARGUMENT, nullptr},
    };
    for (const Row& row : rows) {
        Document doc({{5, kImage}, {7, kImage}, {10, row.resources}});
        PDF_Dictionary_S* resources = doc.Dict(10);
        uint64_t before = 0, after = 0, forms = 0;
        PDF_Resources__Number_Of_XObjects(resources, &before, &forms);
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS(row.status,
                      PDF_Resources__Add_Image(resources, doc.File(), doc.Object(7), &name))
            << row.resources.substr(0, 60);
        PDF_Resources__Number_Of_XObjects(resources, &after, &forms);
        if (!row.name) {
            EXPECT_EQ(nullptr, name);
            EXPECT_EQ(before, after);
            continue;
        }
        EXPECT_EQ(row.name, Text(name));
        EXPECT_EQ(before + 1, after);
        // The name handed out is the dictionary's own key, naming the image.
        EXPECT_EQ(doc.Object(7), PDF_Resources__Find_Image_Object(resources, name));
        PDF_Name_S* key = nullptr;
        PDF_Dictionary_S* xobjects = Sub(resources, "XObject");
        PDF_Dictionary__Get_Entry(xobjects, PDF_Dictionary__Number_Of_Entries(xobjects) - 1, &key,
                                  nullptr);
        EXPECT_EQ(key, name);
    }
}

TEST(PdfResources, FontsReuseTheirNameAndTakeFreshOnesFromF001) {
    Document doc({{5, kImage},
                  {9, kFont},
                  {11, kFont},
                  {12, kFont},
                  {10, "<</Font<</F000 5 0 R/F002 11 0 R/Fx 5 0 R>>>>"}});
    PDF_Dictionary_S* resources = doc.Dict(10);
    PDF_Object_S* fonts[] = {doc.Object(9), doc.Object(11), doc.Object(9), doc.Object(12)};
    PDF_Name_S* names[4] = {};
    ASSERT_STATUS_OK(PDF_Resources__Add_Fonts(resources, doc.File(), fonts, names, 4));
    EXPECT_EQ("F001", Text(names[0]));
    EXPECT_EQ("F002", Text(names[1]));  // already listed
    EXPECT_EQ("F001", Text(names[2]));  // the same font twice, one entry
    EXPECT_EQ("F003", Text(names[3]));
    EXPECT_EQ("F000 F002 Fx F001 F003", Keys(Sub(resources, "Font")));

    // A count of 0 does nothing, whatever else is missing.
    EXPECT_STATUS_OK(PDF_Resources__Add_Fonts(nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Resources__Add_Fonts(resources, doc.File(), nullptr, names, 1));

    // No Font yet: a direct dictionary is made.
    Document empty({{9, kFont}, {10, "<<>>"}});
    PDF_Object_S* one = empty.Object(9);
    ASSERT_STATUS_OK(PDF_Resources__Add_Fonts(empty.Dict(10), empty.File(), &one, names, 1));
    EXPECT_EQ("F001", Text(names[0]));
    EXPECT_EQ(PDF_DATA_DICTIONARY,
              PDF_Data_Object__Type(PDF_Dictionary__Get_Value(empty.Dict(10), "Font")));

    Document bad({{9, kFont}, {10, "<</Font[9 0 R]>>"}});
    one = bad.Object(9);
    EXPECT_STATUS(PDF_ERR_RESOURCES_KIND,
                  PDF_Resources__Add_Fonts(bad.Dict(10), bad.File(), &one, names, 1));
}

TEST(PdfResources, FontNamesRunOutAtF999) {
    std::string text = "<</Font<<";
    char name[32];
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "/F%03d 5 0 R", n);
        text += name;
    }
    Document doc({{5, kImage}, {9, kFont}, {10, text + ">>>>"}});
    PDF_Object_S* font = doc.Object(9);
    PDF_Name_S* names[1] = {};
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Resources__Add_Fonts(doc.Dict(10), doc.File(), &font, names, 1));
    EXPECT_EQ(nullptr, names[0]);
}

TEST(PdfResources, ReplaceImageRepointsTheFirstNameAndMovesOneReferencingCount) {
    Document doc({{5, kImage}, {7, kImage}, {10, "<</XObject<</A 7 0 R/B 5 0 R/C 5 0 R>>>>"}});
    PDF_Dictionary_S* resources = doc.Dict(10);
    // References count on their targets once resolved: listing resolves them.
    uint64_t images = 0, forms = 0;
    ASSERT_STATUS_OK(PDF_Resources__Number_Of_XObjects(resources, &images, &forms));
    uint64_t oldCount = PDF_Object__Num_Referencings(doc.Object(5));
    uint64_t newCount = PDF_Object__Num_Referencings(doc.Object(7));
    PDF_Name_S* name = nullptr;
    ASSERT_STATUS_OK(
        PDF_Resources__Replace_Image(resources, doc.File(), doc.Object(5), doc.Object(7), &name));
    EXPECT_EQ("B", Text(name));
    EXPECT_EQ(doc.Object(7), PDF_Resources__Find_XObject(resources, doc.Name("B")));
    EXPECT_EQ(doc.Object(5), PDF_Resources__Find_XObject(resources, doc.Name("C")));
    EXPECT_EQ(oldCount - 1, PDF_Object__Num_Referencings(doc.Object(5)));
    EXPECT_EQ(newCount + 1, PDF_Object__Num_Referencings(doc.Object(7)));

    // No entry names the image, or no XObject at all: 0 and no name.
    Document other({{5, kImage}, {7, kImage}, {10, "<</XObject<</A 7 0 R>>>>"}, {11, "<<>>"}});
    for (uint64_t number : {10, 11}) {
        name = other.Name("x");
        EXPECT_STATUS_OK(PDF_Resources__Replace_Image(other.Dict(number), other.File(),
                                                      other.Object(5), other.Object(7), &name));
        EXPECT_EQ(nullptr, name);
    }
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Replace_Image(doc.Dict(10), doc.File(), nullptr,
                                                                 doc.Object(7), &name));
}

TEST(PdfResources, CreateInStreamStoresAnEmptyDictionary) {
    Document doc({{6, FormText("", "")}});
    PDF_Dictionary_S* made = nullptr;
    ASSERT_STATUS_OK(PDF_Resources__Create_In_Stream(&made, doc.File(), doc.Stream(6)));
    EXPECT_EQ(made, Sub(doc.Dict(6), "Resources"));
    EXPECT_EQ(0u, PDF_Dictionary__Number_Of_Entries(made));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Create_In_Stream(&made, doc.File(), nullptr));
}

// The ColorSpace entries of a dictionary as "Name:[/ICCBased N]" with the
// profile's object number.
std::string Defaults(PDF_Dictionary_S* resources) {
    PDF_Dictionary_S* spaces = Sub(resources, "ColorSpace");
    if (!spaces) return "none";
    std::string text;
    for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(spaces); ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        PDF_Dictionary__Get_Entry(spaces, i, &key, &value);
        auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
        text += (text.empty() ? "" : " ") + Text(key) + ":";
        if (!array || PDF_Array__Number_Of_Elements(array) != 2) {
            text += "?";
            continue;
        }
        auto* family = static_cast<PDF_Name_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, 0), PDF_DATA_NAME));
        PDF_Object_S* profile =
            PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1));
        text += Text(family) + "," + std::to_string(PDF_Object__Number(profile));
    }
    return text;
}

TEST(PdfResources, DefaultColourSpaceGoesToTheFirstFormAndTheResources) {
    const std::string profile = StreamText("/N 3", "icc");
    // 20 has no Resources; 21 has its own; 22 is a form holding itself first.
    Document doc({{5, kImage},
                  {15, profile},
                  {20, FormText("", "")},
                  {21, FormText("/Resources<<>>", "")},
                  {22, FormText("/Resources<</XObject<</Self 22 0 R/Next 21 0 R>>>>", "")},
                  {10, "<</XObject<</I 5 0 R/A 20 0 R/B 21 0 R>>>>"},
                  {11, "<</XObject<</S 22 0 R>>/ColorSpace<</DefaultRGB/DeviceRGB>>>>"},
                  {12, "<</ColorSpace 16 0 R>>"},
                  {16, "<<>>"}});
    ASSERT_STATUS_OK(
        PDF_Resources__Add_Default_Colorspace(doc.Dict(10), doc.File(), 2, doc.Id(15)));
    EXPECT_EQ("DefaultRGB:ICCBased,15", Defaults(doc.Dict(10)));
    EXPECT_EQ("DefaultRGB:ICCBased,15", Defaults(Sub(doc.Dict(20), "Resources")));
    EXPECT_EQ("none", Defaults(Sub(doc.Dict(21), "Resources")));  // only the first form
    // Once there, it stays as it is; another kind is added beside it.
    ASSERT_STATUS_OK(
        PDF_Resources__Add_Default_Colorspace(doc.Dict(10), doc.File(), 1, doc.Id(15)));
    EXPECT_EQ("DefaultRGB:ICCBased,15 DefaultGray:ICCBased,15", Defaults(doc.Dict(10)));

    // A form holding itself ends; the existing entry is kept; the nested
    // form after the self-reference is not the first form.
    ASSERT_STATUS_OK(
        PDF_Resources__Add_Default_Colorspace(doc.Dict(11), doc.File(), 2, doc.Id(15)));
    EXPECT_EQ("DefaultRGB:?", Defaults(doc.Dict(11)));
    EXPECT_EQ("DefaultRGB:ICCBased,15", Defaults(Sub(doc.Dict(22), "Resources")));
    EXPECT_EQ("none", Defaults(Sub(doc.Dict(21), "Resources")));

    struct Row {
        uint64_t resources;
        int kind;
        uint64_t profileId;
        long status;
    } rows[] = {
        {12, 3, doc.Id(15), PDF_ERR_ARGUMENT},  // ColorSpace through a reference
        {10, 0, doc.Id(15), PDF_ERR_RESOURCES_COLORSPACE},
        {10, 4, doc.Id(15), PDF_ERR_RESOURCES_COLORSPACE},
        {16, 3, 999999, PDF_ERR_NO_OBJECT},
    };
    for (const Row& row : rows) {
        EXPECT_STATUS(row.status, PDF_Resources__Add_Default_Colorspace(
                                      doc.Dict(row.resources), doc.File(), row.kind, row.profileId))
            << row.resources << " " << row.kind;
    }
    EXPECT_EQ("none", Defaults(doc.Dict(16)));
}

}  // namespace

}  // namespace pdf_resources_test
