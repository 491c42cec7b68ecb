// The public boundary: whatever a file holds, every public function answers a
// status the public header lists, and a document that failed or ended leaves
// no block behind. Inputs: the corpus at the strict and the tolerant level,
// and every single-bit flip of a small file with an update, a stream and an
// encryption-free Info.
#include <zlib.h>

#include <filesystem>
#include <string>

#include "pdf_open_support.h"
#include "test_support.h"

namespace pdf_api_test {

using pdftest::FileBuilder;
using pdftest::OpenedDocument;

namespace {

// Accepts every byte written and keeps none: only the statuses are checked,
// and storing every decoded stream costs most of the sweep's time.
size_t Discard(const void* /*buffer*/, uint64_t /*offset*/, size_t count, void* total) {
    *static_cast<uint64_t*>(total) += count;
    return count;
}

// Calls every reading entry on an opened document; each status must be public.
void ExerciseEntries(OpenedDocument& opened, const std::string& where) {
    PDF_Document_Structure_S structure{};
    long status = PDF_Document_Get_Structure(opened.document, &structure);
    EXPECT_EQ(0L, status) << where;
    if (structure.encrypted) {
        const unsigned char empty[1] = {0};
        status = PDF_Document_Decrypt(opened.document, empty, 0);
        EXPECT_TRUE(pdftest::IsPublicStatus(status)) << where << ": decrypt " << status;
    }
    for (long encoding : {PDF_INFO_AS_STORED, PDF_INFO_UTF8, PDF_INFO_UTF16}) {
        PDF_Info_Content_S content{};
        content.selection = 0xFF;
        status = PDF_Document_Get_Info_Content_Lengths(opened.document, &content, encoding);
        EXPECT_TRUE(pdftest::IsPublicStatus(status)) << where << ": lengths " << status;
        if (status != 0) continue;
        std::vector<std::vector<unsigned char>> buffers(8);
        for (int i = 0; i < 8; ++i) {
            buffers[i].resize(static_cast<size_t>(content.entries[i].length) + 1);
            content.entries[i].text = buffers[i].data();
        }
        status = PDF_Document_Get_Info_Content(opened.document, &content, encoding);
        EXPECT_TRUE(pdftest::IsPublicStatus(status)) << where << ": texts " << status;
    }
    for (uint64_t number = 0; number <= structure.size + 1 && number < 2000; ++number)
        for (unsigned long flags : {0ul, PDF_PRINT_DECODED}) {
            uint64_t printed = 0;
            status = PDF_Document_Print_Object(opened.document, number, flags, Discard, &printed);
            EXPECT_TRUE(pdftest::IsPublicStatus(status))
                << where << ": object " << number << " flags " << flags << " gave " << status;
        }
}

std::string Deflated(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// A catalog, a Flate stream with a predictor, an Info dictionary, and an
// update in a cross-reference stream.
std::string SmallFile() {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    std::string rows = Deflated(std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8));
    b.Object(3, "<</Length " + std::to_string(rows.size()) +
                    "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 3>>>>stream\n" + rows +
                    "\nendstream");
    b.Object(4, "<</Title(Caf\\351)/Author<FEFF20AC>/CreationDate(D:20240102030405+01'00')>>");
    auto entries = b.InUse({1, 2, 3, 4});
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 5/Root 1 0 R/Info 4 0 R");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0/Updated true>>");
    b.Stream(5, b.InUse({2}), "/Size 6/Root 1 0 R/Info 4 0 R");
    return b.bytes;
}

}  // namespace

TEST(PdfApi, TheHeaderListsTheStatusesTheTestsCheckAgainst) {
    for (long status : {PDF_OK, PDF_REPAIRED, PDF_ERR_OUT_OF_MEMORY, PDF_ERR_ARGUMENT,
                        PDF_ERR_ALREADY_DECRYPTED, PDF_ERR_BAD_HANDLE})
        EXPECT_TRUE(pdftest::IsPublicStatus(status)) << status;
    EXPECT_FALSE(pdftest::IsPublicStatus(-4));
}

TEST(PdfApi, CorpusFilesGiveOnlyPublicStatuses) {
    size_t files = 0, opened = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        if (entry.path().extension() != ".pdf") continue;
        auto raw = paperon::test::readFile(entry.path());
        std::string bytes(raw.begin(), raw.end());
        ++files;
        for (int8_t level : {int8_t{0}, int8_t{4}}) {
            std::string where =
                entry.path().filename().string() + " level " + std::to_string(level);
            OpenedDocument document(bytes, level);
            EXPECT_TRUE(pdftest::IsPublicStatus(document.status))
                << where << " started with " << document.status;
            if (document.status != 0) continue;
            ++opened;
            ExerciseEntries(document, where);
        }
    }
    EXPECT_GT(files, 400u);
    EXPECT_GT(opened, 400u);
}

TEST(PdfApi, EveryBitFlipGivesAPublicStatusAndLeavesNothingBehind) {
    const std::string whole = SmallFile();
    {
        OpenedDocument intact(whole, 0);
        ASSERT_STATUS_OK(intact.status);
        ExerciseEntries(intact, "intact");
    }
    size_t refused = 0;
    for (size_t at = 0; at < whole.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = whole;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
            std::string where = "byte " + std::to_string(at) + " bit " + std::to_string(bit);
            int8_t level = static_cast<int8_t>((at + bit) % 5);
            OpenedDocument document(flipped, level);  // checks no block is left behind
            EXPECT_TRUE(pdftest::IsPublicStatus(document.status))
                << where << " started with " << document.status;
            if (document.status == 0) {
                ExerciseEntries(document, where);
                continue;
            }
            ++refused;
            EXPECT_EQ(nullptr, document.document) << where;
        }
    EXPECT_GT(refused, 0u);
}

}  // namespace pdf_api_test
