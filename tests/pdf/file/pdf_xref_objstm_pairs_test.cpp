// Pairs at the head of object streams: whatever the order of the requests and
// however many streams take turns, pair k is what reading the head from its
// start gives, a head that breaks off refuses the pairs from there on (-93),
// and refused memory only means reading from the start again.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

struct Head {
    std::string bytes;  // head followed by a little body, as decoded
    uint64_t first = 0;
    std::vector<PDF_Xref_Objstm_Pair_S> pairs;  // what the head says
};

// `count` pairs numbered from `base`, offsets 7 apart, separated by mixed whitespace.
Head MakeHead(uint64_t base, uint64_t count) {
    Head head;
    const char* gaps[] = {" ", "\n", "\r\n ", "\t"};
    for (uint64_t k = 0; k < count; ++k) {
        head.pairs.push_back({base + k, 7 * k});
        head.bytes +=
            std::to_string(base + k) + gaps[k % 4] + std::to_string(7 * k) + gaps[(k + 1) % 4];
    }
    head.first = head.bytes.size();
    head.bytes += std::string(7 * count, 'x');
    return head;
}

}  // namespace

class PdfObjstmPairsTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, true));
    }
    void TearDown() override {
        if (table) {
            EXPECT_STATUS_OK(PDF_Xref__Delete(&table, file));
        }
        PdfTest::TearDown();
    }
    long Pair(const Head& head, uint64_t k, PDF_Xref_Objstm_Pair_S* pair) {
        auto* data = reinterpret_cast<const unsigned char*>(head.bytes.data());
        return PdfXrefObjstmPair(table, &head, data, head.bytes.size(), head.pairs.size(),
                                 head.first, k, &pair->number, &pair->offset);
    }
    void ExpectPair(const Head& head, uint64_t k, const std::string& label) {
        PDF_Xref_Objstm_Pair_S pair{};
        ASSERT_STATUS_OK(Pair(head, k, &pair)) << label << ", pair " << k;
        EXPECT_EQ(head.pairs[k].number, pair.number) << label << ", pair " << k;
        EXPECT_EQ(head.pairs[k].offset, pair.offset) << label << ", pair " << k;
    }
    PDF_Xref_S* table = nullptr;
};

TEST_F(PdfObjstmPairsTest, ManyStreamsInAnyOrderGiveTheirOwnPairs) {
    // More streams than are kept, requested in a shuffled mix.
    std::vector<Head> heads;
    for (uint64_t s = 0; s < 7; ++s) heads.push_back(MakeHead(100 * (s + 1), 30 + 10 * s));
    std::vector<std::pair<size_t, uint64_t>> requests;
    for (size_t s = 0; s < heads.size(); ++s)
        for (uint64_t k = 0; k < heads[s].pairs.size(); ++k) requests.push_back({s, k});
    std::shuffle(requests.begin(), requests.end(), std::mt19937(15));
    for (auto [s, k] : requests) ExpectPair(heads[s], k, "stream " + std::to_string(s));
    PDF_Xref_Objstm_Pair_S pair{};
    EXPECT_EQ(PDF_ERR_XREF_OBJECT,
              Pair(heads[0], heads[0].pairs.size(), &pair));  // past the last pair
}

TEST_F(PdfObjstmPairsTest, AHeadThatBreaksOffRefusesThePairsFromThere) {
    Head head = MakeHead(5, 4);
    head.bytes.replace(head.bytes.find("7", 2), 1, "/");  // the offset of pair 1 is no integer
    PDF_Xref_Objstm_Pair_S pair{};
    EXPECT_EQ(PDF_ERR_XREF_OBJECT, Pair(head, 3, &pair));
    EXPECT_EQ(PDF_ERR_XREF_OBJECT, Pair(head, 1, &pair));
    ExpectPair(head, 0, "before the break");
    // The head ends at First even when digits follow it.
    Head cut = MakeHead(40, 3);
    cut.first -= 3;
    ExpectPair(cut, 1, "cut");
    EXPECT_EQ(PDF_ERR_XREF_OBJECT, Pair(cut, 2, &pair));
}

TEST_F(PdfObjstmPairsTest, ChangedStreamsAreReadAfresh) {
    Head head = MakeHead(10, 20);
    ExpectPair(head, 19, "first reading");
    // The same record with another decoded buffer, as after decoding again.
    Head changed = MakeHead(60, 20);
    auto* data = reinterpret_cast<const unsigned char*>(changed.bytes.data());
    PDF_Xref_Objstm_Pair_S pair{};
    ASSERT_STATUS_OK(PdfXrefObjstmPair(table, &head, data, changed.bytes.size(), 20, changed.first,
                                       19, &pair.number, &pair.offset));
    EXPECT_EQ(79u, pair.number);
    PdfXrefObjstmClear(table);
    ExpectPair(head, 3, "after clearing");
}

TEST_F(PdfObjstmPairsTest, RefusedMemoryReadsFromTheStart) {
    Head head = MakeHead(1, 200);
    ExpectPair(head, 10, "kept");            // 64 pairs kept so far
    allocator.failAt = allocator.calls + 1;  // growing the kept pairs fails
    ExpectPair(head, 150, "refused");
    EXPECT_GE(allocator.calls, allocator.failAt);
    for (uint64_t k : {199u, 0u, 64u}) ExpectPair(head, k, "after the refusal");
}

// A member found by the number its head gives wherever it stands: the first
// pair that names it, none for a number the head does not name, and the same
// answers when memory for the sorted pairs is refused.
TEST_F(PdfObjstmPairsTest, FindsTheFirstPairThatNamesANumber) {
    Head head = MakeHead(70000, 300);
    head.bytes.replace(head.bytes.find("70299"), 5, "70001");  // the last pair names 70001 again
    auto* data = reinterpret_cast<const unsigned char*>(head.bytes.data());
    const struct {
        uint64_t number;
        long status;
        uint64_t k;
    } rows[] = {{70000, PDF_OK, 0},
                {70001, PDF_OK, 1},
                {70298, PDF_OK, 298},
                {70299, PDF_ERR_XREF_OBJECT, 0},
                {5, PDF_ERR_XREF_OBJECT, 0}};
    for (bool refused : {false, true}) {
        PdfXrefObjstmClear(table);
        if (refused) allocator.failAt = allocator.calls + 1;
        for (const auto& row : rows) {
            uint64_t k = 0;
            EXPECT_EQ(row.status, PdfXrefObjstmFind(table, &head, data, head.bytes.size(), 300,
                                                    head.first, row.number, &k))
                << row.number << (refused ? " refused" : "");
            if (row.status == PDF_OK) EXPECT_EQ(row.k, k) << row.number;
        }
        allocator.failAt = 0;
    }
    ExpectPair(head, 150, "after finding");
}
