// ToUnicode maps: the two maps byte for byte, blocks of 100 ranges, the 255
// range limit with its message, refused ranges, and the PDF/A structure check
// over our own maps, maps of other shapes and damaged ones.
#include "text/pdf_to_unicode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

// Codes 30 to 6F and B0 to EF, 64 each, cover U+0100 to U+017F; the other codes map to themselves.
// For example, code 45 is 15 past 30 and gives U+0115, and B5 gives U+0145. The text ends without
// a line break, which the byte-for-byte comparison and the truncation test rely on.
const std::string kLatinExtendedA =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo [ null ] def\n/CMapName /KV_Latin_XA def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "5 beginbfrange\n"
    "<00> <2F> <0000>\n<30> <6F> <0100>\n<70> <AF> <0070>\n<B0> <EF> <0140>\n<F0> <FF> <00F0>\n"
    "endbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

// One range maps every two-byte code to the same Unicode value. Unlike the Latin map it describes
// its character collection with a dictionary, which gives the structure check a second form to
// accept.
const std::string kIdentity =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo <<\n/Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
    "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

class PdfToUnicode : public pdftest::PdfTest {
  protected:
    static std::string Data(PDF_Object_S* object) {
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        // The bytes are returned as stored, without decoding, and the explicit length keeps any
        // NUL among them.
        return std::string(reinterpret_cast<char*>(stream->data), stream->dataLength);
    }
    // The stream dictionary holds Length alone, equal to the data's length.
    static bool LengthOnly(PDF_Object_S* object) {
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        auto* length = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data(PDF_Stream__Get_Value(stream, "Length")));
        // One entry in total means there is no Filter, so the data must be plain text. A missing
        // Length leaves `length` null, which is tested before its value is read.
        return PDF_Dictionary__Number_Of_Entries(stream->dictionary) == 1 && length &&
               PDF_Number__Get_UInteger(length) == stream->dataLength;
    }
    // A stream object over the bytes, optionally Flate-compressed.
    PDF_Object_S* StreamOf(const std::string& data, bool flate = false) {
        // An empty stream is parsed first to get a complete stream object, and its data is
        // replaced afterwards.
        PDF_Object_S* object = Parsed("<</Length 0>>stream\n\nendstream");
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        std::string bytes = data;
        if (flate) {
            // compressBound gives the largest size the output can need. compress then writes the
            // real size into `size`, and the second resize cuts off the unused tail, which would
            // otherwise be stored as stream data.
            uLongf size = compressBound(static_cast<uLong>(data.size()));
            bytes.resize(size);
            compress(reinterpret_cast<Bytef*>(bytes.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
            bytes.resize(size);
        }
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        if (flate) {
            // The bytes are compressed already, so only the filter's name is added to the stream
            // here.
            EXPECT_STATUS_OK(PdfStreamAppendFilter(stream, "FlateDecode"));
        }
        return object;
    }
    long Validate(const std::string& data, bool oneByte) {
        PDF_Object_S* object = StreamOf(data);
        long status = PDF_ToUnicode_Map__PdfA_Validate(object, file, nullptr, oneByte);
        // The object is dropped on each call, after the status is taken, so the loops over many
        // maps do not pile up streams in the file.
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        return status;
    }
};

TEST_F(PdfToUnicode, BothMapsAreWrittenByteForByteAndRegistered) {
    PDF_Object_S* latin = nullptr;
    ASSERT_STATUS_OK(PDF_ToUnicode_Map__Create_Latin_Extended_A(&latin, file));
    PDF_Object_S* identity = nullptr;
    ASSERT_STATUS_OK(PDF_ToUnicode_Map__Create_Identity(&identity, file));
    EXPECT_EQ(kLatinExtendedA, Data(latin));
    EXPECT_EQ(kIdentity, Data(identity));
    EXPECT_TRUE(LengthOnly(latin));
    EXPECT_TRUE(LengthOnly(identity));
    EXPECT_EQ(PDF_OBJECT_STREAM, latin->kind);
    // The caller gets a pointer, but the object is also entered in the file's main section.
    EXPECT_TRUE(PdfXrefTrailerContains(file->mainSection, latin));
    EXPECT_TRUE(PdfXrefTrailerContains(file->mainSection, identity));
    EXPECT_NE(latin, identity);
    EXPECT_TRUE(log.messages.empty());
}

// Range lines and blocks: two-digit codes below 256, four digits otherwise,
// blocks of at most 100; one range 00..FF stays a one-byte map.
TEST_F(PdfToUnicode, RangesAreWrittenInBlocksOfAHundred) {
    struct Row {
        size_t count;
        std::vector<std::string> blockHeads;
    };
    // Counts around the block limit: 100 still fits one block, 150 splits into 100 and 50, and
    // 255, the highest count allowed, into 100, 100 and 55.
    const Row rows[] = {{1, {"1 beginbfrange\n"}},
                        {100, {"100 beginbfrange\n"}},
                        {150, {"100 beginbfrange\n", "50 beginbfrange\n"}},
                        {255, {"100 beginbfrange\n", "100 beginbfrange\n", "55 beginbfrange\n"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        std::vector<PDF_ToUnicode_Range_S> ranges;
        // Every range covers a single code i and maps it to 4E00 + i, so each output line is
        // different and can be searched for on its own.
        for (size_t i = 0; i < row.count; ++i)
            ranges.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i),
                              static_cast<uint32_t>(0x4E00 + i)});
        PDF_Object_S* map = nullptr;
        ASSERT_STATUS_OK(
            PDF_ToUnicode_Map__Create_Object(&map, file, ranges.size(), ranges.data()));
        std::string text = Data(map);
        EXPECT_NE(std::string::npos, text.find("/CMapName /KV_Latin_XA def"));
        size_t at = 0;
        for (const std::string& head : row.blockHeads) {
            at = text.find(head, at);
            ASSERT_NE(std::string::npos, at) << head;
            // The search moves past each heading found, so the second "100 beginbfrange" has to be
            // a later block and cannot match the first again.
            at += head.size();
        }
        // The headings alone would not reveal an extra block at the end; counting the end keywords
        // does.
        size_t blocks = 0;
        for (size_t p = text.find("endbfrange\n"); p != std::string::npos;
             p = text.find("endbfrange\n", p + 1))
            ++blocks;
        EXPECT_EQ(row.blockHeads.size(), blocks);
        char line[32];
        // The last range shows that nothing was lost across the blocks. For 255 ranges, i is 254
        // and the line is <FE> <FE> <4EFE>.
        std::snprintf(line, sizeof line, "<%02X> <%02X> <%04X>\n", unsigned(row.count - 1),
                      unsigned(row.count - 1), unsigned(0x4E00 + row.count - 1));
        EXPECT_NE(std::string::npos, text.find(line)) << line;
        // What the writer produces must pass our own structure check, including the maps with
        // several blocks.
        EXPECT_STATUS_OK(PDF_ToUnicode_Map__PdfA_Validate(map, file, nullptr, true));
    }
    // FF is the highest code that two digits can hold, so a range ending there must not switch the
    // map to four digits.
    PDF_ToUnicode_Range_S whole = {0x00, 0xFF, 0x0000};
    PDF_Object_S* map = nullptr;
    ASSERT_STATUS_OK(PDF_ToUnicode_Map__Create_Object(&map, file, 1, &whole));
    EXPECT_NE(std::string::npos, Data(map).find("<00> <FF>\nendcodespacerange\n1 beginbfrange\n"
                                                "<00> <FF> <0000>\nendbfrange"));
}

TEST_F(PdfToUnicode, RefusesRangesItCannotWrite) {
    // Each of the 256 ranges is valid by itself, so the count is the only reason for refusal.
    std::vector<PDF_ToUnicode_Range_S> many(256, PDF_ToUnicode_Range_S{1, 1, 0x41});
    struct Row {
        const char* what;
        std::vector<PDF_ToUnicode_Range_S> ranges;
        const char* message;
    };
    // Each row breaks one rule and has its own message. In the two-byte row the first range uses
    // code 20, so the map is a one-byte map and the later code 100 does not fit it.
    const Row rows[] = {
        {"256 ranges", many, "UnicodeMap creation failed! (more than 255 entries)"},
        {"Unicode FFFF",
         {{0x20, 0x20, 0xFFFF}},
         "UnicodeMap creation failed! (Unicode value above FFFE)"},
        {"reversed",
         {{0x30, 0x20, 0x41}},
         "UnicodeMap creation failed! (range ends before it starts)"},
        {"two-byte code in a one-byte map",
         {{0x20, 0x20, 0x41}, {0x100, 0x1FF, 0x100}},
         "UnicodeMap creation failed! (code above FF in a one-byte map)"},
        {"no ranges", {}, "UnicodeMap creation failed! (no ranges)"},
    };
    size_t registered = file->mainSection->count;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.messages.clear();
        // The pointer starts as a non-null value that is never followed. Finding null afterwards
        // proves that the function cleared it on failure.
        PDF_Object_S* map = reinterpret_cast<PDF_Object_S*>(this);
        EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_ToUnicode_Map__Create_Object(
                                            &map, file, row.ranges.size(), row.ranges.data()));
        EXPECT_EQ(nullptr, map);
        // A refusal is reported exactly once; the log is emptied for each row so that the count
        // belongs to this call.
        ASSERT_EQ(1u, log.messages.size());
        EXPECT_EQ(row.message, log.messages[0].text);
        EXPECT_EQ(PDF_ERR_ARGUMENT, log.messages[0].code);
        EXPECT_EQ(91, log.messages[0].severity);
    }
    // None of the refused maps left an object in the file's main section.
    EXPECT_EQ(registered, file->mainSection->count);
    // 255 ranges of the highest Unicode value are fine.
    std::vector<PDF_ToUnicode_Range_S> most(255, PDF_ToUnicode_Range_S{0, 0xFF, 0xFFFE});
    PDF_Object_S* map = nullptr;
    // This is the upper edge of both limits: 255 ranges, and FFFE as the Unicode value. The ranges
    // are identical, so repeated codes are no ground for refusal.
    EXPECT_STATUS_OK(PDF_ToUnicode_Map__Create_Object(&map, file, most.size(), most.data()));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_ToUnicode_Map__Create_Object(nullptr, file, 1, most.data()));
    // `map` still holds the object created above, so the null check below shows that the output is
    // cleared even when the file is missing.
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_ToUnicode_Map__Create_Object(&map, nullptr, 1, most.data()));
    EXPECT_EQ(nullptr, map);
}

// Each allocation refused in turn: -7, the message, nothing registered or left.
TEST_F(PdfToUnicode, RefusedAllocationsLeaveNothing) {
    // The loop has no fixed end because the number of allocations is not written down here. It
    // stops at the first step larger than the number the call makes.
    for (size_t step = 1;; ++step) {
        SCOPED_TRACE(step);
        // A stop in case the call never gets through without a refusal, which would otherwise loop
        // forever.
        ASSERT_LT(step, 100u);
        // Both baselines are taken anew in each round, just before the call, so each failed
        // attempt is measured by itself.
        size_t count = file->mainSection->count;
        size_t live = allocator.live.size();
        log.messages.clear();
        allocator.failAt = allocator.calls + step;
        PDF_Object_S* map = nullptr;
        long status = PDF_ToUnicode_Map__Create_Latin_Extended_A(&map, file);
        // This must be read before failAt is reset. If the counter never got as far as failAt,
        // nothing was refused and the call has to succeed with the complete map.
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        if (!reached) {
            ASSERT_STATUS_OK(status);
            EXPECT_EQ(kLatinExtendedA, Data(map));
            break;
        }
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status);
        EXPECT_EQ(nullptr, map);
        EXPECT_EQ(count, file->mainSection->count);
        // Everything allocated before the refused step has been given back, whichever step it was.
        EXPECT_EQ(live, allocator.live.size());
        ASSERT_FALSE(log.messages.empty());
        // Only the last message is compared, as others may come before it.
        EXPECT_EQ("UnicodeMap creation failed!", log.messages.back().text);
    }
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. A text that is not found fails the test, since the
    // row would otherwise check an unchanged map without anyone noticing.
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    // The position is tested because std::string::replace throws when it is given npos.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Maps of other shapes that keep the structure, and deviations, each in the
// one-byte or two-byte form.
TEST_F(PdfToUnicode, CheckAcceptsTheStructureAndRefusesDeviations) {
    const std::string& L = kLatinExtendedA;
    const std::string& I = kIdentity;
    // The range 00 to 2F gives way to a block of two single codes, one in lower-case digits. The
    // range count drops from 5 to 4 to match the lines left, as a wrong count would be refused for
    // that reason instead.
    const std::string chars =
        Replace(L, "5 beginbfrange\n<00> <2F> <0000>\n",
                "2 beginbfchar\n<41> <0041>\n<e9> <00E9>\nendbfchar\n4 beginbfrange\n");
    // `oneByte` tells the check which code width to expect, so a correct map of the other width is
    // refused too. The status is 0 or -135.
    struct Row {
        const char* what;
        std::string map;
        bool oneByte;
        long status;
    };
    // Counts must match exactly: <F0> <F2> covers three codes, so an array needs three values and
    // two are refused. Likewise, a heading of 4 over five ranges fails because a fifth range
    // stands where the end keyword is due. A slash may directly follow a keyword, but begincmapx
    // is another word. The NUL row passes a length of 10 to the string constructor, since the
    // literal would otherwise end at the NUL.
    const std::vector<Row> rows = {
        {"ours, one byte", L, true, 0},
        {"ours, identity", I, false, 0},
        {"identity checked as one byte", I, true, -135},
        {"one byte checked as two", L, false, -135},
        {"bfchar block and lower-case digits", chars, true, 0},
        {"array of values", Replace(L, "<F0> <FF> <00F0>", "<F0> <F2> [<00F0> <00f1> <00F2>]"),
         true, 0},
        {"array, last value against the bracket",
         Replace(L, "<F0> <FF> <00F0>", "<F0> <F1> [<00F0> <00F1>]"), true, 0},
        {"array one value short", Replace(L, "<F0> <FF> <00F0>", "<F0> <F2> [<00F0> <00F1>]"), true,
         -135},
        {"bracket without white space after",
         Replace(L, "<F0> <FF> <00F0>\n", "<F0> <F0> [<00F0>]endbfrange\n"), true, -135},
        {"code without white space after", Replace(L, "<00> <2F> <0000>", "<00><2F> <0000>"), true,
         -135},
        {"CMapVersion", Replace(L, "/CMapType 2", "/CMapVersion 1.5 def\n/CMapType 2"), true, 0},
        {"no CMapType", Replace(L, "/CMapType 2 def\n", ""), true, 0},
        {"CMapType 1", Replace(L, "/CMapType 2", "/CMapType 1"), true, -135},
        {"WMode 0", Replace(L, "/CMapType 2 def\n", "/CMapType 2 def\n/WMode 0 def\n"), true, 0},
        {"WMode 1", Replace(L, "/CMapType 2 def\n", "/CMapType 2 def\n/WMode 1 def\n"), true, -135},
        {"no CIDSystemInfo", Replace(L, "/CIDSystemInfo [ null ] def\n", ""), true, 0},
        {"CMapName before CIDSystemInfo",
         Replace(Replace(L, "/CMapName /KV_Latin_XA def\n", ""), "/CIDSystemInfo",
                 "/CMapName /KV_Latin_XA def\n/CIDSystemInfo"),
         true, 0},
        {"CIDSystemInfo built by dict dup begin",
         Replace(I, "<<\n/Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def",
                 "3 dict dup begin\n/Registry (Adobe) def\n/Ordering (UCS) def\n/Supplement 0 "
                 "def\nend def"),
         false, 0},
        {"CMapName not a name", Replace(L, "/CMapName /KV_Latin_XA", "/CMapName (KV)"), true, -135},
        {"dictionary size 8", Replace(L, "12 dict", "8 dict"), true, -135},
        {"CIDSystemInfo without brackets", Replace(L, "[ null ]", "null"), true, 0},
        {"empty brackets", Replace(L, "[ null ]", "[ ]"), true, 0},
        {"CIDSystemInfo dictionary in brackets",
         Replace(Replace(I, "<<\n/Registry", "[ <<\n/Registry"), ">> def", ">> ] def"), false, 0},
        {"nothing without brackets", Replace(L, "[ null ] def", "def"), true, -135},
        {"Registry not a string", Replace(I, "(Adobe)", "/Adobe"), false, -135},
        {"code space not from 0", Replace(L, "<00> <FF>\nendcode", "<01> <FF>\nendcode"), true,
         -135},
        {"code space short", Replace(L, "<00> <FF>\nendcode", "<00> <FE>\nendcode"), true, -135},
        {"three hex digits", Replace(L, "<00> <2F>", "<000> <2F>"), true, -135},
        {"range reversed", Replace(L, "<00> <2F>", "<2F> <00>"), true, -135},
        {"no mapping block",
         Replace(L,
                 "5 beginbfrange\n<00> <2F> <0000>\n<30> <6F> <0100>\n"
                 "<70> <AF> <0070>\n<B0> <EF> <0140>\n<F0> <FF> <00F0>\n"
                 "endbfrange\n",
                 ""),
         true, -135},
        {"block of 0", Replace(L, "5 beginbfrange", "0 beginbfrange"), true, -135},
        {"count above entries", Replace(L, "5 beginbfrange", "6 beginbfrange"), true, -135},
        {"huge count", Replace(L, "5 beginbfrange", "999999999999999999 beginbfrange"), true, -135},
        {"count below entries", Replace(L, "5 beginbfrange", "4 beginbfrange"), true, -135},
        {"missing end keyword", Replace(L, "endbfrange\n", ""), true, -135},
        {"Unicode of two digits", Replace(L, "<F0> <FF> <00F0>", "<F0> <FF> <F0>"), true, -135},
        {"keyword glued to the next",
         Replace(L, "begincmap\n/CIDSystemInfo", "begincmap/CIDSystemInfo"), true, 0},
        {"keyword with a longer name", Replace(L, "begincmap", "begincmapx"), true, -135},
        {"trailer cut", L.substr(0, L.size() - 4), true, -135},
        {"NUL, tab, CR and form feed as white space",
         Replace(Replace(L, "12 dict begin\n", "12\tdict\rbegin\f"), "begincmap\n",
                 std::string("begincmap\0", 10)),
         true, 0},
        {"empty stream", "", true, -135},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.messages.clear();
        EXPECT_STATUS(row.status, Validate(row.map, row.oneByte));
        if (row.status == -135) {
            ASSERT_EQ(1u, log.messages.size());
            // Position 0 means that the message starts with this prefix; what follows it may
            // differ from row to row.
            EXPECT_EQ(0u, log.messages[0].text.find("ToUnicode CMap corrupted: "))
                << log.messages[0].text;
            EXPECT_EQ(91, log.messages[0].severity);
        } else {
            // GoogleTest evaluates the streamed text only when the expectation fails, so the first
            // message is not read from an empty log.
            EXPECT_TRUE(log.messages.empty()) << log.messages[0].text;
        }
    }
}

// Every prefix of our maps is refused, and the check never reads past the data.
TEST_F(PdfToUnicode, CheckRefusesEveryTruncation) {
    for (const auto& [map, oneByte] :
         {std::pair{kLatinExtendedA, true}, std::pair{kIdentity, false}})
        for (size_t length = 0; length < map.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_STATUS(-135, Validate(map.substr(0, length), oneByte));
        }
}

TEST_F(PdfToUnicode, CheckDecodesFlateAndRefusesWhatIsNoStream) {
    PDF_Object_S* compressed = StreamOf(kLatinExtendedA, true);
    // The map passes although its stored bytes are compressed, so the check works on the decoded
    // data.
    EXPECT_STATUS_OK(PDF_ToUnicode_Map__PdfA_Validate(compressed, file, nullptr, true));
    PDF_Object__Delete(&compressed, file, PDF_DELETE_RELEASE);

    PDF_Object_S* corrupt = StreamOf("not flate at all");
    ASSERT_STATUS_OK(
        PdfStreamAppendFilter(static_cast<PDF_Stream_S*>(corrupt->value->data), "FlateDecode"));
    long status = PDF_ToUnicode_Map__PdfA_Validate(corrupt, file, nullptr, true);
    // Data that cannot be decoded returns the filter's own error and not the -135 of a damaged
    // map, which keeps the two causes apart.
    EXPECT_TRUE(status == PDF_ERR_FLATE_DATA) << status;
    PDF_Object__Delete(&corrupt, file, PDF_DELETE_RELEASE);

    // A plain dictionary is refused for not being a stream, even though its Type says CMap.
    PDF_Object_S* dictionary = Parsed("<</Type/CMap>>");
    EXPECT_STATUS(PDF_ERR_TOUNICODE_NO_STREAM,
                  PDF_ToUnicode_Map__PdfA_Validate(dictionary, file, nullptr, true));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_ToUnicode_Map__PdfA_Validate(nullptr, file, nullptr, true));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_ToUnicode_Map__PdfA_Validate(dictionary, nullptr, nullptr, true));
    // The dictionary is kept until here because it also serves as the valid object in the check
    // with a null file.
    PDF_Object__Delete(&dictionary, file, PDF_DELETE_RELEASE);
}

}  // namespace
