// Parsing content into instructions: one stream's bytes as a table of cases,
// the streams of a Contents value as one sequence (decoded in place), the
// statuses of wrong contents and filters, and damaged or hostile input.
#include <zlib.h>

#include <string>
#include <vector>

#include "content/pdf_content_stream.h"
#include "content/pdf_content_test_support.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;
using pdftest::Readable;

namespace {

// Fixture whose base supplies the file and the log. A test builds indirect objects in the file,
// passes references to them as a Contents value, and compares the parsed list as text. The list
// lasts one test unless a loop replaces it. The reference values stay with the fixture, while the
// objects they point to are added to the file's main section.
class ContentParseTest : public PdfTest {
  protected:
    // The base runs first, because the list is created with the file it sets up.
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    }
    void TearDown() override {
        // The loop variable is a reference to the vector's element, so Delete gets the address of
        // the stored pointer and not of a copy. Values and list go before the base's TearDown,
        // while the file they were made with is still there.
        for (auto*& value : values) Delete(&value);
        // A null list means that SetUp or the replacement of the list inside a loop did not
        // finish.
        if (list) {
            EXPECT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        }
        PdfTest::TearDown();
    }

    // Parses into the fixture's list as it stands. Tests that run several inputs replace the list
    // in between, so that no instructions of one case show up in the next.
    long Parse(const std::string& bytes) {
        return PDF_Content_Stream__Parse(file, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size(), list);
    }

    // A stream holding `data` as stored, with the filters named, as an indirect
    // object of the file.
    PDF_Object_S* StreamObject(const std::string& data, std::vector<const char*> filters = {}) {
        // The filters are only named in the dictionary and the data is stored unchanged. A caller
        // who wants a valid Flate stream passes bytes already encoded by Flate(); naming
        // FlateDecode over plain text gives a damaged stream.
        PDF_Stream_S* stream = nullptr;
        EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
        for (const char* filter : filters) EXPECT_STATUS_OK(PdfStreamAppendFilter(stream, filter));
        return Indirect(PDF_DATA_STREAM, stream);
    }

    // Wraps the data in a value and the value in an object, then adds that object to the main
    // section. The kind must match the type behind the void pointer, since nothing here checks it.
    PDF_Object_S* Indirect(int32_t kind, void* data) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, kind, data));
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PDF_OBJECT_NONE));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        return object;
    }

    // A reference value to the object; freed by the fixture.
    PDF_Data_Object_S* Reference(PDF_Object_S* object) {
        PDF_Reference_S* reference = nullptr;
        EXPECT_STATUS_OK(PDF_Reference__New(&reference, file, object, 0, 0));
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_REFERENCE, reference));
        // Recorded for TearDown, because the value is a loose one that is not placed inside an
        // object or array here.
        values.push_back(value);
        return value;
    }

    // An array of references to the objects, itself an indirect object.
    PDF_Object_S* ArrayOf(const std::vector<PDF_Object_S*>& objects) {
        PDF_Array_S* array = nullptr;
        EXPECT_STATUS_OK(PDF_Array__New(&array, file));
        for (PDF_Object_S* object : objects)
            EXPECT_STATUS_OK(PDF_Array__Add_Reference(array, file, object));
        return Indirect(PDF_DATA_ARRAY, array);
    }

    // An unchecked cast: it holds only for objects made with PDF_DATA_STREAM, as StreamObject
    // makes them.
    static PDF_Stream_S* StreamOf(PDF_Object_S* object) {
        return static_cast<PDF_Stream_S*>(object->value->data);
    }

    // compressBound gives the largest size the result can take. compress then overwrites size with
    // the length really used, and the string is cut to it, so no padding zeros reach the stream.
    static std::string Flate(const std::string& text) {
        uLongf size = compressBound(text.size());
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(text.data()), text.size());
        out.resize(size);
        return out;
    }

    // Loops that run a table delete and recreate this list, so a pointer into it does not outlast
    // its case.
    PDF_Content_Stream_Instructions_S* list = nullptr;
    // The values made by Reference, deleted in TearDown.
    std::vector<PDF_Data_Object_S*> values;
};

// One input and the list expected from it. There is no status field, because the table expects
// success even for content that breaks off.
struct ParseCase {
    const char* name;
    std::string bytes;
    std::string instructions;  // Readable() of the list
};

// Wrong content is not an error for the parser: it stops and keeps what it has read. The status is
// therefore OK in all cases, and the text of the list shows where the parse ended.
TEST_F(ContentParseTest, OneStreamParsesIntoInstructions) {
    // 300 levels must be taken and 600 must not, so the bound on nesting lies between the two.
    // Changing the bound within that range leaves this table valid.
    std::string deep = std::string(300, '[') + std::string(300, ']');
    std::string tooDeep = std::string(600, '[') + std::string(600, ']');
    // In "1 0 R" the value read is a reference, which is refused as an operand. Reading again from
    // the same position takes "1" as a keyword, hence an instruction "1" without operands, and
    // then "0 R" as operand and operator. For inline images, the dictionary entries become the
    // operands of ID, and the samples are skipped until an EI token. Without such a token the rest
    // counts as samples, so no EI appears.
    const ParseCase cases[] = {
        {"four lines", "q\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\n", "q; 1 0 0 1 0 0 cm; /Im0 Do; Q"},
        {"empty", "", ""},
        {"whitespace only", " \r\n\t\f", ""},
        {"inline image", "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q",
         "BI; /W 2 /H 2 /BPC 8 /CS /G ID; EI; Q"},
        {"inline image samples that look like tokens", "BI /W 1 /H 1 ID )%[( \xff EI Q",
         "BI; /W 1 /H 1 ID; EI; Q"},
        {"inline image dictionary with array and dictionary", "BI /D [1 0] /DP <</K -1>> ID xy EI",
         "BI; /D [1 0] /DP <</K -1>> ID; EI"},
        // The samples reach the end: nothing of them becomes a keyword.
        {"inline image without EI", "q BI /W 1 ID abcdef", "q; BI; /W 1 ID"},
        {"inline image samples end at the first EI token", "BI /W 1 ID xEIy EI\nQ",
         "BI; /W 1 ID; EI; Q"},
        {"inline image samples with EI inside a run only", "BI /W 1 ID xEIy EIQ", "BI; /W 1 ID"},
        {"trailing operands", "q 1 2 3", "q; 1 2 3 <no operator>"},
        {"stops at a byte that starts nothing", "q ) Q", "q"},
        {"stops with operands pending", "1 2 } Q", "1 2 <no operator>"},
        {"comments are whitespace", "q % note ) [\n1 w %x\rQ%end", "q; 1 w; Q"},
        {"strings, arrays, dictionaries", "[(a\\)b) -2.5 /N#20x <4142>] TJ <</MCID 3>> BDC",
         "[(a)b) -2.5 /N x (AB)] TJ; <</MCID 3>> BDC"},
        {"quote operators", "(x) ' 1 2 (y) \" T*", "(x) '; 1 2 (y) \"; T*"},
        {"operator right after a delimiter", "[1 2]0 d", "[1 2] 0 d"},
        {"booleans and null", "true false null sh", "true false null sh"},
        {"numbers in their forms", "-.5 +3 4. 0.25 c", "-0.5 3 4 0.25 c"},
        // References are no operands: the position is read again as a keyword.
        {"a reference is read as keywords", "1 0 R", "1; 0 R"},
        {"a stream is not an operand", "q <</Length 3>> stream\nabc\nendstream Q", "q"},
        {"nesting within the bound", "q " + deep + " Q", "q; " + deep + " Q"},
        {"nesting beyond the bound stops the parse", "q " + tooDeep + " Q", "q"},
    };
    for (const ParseCase& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch. Replacing the list uses ASSERT,
        // since later cases cannot go on without one.
        EXPECT_STATUS_OK(Parse(c.bytes)) << c.name;
        EXPECT_EQ(c.instructions, Readable(list)) << c.name;
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    }
}

// An EI counts when it starts the data or follows whitespace, and when the data ends or whitespace
// or a delimiter comes after it. In " EIx EI " the EI at 1 runs on into x, so the answer is 5.
TEST_F(ContentParseTest, SkipInlineImageFindsTheFirstEIToken) {
    struct Case {
        std::string bytes;
        // Offset of the E of the token, or the size of the data if there is none: " EEI" gives 4,
        // its whole length.
        uint64_t offset;
    };
    // The case with NUL bytes passes its length of 4, because a string built from the literal
    // alone would end at the first NUL and be empty.
    const Case cases[] = {
        {"", 0},     {"E", 1},      {"EI", 0},     {" x EI", 3},    {" EEI", 4},
        {" EI)", 1}, {"ab E I", 6}, {"xEI EI", 4}, {" EIx EI ", 5}, {std::string("\0EI\0", 4), 1},
        {"xxE", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.offset,
                  PDF_Content_Stream__Skip_Inline_Image(
                      reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()))
            << c.bytes;
}

// A later stream continues the list's last instruction, as the page's content
// is one sequence.
TEST_F(ContentParseTest, OperandsEndingAStreamJoinTheOperatorOpeningTheNext) {
    // The first stream leaves six numbers without an operator. The cm that opens the second
    // completes that same instruction, so the count is four and not five.
    PDF_Object_S* first = StreamObject("q 1 0 0 1 50 50");
    PDF_Object_S* second = StreamObject("cm /Im0 Do Q");
    ASSERT_STATUS_OK(
        PDF_Content_Stream__Parse_Streams(Reference(ArrayOf({first, second})), file, list));
    EXPECT_EQ("q; 1 0 0 1 50 50 cm; /Im0 Do; Q", Readable(list));
    EXPECT_EQ(4u, PDF_Content_Stream__Instruction_Count(list));
}

// Decoding changes the stream held by the file, not a copy: afterwards the dictionary has no
// Filter and the data is the plain text.
TEST_F(ContentParseTest, FlateIsRemovedFromTheStreamObjectItself) {
    const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    PDF_Object_S* object = StreamObject(Flate(text), {"FlateDecode"});
    ASSERT_STATUS_OK(PDF_Content_Stream__Parse_Streams(Reference(object), file, list));
    EXPECT_EQ("BT; /F1 12 Tf; (Hello) Tj; ET", Readable(list));
    PDF_Stream_S* stream = StreamOf(object);
    EXPECT_EQ(nullptr, PDF_Stream__Get_Value(stream, "Filter"));
    ASSERT_EQ(text.size(), stream->dataLength);
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength));
}

// Streams are parsed one after another, so a failure leaves in the list what the earlier ones
// gave.
TEST_F(ContentParseTest, ContentsOfTheWrongKindOrFilterAreRefused) {
    PDF_Object_S* good = StreamObject("q Q");
    PDF_Object_S* number = nullptr;
    {
        PDF_Number_S* n = nullptr;
        ASSERT_STATUS_OK(PDF_Number__New(&n, file, 0, 7));
        number = Indirect(PDF_DATA_NUMBER, n);
    }
    // Parsing does not decode this filter, so it is still named after decoding and the stream is
    // refused.
    PDF_Object_S* ascii85 = StreamObject("0ek~>", {"ASCII85Decode"});
    PDF_Object_S* damaged = StreamObject("not flate", {"FlateDecode"});
    struct Case {
        const char* name;
        PDF_Data_Object_S* contents;
        long status;
        // Readable() of the list after the call: "q; Q" where the good stream came before the bad
        // element, empty where nothing was parsed.
        const char* kept;
    };
    const Case cases[] = {
        {"a number", Reference(number), PDF_ERR_CONTENTS_KIND, ""},
        {"an array element that is no stream", Reference(ArrayOf({good, number})),
         PDF_ERR_CONTENTS_KIND, "q; Q"},
        {"a filter left after decoding", Reference(ascii85), PDF_ERR_FILTER_UNSUPPORTED, ""},
        {"damaged Flate after a good stream", Reference(ArrayOf({good, damaged})),
         PDF_ERR_FLATE_DATA, "q; Q"},
        {"an empty array", Reference(ArrayOf({})), 0, ""},
    };
    for (const Case& c : cases) {
        // Cleared so that the last message belongs to this case and its code can be compared with
        // the status returned.
        log.messages.clear();
        EXPECT_STATUS(c.status, PDF_Content_Stream__Parse_Streams(c.contents, file, list))
            << c.name;
        EXPECT_EQ(c.kept, Readable(list)) << c.name;
        if (c.status != 0) {
            ASSERT_FALSE(log.messages.empty()) << c.name;
            EXPECT_EQ(c.status, log.messages.back().code) << c.name;
        }
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    }
    // A null Contents value is refused, and so is a null data pointer given with a length other
    // than zero.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Parse_Streams(nullptr, file, list));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Parse(file, nullptr, 3, list));
}

// Every prefix of a content with every kind of token parses without error,
// and the cut changes at most the last instruction: what stood before it is
// parsed as in the whole content.
TEST_F(ContentParseTest, EveryPrefixParsesAsTheWholeUpToItsLastInstruction) {
    const std::string content =
        "q 0.5 0 0 0.5 10 20 cm /Im1 Do Q BT /F1 12 Tf [(a) -3 (b)] TJ ET "
        "/P <</MCID 0>> BDC EMC BI /W 1 /H 1 /IM true ID \x80 EI 1 g";
    ASSERT_STATUS_OK(Parse(content));
    EXPECT_EQ(
        "q; 0.5 0 0 0.5 10 20 cm; /Im1 Do; Q; BT; /F1 12 Tf; [(a) -3 (b)] TJ; ET; "
        "/P <</MCID 0>> BDC; EMC; BI; /W 1 /H 1 /IM true ID; EI; 1 g",
        Readable(list));
    const std::vector<std::string> whole = pdftest::ReadableEach(list);
    // Starts at the empty prefix. The full length is left out because it was parsed above.
    for (size_t cut = 0; cut < content.size(); ++cut) {
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
        ASSERT_STATUS_OK(Parse(content.substr(0, cut))) << cut;
        std::vector<std::string> part = pdftest::ReadableEach(list);
        ASSERT_LE(part.size(), whole.size()) << cut;
        // The last instruction is skipped because the cut may have shortened it: "q 0.5 0" ends in
        // "0.5 0 <no operator>", and a cut inside cm leaves the operator c. Writing i + 1 on the
        // left matters for the empty list, where size() - 1 would wrap round.
        for (size_t i = 0; i + 1 < part.size(); ++i)
            EXPECT_EQ(whole[i], part[i]) << "cut at " << cut;
    }
}

// Each allocation of a parse refused in turn: -7, and after the caller frees
// the list nothing is left.
TEST(ContentParseMemory, RefusedAllocationsGiveMinus7AndLeakNothing) {
    // Mixes operands of several kinds, nested containers, an inline image and a trailing operand,
    // so that refusals strike at many different points. It gives eight instructions: q, cm, TJ,
    // BDC, BI, ID, EI and the 5 without operator.
    const std::string content =
        "q 1 0 0 1 0 0 cm [(a) 1 /N] TJ <</K [1 2] /S (t)>> BDC BI /W 1 ID x EI 5";
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) {
            // All is built here and not in the fixture, so that the memory comes from the counting
            // allocator.
            PDF_Memory_S* memory = nullptr;
            long status =
                PDF_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator);
            if (status != 0) return status;
            PDF_File_S* file = nullptr;
            PDF_Content_Stream_Instructions_S* list = nullptr;
            status = PdfFileNewRecord(&file, memory, nullptr);
            // A step runs only if those before it succeeded, so the first failure is the status
            // returned.
            if (status == 0) status = PDF_Content_Stream__Instructions_New(&list, file);
            if (status == 0)
                status = PDF_Content_Stream__Parse(
                    file, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                    list);
            if (status == 0) {
                EXPECT_EQ(8u, PDF_Content_Stream__Instruction_Count(list));
            }
            // The list is deleted with the file, and the file before the memory it was made from.
            // Null checks cover runs that failed early. The statuses of the deletes are dropped so
            // that they do not hide the one returned.
            if (list) PDF_Content_Stream__Instructions_Delete(&list, file);
            if (file) PDF_File__Delete(&file);
            PDF_Memory_Delete(&memory);
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

}  // namespace
