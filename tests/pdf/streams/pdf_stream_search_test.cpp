// The searches for the ends of streams whose Length is missing or wrong: any
// number of them in one source is read, each search costing about the data it
// looks through.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/pdf_data_object.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

constexpr size_t kStreams = 3000;

std::string Content(size_t i) { return "BT /F1 9 Tf 20 20 Td (s" + std::to_string(i) + ") Tj ET"; }

// Bytes the callback was asked for within the source.
uint64_t BytesRead(const pdftest::ByteSource& input) {
    uint64_t total = 0;
    for (const auto& r : input.reads)
        if (r.offset < input.bytes.size())
            total += std::min<uint64_t>(r.length, input.bytes.size() - r.offset);
    return total;
}

}  // namespace

// Thousands of small streams without a Length, or with a wrong one, in a source
// of a few hundred kilobytes: every stream is read and told as one repair, in
// the order of the source or against it, and the source is read a few times
// over at most. (Each search was charged a whole read of 8 KB, so a few hundred
// searches spent the budget meant for hostile orders and the rest were refused.)
TEST_F(PdfTest, EveryStreamOfManySearchedForIsRead) {
    const struct {
        const char* name;
        const char* dictionary;
        bool fromTheLast;
        const char* words;  // of each repair
    } rows[] = {
        {"no Length, in order", "<<>>", false, "has no Length; its data ends after"},
        {"no Length, from the last", "<<>>", true, "has no Length; its data ends after"},
        {"Length wrong, in order", "<</Length 99>>", false, "not after its Length 99."},
        {"Length wrong, from the last", "<</Length 99>>", true, "not after its Length 99."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        std::vector<size_t> offsets;
        for (size_t i = 0; i < kStreams; ++i) {
            offsets.push_back(text.size());
            text += std::string(row.dictionary) + "stream\n" + Content(i) + "\nendstream\nendobj\n";
        }
        // A source of its own, whose searches start afresh.
        ASSERT_EQ(0L, PDF_Read_Data_Delete(&source, memory));
        ASSERT_EQ(0L, PDF_Read_Data_New(&source, memory, pdftest::ReadBytes, &input, sink));
        input.bytes = pdftest::Bytes(text);
        input.reads.clear();
        input.logReads = true;
        PdfFileSetRepairLevel(file, 4);
        size_t read = 0;
        for (size_t k = 0; k < kStreams; ++k) {
            const size_t i = row.fromTheLast ? kStreams - 1 - k : k;
            log.messages.clear();
            PDF_Data_Object_S* value = nullptr;
            if (PDF_Data_Object__New_Read(&value, file, source, offsets[i]) <= 0) {
                ADD_FAILURE() << "stream " << i
                              << " refused: " << (log.messages.empty() ? "" : log.messages[0].text);
                break;
            }
            auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM));
            ASSERT_NE(nullptr, stream);
            ASSERT_STATUS_OK(PdfStreamLoad(stream));
            EXPECT_EQ(Content(i), std::string(reinterpret_cast<char*>(stream->data),
                                              static_cast<size_t>(stream->dataLength)));
            ASSERT_EQ(1u, log.messages.size());
            EXPECT_EQ(PDF_SEVERITY_WARNING, log.messages[0].severity);
            EXPECT_NE(std::string::npos, log.messages[0].text.find(row.words))
                << log.messages[0].text;
            Delete(&value);
            ++read;
        }
        EXPECT_EQ(kStreams, read);
        EXPECT_GT(4 * text.size(), BytesRead(input));
        input.logReads = false;
    }
}
