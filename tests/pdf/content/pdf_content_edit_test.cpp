// Editing content as bytes: the wrap decision and the q/Q wraps (new streams
// only where no stream can be rewritten), image placement matrices, text runs
// writing only what changed, further image paints, and a Contents value made
// an array in place.
#include <gtest/gtest.h>

#include <string>

#include "content/pdf_content_edit_test_support.h"
#include "objects/pdf_object.h"

namespace {

using pdftest::ContentEditTest;

// Feeds small Contents values, built by the fixture from plain text, to the content editing calls
// and compares the bytes they leave. A text marked "!" or built with the fixed flag is stored
// hex-coded, so the call cannot rewrite that stream and has to hand back a new one or give up.
// Streams made by a call come back through the opening and closing pointers, and a test passes
// them to Keep so that TearDown frees them with the values. Element reads a contents stream
// afterwards and Stored reads a new one. Expected strings are exact, down to line breaks and
// rounding.
TEST_F(ContentEditTest, WrapDecisionTable) {
    // Mode 0 looks at the start, mode 1 at the end and mode 2 at both. The answer is 0 for no wrap
    // needed, 1 for wrap needed and 2 for nothing that decides. So "1 0 0 RG 0 0 m" gives 1 at the
    // start, because its first word is not q, but 2 at the end, where neither Q nor a painting
    // word turns up. Mode 2 folds these into 0 or 1: the same text gives 1, while "q 0 0 m" gives
    // 0 because its undecided end does not count against it.
    const struct {
        const char* text;
        int mode;
        int expected;
    } rows[] = {
        {"q\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\n", 2, 0},  // already wrapped
        {"/Im0 Do", 2, 1},                          // ends painting
        {"BT /F1 9 Tf (a) Tj ET", 2, 1},            // closed at the end, open at the start
        {"q BT ET Q", 1, 0},
        {"Q 1 0 0 1 5 5 cm", 1, 1},  // the last word that decides is cm
        {"1 0 0 RG 0 0 m", 1, 2},    // nothing decides
        {"1 0 0 RG 0 0 m", 0, 1},
        {"1 0 0 RG 0 0 m", 2, 1},
        {"q 0 0 m", 2, 0},
        {"  \n q\n", 0, 0},
        {"qq Q", 0, 1},  // q must stand alone
        {" \r\n\t ", 0, 2},
        {" \r\n\t ", 1, 2},
        {"", 2, 0},
        {"q /Im0 Do", 2, 1},
    };
    for (const auto& row : rows) {
        PDF_Stream_S* stream = StreamOf(StreamValue(row.text));
        EXPECT_EQ(row.expected, PDF_Content_Stream__Check_Need_Encapsulate(stream, row.mode))
            << "'" << row.text << "' mode " << row.mode;
    }
    // A null stream answers -1, outside the range 0 to 2 of real decisions, so a caller can tell
    // it apart.
    EXPECT_EQ(-1, PDF_Content_Stream__Check_Need_Encapsulate(nullptr, 2));
}

// The answer has three values: 1 when all streams can be rewritten, 2 when only some can, 0 when
// none can. An empty array and a null value count as none.
TEST_F(ContentEditTest, ChangeableAndCountTable) {
    EXPECT_EQ(1, PDF_Content_Stream__Changeable(StreamValue("q Q")));
    EXPECT_EQ(0, PDF_Content_Stream__Changeable(StreamValue("q Q", true)));
    EXPECT_EQ(1, PDF_Content_Stream__Changeable(ArrayValue({"a", "b"})));
    EXPECT_EQ(0, PDF_Content_Stream__Changeable(ArrayValue({"!a", "!b"})));
    EXPECT_EQ(2, PDF_Content_Stream__Changeable(ArrayValue({"a", "!b"})));
    EXPECT_EQ(0, PDF_Content_Stream__Changeable(ArrayValue({})));
    EXPECT_EQ(0, PDF_Content_Stream__Changeable(nullptr));
    uint64_t count = 0;
    // Counting ignores whether a stream can be rewritten, so the hex-coded "b" is included and the
    // result is 3.
    EXPECT_STATUS_OK(PDF_Content_Stream__Count_Streams(ArrayValue({"a", "!b", "c"}), &count));
    EXPECT_EQ(3u, count);
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("12", &number), 0);
    // The parsed number belongs to the test, and putting it in values makes TearDown delete it.
    values.push_back(number);
    count = 0;
    // A value that is neither a stream nor an array is refused with -80 rather than counted as
    // zero streams.
    EXPECT_EQ(-80L, PDF_Content_Stream__Count_Streams(number, &count));
}

// Each row: the contents, then what every stream holds after the wrap and the
// new streams it handed back ("<none>" when it made none).
TEST_F(ContentEditTest, WrapsOnlyWhatNeedsIt) {
    // The after texts are the stored bytes, so a hex-coded stream shows its digits: "/Im0 Do" is
    // 2F 49 6D 30 20 44 6F and then the ">" end mark. Such an entry proves that the stream was
    // left alone.
    struct Row {
        std::initializer_list<std::string> streams;  // one: a direct stream
        std::vector<std::string> after;
        std::string opening, closing;
    };
    // In an array the pair is judged as a whole, by the start of the first stream and the end of
    // the last. "q /A Do" with "/B Do Q" is therefore left alone, although neither stream is
    // balanced by itself. In the last row only the end of "/B Do" is open, yet both halves are
    // added, since a lone Q would have no q to match. Each half is decided separately between
    // rewriting and a new stream, which is why the mixed rows return just one.
    const Row rows[] = {
        {{"/Im0 Do"}, {"\nq\n/Im0 Do\nQ\n"}, "<none>", "<none>"},
        {{"q /Im0 Do Q"}, {"q /Im0 Do Q"}, "<none>", "<none>"},
        {{"!/Im0 Do"}, {"2F496D3020446F>"}, "\nq\n", "\nQ\n"},
        {{"q /A Do Q", "q /B Do Q"}, {"q /A Do Q", "q /B Do Q"}, "<none>", "<none>"},
        {{"q /A Do", "/B Do Q"}, {"q /A Do", "/B Do Q"}, "<none>", "<none>"},
        {{"!/A Do", "/B Do"}, {"2F4120446F>", "/B Do\nQ\n"}, "\nq\n", "<none>"},
        {{"/A Do", "!/B Do"}, {"\nq\n/A Do", "2F4220446F>"}, "<none>", "\nQ\n"},
        {{"q /A Do Q", "/B Do"}, {"\nq\nq /A Do Q", "/B Do\nQ\n"}, "<none>", "<none>"},
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* contents;
        if (row.streams.size() == 1) {
            std::string text = *row.streams.begin();
            bool fixed = text[0] == '!';
            // The flag doubles as the offset: true drops one character, the "!" mark, and false
            // keeps the whole text. ArrayValue does the same for its own texts.
            contents = StreamValue(text.substr(fixed), fixed);
        } else {
            contents = ArrayValue(row.streams);
        }
        PDF_Stream_S *opening = nullptr, *closing = nullptr;
        ASSERT_STATUS_OK(
            PDF_Content_Stream__Encapsulate_Grafics_State(contents, file, &opening, &closing));
        Keep(opening);
        Keep(closing);
        // Element ignores the index for a direct stream, so a row with one stream must list
        // exactly one after text.
        for (size_t i = 0; i < row.after.size(); ++i)
            EXPECT_EQ(row.after[i], Element(contents, i)) << *row.streams.begin() << " #" << i;
        EXPECT_EQ(row.opening, Stored(opening)) << *row.streams.begin();
        EXPECT_EQ(row.closing, Stored(closing)) << *row.streams.begin();
    }
}

// The closing Q goes to the start of the layer, not to the end of the contents. The layer is drawn
// after the contents, so the state is restored just before its first operator.
TEST_F(ContentEditTest, ResetPutsTheClosingQInFrontOfTheLayer) {
    PDF_Data_Object_S* contents = StreamValue("/A Do");
    PDF_Stream_S* layer = StreamOf(StreamValue("/L Do"));
    PDF_Stream_S* opening = nullptr;
    ASSERT_STATUS_OK(PDF_Content_Stream__Reset_GraphicState(contents, file, &opening, layer));
    EXPECT_EQ(nullptr, opening);
    EXPECT_EQ("\nq\n/A Do", Element(contents, 0));
    EXPECT_EQ("\nQ\n/L Do", Stored(layer));

    // Nothing can be rewritten: the q comes in a new stream.
    contents = StreamValue("/A Do", true);
    // A fresh layer is needed, since the first one already begins with the Q from the call above.
    layer = StreamOf(StreamValue("/L Do"));
    ASSERT_STATUS_OK(PDF_Content_Stream__Reset_GraphicState(contents, file, &opening, layer));
    Keep(opening);
    EXPECT_EQ("\nq\n", Stored(opening));
    EXPECT_EQ("\nQ\n/L Do", Stored(layer));
}

// The rectangle is left, bottom, right, top, and the rotation is in thousandths of a degree. Here
// the width is 100 and the height 50. At 90000 the image's height runs to the left, so the x
// offset is 10 + 50 = 60. At 270000 its width runs downwards, so the y offset is 20 + 100 = 120.
// At 30000 the matrix holds 100 cos 30 = 86.6 and 50 sin 30 = 25, and x moves to 10 + 25 = 35. The
// last row shows rounding to two decimals: 1.5 - 0.004 is written as 1.5 and 2.126 as 2.13.
TEST_F(ContentEditTest, PlaceImageMatrices) {
    const struct {
        double rect[4];
        int64_t rotation;
        const char* paint;
    } rows[] = {
        {{10, 20, 110, 70}, 0, "q 100 0 0 50 10 20 cm /Im1 Do Q"},
        {{10, 20, 110, 70}, 90000, "q 0 100 -50 0 60 20 cm /Im1 Do Q"},
        {{10, 20, 110, 70}, 180000, "q -100 0 0 -50 110 70 cm /Im1 Do Q"},
        {{10, 20, 110, 70}, 270000, "q 0 -100 50 0 10 120 cm /Im1 Do Q"},
        // Turned about its centre, the bounding box's corner stays at (10, 20).
        {{10, 20, 110, 70}, 30000, "q 86.6 50 -25 43.3 35 20 cm /Im1 Do Q"},
        {{0.004, 0, 1.5, 2.126}, 0, "q 1.5 0 0 2.13 0 0 cm /Im1 Do Q"},
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* contents = StreamValue("0 0 m");
        PDF_Stream_S *opening = nullptr, *closing = nullptr;
        ASSERT_STATUS_OK(PDF_Content_Stream__Place_Image(contents, file, Name("Im1"), row.rect,
                                                         row.rotation, &opening, &closing));
        EXPECT_EQ(nullptr, opening);
        EXPECT_EQ(nullptr, closing);
        // "0 0 m" has no q at its start, so it gets wrapped first. The paint follows after one
        // more line break, outside the old graphics state, with its own q and Q around the cm.
        EXPECT_EQ(std::string("\nq\n0 0 m\nQ\n\n") + row.paint, Element(contents, 0));
    }
}

TEST_F(ContentEditTest, PlaceImageLimitsAndNewStreams) {
    // A translation beyond 32767 is refused whatever the version, and nothing changes.
    file->version = 7;
    double far[4] = {40000, 0, 40100, 50};
    PDF_Data_Object_S* contents = StreamValue("0 0 m");
    PDF_Stream_S *opening = nullptr, *closing = nullptr;
    EXPECT_EQ(-38L, PDF_Content_Stream__Place_Image(contents, file, Name("Im1"), far, 0, &opening,
                                                    &closing));
    // The limit has to be checked before the wrap, or the contents would already hold a q and Q
    // when the call fails.
    EXPECT_EQ("0 0 m", Element(contents, 0));
    EXPECT_EQ(nullptr, opening);
    EXPECT_EQ(nullptr, closing);

    // No name: nothing to paint.
    double rect[4] = {0, 0, 10, 10};
    EXPECT_STATUS_OK(
        PDF_Content_Stream__Place_Image(contents, file, nullptr, rect, 0, &opening, &closing));
    // The wrap is skipped too, not just the paint: the text has no q or Q added.
    EXPECT_EQ("0 0 m", Element(contents, 0));

    // Nothing can be rewritten: the wrap and the paint go into new streams.
    contents = StreamValue("0 0 m", true);
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Place_Image(contents, file, Name("Im1"), rect, 0, &opening, &closing));
    Keep(opening);
    Keep(closing);
    EXPECT_EQ("\nq\n", Stored(opening));
    // The closing stream carries both the Q and the paint, in this order, so the image is drawn
    // after the old state has been restored.
    EXPECT_EQ("\nQ\n\nq 10 0 0 10 0 0 cm /Im1 Do Q", Stored(closing));

    // Already wrapped and unchangeable: one new stream takes the paint.
    contents = StreamValue("q 0 0 m Q", true);
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Place_Image(contents, file, Name("Im1"), rect, 0, &opening, &closing));
    Keep(opening);
    Keep(closing);
    EXPECT_EQ("\nQ\n\nq 10 0 0 10 0 0 cm /Im1 Do Q", Stored(closing));
}

// The item only points at the caller's arrays, which must outlive it. Positions hold an x and y
// pair for each word. Fields not set here are zero: unit 0 takes positions as inches, and a null
// colour is written as black.
PDF_Page_Text_Item_S Item(const double* positions, const char* const* words, uint64_t count) {
    PDF_Page_Text_Item_S item{};
    item.wordCount = count;
    item.positions = positions;
    item.words = words;
    item.fontSize = 12;
    item.horizontalScaling = 100;
    item.colourSpace = 1;
    return item;
}

// The first run writes the whole text state, because nothing is known to be set yet. The second
// run has the same font and size, so just its colour, matrix and string follow.
TEST_F(ContentEditTest, TextWritesOnlyWhatChanged) {
    const double at1[] = {1, 2}, at2[] = {25.5, 25.5};
    const char* words1[] = {"Hi"};
    const char* words2[] = {"(there)"};
    const unsigned char grey[] = {128};
    PDF_Page_Text_Item_S items[] = {Item(at1, words1, 1), Item(at2, words2, 1)};
    // With this unit 25.5 / 25.5 is 1 inch, which gives the 72 in the second matrix. The grey byte
    // 128 / 255 is rounded to 0.5.
    items[1].unit = 1;  // value / 25.5 inches
    items[1].colour = grey;
    // The two names are made by separate calls but have the same text, and no second Tf may
    // appear.
    PDF_Name_S* fonts[] = {Name("F1"), Name("F1")};
    // These contents are already balanced, so the text is appended without a wrap and no new
    // stream is needed.
    PDF_Data_Object_S* contents = StreamValue("q Q");
    PDF_Stream_S *opening = nullptr, *closing = nullptr;
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Add_Text(contents, file, fonts, items, 2, &opening, 1.0, &closing));
    EXPECT_EQ(
        "q Q\nBT\n/F1 12 Tf\n0 Tc\n0 Tw\n100 Tz\n0 TL\n0 Tr\n0 Ts\n0 g\n0 G\n"
        "1 0 0 1 72 144 Tm\n(Hi) Tj\n"
        "0.5 g\n0.5 G\n1 0 0 1 72 72 Tm\n(\\(there\\)) Tj\nET",
        Element(contents, 0));
}

TEST_F(ContentEditTest, TextStateUnitsColoursAndRotation) {
    const double at[] = {1, 1};
    const char* words[] = {"w"};
    const unsigned char rgb[] = {255, 0, 51}, cmyk[] = {0, 0, 0, 255};
    PDF_Page_Text_Item_S items[3] = {Item(at, words, 1), Item(at, words, 1), Item(at, words, 1)};
    items[0].colourSpace = 2;
    items[0].colour = rgb;
    items[1].colourSpace = 3;  // CMYK: black written as 0 0 0 1
    items[1].fontSize = 20;
    items[1].characterSpacing = 1.375;
    items[1].renderMode = 3;
    items[1].rotation = 90000;
    items[1].unit = 2;  // value / 2.55 inches
    // Copied only after the second run is complete, so the third differs from it in nothing but
    // the fields set below. Its output therefore has only Tw, the matrix and the string.
    items[2] = items[1];
    items[2].colour = cmyk;  // the same black given explicitly: nothing changes
    items[2].wordSpacing = -2;
    items[2].unit = 3;  // value / 0.0255 inches
    PDF_Name_S* fonts[] = {Name("F1"), Name("F2"), Name("F2")};
    PDF_Data_Object_S* contents = StreamValue("q Q");
    PDF_Stream_S *opening = nullptr, *closing = nullptr;
    // A user unit of 2 halves the font size and the positions.
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Add_Text(contents, file, fonts, items, 3, &opening, 2.0, &closing));
    // Font sizes 12 and 20 become 6 and 10, and 1 inch becomes 72 / 2 = 36. With unit 2 the
    // position is 72 / 2.55 / 2 = 14.1, and with unit 3 it is 72 / 0.0255 / 2 = 1411.8. Spacing is
    // not divided by the user unit: 1.375 is only rounded, to 1.4, and -2 stays.
    EXPECT_EQ(
        "q Q\nBT\n/F1 6 Tf\n0 Tc\n0 Tw\n100 Tz\n0 TL\n0 Tr\n0 Ts\n1 0 0.2 rg\n1 0 0.2 RG\n"
        "1 0 0 1 36 36 Tm\n(w) Tj\n"
        "/F2 10 Tf\n1.4 Tc\n3 Tr\n0 0 0 1 k\n0 0 0 1 K\n0 1 -1 0 14.1 14.1 Tm\n(w) Tj\n"
        "-2 Tw\n0 1 -1 0 1411.8 1411.8 Tm\n(w) Tj\nET",
        Element(contents, 0));
}

TEST_F(ContentEditTest, TextRefusals) {
    const double at[] = {1, 1};
    const char* words[] = {"w"};
    PDF_Name_S* fonts[] = {Name("F1")};
    // Unknown units answer -31. Colour spaces are refused with two codes: -227 for 4, 10, 20 and
    // 22, and -28 for 0 and 99. The last two rows share one position, 1000 inches or 72000 points,
    // and differ only in the version, so the limit on text positions depends on the version,
    // unlike the one for images.
    const struct {
        int unit;
        uint64_t colourSpace;
        double x;
        int version;
        long expected;
    } rows[] = {
        {4, 1, 1, 7, -31},   {0, 10, 1, 7, -227},  {0, 4, 1, 7, -227},
        {0, 20, 1, 7, -227}, {0, 22, 1, 7, -227},  {0, 99, 1, 7, -28},
        {0, 0, 1, 7, -28},   {0, 1, 1000, 4, -38},  // 72000 beyond the limits of version 1.4
        {0, 1, 1000, 7, 0},
    };
    for (const auto& row : rows) {
        file->version = static_cast<uint8_t>(row.version);
        PDF_Page_Text_Item_S item = Item(at, words, 1);
        double position[] = {row.x, 1};
        item.positions = position;
        item.unit = static_cast<unsigned char>(row.unit);
        item.colourSpace = row.colourSpace;
        PDF_Data_Object_S* contents = StreamValue("q Q");
        PDF_Stream_S *opening = nullptr, *closing = nullptr;
        EXPECT_EQ(row.expected, PDF_Content_Stream__Add_Text(contents, file, fonts, &item, 1,
                                                             &opening, 1.0, &closing))
            << "unit " << row.unit << " colour space " << row.colourSpace;
        // A refused run must not leave a half-written BT block behind. The accepted row is left
        // out because its contents do change.
        if (row.expected != 0) {
            EXPECT_EQ("q Q", Element(contents, 0));
        }
    }
    PDF_Data_Object_S* contents = StreamValue("q Q");
    PDF_Stream_S *opening = nullptr, *closing = nullptr;
    EXPECT_STATUS_OK(
        PDF_Content_Stream__Add_Text(contents, file, fonts, nullptr, 0, &opening, 1.0, &closing));
    // A null item list is an error only when the count says there are items. With a count of 0 it
    // is accepted above and writes nothing, not even an empty BT and ET.
    EXPECT_EQ(-500L, PDF_Content_Stream__Add_Text(contents, file, fonts, nullptr, 1, &opening, 1.0,
                                                  &closing));
    EXPECT_EQ("q Q", Element(contents, 0));
}

// The value itself changes its type, so pointers to it stay good and the same contents can be
// passed again. The flag picks the end: true appends, false puts the stream in front.
TEST_F(ContentEditTest, AddStreamMakesAnArrayInPlace) {
    PDF_Object_S* old = StreamObject("old");
    PDF_Object_S* added = StreamObject("added");
    PDF_Object_S* front = StreamObject("front");

    // A reference becomes an array holding it, then the new stream.
    PDF_Data_Object_S* contents = ReferenceValue(old);
    ASSERT_STATUS_OK(PDF_Content_Stream__Add_Stream(contents, file, added, true));
    ASSERT_EQ(PDF_DATA_ARRAY, PDF_Data_Object__Type(contents));
    ASSERT_STATUS_OK(PDF_Content_Stream__Add_Stream(contents, file, front, false));
    PDF_Array_S* array = ArrayOf(contents);
    ASSERT_EQ(3u, PDF_Array__Number_Of_Elements(array));
    EXPECT_EQ(front, PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 0)));
    EXPECT_EQ(old, PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1)));
    EXPECT_EQ(added, PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 2)));

    // A direct stream becomes an object of the file first.
    contents = StreamValue("direct");
    ASSERT_STATUS_OK(PDF_Content_Stream__Add_Stream(contents, file, added, true));
    array = ArrayOf(contents);
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(2u, PDF_Array__Number_Of_Elements(array));
    PDF_Object_S* made = PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 0));
    ASSERT_NE(nullptr, made);
    // An array entry refers to an object, so the direct stream needs an object with an ID that the
    // file's main section can look up.
    EXPECT_EQ(made, PdfXrefTrailerGetObjectById(file->mainSection, PDF_Object__ID(made)));
    EXPECT_EQ("direct", Element(contents, 0));
    EXPECT_EQ(added, PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1)));

    // Anything else stays as it is.
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("7", &number), 0);
    values.push_back(number);
    // The call reports success here, so a caller cannot tell from the status that nothing was
    // added.
    EXPECT_STATUS_OK(PDF_Content_Stream__Add_Stream(number, file, added, true));
    EXPECT_EQ(PDF_DATA_NUMBER, PDF_Data_Object__Type(number));
}

// A paint is the whole name followed by Do, with any of the white space shown between them. /Im10
// and /XIm1 merely contain the name, and "/Im1 BDC" uses it without painting, so none of them gets
// the further images. These are inserted in list order inside the same q and Q, so they use the
// same matrix.
TEST_F(ContentEditTest, AddImagesAfterEveryPaintOfTheFirst) {
    PDF_Name_S* further[] = {Name("Im2"), Name("Im3")};
    PDF_Data_Object_S* contents =
        ArrayValue({"q /Im1 Do Q /Im10 Do /XIm1 Do", "/Im1\nDo /Im1 BDC"});
    ASSERT_STATUS_OK(PDF_Content_Stream__Add_Images(contents, file, Name("Im1"), further, 2));
    EXPECT_EQ("q /Im1 Do /Im2 Do /Im3 Do Q /Im10 Do /XIm1 Do", Element(contents, 0));
    EXPECT_EQ("/Im1\nDo /Im2 Do /Im3 Do /Im1 BDC", Element(contents, 1));

    // A stream that cannot be decoded is reported.
    contents = ArrayValue({"/Im1 Do", "!/Im1 Do"});
    EXPECT_EQ(-107L, PDF_Content_Stream__Add_Images(contents, file, Name("Im1"), further, 1));
    // The first stream keeps its change although the call fails on the second, so an error here
    // does not mean that the contents are untouched.
    EXPECT_EQ("/Im1 Do /Im2 Do", Element(contents, 0));
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ("Unsupported compression of content stream. Image replace may be incomplete.",
              log.messages.back().text);
    EXPECT_EQ(-107L, log.messages.back().code);
    EXPECT_EQ(91L, log.messages.back().severity);
}

}  // namespace
