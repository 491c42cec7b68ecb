// PDF/A check of stream dictionaries: for a table of small broken streams, the
// status, the findings the message callback receives (text, code, severity),
// the dictionary as written afterwards and the id of the last filter, with
// and without each fix bit.
#include "pdfa/pdf_pdfa_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_open_document.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

using pdftest::Message;

// In these tables a warning means that the check repaired something and went on, an error that it
// stopped there and the call failed.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// kAll sets the thirteen low bits. Rows use it, or 0xff, with an error as the expected result to
// show that a fault has no repair.
constexpr uint16_t kCorrupted = 0x02, kUndefined = 0x20, kInvalid = 0x40, kIllegal = 0x80,
                   kAll = 0x1fff;

const std::string kStream = "Stream Dictionary";
const std::string kParms = "DecodeParms Dictionary";

// The code of a finding and the status of the call are separate values: a forbidden filter is
// reported with -134 while the call returns -138. That is why a row states both.
Message Illegal(const std::string& label, const std::string& key, const std::string& detail,
                long severity = E) {
    return {label + " entry '" + key + "' is illegal: " + detail, -134, severity};
}
// One code, -135, goes with several statuses: a Filter of the wrong kind ends in -78, DecodeParms
// without Filter in -135, a bad parameter value in -137.
Message Corrupted(const std::string& label, const std::string& key, const std::string& detail,
                  long severity = E) {
    return {label + " entry '" + key + "' is corrupted: " + detail, -135, severity};
}
// Ordinals count from 1, so in `[/FlateDecode 6 0 R]` the integer is entry 2. There is no severity
// to choose, because the rows expect no repair for a bad array element. The array name is part of
// the compared text, and the check spells it differently from one finding to another.
Message Element(int ordinal, const std::string& array, const std::string& detail) {
    return {"Entry " + std::to_string(ordinal) + " of " + array + " is corrupted: " + detail, -135,
            E};
}
// The code is passed in because it need not match the finding before it: a bad parameter is found
// with -135 and removed with -137, and Name is removed with code 0 and no finding at all.
Message Removing(const std::string& label, const std::string& key, long code) {
    return {label + " entry '" + key + "' will be removed.", code, W};
}
// Reports a DecodeParms array that was put right. It also stands for the deletion of an empty
// array when there is a single filter, where no removal notice is given.
Message Fixed(const std::string& key, const std::string& detail) {
    return {kStream + " entry '" + key + "' was fixed: " + detail, -135, W};
}
// The label is fixed to DecodeParms, since unknown keys are findings only there; the stream
// dictionary itself accepts a key such as Foo.
Message Unknown(const std::string& key, long severity) {
    return {"Unsupported entry '" + key + "' found in " + kParms + ".", -133, severity};
}
Message BadParameter(const std::string& key, const std::string& detail, long severity = E) {
    return Corrupted(kParms, key, detail, severity);
}

// These texts are compared in full, so a change of wording in the check has to be repeated here.
const std::string kLzw = "LZWDecode filter not allowed in PDF/A.";
const std::string kJpx =
    "JPXDecode filter not specified in PDF version 1.4, thus not allowed in PDF/A.";
const std::string kNotLast =
    "The filter can only be used to encode image data, thus must be the last element in the "
    "array.";
const std::string kNotDictionary =
    "Entry must be of type dictionary unless there is a filter array specified.";
const std::string kFlateOnly = "Only valid for LZWDecode and FlateDecode filters.";

// The rows fill these fields by position and often stop early, so a new field belongs at the end
// and needs a default.
struct Row {
    const char* what;
    std::string dictionary;  // of stream object 20, whose data is "abc"
    uint16_t fix;
    long status;
    std::vector<Message> messages;
    // A row that expects a repair has to give the whole dictionary in the writer's spacing, for
    // example `[/FlateDecode /DCTDecode]` for a source without the space.
    std::string after = {};  // the dictionary as written afterwards; empty: unchanged
    // The id belongs to the last filter of a chain. The rows use 1 for no filter, 11 for Flate, 12
    // for RunLength, 13 for CCITTFax, 14 for JBIG2, 15 for DCT and 16 for JPX. Rows that expect a
    // failure leave the default, which is then not compared.
    uint8_t filter = 1;      // reported on success
    long level = PDF_PDFA_LEVEL_2B;
};

// Objects the rows refer to.
const std::map<uint64_t, std::string> kObjects = {
    {5, "<</Length 2>>stream\nxy\nendstream"},
    {6, "3"},  // an integer, and the length of the data of the stream under test
    {8, "/FlateDecode"},
    {9, "9 0 R"},  // a reference to itself
};

// Holds the stream under test as object 20 next to the small objects that rows refer to. Expect
// takes each row through the same steps: Reset, a first writing of the dictionary, the check, then
// the comparison of status, filter id, messages and dictionary.
class PdfaStreamTest : public pdftest::PdfTest {
  protected:
    // Starts over with an empty file record, so that a repair made for one row cannot reach the
    // next. The dictionary should give a Length that resolves to 3, the size of "abc".
    void Reset(const std::string& dictionary) {
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        // The pointers kept here belong to the file record just deleted, so they are dropped
        // before the new objects are registered.
        objects.clear();
        for (const auto& [number, text] : kObjects) Register(number, text);
        Register(20, dictionary + "stream\nabc\nendstream");
        // Comes last, so that messages logged while the objects were registered do not count as
        // findings.
        log.messages.clear();
    }
    // Looks the stream up again on every call, so no test holds a pointer that the next Reset
    // would leave dangling.
    PDF_Stream_S* Stream() {
        return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(objects.at(20)), PDF_DATA_STREAM));
    }
    std::string WrittenDictionary() {
        // The sink collects what is written; without a new one the text would follow that of the
        // previous call.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        EXPECT_STATUS_OK(PDF_Dictionary__Write(PDF_Stream__Dictionary(Stream()), file, nullptr,
                                               output, 0, &length));
        return written.text();
    }
    void ExpectMessages(const std::vector<Message>& expected) {
        // The lengths have to agree before the loop, which indexes both lists. A failure here
        // leaves this function only, so Expect still goes on to compare the dictionary.
        ASSERT_EQ(expected.size(), log.messages.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].text, log.messages[i].text) << "message " << i;
            EXPECT_EQ(expected[i].code, log.messages[i].code) << "message " << i;
            EXPECT_EQ(expected[i].severity, log.messages[i].severity) << "message " << i;
        }
    }
    void Expect(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Reset(row.dictionary);
            // Taken after Reset and before the check, as the expected text for rows with an empty
            // `after`.
            std::string given = WrittenDictionary();
            PDF_PdfA_Context_S context{row.level, row.fix};
            // 99 is no id that a row expects, so a check that succeeds without setting the id is
            // noticed.
            uint8_t filter = 99;
            EXPECT_EQ(row.status,
                      PDF_Stream__PdfA_Validate_And_Fix(Stream(), file, &context, &filter));
            if (row.status == 0) {
                EXPECT_EQ(row.filter, filter);
            }
            ExpectMessages(row.messages);
            EXPECT_EQ(row.after.empty() ? given : row.after, WrittenDictionary());
            // The check of a stream must leave the caller's flags as they were, unlike the check
            // of resources, which adds colour marks to them.
            EXPECT_EQ(row.fix, context.fixFlags);
        }
    }
};

// Filters are judged in order and the last one gives the reported id: ASCII85, Flate and DCT in a
// chain give 15. An image filter passes in last place but fails with -135 before another filter. A
// forbidden or unknown filter ends in -138, and LZW does so even with kAll. A reference that leads
// back to itself yields no usable value, so it is treated like a value of the wrong kind and ends
// in -78.
TEST_F(PdfaStreamTest, FilterClasses) {
    Expect({
        {"no filter", "<</Length 3>>", 0, 0, {}, "", 1},
        {"Flate with its parameters",
         "<</Length 3/Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 3/BitsPerComponent "
         "8/Columns 100>>>>",
         0,
         0,
         {},
         "",
         11},
        {"a chain ending in an image filter",
         "<</Length 3/Filter[/ASCII85Decode/FlateDecode/DCTDecode]>>",
         0,
         0,
         {},
         "",
         15},
        {"an empty filter array", "<</Length 3/Filter[]>>", 0, 0, {}, "", 1},
        {"Filter through a reference", "<</Length 3/Filter 8 0 R>>", 0, 0, {}, "", 11},
        {"null Filter and DecodeParms count as absent",
         "<</Length 3/Filter null/DecodeParms null>>",
         0,
         0,
         {},
         "",
         1},
        {"every image filter alone", "<</Length 3/Filter/CCITTFaxDecode>>", 0, 0, {}, "", 13},
        {"JBIG2", "<</Length 3/Filter/JBIG2Decode>>", 0, 0, {}, "", 14},
        {"RunLength and ASCIIHex",
         "<</Length 3/Filter[/ASCIIHexDecode/RunLengthDecode]>>",
         0,
         0,
         {},
         "",
         12},
        {"LZW is forbidden",
         "<</Length 3/Filter/LZWDecode>>",
         kAll,
         -138,
         {Illegal(kStream, "Filter", kLzw)}},
        {"LZW inside a chain",
         "<</Length 3/Filter[/ASCII85Decode/LZWDecode]>>",
         0,
         -138,
         {Illegal(kStream, "Filter", kLzw)}},
        {"an unknown filter",
         "<</Length 3/Filter/Foo>>",
         0,
         -138,
         {Illegal("Filters", "Foo", "The filter is unknown.")}},
        {"an abbreviation of inline images is unknown here",
         "<</Length 3/Filter[/FlateDecode/Fl]>>",
         0,
         -138,
         {Illegal("Filters", "Fl", "The filter is unknown.")}},
        {"Crypt is unknown here",
         "<</Length 3/Filter/Crypt>>",
         0,
         -138,
         {Illegal("Filters", "Crypt", "The filter is unknown.")}},
        {"Filter of a wrong kind",
         "<</Length 3/Filter 42>>",
         0,
         -78,
         {Corrupted(kStream, "Filter", "Value must be of name or array type.")}},
        {"Filter through a loop of references",
         "<</Length 3/Filter 9 0 R>>",
         0xff,
         -78,
         {Corrupted(kStream, "Filter", "Value must be of name or array type.")}},
        {"DecodeParms through a loop of references",
         "<</Length 3/Filter/FlateDecode/DecodeParms 9 0 R>>",
         0xff,
         -78,
         {Corrupted(kStream, "DecodeParms", "Value must be of dictionary or array type.")}},
        {"a filter array element that is no name",
         "<</Length 3/Filter[/FlateDecode 6 0 R]>>",
         0,
         -78,
         {Element(2, "Image stream filter array", "Entry must have name type value.")}},
        {"image filter before the last",
         "<</Length 3/Filter[/DCTDecode/FlateDecode]>>",
         0xff,
         -135,
         {Element(1, "Stream Filter Array", kNotLast)}},
        {"JBIG2 before the last",
         "<</Length 3/Filter[/JBIG2Decode/ASCIIHexDecode]>>",
         0,
         -135,
         {Element(1, "Stream Filter Array", kNotLast)}},
    });
}

// JPX came into PDF after version 1.4, on which PDF/A-1 is based, so its admission depends on the
// conformance level and not on a fix bit.
TEST_F(PdfaStreamTest, JpxByLevel) {
    std::vector<Row> rows;
    for (long level = 1; level <= 8; ++level) {
        // Levels 1 and 2 are those of PDF/A-1. From level 3 on the filter passes and the id 16 is
        // reported.
        bool refused = level <= 2;
        // The same stream is expected to give opposite results on the two sides of the limit, so
        // status and messages both follow `refused`. The id 16 is given in either case, since
        // Expect ignores it after a failure.
        rows.push_back({"JPX", "<</Length 3/Filter/JPXDecode>>", 0, refused ? -138 : 0,
                        refused ? std::vector<Message>{Illegal(kStream, "Filter", kJpx)}
                                : std::vector<Message>{},
                        "", 16, level});
        // A harmless filter in front must not hide the JPX at the end of the chain.
        rows.push_back({"JPX last in a chain", "<</Length 3/Filter[/ASCIIHexDecode/JPXDecode]>>", 0,
                        refused ? -138 : 0,
                        refused ? std::vector<Message>{Illegal(kStream, "Filter", kJpx)}
                                : std::vector<Message>{},
                        "", 16, level});
    }
    Expect(rows);
}

// F, FFilter and FDecodeParms each need 0x80 to be removed; 0x7f sets every lower bit and still
// fails. They are looked at before Filter: in the row with FFilter and LZWDecode the call ends at
// FFilter with -134 and the LZW is not reported. Name goes whatever the bits are, with a notice
// but no finding, and the call still succeeds.
TEST_F(PdfaStreamTest, ExternalNameAndOtherEntries) {
    Expect({
        {"F without 0x80",
         "<</Length 3/F(data.bin)>>",
         0x7f,
         -134,
         {Illegal(kStream, "F", "Not allowed in PDF/A.")}},
        {"F, FFilter and FDecodeParms removed under 0x80",
         "<</Length 3/F(data.bin)/Type/XObject/FFilter/FlateDecode/FDecodeParms<<>>>>",
         kIllegal,
         0,
         {Illegal(kStream, "F", "Not allowed in PDF/A.", W), Removing(kStream, "F", -134),
          Illegal(kStream, "FFilter", "Not allowed in PDF/A.", W),
          Removing(kStream, "FFilter", -134),
          Illegal(kStream, "FDecodeParms", "Not allowed in PDF/A.", W),
          Removing(kStream, "FDecodeParms", -134)},
         "<</Length 3/Type/XObject>>"},
        {"FFilter stops the check",
         "<</Length 3/FFilter/FlateDecode/Filter/LZWDecode>>",
         0,
         -134,
         {Illegal(kStream, "FFilter", "Not allowed in PDF/A.")}},
        {"Name always removed, with code 0",
         "<</Name/Im1/Length 3/Subtype/Image>>",
         0,
         0,
         {Removing(kStream, "Name", 0)},
         "<</Length 3/Subtype/Image>>"},
        {"other keys are accepted", "<</Length 3/Type/XObject/Subtype/Form/Foo 1/DL 3>>", 0, 0, {}},
    });
}

// A single filter wants a dictionary, an array of filters wants an array of equal length or no
// DecodeParms. With 0x02 and a single filter, `[<<...>>]` becomes the dictionary inside it and
// `[]` is deleted, but two elements or a lone null leave nothing clear to choose and stay an
// error. For an array of filters an empty DecodeParms array is deleted even with no bit set, with
// a notice coded -135.
TEST_F(PdfaStreamTest, FilterAndDecodeParmsTogether) {
    // A repair does not end the check. In the row with Predictor 3 the array is first replaced by
    // its dictionary, then that dictionary fails with -137, so the call returns an error although
    // the stream has already been changed.
    Expect({
        {"DecodeParms without Filter",
         "<</Length 3/DecodeParms<</Predictor 2>>>>",
         0,
         -135,
         {Corrupted(kStream, "DecodeParms",
                    "Entry is present but no 'Filter' entry is specified.")}},
        {"DecodeParms without Filter, deleted under 0x02",
         "<</Length 3/DecodeParms<</Predictor 2>>>>",
         kCorrupted,
         0,
         {Corrupted(kStream, "DecodeParms", "Entry is present but no 'Filter' entry is specified.",
                    W),
          Removing(kStream, "DecodeParms", -135)},
         "<</Length 3>>"},
        {"one filter, DecodeParms an array of one",
         "<</Length 3/Filter/FlateDecode/DecodeParms[<</Predictor 1>>]>>",
         0,
         -135,
         {Corrupted(kStream, "DecodeParms", kNotDictionary)}},
        {"one filter, DecodeParms an array of one, set directly under 0x02",
         "<</Length 3/Filter/FlateDecode/DecodeParms[<</Predictor 1>>]>>",
         kCorrupted,
         0,
         {Corrupted(kStream, "DecodeParms", kNotDictionary, W),
          Fixed("DecodeParms",
                "Array length was 1. Value was set directly to the single dictionary element.")},
         "<</Length 3/Filter/FlateDecode/DecodeParms<</Predictor 1>>>>",
         11},
        {"the dictionary set directly is checked too",
         "<</Length 3/Filter/FlateDecode/DecodeParms[<</Predictor 3>>]>>",
         kCorrupted,
         -137,
         {Corrupted(kStream, "DecodeParms", kNotDictionary, W),
          Fixed("DecodeParms",
                "Array length was 1. Value was set directly to the single dictionary element."),
          BadParameter("Predictor",
                       "Invalid predictor value. Must be 1, 2, 10, 11, 12, 13, 14 or 15.")},
         "<</Length 3/Filter/FlateDecode/DecodeParms<</Predictor 3>>>>"},
        {"one filter, an empty DecodeParms array deleted under 0x02",
         "<</Length 3/Filter/DCTDecode/DecodeParms[]/Width 1>>",
         kCorrupted,
         0,
         {Corrupted(kStream, "DecodeParms", kNotDictionary, W),
          Fixed("DecodeParms", "Pointed to empty array. Entry was deleted.")},
         "<</Length 3/Filter/DCTDecode/Width 1>>",
         15},
        {"one filter, an array of two cannot be repaired",
         "<</Length 3/Filter/FlateDecode/DecodeParms[<<>><<>>]>>",
         kCorrupted,
         -135,
         {Corrupted(kStream, "DecodeParms", kNotDictionary)}},
        {"one filter, an array of one null cannot be repaired",
         "<</Length 3/Filter/FlateDecode/DecodeParms[null]>>",
         kCorrupted,
         -135,
         {Corrupted(kStream, "DecodeParms", kNotDictionary)}},
        {"DecodeParms of a wrong kind",
         "<</Length 3/Filter/FlateDecode/DecodeParms 42>>",
         0xff,
         -78,
         {Corrupted(kStream, "DecodeParms", "Value must be of dictionary or array type.")}},
        {"a DecodeParms element of a wrong kind",
         "<</Length 3/Filter[/FlateDecode/DCTDecode]/DecodeParms[null 6 0 R]>>",
         0xff,
         -78,
         {Element(2, "DecodeParms array", "Entry must have dictionary type value.")}},
        {"a filter array with a DecodeParms dictionary",
         "<</Length 3/Filter[/FlateDecode]/DecodeParms<<>>>>",
         0xff,
         -135,
         {Corrupted(kStream, "DecodeParms",
                    "Must be an array or absent if there are multiple filters specified.")}},
        {"a filter array with too few DecodeParms",
         "<</Length 3/Filter[/ASCII85Decode/FlateDecode]/DecodeParms[null]>>",
         0xff,
         -135,
         {Corrupted(kStream, "DecodeParms",
                    "Must contain exactly one element for each filter specified.")}},
        {"a filter array with an empty DecodeParms array",
         "<</Length 3/Filter[/ASCII85Decode/FlateDecode]/DecodeParms[]>>",
         0,
         0,
         {Removing(kStream, "DecodeParms", -135)},
         "<</Length 3/Filter[/ASCII85Decode /FlateDecode]>>",
         11},
        {"a filter array with one parameter set per filter",
         "<</Length 3/Filter[/FlateDecode/DCTDecode]/DecodeParms[<</Predictor 12/Columns "
         "4>>null]>>",
         0,
         0,
         {},
         "",
         15},
    });
}

// Parameters are matched to filters by position. In `mixed` the null belongs to Flate and the
// dictionary to DCT, for which ColorTransform is right and Predictor is not, although Flate in the
// same chain would accept it.
TEST_F(PdfaStreamTest, ParametersOfOneFilter) {
    const std::string mixed =
        "<</Length 3/Filter[/FlateDecode/DCTDecode]/DecodeParms[null<</ColorTransform "
        "1/Predictor 12>>]>>";
    // Removing a parameter takes out the one bad key and keeps its neighbours, so ColorTransform
    // survives. A key that the table lacks needs 0x20 and one that does not fit its filter needs
    // 0x40; with the other bit it stays an error. A filter without parameters accepts an empty
    // dictionary but refuses a filled one, even under 0xff.
    Expect({
        {"Predictor given to DCTDecode", mixed, 0, -137, {BadParameter("Predictor", kFlateOnly)}},
        {"Predictor given to DCTDecode, removed under 0x40",
         mixed,
         kInvalid,
         0,
         {BadParameter("Predictor", kFlateOnly, W), Removing(kParms, "Predictor", -137)},
         "<</Length 3/Filter[/FlateDecode /DCTDecode]/DecodeParms[null <</ColorTransform 1>>]>>",
         15},
        {"parameters for a filter that takes none",
         "<</Length 3/Filter/ASCIIHexDecode/DecodeParms<</Predictor 2>>>>",
         0xff,
         -138,
         {Illegal(kStream, "DecodeParms",
                  "There must be no decoding parameters specified for this filter.")}},
        {"an empty dictionary for a filter that takes none",
         "<</Length 3/Filter/RunLengthDecode/DecodeParms<<>>>>",
         0,
         0,
         {},
         "",
         12},
        {"a key the table does not have",
         "<</Length 3/Filter/FlateDecode/DecodeParms<</EarlyChange 0>>>>",
         kInvalid,
         -133,
         {Unknown("EarlyChange", E)}},
        {"a key the table does not have, removed under 0x20",
         "<</Length 3/Filter/FlateDecode/DecodeParms<</EarlyChange 0/Predictor 2>>>>",
         kUndefined,
         0,
         {Unknown("EarlyChange", W), Removing(kParms, "EarlyChange", -133)},
         "<</Length 3/Filter/FlateDecode/DecodeParms<</Predictor 2>>>>",
         11},
    });
}

// Every key of the parameter table with a value out of range, of a wrong
// kind, or given to another filter.
TEST_F(PdfaStreamTest, ParameterValues) {
    // `entry` is the source text put into DecodeParms, `key` the name the message has to quote.
    // The values sit at the edges of the ranges: Predictor 15 passes and 16 fails, Columns 0
    // passes and -1 fails, Colors starts at 1. Object 5 is a stream and object 6 an integer, so `6
    // 0 R` tests the target of JBIG2Globals and `<<>>` tests that it must be a reference.
    const struct {
        const char* filter;
        std::string entry;
        std::string key;
        std::string detail;  // empty: accepted
    } cases[] = {
        {"FlateDecode", "/Predictor 15", "Predictor", ""},
        {"FlateDecode", "/Predictor 3", "Predictor",
         "Invalid predictor value. Must be 1, 2, 10, 11, 12, 13, 14 or 15."},
        {"FlateDecode", "/Predictor 16", "Predictor",
         "Invalid predictor value. Must be 1, 2, 10, 11, 12, 13, 14 or 15."},
        {"FlateDecode", "/Predictor 12.5", "Predictor",
         "Entry must have valid integer type value."},
        {"FlateDecode", "/Colors 0", "Colors", "Value must be 1 or greater."},
        {"FlateDecode", "/Colors 4", "Colors", ""},
        {"FlateDecode", "/BitsPerComponent 16", "BitsPerComponent", "Value must be 1, 2, 4 or 8."},
        {"FlateDecode", "/BitsPerComponent 4", "BitsPerComponent", ""},
        {"FlateDecode", "/Columns -1", "Columns", "Value must greater or equal to 0."},
        {"FlateDecode", "/Columns 0", "Columns", ""},
        {"FlateDecode", "/K -1", "K", "Only valid for CCITTFaxDecode filter."},
        {"FlateDecode", "/ColorTransform 0", "ColorTransform", "Only valid for DCTDecode filter."},
        {"CCITTFaxDecode", "/K -1", "K", ""},
        {"CCITTFaxDecode", "/K/G4", "K", "Entry must have valid integer type value."},
        {"CCITTFaxDecode", "/Columns 1728", "Columns", ""},
        {"CCITTFaxDecode", "/Rows -1", "Rows", "Value must greater or equal to 0."},
        {"CCITTFaxDecode", "/DamagedRowsBeforeError -2", "DamagedRowsBeforeError",
         "Value must greater or equal to 0."},
        {"CCITTFaxDecode", "/BlackIs1 true", "BlackIs1", ""},
        {"CCITTFaxDecode", "/BlackIs1 1", "BlackIs1", "Entry must have boolean type value."},
        {"CCITTFaxDecode", "/EndOfLine 0", "EndOfLine", "Entry must have boolean type value."},
        {"CCITTFaxDecode", "/EncodedByteAlign(x)", "EncodedByteAlign",
         "Entry must have boolean type value."},
        {"CCITTFaxDecode", "/EndOfBlock false", "EndOfBlock", ""},
        {"CCITTFaxDecode", "/Predictor 2", "Predictor", kFlateOnly},
        {"CCITTFaxDecode", "/JBIG2Globals 5 0 R", "JBIG2Globals",
         "Only valid for JBIG2Decode filter."},
        {"JBIG2Decode", "/JBIG2Globals 5 0 R", "JBIG2Globals", ""},
        {"JBIG2Decode", "/JBIG2Globals 6 0 R", "JBIG2Globals",
         "Entry must have stream type value."},
        {"JBIG2Decode", "/JBIG2Globals<<>>", "JBIG2Globals", "Entry must have indirect value."},
        {"JBIG2Decode", "/Columns 4", "Columns",
         "Only valid for LZWDecode, FlateDecode and CCITTFaxDecode filters."},
        {"DCTDecode", "/ColorTransform 1", "ColorTransform", ""},
        {"DCTDecode", "/ColorTransform 2", "ColorTransform", "Value must be 0 or 1."},
        {"DCTDecode", "/ColorTransform true", "ColorTransform",
         "Entry must have valid integer type value."},
    };
    // The rows are built first and run together at the end; each refused case becomes two rows,
    // each accepted case one.
    std::vector<Row> rows;
    for (const auto& c : cases) {
        std::string filter = std::string("/Filter/") + c.filter;
        std::string given = "<</Length 3" + filter + "/DecodeParms<<" + c.entry + ">>>>";
        // The id expected for the filter on its own. A case with a filter not listed here would
        // fall through to 15, the id of DCT.
        uint8_t id = std::string(c.filter) == "FlateDecode"      ? 11
                     : std::string(c.filter) == "CCITTFaxDecode" ? 13
                     : std::string(c.filter) == "JBIG2Decode"    ? 14
                                                                 : 15;
        // Accepted values run with no fix bit, so success cannot come from a silent repair, and
        // the empty `after` demands an unchanged dictionary.
        if (c.detail.empty()) {
            rows.push_back({c.filter, given, 0, 0, {}, "", id});
            continue;
        }
        // Every bit but 0x40 is set, 0x1fff without 0x40 being 0x1fbf. The error shows that no
        // other bit allows this repair.
        rows.push_back({c.filter,
                        given,
                        static_cast<uint16_t>(kAll & ~kInvalid),
                        -137,
                        {BadParameter(c.key, c.detail)}});
        // With 0x40 alone the entry goes and an empty DecodeParms stays behind. The call then
        // succeeds and reports the filter as usual.
        rows.push_back({c.filter,
                        given,
                        kInvalid,
                        0,
                        {BadParameter(c.key, c.detail, W), Removing(kParms, c.key, -137)},
                        "<</Length 3" + filter + "/DecodeParms<<>>>>",
                        id});
    }
    Expect(rows);
}

// Length has no repair: 0xff is set and the call still ends with -54, leaving one error and no
// removal notice.
TEST_F(PdfaStreamTest, LengthMustBeAnInteger) {
    for (const char* length : {"(3)", "3.5", "/Three"}) {
        SCOPED_TRACE(length);
        // The stream is registered with a valid Length and gets the wrong one afterwards, so
        // reading the stream does not depend on the bad value.
        Reset("<</Length 3/Filter/FlateDecode>>");
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(length, &value), 0);
        ASSERT_STATUS_OK(PDF_Stream__Set_Value(Stream(), "Length", value));
        PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, 0xff};
        // The pointer for the filter id is null here and in later calls; a caller that does not
        // need the id may leave it out.
        EXPECT_STATUS(-54, PDF_Stream__PdfA_Validate_And_Fix(Stream(), file, &context, nullptr));
        ExpectMessages({Corrupted(kStream, "Length", "Entry must have valid integer type value.")});
    }
    // Length through a reference to an integer is fine.
    Reset("<</Length 6 0 R>>");
    // Object 6 is the integer 3, which matches the three bytes of data.
    PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, 0};
    EXPECT_STATUS_OK(PDF_Stream__PdfA_Validate_And_Fix(Stream(), file, &context, nullptr));
}

// A null stream, file or context is refused with an argument error. The inner step is called
// directly because some of its ids, such as 0 or 50, do not come from a filter name in the rows
// above.
TEST_F(PdfaStreamTest, MissingArgumentsAndInnerSteps) {
    Reset("<</Length 3>>");
    PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, 0};
    uint8_t id = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Stream__PdfA_Validate_And_Fix(nullptr, file, &context, &id));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Stream__PdfA_Validate_And_Fix(Stream(), nullptr, &context, &id));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Stream__PdfA_Validate_And_Fix(Stream(), file, nullptr, &id));
    // An unrecognised filter id is a caller's fault; ids above 16 and LZW are findings.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(
                                        0, nullptr, nullptr, file, &context));
    // 10 is LZW, 17 the first id above JPX and 50 one far beyond. With null for both parameter
    // arguments, the id alone decides.
    for (uint8_t forbidden : {10, 17, 50}) {
        log.messages.clear();
        EXPECT_STATUS(-138, PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(
                                forbidden, nullptr, nullptr, file, &context));
        ExpectMessages({Illegal(kStream, "Filter", "Illegal filter specified.")});
    }
    log.messages.clear();
    // The same id 16 is refused at level 1b, even with 0xff, and accepted at level 2b in the last
    // call.
    PDF_PdfA_Context_S level1{PDF_PDFA_LEVEL_1B, 0xff};
    EXPECT_STATUS(
        -138, PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(16, nullptr, nullptr, file, &level1));
    ExpectMessages({Illegal(kStream, "Filter", "Illegal filter specified.")});
    EXPECT_STATUS_OK(
        PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(16, nullptr, nullptr, file, &context));
}

// A refused allocation while an array of one dictionary is set directly
// answers -7 and leaves the stream as it was; the next run repairs it.
TEST_F(PdfaStreamTest, RefusedAllocationDuringARepair) {
    // The array holds one valid dictionary, so under 0x02 the repair succeeds once no allocation
    // is refused.
    const std::string given = "<</Length 3/Filter/FlateDecode/DecodeParms[<</Predictor 12>>]>>";
    bool refused = false;
    // Each pass refuses a later allocation. If the check makes n of them, passes 1 to n fail and
    // pass n + 1 succeeds and ends the loop, so the test needs no fixed number.
    for (size_t failAt = 1; failAt < 200; ++failAt) {
        Reset(given);
        std::string before = WrittenDictionary();
        PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, kCorrupted};
        // Counting starts here, after Reset and the first writing, so that failAt refers to the
        // allocations of the check alone.
        allocator.calls = 0;
        allocator.failAt = failAt;
        long status = PDF_Stream__PdfA_Validate_And_Fix(Stream(), file, &context, nullptr);
        // Refusals are switched off before the dictionary is written again, otherwise the
        // comparison itself could run out of memory.
        allocator.failAt = 0;
        // Success means that failAt lies past the last allocation of the check. The repaired
        // dictionary is compared once and the search is over.
        if (status == 0) {
            EXPECT_EQ("<</Length 3/Filter/FlateDecode/DecodeParms<</Predictor 12>>>>",
                      WrittenDictionary());
            break;
        }
        refused = true;
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << failAt;
        // The old array must still be in place after a refusal; a half-made repair would show up
        // as a different text.
        EXPECT_EQ(before, WrittenDictionary()) << failAt;
    }
    // If the first pass had succeeded, no refusal would have been tested at all.
    EXPECT_TRUE(refused);
}

// Real files: every stream of the conformance corpus's files passes, except
// those of the clause on stream entries, whose F, FFilter or FDecodeParms is
// refused, or removed under 0x80.
struct CorpusFile {
    // The document keeps the addresses of these members, so they have to outlive it: the
    // destructor body ends the document before the members go, and an object of this type must
    // stay where it was made.
    pdftest::CountingAllocator allocator;
    pdftest::MessageLog log;
    pdftest::ByteSource input;
    PDF_Document_S* document = nullptr;

    // A constructor cannot use ASSERT, so a failed start is only recorded here and the test has to
    // look at `document` before it goes on.
    explicit CorpusFile(const std::filesystem::path& path) {
        input.bytes = paperon::test::readFile(path);
        EXPECT_STATUS_OK(PDF_Document_Start(
            &document, pdftest::CountingAllocator::alloc, &allocator,
            pdftest::CountingAllocator::free, &allocator, pdftest::ReadBytes, &input,
            pdftest::MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
    }
    ~CorpusFile() {
        // `document` stays null when the start failed, and then there is nothing to end.
        if (document) {
            EXPECT_STATUS_OK(PDF_Document_End(&document));
        }
        // Checked after the document has ended: any block still live is a leak, either from
        // opening the file or from the check and its repairs.
        EXPECT_TRUE(allocator.live.empty());
    }
    // The status of the first stream that fails, with the count checked.
    long CheckStreams(uint16_t fix, int* checked) {
        PDF_File_S* file = PdfDocumentFile(document);
        PDF_Xref_S* table = file->mainSection->xref;
        // The objects are collected before the first check, so the walk through the table is
        // finished when checks begin to read and change them.
        std::vector<PDF_Object_S*> objects;
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table))
            objects.push_back(o);
        for (PDF_Object_S* o : objects) {
            auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(o), PDF_DATA_STREAM));
            // Objects of other kinds are passed over and not counted.
            if (!stream) continue;
            ++*checked;
            // A new context for each stream, so that nothing carries over from one to the next.
            PDF_PdfA_Context_S context{PDF_PDFA_LEVEL_2B, fix};
            long status = PDF_Stream__PdfA_Validate_And_Fix(stream, file, &context, nullptr);
            // Stops at the first failure, which leaves the message of that failure last in the
            // log, where the test looks for it.
            if (status != 0) return status;
        }
        return 0;
    }
};

TEST(PdfaStreamCorpus, ConformanceCorpusStreams) {
    namespace fs = std::filesystem;
    fs::path root = paperon::test::testdata("pdfa-corpus/PDF_A-2b");
    // A missing corpus fails the test; otherwise the loop would find nothing to check.
    ASSERT_TRUE(fs::exists(root)) << root;
    const std::string clause = "6.1.7.1 General";
    int files = 0, refused = 0, streams = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".pdf") continue;
        std::string folder = path.parent_path().filename().string();
        // The clauses whose files carry images, fonts and forms of every filter.
        const std::set<std::string> folders = {clause,
                                               "6.2.8.1 General",
                                               "6.2.8.3 JPEG2000",
                                               "6.2.11.4.1 General",
                                               "6.2.9.1 Form XObjects",
                                               "6.2.2 Content streams"};
        // Compares the name of the folder directly above the file, so the clause folders may lie
        // at any depth below the root.
        if (!folders.count(folder)) continue;
        SCOPED_TRACE(path.filename().string());
        ++files;
        std::string name = path.filename().string();
        // The one group expected to fail: files in the clause folder whose name contains
        // "t04-fail". Every other selected file has to pass the stream check.
        bool external = folder == clause && name.find("t04-fail") != std::string::npos;
        CorpusFile strict(path);
        ASSERT_NE(nullptr, strict.document);
        // With no fix bit set a fault ends the check of this file. `streams` adds up over all
        // files and is tested at the end.
        long status = strict.CheckStreams(0, &streams);
        if (!external) {
            EXPECT_STATUS_OK(status);
            continue;
        }
        ++refused;
        EXPECT_STATUS(-134, status);
        // back() on an empty log would be undefined, so this has to be a fatal check.
        ASSERT_FALSE(strict.log.messages.empty());
        EXPECT_EQ(-134, strict.log.messages.back().code);
        EXPECT_NE(std::string::npos, strict.log.messages.back().text.find("Not allowed in PDF/A."));
        // The file is opened a second time, so that the repair starts from the file as it is on
        // disk, with an empty log.
        CorpusFile repaired(path);
        // A separate counter keeps the second pass out of `streams`.
        int again = 0;
        EXPECT_STATUS_OK(repaired.CheckStreams(kIllegal, &again));
        // The last message is now a warning with the same code, as expected from a removal notice:
        // the entry was taken out and the check went on.
        EXPECT_EQ(-134, repaired.log.messages.back().code);
        EXPECT_EQ(PDF_SEVERITY_WARNING, repaired.log.messages.back().severity);
    }
    // Exactly three files hold the external entries. This count and the two lower bounds keep the
    // test from passing when the folders are renamed or the corpus is incomplete, and need a look
    // when the corpus changes.
    EXPECT_EQ(3, refused);
    EXPECT_GT(files, 20);
    EXPECT_GT(streams, 100);
}

}  // namespace
