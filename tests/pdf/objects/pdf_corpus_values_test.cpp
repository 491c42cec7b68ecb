// Values of real files: every indirect object of the shared PDF corpus that is
// stored in clear is read and written; the written form reads back and writes
// again to the same bytes.
#include <filesystem>
#include <string>

#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Offsets right after each "N G obj" header in the raw bytes.
std::vector<size_t> ObjectValueOffsets(const std::string& bytes) {
    std::vector<size_t> offsets;
    for (size_t at = bytes.find(" obj"); at != std::string::npos; at = bytes.find(" obj", at + 1)) {
        size_t i = at;
        while (i > 0 && IsDigit(bytes[i - 1])) --i;  // generation
        if (i == at || i == 0 || bytes[i - 1] != ' ') continue;
        size_t numberEnd = --i;
        while (i > 0 && IsDigit(bytes[i - 1])) --i;  // object number
        if (i == numberEnd) continue;
        offsets.push_back(at + 4);
    }
    return offsets;
}

}  // namespace

TEST_F(PdfTest, CorpusValuesSurviveReadWriteReadUnchanged) {
    namespace fs = std::filesystem;
    size_t files = 0, values = 0, outOfRange = 0;
    for (const auto& entry : fs::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        if (entry.path().extension() != ".pdf" || entry.file_size() > 200 * 1024) continue;
        auto raw = paperon::test::readFile(entry.path());
        std::string bytes(raw.begin(), raw.end());
        ++files;
        for (size_t offset : ObjectValueOffsets(bytes)) {
            input.bytes = pdftest::Bytes(bytes);
            PDF_Data_Object_S* first = nullptr;
            long consumed = PDF_Data_Object__New_Read(&first, file, source, offset);
            if (consumed <= 0) continue;  // damaged files are part of the corpus
            ++values;
            long status = 0;
            std::string text = Write(first, &status);
            if (status == PDF_ERR_NUMBER_RANGE || status == PDF_ERR_SHORT_DATA) {
                // Integers beyond 32 bits (e.g. a positive /P word) are refused on writing,
                // and so is stream data cut short in a damaged file.
                ++outOfRange;
                Delete(&first);
                continue;
            }
            EXPECT_STATUS_OK(status) << entry.path() << " @" << offset;
            PDF_Data_Object_S* second = nullptr;
            // A stream reads up to its first data byte; its data stays in the input.
            auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(first, PDF_DATA_STREAM));
            long expected = stream ? static_cast<long>(PDF_Stream__Stream_Offset(stream))
                                   : static_cast<long>(text.size());
            EXPECT_EQ(expected, Read(text, &second)) << entry.path() << " @" << offset;
            EXPECT_EQ(text, Write(second)) << entry.path() << " @" << offset;
            Delete(&second);
            Delete(&first);
        }
    }
    EXPECT_GT(files, 500u);
    EXPECT_GT(values, 5000u);
    EXPECT_LT(outOfRange, 30u);
}
