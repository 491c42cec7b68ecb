// Streams: parsing with the bytes left in the input, loading, writing, copying.
#include "streams/pdf_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file/pdf_xref_trailer.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Gives null when the value is not a stream, which is why tests check the result before using it.
// The pointer belongs to the value: the tests delete only the value, so the pointer must not be
// used after Delete(&value).
PDF_Stream_S* AsStream(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
}

// Copies by dataLength and not up to a zero byte, so zero-filled data compares in full. Until the
// stream has been loaded its data pointer is null, so load or edit it before calling this.
std::string Bytes(PDF_Stream_S* stream) {
    return std::string(reinterpret_cast<char*>(stream->data), stream->dataLength);
}

}  // namespace

// The consumed count stops at the first data byte and covers neither the data nor endstream. For
// the first row that is 13 bytes of dictionary, 6 of "stream" and 1 line feed, so 20; a CR LF pair
// makes it 21. A space between the keyword and the line end is refused at level 0 and skipped at
// level 2, where it counts as well: 13 + 6 + 1 + 1 = 21.
TEST_F(PdfTest, StreamDataBeginsAfterTheEndOfLine) {
    const struct {
        std::string text;
        int8_t level;
        long consumed;  // 0: not a stream (and not a value)
    } rows[] = {
        {"<</Length 3>>stream\nabc\nendstream", 0, 20},
        {"<</Length 3>>stream\r\nabc\r\nendstream", 0, 21},
        {"<</Length 3>> stream\rabc\nendstream", 0, 21},
        {"<</Length 3>>stream \nabc\nendstream", 0, 0},
        {"<</Length 3>>stream \nabc\nendstream", 2, 21},
        {"<</Length 3>>streamabc", 0, 0},
        {"<</Filter/X>>stream\nabc", 0, 0},                               // no Length
        {"<</Length(3)>>stream\nabc", 0, 0},                              // Length not a number
        {"<</Length 100000000000000000000000000000>>stream\nabc", 0, 0},  // beyond any file
    };
    for (const auto& row : rows) {
        PdfFileSetRepairLevel(file, row.level);
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        // A refused text must leave the pointer null, so there is nothing to delete before the
        // next row.
        if (!row.consumed) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        PDF_Stream_S* stream = AsStream(value);
        ASSERT_NE(nullptr, stream) << row.text;
        // Reading records only where the data is. The bytes arrive with PdfStreamLoad, so a null
        // pointer here does not mean an empty stream.
        EXPECT_EQ(nullptr, stream->data);  // left in the input
        ASSERT_STATUS_OK(PdfStreamLoad(stream));
        EXPECT_EQ("abc", Bytes(stream)) << row.text;
        Delete(&value);
    }
}

TEST_F(PdfTest, LengthIsReadAgainWhenAStreamIsLoadedEmpty) {
    PDF_Data_Object_S* value = nullptr;
    // An empty stream as read: Length 0 and "endstream" right after the data.
    ASSERT_GT(Read("<</Length 0>>stream\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    // 1e29 is larger than a 64-bit byte count can hold (about 1.8e19), so loading has to refuse it
    // before converting it. The failed load must leave the stream usable, because the same stream
    // is loaded again below.
    ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Length", 0, 1e29));
    EXPECT_STATUS(PDF_ERR_BAD_LENGTH, PdfStreamLoad(stream));
    ASSERT_STATUS_OK(PDF_Stream__Set_Number(stream, "Length", 0, 3));
    ASSERT_STATUS_OK(PdfStreamLoad(stream));
    // The three bytes come from the start of the keyword: the data position was fixed when the
    // stream was read, and the new Length of 3 takes "end" out of "endstream". This shows that the
    // count comes from the dictionary at load time and not from a value kept since reading.
    EXPECT_EQ("end", Bytes(stream));
    Delete(&value);
}

// A Length not followed by "endstream": from repair level 3 on the data ends
// at the keyword, one end-of-line before it not counted; where only "endobj"
// follows (the keyword lost) or the source ends inside the data, the Length
// stands; anything else is refused with a message of its own.
TEST_F(PdfTest, LengthNotFollowedByEndstream) {
    // A Length can miss in either direction. Length 3 stops inside "abcdef" and Length 90 runs
    // past the end of the text, yet both become 6 because endstream is found after six bytes. CR
    // LF before the keyword counts as one end of line, so that row also gives 6 and not 7. White
    // space between the data and the keyword is accepted even at level 0, as the row with two
    // spaces and a line feed shows.
    const struct {
        std::string text;
        int8_t level;
        const char* data;  // the bytes loaded; nullptr: refused
        const char* message;
    } rows[] = {
        {"<</Length 3>>stream\nabcdef\nendstream", 3, "abcdef",
         "ends after 6 bytes, not after its Length 3."},
        {"<</Length 3>>stream\nabcdef\r\nendstream", 4, "abcdef", "ends after 6 bytes"},
        {"<</Length 90>>stream\nabcdef\nendstream\nendobj 5 0 obj", 3, "abcdef",
         "ends after 6 bytes, not after its Length 90."},
        {"<</Length 0>>stream\nabcdef\nendstream", 3, "abcdef", "ends after 6 bytes"},
        {"<</Length 3>>stream\nabcdef\nendstream", 2, nullptr,
         "is not followed by endstream after its Length 3."},
        {"<</Length 0>>stream\nabcdef\nendstream", 0, nullptr, "is not followed by endstream"},
        {"<</Length 3>>stream\nabcdef", 4, nullptr,
         "does not end after its Length 3, and no endstream follows it."},
        {"<</Length 3>>stream\nabc\nendstrexm\nendobj", 0, "abc", nullptr},
        {"<</Length 3>>stream\nabc\nendobj", 2, "abc", nullptr},
        {"<</Length 3>>stream\nabc  \n endstream", 0, "abc", nullptr},
        {"<</Length 3>>stream\nabc", 0, "abc", nullptr},  // the source ends
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " level " + std::to_string(row.level));
        PdfFileSetRepairLevel(file, row.level);
        // The log is shared by all rows, so it is emptied before each read; otherwise a message of
        // an earlier row could satisfy this one.
        log.messages.clear();
        PDF_Data_Object_S* value = nullptr;
        long consumed = Read(row.text, &value);
        if (!row.data) {
            // Refusal already happens while reading, not at load, and is reported as 0 bytes
            // consumed with no value made.
            EXPECT_EQ(0, consumed);
            EXPECT_EQ(nullptr, value);
        } else {
            PDF_Stream_S* stream = AsStream(value);
            ASSERT_NE(nullptr, stream);
            ASSERT_STATUS_OK(PdfStreamLoad(stream));
            EXPECT_EQ(row.data, Bytes(stream));
            double length = 0;
            auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Stream__Get_Value(stream, "Length"), PDF_DATA_NUMBER));
            ASSERT_NE(nullptr, number);
            length = PDF_Number__Get_Floating(number);
            // The dictionary must agree with the bytes loaded, since the stream is written with
            // this Length. After a repair the entry has changed, for example from 3 to 6; where
            // the Length stood it is still 3. Counting with strlen works because no expected text
            // holds a zero byte.
            EXPECT_EQ(std::strlen(row.data), length);
            Delete(&value);
        }
        // One message containing the expected words is enough; other messages in the log do not
        // matter here, unlike in the next test, which counts them.
        bool told = false;
        for (const auto& m : log.messages)
            told |= row.message && m.text.find(row.message) != std::string::npos;
        EXPECT_EQ(row.message != nullptr, told);
    }
}

// Without a usable Length (none, no byte count, a reference to no object) the
// data ends at the keyword from repair level 3 on, told as a repair, and
// Length becomes its byte count; below that, or where no keyword follows, the
// stream is refused, and then with words of its own.
TEST_F(PdfTest, UnusableLengthEndsAtTheKeyword) {
    // The offsets in the messages are those of the first data byte: "<<>>stream" and a line feed
    // make 11, while "<</Length 99 0 R>>stream" and CR LF make 18 + 6 + 2 = 26. Only the last end
    // of line is dropped, so "ab", CR LF, "cd" keeps its inner line break and counts 6 bytes. The
    // data may also end at endobj, and it may be empty when the keyword follows at once.
    const struct {
        std::string text;
        int8_t level;
        const char* data;  // the bytes loaded; nullptr: refused
        const char* message;
    } rows[] = {
        {"<<>>stream\nabcdef\nendstream", 4, "abcdef",
         "The stream at offset 11 has no Length; its data ends after 6 bytes, where endstream "
         "follows."},
        {"<</Length 99 0 R>>stream\r\nab\r\ncd\r\nendstream", 3, "ab\r\ncd",
         "The stream at offset 26 has a Length that refers to no object; its data ends after 6 "
         "bytes, where endstream follows."},
        {"<</Length(6)>>stream\nabcdef\nendobj", 4, "abcdef",
         "has a Length that is no byte count; its data ends after 6 bytes, where endobj follows."},
        {"<</Length -6>>stream\nabcdef\nendstream", 4, "abcdef",
         "has a Length that is no byte count"},
        {"<<>>stream\nendstream", 4, "", "its data ends after 0 bytes"},
        {"<<>>stream\nabcdef", 4, nullptr,
         "The stream at offset 11 has no Length, and no endstream follows its data."},
        {"<<>>stream\nabcdef\nendstream", 2, nullptr, nullptr},
        {"<</Length 99 0 R>>stream\nabcdef\nendstream", 2, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " level " + std::to_string(row.level));
        PdfFileSetRepairLevel(file, row.level);
        log.messages.clear();
        PDF_Data_Object_S* value = nullptr;
        long consumed = Read(row.text, &value);
        if (!row.data) {
            // Zero or a negative result both count as refusal here; what matters is that no value
            // comes back.
            EXPECT_GE(0, consumed);
            EXPECT_EQ(nullptr, value);
        } else {
            PDF_Stream_S* stream = AsStream(value);
            ASSERT_NE(nullptr, stream);
            ASSERT_STATUS_OK(PdfStreamLoad(stream));
            EXPECT_EQ(row.data, Bytes(stream));
            auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Stream__Get_Value(stream, "Length"), PDF_DATA_NUMBER));
            ASSERT_NE(nullptr, number);
            // The unusable entry has been replaced by a plain number. This includes the reference
            // to object 99, which does not exist and so could not give a number itself.
            EXPECT_EQ(std::strlen(row.data), PDF_Number__Get_Floating(number));
            Delete(&value);
        }
        // The exact count matters: a repair or a refusal at level 4 is told once, and the level 2
        // rows are refused without any message.
        ASSERT_EQ(row.message ? 1u : 0u, log.messages.size());
        if (!row.message) continue;
        EXPECT_NE(std::string::npos, log.messages[0].text.find(row.message))
            << log.messages[0].text;
        // The same search reports a warning when the stream was saved and an error when it was
        // refused, so a caller can tell the two apart by severity.
        EXPECT_EQ(row.data ? PDF_SEVERITY_WARNING : PDF_SEVERITY_ERROR, log.messages[0].severity);
    }
}

// The searches for the ends of many streams cost a few readings of the source
// between them, never one each to its end, in whatever order the streams are
// read: from the last (each search meets the one before), or alternating
// between streams that end at their keyword and streams no keyword follows
// (each search of the second kind scans to the end of the source again), where
// the searches are given up once they have read the source four times over.
TEST_F(PdfTest, SearchesForStreamEndsReadTheSourceAFewTimesAtMost) {
    // The endless text is about 806 KB. If each of its 400 searches ran to the end, they would
    // read about half of it on average, some 161 million bytes in all, while the check at the end
    // allows eight times the text, about 6.4 million.
    constexpr size_t kStreams = 400;
    std::string ending, endless;  // streams followed by endstream, and not
    std::vector<size_t> endingAt, endlessAt;
    for (size_t i = 0; i < kStreams; ++i) {
        // Both ways into a search are mixed: odd streams have no Length, and even ones have a
        // Length of 1 that is wrong, since 2000 bytes follow.
        const std::string dictionary = i % 2 ? "<<>>" : "<</Length 1>>";
        endingAt.push_back(ending.size());
        ending += dictionary + "stream\n" + std::string(2000, 'x') + "\nendstream\n";
        endlessAt.push_back(endless.size());
        endless += dictionary + "stream\n" + std::string(2000, 'x');
    }
    const std::string alternating = ending + endless;
    std::vector<size_t> alternatingOrder;
    for (size_t i = 0; i < kStreams; ++i) {
        alternatingOrder.push_back(endingAt[i]);
        // The endless streams come second in the joined text, so their offsets, taken within their
        // own string, are moved by the size of the first part.
        alternatingOrder.push_back(ending.size() + endlessAt[i]);
    }
    const std::vector<size_t> fromTheLast(endlessAt.rbegin(), endlessAt.rend());
    // The rows hold references and not copies, so the strings and offset lists above must live as
    // long as the loop.
    const struct {
        const char* order;
        const std::string& text;
        const std::vector<size_t>& offsets;
    } rows[] = {{"from the last", endless, fromTheLast},
                {"alternating", alternating, alternatingOrder}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.order);
        // A source of its own, whose searches start afresh.
        ASSERT_EQ(0L, PDF_Read_Data_Delete(&source, memory));
        ASSERT_EQ(0L, PDF_Read_Data_New(&source, memory, pdftest::ReadBytes, &input, sink));
        // Reads logged for the row before are dropped, so that the total below covers this source
        // only.
        input.reads.clear();
        input.bytes = pdftest::Bytes(row.text);
        input.logReads = true;
        PdfFileSetRepairLevel(file, 4);
        for (size_t offset : row.offsets) {
            log.messages.clear();
            PDF_Data_Object_S* value = nullptr;
            const bool read = PDF_Data_Object__New_Read(&value, file, source, offset) > 0;
            // Read and told as a repair, or refused in words of its own.
            ASSERT_EQ(1u, log.messages.size()) << offset;
            // Which streams are read is left open, because a stream that does end at its keyword
            // may also be refused once the searches have been given up. Only the pairing is fixed:
            // a value comes with a warning, no value with an error.
            EXPECT_EQ(read ? PDF_SEVERITY_WARNING : PDF_SEVERITY_ERROR, log.messages[0].severity);
            if (read) Delete(&value);
        }
        // A request may reach past the end of the source, and only the part inside it is counted:
        // 8192 bytes asked for 100 bytes before the end add 100, and a request starting at or
        // after the end adds nothing.
        uint64_t bytesRead = 0;
        for (const auto& r : input.reads)
            bytesRead += r.offset < row.text.size()
                             ? std::min<uint64_t>(r.length, row.text.size() - r.offset)
                             : 0;
        EXPECT_GT(8 * row.text.size(), bytesRead);
    }
}

TEST_F(PdfTest, DictionaryWithoutStreamKeywordStaysADictionary) {
    PDF_Data_Object_S* value = nullptr;
    // The 13 bytes are the dictionary alone. Looking ahead for the stream keyword must not consume
    // the space or the endobj after it, which the caller still has to read.
    EXPECT_EQ(13, Read("<</Length 3>> endobj", &value));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type(value));
    Delete(&value);
}

TEST_F(PdfTest, IndirectLengthIsFollowed) {
    PDF_Data_Object_S* lengthValue = nullptr;
    ASSERT_GT(Read("5", &lengthValue), 0);
    PDF_Object_S* lengthObject = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&lengthObject, file, lengthValue, 9, 0, PDF_DATA_NUMBER));
    // The number has to be in the file's section before the stream is read, since the reference 9
    // 0 is looked up there. The section then owns the object and frees it with the file, so the
    // test does not delete it.
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, lengthObject));
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 9 0 R>>stream\nhello\nendstream", &value), 0);
    ASSERT_STATUS_OK(PdfStreamLoad(AsStream(value)));
    EXPECT_EQ("hello", Bytes(AsStream(value)));
    // The reference is written back as it was: a Length that resolves and fits the data is not
    // replaced by its number.
    EXPECT_EQ("<</Length 9 0 R>>\nstream\nhello\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, ShortDataIsRefusedBelowLevelThreeAndZeroFilledAbove) {
    const std::string text = "<</Length 10>>stream\nabc";
    for (int8_t level = 0; level <= 4; ++level) {
        PdfFileSetRepairLevel(file, level);
        PDF_Data_Object_S* value = nullptr;
        // Reading succeeds at each level, because a source that ends inside the data leaves the
        // Length standing. The missing bytes are noticed only when the stream is loaded.
        ASSERT_GT(Read(text, &value), 0);
        long status = PdfStreamLoad(AsStream(value));
        if (level < 3) {
            EXPECT_STATUS(PDF_ERR_SHORT_DATA, status) << int{level};
        } else {
            ASSERT_STATUS_OK(status);
            // Three bytes are there and seven zeros fill up the Length of 10. The explicit size is
            // needed because a string built from the bare literal would stop at the first zero.
            EXPECT_EQ(std::string("abc\0\0\0\0\0\0\0", 10), Bytes(AsStream(value)));
        }
        Delete(&value);
    }
    // A Length far beyond the input never sizes an allocation; the data shrinks.
    PDF_Data_Object_S* value = nullptr;
    // The repair level is still 4 from the last round of the loop. Here the data is not filled up
    // to the Length; instead the Length is corrected to the 3 bytes found, as the written text
    // shows.
    ASSERT_GT(Read("<</Length 900000000000>>stream\nabc", &value), 0);
    ASSERT_STATUS_OK(PdfStreamLoad(AsStream(value)));
    EXPECT_EQ("abc", Bytes(AsStream(value)));
    EXPECT_EQ("<</Length 3>>\nstream\nabc\nendstream", Write(value));
    EXPECT_EQ(10, log.messages.back().code);
    Delete(&value);
    PdfFileSetRepairLevel(file, 0);
    // At level 0 the same text can still be read, and only the load refuses it.
    ASSERT_GT(Read("<</Length 900000000000>>stream\nabc", &value), 0);
    EXPECT_STATUS(PDF_ERR_SHORT_DATA, PdfStreamLoad(AsStream(value)));
    Delete(&value);
}

TEST_F(PdfTest, UnloadedStreamsAreCopiedToTheOutputInChunks) {
    std::string data;
    // The letters repeat every 26 bytes, so a chunk lost, repeated or out of place breaks the
    // sequence unless it is shifted by a multiple of 26.
    for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 10000>>stream\n" + data + "\nendstream", &value), 0);
    std::string out = Write(value);
    EXPECT_EQ("<</Length 10000>>\nstream\n" + data + "\nendstream", out);
    // Writing has to copy straight from the input and leave the stream unloaded, so that large
    // streams need not be held in memory to be written.
    EXPECT_EQ(nullptr, AsStream(value)->data);  // written without loading
    Delete(&value);
}

TEST_F(PdfTest, EmptyStreamWritesItsFrame) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, nullptr));
    // The blank line is the empty data between two fixed line feeds, one after stream and one
    // before endstream. A stream made without a dictionary still gets its Length, and Set_Stream
    // then brings it up to 3.
    EXPECT_EQ("<</Length 0>>\nstream\n\nendstream", Write(value));
    ASSERT_STATUS_OK(
        PDF_Stream__Set_Stream(AsStream(value), reinterpret_cast<const unsigned char*>("xyz"), 3));
    EXPECT_EQ("<</Length 3>>\nstream\nxyz\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, StreamsCopyTheirBytesAndCompareByContent) {
    PDF_Data_Object_S *value = nullptr, *copy = nullptr, *other = nullptr;
    ASSERT_GT(Read("<</Length 4/Type/XObject>>stream\ndata\nendstream", &value), 0);
    ASSERT_STATUS_OK(PDF_Data_Object__New_Copy(&copy, file, value, true, PDF_COPY_PLAIN));
    EXPECT_EQ(0, PDF_Data_Object__Compare(value, copy));
    // The copy needs a buffer of its own, since both streams are deleted separately below.
    EXPECT_NE(AsStream(value)->data, AsStream(copy)->data);
    ASSERT_GT(Read("<</Length 4/Type/XObject>>stream\nDATA\nendstream", &other), 0);
    // The dictionaries are the same and the data has the same length, so the difference must come
    // from comparing the bytes themselves.
    EXPECT_EQ(1, PDF_Data_Object__Compare(value, other));
    Delete(&value);
    Delete(&copy);
    Delete(&other);
}

TEST_F(PdfTest, EncryptedOutputLeavesOnlyClearMetadataStreams) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 3/Type/Metadata/Subtype/XML>>stream\nxmp\nendstream", &value), 0);
    PDF_Object_S* owner = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&owner, file, nullptr, 5, 0, PDF_OBJECT_METADATA));
    PDF_File__Set_Encryption_Type(file, 2);
    uint64_t length = 0;
    // With encryption set, the write is refused and not carried out in clear text. Only the flag
    // set below, together with a metadata stream, lets the same call succeed.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    file->leaveMetadataUnencrypted = true;
    // The sink is replaced so that anything the refused write may have put out does not mix with
    // the text compared below.
    written = pdftest::ByteSink{};
    EXPECT_STATUS_OK(PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    EXPECT_EQ("<</Length 3/Type/Metadata/Subtype/XML>>\nstream\nxmp\nendstream", written.text());
    // The owner was made without a value and serves only as an argument to the write, so it and
    // the stream are deleted separately.
    PDF_Object__Delete(&owner, file, PDF_DELETE_COLLECT);
    Delete(&value);
}

// Each dictionary carries at most one of the two names, so a row shows that Subtype or Type alone
// decides the kind. With neither, the object is a plain stream.
TEST_F(PdfTest, StreamObjectsAreClassifiedBySubtypeAndType) {
    const struct {
        const char* dictionary;
        int32_t kind;
    } rows[] = {{"<</Length 0/Subtype/Image>>", PDF_OBJECT_IMAGE},
                {"<</Length 0/Subtype/Form>>", PDF_OBJECT_FORM},
                {"<</Length 0/Type/Metadata>>", PDF_OBJECT_METADATA},
                {"<</Length 0/Type/ObjStm>>", PDF_OBJECT_OBJSTM},
                {"<</Length 0/Type/XRef>>", PDF_OBJECT_XREF},
                {"<</Length 0>>", PDF_OBJECT_STREAM}};
    for (const auto& row : rows) {
        input.bytes =
            pdftest::Bytes(std::string("1 0 obj ") + row.dictionary + "stream\n\nendstream");
        PDF_Object_S* object = nullptr;
        ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
        EXPECT_EQ(row.kind, PDF_Object__Type(object)) << row.dictionary;
        PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
    }
}

namespace {

// Only the pointer type changes and no length is carried along, so callers pass the byte count
// themselves, and it must match the literal.
const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

TEST_F(PdfTest, ContentEditsWorkOnTheDecodedBytes) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 11>>stream\n/Im1 Do Q q\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    // No load comes before this: the edit itself has to fetch the bytes still left in the input
    // before it can add to them.
    ASSERT_STATUS_OK(PDF_Stream__Append_Stream(stream, U(" Q"), 2));
    ASSERT_STATUS_OK(PDF_Stream__Insert(stream, 0, U("q "), 2));
    ASSERT_STATUS_OK(PDF_Stream__Insert(stream, 999, U("!"), 1));  // beyond the end: appended
    EXPECT_EQ("q /Im1 Do Q q Q!", Bytes(stream));
    // Length follows the edits without a separate call: 11 bytes read, then 2 appended, 2 put in
    // front and 1 more at the end make 16.
    EXPECT_EQ("<</Length 16>>\nstream\nq /Im1 Do Q q Q!\nendstream", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, InsertAfterFindsPatternKeywordPairsOnly) {
    const std::string content = "/Im1 Do /Im1\nDo /Im1 Tf /Im2 Do x";
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(
        Read("<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream",
             &value),
        0);
    PDF_Stream_S* stream = AsStream(value);
    // A pair is the pattern, white space and then the keyword, so a line feed between them is as
    // good as a space. The first two places get " Q"; the third /Im1 is followed by Tf, and /Im2
    // is another name, so both stay as they are. The search must go on behind the inserted text,
    // or later pairs would be missed.
    ASSERT_STATUS_OK(PDF_Stream__Insert_After(stream, U("/Im1"), 4, U("Do"), 2, U(" Q"), 2));
    EXPECT_EQ("/Im1 Do Q /Im1\nDo Q /Im1 Tf /Im2 Do x", Bytes(stream));
    EXPECT_EQ(3, PDF_Stream__Find_All(stream, U("/Im1"), 4, true));  // "/Im1\n" counts too
    Delete(&value);
    ASSERT_GT(Read("<</Length 14>>stream\n/Im1 Do /Im1x\nendstream", &value), 0);
    // With true, only a match that ends as a whole word counts, which leaves out /Im1x. With
    // false, the same bytes inside the longer name count too, so the result is 2.
    EXPECT_EQ(1, PDF_Stream__Find_All(AsStream(value), U("/Im1"), 4, true));
    EXPECT_EQ(2, PDF_Stream__Find_All(AsStream(value), U("/Im1"), 4, false));
    Delete(&value);
}

TEST_F(PdfTest, EditingRefusesFiltersItCannotUndo) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 4/Filter/DCTDecode>>stream\n\xff\xd8\xff\xd9\nendstream", &value), 0);
    EXPECT_STATUS(-107, PDF_Stream__Append_Stream(AsStream(value), U("x"), 1));
    // The result is -1 and not 0, so that data which could not be searched is not mistaken for
    // data without a match.
    EXPECT_EQ(-1, PDF_Stream__Find_All(AsStream(value), U("x"), 1, false));
    Delete(&value);
}

TEST_F(PdfTest, StreamDictionarySettersStoreTheirKinds) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Length 3>>stream\nabc\nendstream", &value), 0);
    PDF_Stream_S* stream = AsStream(value);
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("7", &number), 0);
    PDF_Object_S* object = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, number, 0, 0, PDF_DATA_NUMBER));

    ASSERT_STATUS_OK(PDF_Stream__Set_Boolean(stream, "Interpolate", true));
    ASSERT_STATUS_OK(PDF_Stream__Set_Reference(stream, "SMask", object));
    EXPECT_EQ(PDF_DATA_BOOLEAN,
              PDF_Data_Object__Type(PDF_Stream__Get_Value(stream, "Interpolate")));
    EXPECT_EQ(PDF_DATA_REFERENCE, PDF_Data_Object__Type(PDF_Stream__Get_Value(stream, "SMask")));
    // Storing the reference also has to count it on the object, because that count tells whether
    // the object is still in use.
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(object));

    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Stream__Set_Boolean(nullptr, "Interpolate", true));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Stream__Set_Reference(nullptr, "SMask", object));
    // The stream holds the one counted reference to the object, which is in no section and is not
    // deleted by itself here. That is why this value is deleted with PDF_DELETE_COLLECT, unlike
    // the others above.
    Delete(&value, PDF_DELETE_COLLECT);
}
