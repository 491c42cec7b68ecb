// Reading cross-reference data: classic tables with placeholders and the repair
// of object 0, cross-reference streams with every field width, objects inside
// object streams, and the corpus read along its sections compared with qpdf.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "pdf_test_support.h"
#include "pdf_xref_corpus.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;
using pdftest::PdfXrefCorpusTest;

namespace {

std::string Entry(uint64_t offset, unsigned generation, char letter) {
    char line[21];
    std::snprintf(line, sizeof line, "%010llu %05u %c \n", static_cast<unsigned long long>(offset),
                  generation, letter);
    return line;
}

// Bytes of a file: objects appended with their offsets remembered.
struct Builder {
    std::string bytes = "%PDF-1.5\n";
    std::vector<uint64_t> offsets;  // offsets[n] of object n (0 unused)
    uint64_t Add(const std::string& value) {
        uint64_t number = offsets.empty() ? 1 : offsets.size();
        if (offsets.empty()) offsets.push_back(0);
        offsets.push_back(bytes.size());
        bytes += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
        return number;
    }
    uint64_t AddStream(const std::string& dictionary, const std::string& data) {
        return Add("<<" + dictionary + "/Length " + std::to_string(data.size()) + ">>stream\n" +
                   data + "\nendstream");
    }
};

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

}  // namespace

class PdfXrefReadTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, false));
    }
    void TearDown() override {
        if (table) {
            EXPECT_STATUS_OK(PDF_Xref__Delete(&table, file));
        }
        PdfTest::TearDown();
    }
    std::string Shape() const {
        std::string shape;
        for (auto* s = table->first; s; s = s->next) {
            shape += (shape.empty() ? "" : " ") + std::to_string(s->first) + ":";
            for (auto* e = s->firstEntry; e; e = e->next) shape += e->type;
        }
        return shape;
    }
    // Reads the stream object `number` of the input and its cross-reference entries.
    long ReadStream(uint64_t offset) {
        PDF_Object_S* object = nullptr;
        EXPECT_GT(PDF_Object__New_Read(&object, file, source, offset), 0);
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        EXPECT_NE(nullptr, stream);
        long status = stream ? PDF_Xref__Read_XrefStream(table, stream, file, source) : -1;
        PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        return status;
    }
    PDF_Xref_S* table = nullptr;
};

TEST_F(PdfXrefReadTest, NewestClassicTableWithPlaceholdersByRepairLevel) {
    Builder b;
    b.Add("(one)");
    b.Add("(two)");
    uint64_t at = b.bytes.size();
    const struct {
        int8_t level;
        uint64_t badEntry;  // 1 or 2: the entry with a bad offset; 9 none
        bool consumes;
        const char* shape;
        const char* message;
    } rows[] = {
        {0, 9, true, "0:fnn", nullptr},
        // A bad first entry of a subsection ("1 2") fails it below level 2.
        {0, 1, true, "0:f", "Unable to read object 1 (invalid offset in cross reference table).\n"},
        {1, 1, true, "0:f", "Unable to read object 1 (invalid offset in cross reference table).\n"},
        {2, 1, true, "0:f 1:fn",
         "Unable to read object 1 (invalid offset in cross reference table).\n"},
        // A bad later entry fails it only at level 0.
        {0, 2, false, "", "Unable to read object 2 (invalid offset in cross reference table)."},
        {1, 2, true, "0:fnf", "Unable to read object 2 (invalid offset in cross reference table)."},
    };
    for (const auto& row : rows) {
        bool firstBad = row.badEntry == 1;
        std::string xref =
            "xref\n" + std::string(firstBad ? "0 1\n" : "0 3\n") + Entry(0, 65535, 'f');
        if (firstBad) xref += "1 2\n";
        // Offsets past the data: no header of the object is near them either.
        xref += firstBad ? Entry(99999, 0, 'n') : Entry(b.offsets[1], 0, 'n');
        xref += row.badEntry == 2 ? Entry(99999, 0, 'n') : Entry(b.offsets[2], 0, 'n');
        input.bytes = pdftest::Bytes(b.bytes + xref + "trailer\n<</Size 3>>\n");
        log.messages.clear();
        file->repairLevel = row.level;
        PDF_Xref__Delete(&table, file);
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, false));
        long key = PDF_Xref__Read_Xref_Key(table, source, at);
        ASSERT_EQ(4, key);
        long consumed = PDF_Xref__Read_Last_Xref(table, file, source, at + 4);
        EXPECT_EQ(row.consumes, consumed > 0) << int(row.level) << " " << row.badEntry;
        EXPECT_EQ(row.shape, Shape()) << int(row.level) << " " << row.badEntry;
        if (row.message) {
            ASSERT_EQ(1u, log.messages.size());
            EXPECT_EQ(row.message, log.messages[0].text);
            EXPECT_EQ(10, log.messages[0].code);
            EXPECT_EQ(11, log.messages[0].severity);
        } else {
            EXPECT_TRUE(log.messages.empty());
        }
    }
    EXPECT_EQ(0, PDF_Xref__Read_Xref_Key(table, source, 0));
}

// An entry whose offset starts no header takes the nearest header of its own
// number and generation at most 64 bytes away, either way; a neighbour's
// header, another generation, the tail of a longer number or anything
// farther leaves the placeholder.
TEST_F(PdfXrefReadTest, EntriesAFewBytesOffTakeTheNearestHeaderOfTheirObject) {
    // Filler that reads as nothing (whitespace before a header would be skipped).
    const std::string filler = std::string(70, 'x') + "\n";
    Builder b;
    b.Add("(one)");
    b.bytes += filler;
    b.Add("(two)");
    b.Add("(three)");
    b.bytes += filler + filler;
    const uint64_t twelve = b.bytes.size();
    b.bytes += "12 0 obj\n(twelve)\nendobj\n";
    const uint64_t two = b.offsets[2];
    const struct {
        uint64_t listed;
        unsigned generation;
        bool found;
    } rows[] = {
        {two, 0, true},               // sound
        {two - 4, 0, true},           // four bytes early: "xxx\n2 0 obj"
        {two + 3, 0, true},           // into its own header
        {two - 64, 0, true},          // the farthest still near
        {two - 65, 0, false},         // one byte farther
        {two + 1, 1, false},          // the header says generation 0
        {b.offsets[3] - 2, 0, true},  // object 3's header is nearer: 2's own is taken
        {twelve + 10, 0, false},      // "2 0 obj" inside "12 0 obj" is no header of 2
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.listed) + " for " + std::to_string(two));
        const uint64_t at = b.bytes.size();
        input.bytes =
            pdftest::Bytes(b.bytes + "0 3\n" + Entry(0, 65535, 'f') + Entry(b.offsets[1], 0, 'n') +
                           Entry(row.listed, row.generation, 'n') + "trailer\n");
        log.messages.clear();
        file->repairLevel = 4;
        PDF_Xref__Delete(&table, file);
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, false));
        ASSERT_GT(PDF_Xref__Read_Last_Xref(table, file, source, at), 0);
        EXPECT_EQ(row.found ? "0:fnn" : "0:fnf", Shape());
        ASSERT_EQ(row.listed == two ? 0u : 1u, log.messages.size());
        if (!row.found) {
            EXPECT_EQ("Unable to read object 2 (invalid offset in cross reference table).",
                      log.messages[0].text);
            continue;
        }
        PDF_Object_S* object = PDF_Xref__Get_Object(table, 2, 0);
        ASSERT_NE(nullptr, object);
        EXPECT_EQ("(two)", Write(PDF_Object__Get_Data(object)));
        EXPECT_EQ(two, PdfXrefFindEntry(table, 2, nullptr)->offset);
        if (row.listed != two)
            EXPECT_EQ("Object 2 is listed at offset " + std::to_string(row.listed) +
                          " but starts at offset " + std::to_string(two) + ".",
                      log.messages[0].text);
    }
}

TEST_F(PdfXrefReadTest, HugeCountsEndWithTheData) {
    file->repairLevel = 4;
    input.bytes = pdftest::Bytes("0 99999999999\n" + Entry(0, 65535, 'f') + "garbage");
    EXPECT_GT(PDF_Xref__Read_Last_Xref(table, file, source, 0), 0);
    EXPECT_LT(PDF_Xref__Number_Of_Objects(table), 10u);
}

TEST_F(PdfXrefReadTest, OlderTablesNeverReplaceNewerEntries) {
    Builder b;
    b.Add("(new 1)");
    b.Add("(old 2)");
    b.Add("(old 1)");
    std::string newest = "0 2\n" + Entry(0, 65535, 'f') + Entry(b.offsets[1], 0, 'n');
    std::string older = "0 4\n" + Entry(0, 65535, 'f') + Entry(b.offsets[3], 0, 'n') +
                        Entry(b.offsets[2], 0, 'n') + Entry(0, 1, 'f') + "5 1\n" +
                        Entry(77777, 0, 'n') + "trailer";
    input.bytes = pdftest::Bytes(b.bytes + newest + older);
    ASSERT_GT(PDF_Xref__Read_Last_Xref(table, file, source, b.bytes.size()), 0);
    file->repairLevel = 1;
    EXPECT_GT(PDF_Xref__Read_Prev_Xref(table, file, source, b.bytes.size() + newest.size()), 0);
    EXPECT_EQ("0:fn 2:nf", Shape());  // 0 and 1 kept from the newest; 5 unreadable and skipped
    PDF_Data_Object_S* one = PDF_Object__Get_Data(PDF_Xref__Get_Object(table, 1, 0));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ("(new 1)", Write(one));
    file->repairLevel = 0;
    PDF_Xref_S* strict = nullptr;
    ASSERT_STATUS_OK(PDF_Xref__New_Empty(&strict, file, false));
    PDF_Xref__Read_Prev_Xref(strict, file, source, b.bytes.size() + newest.size());
    EXPECT_EQ(4u, PDF_Xref__Number_Of_Objects(strict));  // stops at the unreadable object 5
    PDF_Xref__Delete(&strict, file);
}

TEST_F(PdfXrefReadTest, RepairOfObjectZero) {
    const struct {
        std::vector<std::pair<uint64_t, std::string>>
            subsections;  // first, entry letters (f0 = free gen 0)
        long status;
        const char* shape;
        uint64_t zeroGeneration;
    } rows[] = {
        {{{1, "Fnn"}}, 0, "0:fnn", 65535},  // numbered from 1 though it holds entry 0
        {{{1, "fnn"}}, 0, "0:fnn", 65535},  // free with generation 0 becomes entry 0
        {{{1, "nn"}}, 0, "0:fnn", 65535},   // entry 0 missing: put in front
        {{{0, "nn"}}, 0, "0:fnn", 65535},           {{{0, "Fn"}, {5, "n"}}, 0, "0:fn 5:n", 65535},
        {{{4, "nn"}}, PDF_ERR_ARGUMENT, "4:nn", 0},
    };
    for (const auto& row : rows) {
        PDF_Xref__Delete(&table, file);
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, false));
        for (const auto& [first, letters] : row.subsections) {
            uint64_t number = first;
            for (char letter : letters) {
                uint64_t generation = letter == 'F' ? 65535 : 0;
                ASSERT_STATUS_OK(
                    PDF_Xref__Add_Object(table, file, nullptr, number++, 0, generation,
                                         letter == 'n' ? PDF_XREF_IN_USE : PDF_XREF_FREE));
            }
        }
        EXPECT_EQ(row.status, PDF_Xref__Repair_ObjectNumberZero(table, file)) << row.shape;
        EXPECT_EQ(row.shape, Shape());
        if (row.zeroGeneration) {
            PDF_Xref_Entry_S* zero = PdfXrefFindEntry(table, 0, nullptr);
            ASSERT_NE(nullptr, zero) << row.shape;
            EXPECT_EQ(row.zeroGeneration, zero->generation);
        }
    }
}

TEST_F(PdfXrefReadTest, StreamFieldWidthsAndIndexRanges) {
    Builder b;
    b.Add("(a)");
    b.Add("(b)");
    uint64_t o1 = b.offsets[1], o2 = b.offsets[2];
    // W [1 2 1], Index [0 3 10 2]: 0..2 and 10..11; type 3 reads as free.
    std::string data = Bytes({0,
                              0,
                              0,
                              255,
                              1,
                              int(o1 >> 8),
                              int(o1 & 255),
                              0,
                              1,
                              int(o2 >> 8),
                              int(o2 & 255),
                              0,
                              3,
                              0,
                              0,
                              7,
                              0,
                              0,
                              0,
                              2});
    uint64_t at = b.bytes.size();
    b.AddStream("/Type/XRef/Size 12/W[1 2 1]/Index[0 3 10 2]", data);
    input.bytes = pdftest::Bytes(b.bytes);
    ASSERT_STATUS_OK(ReadStream(at));
    EXPECT_EQ("0:fnn 10:ff", Shape());
    EXPECT_EQ(65535, PdfXrefFindEntry(table, 0, nullptr)->generation);
    EXPECT_EQ(7, PdfXrefFindEntry(table, 10, nullptr)->generation);
    EXPECT_EQ(o2, PDF_Xref__Get_Offset_Of_Object(table, nullptr, 2, 0));
}

TEST_F(PdfXrefReadTest, StreamWidthVariants) {
    Builder b;
    b.Add("(a)");
    uint64_t o1 = b.offsets[1];
    const struct {
        std::string dictionary;
        std::string data;
        int8_t level;
        long status;
        const char* shape;
    } rows[] = {
        // No type field: every entry is in use.
        {"/Type/XRef/Size 2/W[0 2 0]/Index[1 1]", Bytes({0, int(o1)}), 0, 0, "1:n"},
        // A two-byte type field counts by its last byte; a three-byte offset.
        {"/Type/XRef/Size 2/W[2 3 2]", Bytes({9, 0, 0, 0, 0, 255, 255, 0, 1, 0, 0, int(o1), 0, 0}),
         0, 0, "0:fn"},
        // Eight-byte offsets are the widest accepted.
        {"/Type/XRef/Size 2/W[1 8 0]/Index[1 1]", Bytes({1, 0, 0, 0, 0, 0, 0, 0, int(o1)}), 0, 0,
         "1:n"},
        {"/Type/XRef/Size 2/W[1 9 0]", std::string(20, '\0'), 0, -71, ""},
        {"/Type/XRef/Size 2/W[1 0 1]", std::string(4, '\0'), 0, -71, ""},
        {"/Type/XRef/Size 2/W[1 2]", std::string(6, '\0'), 0, -71, ""},
        {"/Type/XRef/W[1 2 1]", std::string(8, '\0'), 0, -71, ""},
        {"/Type/XRef/Size 2/W[1 2 1]/Index[0]", std::string(8, '\0'), 0, -71, ""},
        {"/Size 2/W[1 2 0]/Index[1 1]", Bytes({1, 0, int(o1)}), 0, -71, ""},   // no Type at level 0
        {"/Size 2/W[1 2 0]/Index[1 1]", Bytes({1, 0, int(o1)}), 1, 0, "1:n"},  // accepted above it
        {"/Type/XRef/Size 0/W[1 2 1]", std::string(8, '\0'), 0, 0, ""},
        {"/Type/XRef/Size 2/W[1 2 1]", std::string(3, '\0'), 0, 0, ""},  // shorter than one entry
        {"/Type/XRef/Size 2/W[1 2 0]/Index[1 1]", Bytes({1, 0, 200}), 0, -93,
         ""},  // no object there
        // Data beyond the listed range continues with the next numbers, up to Size.
        {"/Type/XRef/Size 3/W[1 2 0]/Index[0 1]", Bytes({0, 0, 0, 1, 0, int(o1), 0, 0, 0, 0, 0, 0}),
         0, 0, "0:f 1:nf"},
    };
    for (const auto& row : rows) {
        Builder copy = b;
        uint64_t at = copy.bytes.size();
        copy.AddStream(row.dictionary, row.data);
        input.bytes = pdftest::Bytes(copy.bytes);
        file->repairLevel = row.level;
        PDF_Xref__Delete(&table, file);
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, false));
        EXPECT_EQ(row.status, ReadStream(at)) << row.dictionary;
        EXPECT_EQ(row.shape, Shape()) << row.dictionary;
    }
}

TEST_F(PdfXrefReadTest, ObjectStreamMembersAreResolvedOnFirstUse) {
    Builder b;
    std::string members = "3 0 4 8 (three) <</Four 4>>";
    uint64_t objstm = b.AddStream("/Type/ObjStm/N 2/First 8", members);  // object 1
    ASSERT_EQ(1u, objstm);
    // Entries: 0 free, 1 the object stream, 3 and 4 inside it, 5 claims index 2 of 2,
    // 6 claims to live in object 6 itself, 7 in object 3 (not an object stream entry).
    uint64_t o1 = b.offsets[1];
    std::string data = Bytes({0, 0, 0, 0, 1, 0, int(o1), 0, 0, 0, 0, 0, 2, 0, 1, 0,
                              2, 0, 1, 1, 2, 0, 1,       2, 2, 0, 6, 0, 2, 0, 3, 0});
    uint64_t at = b.bytes.size();
    b.AddStream("/Type/XRef/Size 8/W[1 2 1]", data);
    input.bytes = pdftest::Bytes(b.bytes);
    ASSERT_STATUS_OK(ReadStream(at));
    EXPECT_EQ("0:fnfccccc", Shape());
    PDF_Object_S* three = PDF_Xref__Get_Object(table, 3, 0);
    ASSERT_NE(nullptr, three);
    EXPECT_EQ("(three)", Write(PDF_Object__Get_Data(three)));
    PDF_Object_S* four = PDF_Xref__Get_Object(table, 4, 0);
    ASSERT_NE(nullptr, four);
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Object__Data_Type(four));
    EXPECT_EQ(PDF_XREF_IN_USE, PdfXrefFindEntry(table, 4, nullptr)->type);
    const struct {
        uint64_t number;
        long status;
    } errors[] = {{5, PDF_ERR_XREF_OBJECT}, {6, PDF_ERR_NO_OBJECT}, {7, PDF_ERR_XREF_OBJSTM_KIND}};
    for (const auto& row : errors) {
        PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, row.number, nullptr);
        ASSERT_NE(nullptr, entry);
        log.messages.clear();
        EXPECT_EQ(row.status, PdfXrefEntryReadFromObjectStream(table, entry)) << row.number;
        // The failure names the member, so a write that fails on it can say why.
        ASSERT_FALSE(log.messages.empty()) << row.number;
        EXPECT_EQ(row.status, log.messages.back().code);
        EXPECT_NE(std::string::npos,
                  log.messages.back().text.find("object " + std::to_string(row.number) + " from"))
            << log.messages.back().text;
        EXPECT_EQ(nullptr, PDF_Xref__Get_Object(table, row.number, 0));
    }
}

TEST_F(PdfXrefReadTest, StrictLevelChecksTheMemberNumber) {
    Builder b;
    b.AddStream("/Type/ObjStm/N 1/First 4", "9 0 (x)");  // claims object 9
    uint64_t o1 = b.offsets[1];
    uint64_t at = b.bytes.size();
    b.AddStream("/Type/XRef/Size 3/W[1 2 1]/Index[1 2]", Bytes({1, 0, int(o1), 0, 2, 0, 1, 0}));
    input.bytes = pdftest::Bytes(b.bytes);
    ASSERT_STATUS_OK(ReadStream(at));
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, 2, nullptr);
    EXPECT_EQ(PDF_ERR_XREF_OBJECT, PdfXrefEntryReadFromObjectStream(table, entry));
    file->repairLevel = 1;
    EXPECT_STATUS_OK(PdfXrefEntryReadFromObjectStream(table, entry));
    EXPECT_EQ("(x)", Write(PDF_Object__Get_Data(PDF_Xref__Get_Object(table, 2, 0))));
}

TEST_F(PdfXrefCorpusTest, CrossReferenceViewEqualsQpdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    size_t compared = 0, withStreams = 0;
    for (const auto& path : pdftest::XrefCorpusFiles()) {
        std::string name = path.filename().string();
        auto qpdf = paperon::test::runCommand("qpdf --show-xref '" + path.string() + "'");
        if (qpdf.exitCode != 0) continue;  // damaged: qpdf reconstructs, which is not ours to match
        auto bytes = paperon::test::readFile(path);
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        std::string ours = View(std::string(bytes.begin(), bytes.end()));
        if (ours.empty())
            continue;  // a file we cannot read along its sections is left to the repair
        EXPECT_EQ(pdftest::NewestGenerations(qpdf.output), ours) << name;
        ++compared;
        if (ours.find("compressed;") != std::string::npos &&
            ours.find(": compressed") != std::string::npos)
            ++withStreams;
    }
    EXPECT_GT(compared, 30u);
    EXPECT_GT(withStreams, 3u);
}
