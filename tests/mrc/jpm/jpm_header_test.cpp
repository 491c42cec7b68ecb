// The file header boxes field by field: signature, File Type, Compound Image
// Header (7-bit-group coder flags), Data Reference entries, resolution boxes,
// and the registry that matches pointers with the boxes they name.
#include <algorithm>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "mrc/jpm.h"
#include "runtime/memory_fixture.h"

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::PutU32;
using paperon::test::ByteSource;

// Box types are four characters packed into one integer. JpmLocalLinks also uses kMhdr, only as a
// type for boxes that hold links.
constexpr uint64_t kMhdr = JPM_BOX_TYPE('m', 'h', 'd', 'r');
constexpr uint64_t kFtyp = JPM_BOX_TYPE('f', 't', 'y', 'p');
constexpr uint64_t kDtbl = JPM_BOX_TYPE('d', 't', 'b', 'l');

// The bytes carry no terminating zero, so sizes count characters only. A literal with an embedded
// zero would end there, which is why the tests join a separate {0} where they need one.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Fixture that owns what the tests build. Created makes a box in memory, whose later calls take a
// null read data; Read binds a box to bytes served from source_ through readData_. Both record the
// box in boxes_, so a test must not keep or delete a box on its own. A field set on a made box
// reaches its bytes through JPM_Box_Update_Data, after which Data fetches them for comparison.
class JpmHeader : public mrc_test::CountedMemory {
  protected:
    // Boxes go first, then the read data, then the base class's own teardown. readData_ is still
    // null in tests that read no file, and one test has deleted its boxes already; both deletes
    // are expected to return OK then too.
    void TearDown() override {
        for (JPM_Box_S*& box : boxes_) EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        CountedMemory::TearDown();
    }
    JPM_Box_S* Created(uint64_t type) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory_, type));
        boxes_.push_back(box);
        return box;
    }
    // A box read from `file`, its header at 0.
    JPM_Box_S* Read(const Bytes& file) {
        // readData_ keeps the address of source_, so replacing the bytes changes the file under
        // boxes read earlier. Finish with one box before reading the next.
        source_.bytes = file;
        if (readData_ == nullptr) {
            EXPECT_STATUS_OK(
                JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
        }
        JPM_Box_S* box = nullptr;
        // The final argument is 0 here and 1 in JpmLocalLinks::Root, where the box returned holds
        // the file's top-level boxes as its sub-boxes.
        EXPECT_STATUS_OK(JPM_Box_New_Read(&box, memory_, nullptr, 0, 0));
        boxes_.push_back(box);
        return box;
    }
    // The size is asked first so that the buffer fits the whole data, which is then fetched from
    // offset 0.
    Bytes Data(JPM_Box_S* box) {
        uint64_t size = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, readData_, &size));
        Bytes out(size);
        uint64_t n = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, readData_, 0, size, &n, out.data()));
        return out;
    }
    // An mhdr made in memory with MC and IC, written back.
    Bytes MhdrBytes(uint64_t mc, uint64_t ic) {
        JPM_Box_S* box = Created(kMhdr);
        EXPECT_STATUS_OK(JPM_Box_mhdr_Set_NP(box, memory_, nullptr, 1));
        EXPECT_STATUS_OK(JPM_Box_mhdr_Set_MC(box, memory_, nullptr, mc));
        EXPECT_STATUS_OK(JPM_Box_mhdr_Set_IC(box, memory_, nullptr, ic));
        // The setters change fields; this call turns them into the bytes that Data compares.
        EXPECT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
        return Data(box);
    }

    // Must outlive readData_, which holds its address.
    ByteSource source_;
    // Created by the first Read or Root and reused for later files of the same test.
    JPM_Read_Data_S* readData_ = nullptr;
    std::vector<JPM_Box_S*> boxes_;
};

// Each byte holds seven bits, lowest group first, and its top bit says that another byte follows.
// 300 is 2 * 128 + 44, so the first byte is 44 with the top bit set, 0xAC, and the second is 0x02.
// The last row is the largest value that fits four groups.
TEST_F(JpmHeader, CoderFlagsAreWrittenInSevenBitGroupsLowFirst) {
    struct Row {
        uint64_t mc;
        Bytes groups;
    };
    const std::vector<Row> rows = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {uint64_t{1} << 21, {0x80, 0x80, 0x80, 0x01}},
        {(uint64_t{1} << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Row& row : rows) {
        const Bytes data = MhdrBytes(row.mc, 1);
        // Eighteen fixed bytes come first: NP as 00 00 00 01, two zero bytes and twelve more. Then
        // follow the MC groups, IC 1 in one byte and IPR 0.
        const Bytes expected = Join({{0, 0, 0, 1, 0, 0}, Bytes(12, 0), row.groups, {0x01}, {0x00}});
        EXPECT_EQ(expected, data) << "MC " << row.mc;
    }
    // 18 fixed bytes plus one each for MC, IC and IPR make 21; MC 300 takes two bytes and makes
    // 22. The box length therefore depends on the flag values.
    EXPECT_EQ(21u, MhdrBytes(1, 1).size());
    EXPECT_EQ(22u, MhdrBytes(300, 1).size());
    JPM_Box_S* box = Created(kMhdr);
    // 2^28 would need a fifth group, so the setter refuses it and nothing waits for the write-back
    // to fail.
    EXPECT_STATUS(JPM_ERROR_VALUE_RANGE, JPM_Box_mhdr_Set_MC(box, memory_, nullptr, 1u << 28));
}

TEST_F(JpmHeader, CompoundImageHeaderFromFile) {
    // Rows with an error status leave the expected values at their defaults, since the loop stops
    // before comparing them.
    struct Row {
        const char* name;
        Bytes tail;  // from MC on
        long status;
        uint64_t mc = 0;
        uint64_t ic = 0;
        unsigned char ipr = 0;
    };
    // In the four-group row MC spans five bytes: 0x81 gives 1, three empty groups follow, and the
    // fifth byte adds nothing yet is consumed, so IC starts at 0x02. In the length rows either a
    // byte is left after IPR or the data ends while the top bit still promises another group.
    const std::vector<Row> rows = {
        {"one byte each", {0x05, 0x10, 0x01}, 0, 5, 16, 1},
        {"300 and 2^21", {0xAC, 0x02, 0x80, 0x80, 0x80, 0x01, 0x00}, 0, 300, 1u << 21, 0},
        {"only four groups count", {0x81, 0x80, 0x80, 0x80, 0x01, 0x02, 0x00}, 0, 1, 2, 0},
        {"IPR followed by a byte", {0x01, 0x01, 0x00, 0x00}, JPM_ERROR_BOX_LENGTH},
        {"MC without end", {0x81, 0x81, 0x81}, JPM_ERROR_BOX_LENGTH},
        {"IC without end", {0x01, 0x81, 0x81}, JPM_ERROR_BOX_LENGTH},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes data = Join({{0, 0, 0, 3, 1, 1}, Bytes(12, 0), row.tail});
        JPM_Box_S* box = Read(Box("mhdr", data));
        uint64_t mc = 0;
        uint64_t ic = 0;
        // 9 is no expected IPR value, so a getter that returned OK without writing would show.
        unsigned char ipr = 9;
        // The first getter already reports faults that lie behind MC: the row with a broken IC and
        // the one with a surplus byte both fail here, although their MC is complete.
        EXPECT_STATUS(row.status, JPM_Box_mhdr_Get_MC(box, memory_, readData_, &mc));
        if (row.status != 0) continue;
        EXPECT_STATUS_OK(JPM_Box_mhdr_Get_IC(box, memory_, readData_, &ic));
        EXPECT_STATUS_OK(JPM_Box_mhdr_Get_IPR(box, memory_, readData_, &ipr));
        uint64_t np = 0;
        EXPECT_STATUS_OK(JPM_Box_mhdr_Get_NP(box, memory_, readData_, &np));
        EXPECT_EQ(3u, np);
        EXPECT_EQ(row.mc, mc);
        EXPECT_EQ(row.ic, ic);
        EXPECT_EQ(row.ipr, ipr);
    }
}

// Property 72 is derived from the MC flags and 73 from the IC flags, as a class from 1 to 3 and
// not as the raw value. For MC, 5 gives 1, 36 gives 2 and 32 gives 3; without flags both give 1.
TEST_F(JpmHeader, CoderClassProperties) {
    struct Row {
        long id;
        uint64_t flags;
        uint64_t value;
    };
    const std::vector<Row> rows = {{72, 0, 1}, {72, 5, 1},  {72, 36, 2}, {72, 32, 3},
                                   {73, 0, 1}, {73, 16, 1}, {73, 17, 2}, {73, 1, 3}};
    for (const Row& row : rows) {
        // A new box per row, because each row sets just one of the two coder fields and the other
        // must keep its initial value.
        JPM_Box_S* box = Created(kMhdr);
        if (row.id == 72)
            ASSERT_STATUS_OK(JPM_Box_mhdr_Set_MC(box, memory_, nullptr, row.flags));
        else
            ASSERT_STATUS_OK(JPM_Box_mhdr_Set_IC(box, memory_, nullptr, row.flags));
        uint64_t value = 0;
        EXPECT_STATUS_OK(JPM_Box_mhdr_Get_Property(box, memory_, nullptr, row.id, &value));
        EXPECT_EQ(row.value, value) << "id " << row.id << " flags " << row.flags;
    }
    JPM_Box_S* box = Created(kMhdr);
    // An id the box does not answer, here 70, returns OK and leaves the output alone, so callers
    // must initialise it.
    uint64_t untouched = 77;
    EXPECT_STATUS_OK(JPM_Box_mhdr_Get_Property(box, memory_, nullptr, 70, &untouched));
    EXPECT_EQ(77u, untouched);
}

TEST_F(JpmHeader, FileTypeBrands) {
    // Brand, a zero MinV, then the compatibility codes back to back. Each string must be exactly
    // four characters, hence the trailing space in "jp2 ".
    const auto ftyp = [](const std::string& brand, const std::vector<std::string>& list) {
        Bytes data = Text(brand);
        PutU32(&data, 0);
        for (const std::string& entry : list) {
            const Bytes code = Text(entry);
            data.insert(data.end(), code.begin(), code.end());
        }
        return Box("ftyp", data);
    };
    // The brand is jp2, but jpm in the list is enough to pass the check. Property 76 adds one bit
    // per known code: jpm 1 and jp2 2, together 3.
    JPM_Box_S* both = Read(ftyp("jp2 ", {"jp2 ", "jpm "}));
    EXPECT_STATUS_OK(JPM_Box_ftyp_Check(both, memory_, readData_));
    uint64_t flags = 0;
    EXPECT_STATUS_OK(JPM_Box_ftyp_Get_Property(both, memory_, readData_, 76, &flags));
    EXPECT_EQ(3u, flags);
    int checked = 0;
    JPM_Box_Get_Checked(both, &checked);
    EXPECT_EQ(1, checked);

    JPM_Box_S* jpx = Read(ftyp("jpx ", {}));
    // Neither brand nor list names jpm, so the check fails, while the property can still be read.
    // Its 16 comes from the brand alone, as the list is empty.
    EXPECT_STATUS(JPM_ERROR_FTYP_BRAND, JPM_Box_ftyp_Check(jpx, memory_, readData_));
    EXPECT_STATUS_OK(JPM_Box_ftyp_Get_Property(jpx, memory_, readData_, 76, &flags));
    EXPECT_EQ(16u, flags);

    // jpm gives 1, jpx 16, and J2P0 with J2P1 the bits 4 and 8; the unknown xxxx adds nothing.
    // Brand and list are merged into one set of bits.
    JPM_Box_S* all = Read(ftyp("J2P0", {"J2P1", "xxxx", "jpx ", "jpm "}));
    EXPECT_STATUS_OK(JPM_Box_ftyp_Get_Property(all, memory_, readData_, 76, &flags));
    EXPECT_EQ(1u + 4 + 8 + 16, flags);
}

TEST_F(JpmHeader, NewFileTypeBoxAndListGrowth) {
    JPM_Box_S* box = Created(kFtyp);
    ASSERT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    // A new box starts as brand jpm, MinV 0 and a list holding just jpm, twelve bytes in all.
    EXPECT_EQ(Join({Text("jpm "), {0, 0, 0, 0}, Text("jpm ")}), Data(box));
    const uint64_t list[] = {JPM_BOX_TYPE('j', 'p', 'm', ' '), JPM_BOX_TYPE('j', 'p', '2', ' '),
                             JPM_BOX_TYPE('j', 'p', 'x', ' ')};
    ASSERT_STATUS_OK(JPM_Box_ftyp_Set_MinV(box, memory_, nullptr, 7));
    // Three codes grow the data from 12 to 20 bytes. The later call with list + 1 passes only jp2
    // and must shrink it to 12 again, with no old codes left behind and MinV still 7.
    ASSERT_STATUS_OK(JPM_Box_ftyp_Set_CL(box, memory_, nullptr, 3, list));
    ASSERT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    EXPECT_EQ(Join({Text("jpm "), {0, 0, 0, 7}, Text("jpm jp2 jpx ")}), Data(box));
    ASSERT_STATUS_OK(JPM_Box_ftyp_Set_CL(box, memory_, nullptr, 1, list + 1));
    ASSERT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    EXPECT_EQ(Join({Text("jpm "), {0, 0, 0, 7}, Text("jp2 ")}), Data(box));
}

TEST_F(JpmHeader, SignatureCheck) {
    JPM_Box_S* good = Read(Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}));
    EXPECT_STATUS_OK(JPM_Box_jP___Check(good, memory_, readData_));
    // Differs from the good signature in the last byte only, so the check has to compare all four.
    JPM_Box_S* bad = Read(Box("jP  ", {0x0D, 0x0A, 0x87, 0x0B}));
    EXPECT_STATUS(JPM_ERROR_SIGNATURE, JPM_Box_jP___Check(bad, memory_, readData_));
    // A signature box made in memory carries the right bytes without any setter call.
    JPM_Box_S* made = Created(JPM_BOX_TYPE('j', 'P', ' ', ' '));
    ASSERT_STATUS_OK(JPM_Box_Update_Data(made, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_jP___Check(made, memory_, nullptr));
}

// A URL entry: LBox, 'url ', version and flags, location text.
Bytes Url(const Bytes& text, uint32_t flags = 0) {
    Bytes out;
    // Twelve bytes of length, type and flags precede the text, so "abc" makes an entry of 15
    // bytes.
    PutU32(&out, 12 + text.size());
    const Bytes type = Text("url ");
    out.insert(out.end(), type.begin(), type.end());
    PutU32(&out, flags);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST_F(JpmHeader, DataReferenceBoxWritesOneEntry) {
    JPM_Box_S* box = Created(kDtbl);
    JPM_URL_S* url = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&url, memory_, "a.jpm"));
    JPM_Data_Reference_S* reference = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&reference, memory_, url));
    // After JPM_Box_dtbl_Append the test leaves the reference and its URL to the box.
    // JPM_Box_dtbl_Append_Copy further down stores a copy instead, so the test still has to delete
    // the reference it passed.
    ASSERT_STATUS_OK(JPM_Box_dtbl_Append(box, memory_, nullptr, reference));
    uint16_t index = 0;
    JPM_Data_Reference_Get_Index(reference, &index);
    // Indices count from 1 and are given out by the append.
    EXPECT_EQ(1, index);
    ASSERT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    // The count 00 01, then an entry of 0x11 = 12 + 5 bytes: length, type, zero flags and the text
    // without a terminating zero.
    EXPECT_EQ(
        Join({{0x00, 0x01, 0x00, 0x00, 0x00, 0x11}, Text("url "), {0, 0, 0, 0}, Text("a.jpm")}),
        Data(box));

    // A copy of a reference gets the next index; the original learns it.
    JPM_URL_S* other = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&other, memory_, "b/c.jpm"));
    JPM_Data_Reference_S* outside = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&outside, memory_, other));
    ASSERT_STATUS_OK(JPM_Box_dtbl_Append_Copy(box, memory_, nullptr, outside));
    JPM_Data_Reference_Get_Index(outside, &index);
    EXPECT_EQ(2, index);
    EXPECT_STATUS_OK(JPM_Data_Reference_Delete(&outside, memory_));
    JPM_Data_Reference_Table_S* table = nullptr;
    ASSERT_STATUS_OK(JPM_Box_dtbl_Get_Table(box, memory_, nullptr, &table));
    // Still two entries after the outside reference was deleted, so the table's copy does not
    // depend on it.
    ASSERT_EQ(2, JPM_Data_Reference_Table_Get_Size(table));

    // An empty table is the two bytes 00 00.
    JPM_Box_S* empty = Created(kDtbl);
    ASSERT_STATUS_OK(JPM_Box_Update_Data(empty, memory_, nullptr));
    EXPECT_EQ(Bytes({0, 0}), Data(empty));
}

TEST_F(JpmHeader, DataReferenceEntriesFromFile) {
    Bytes extended;
    // A length of 1 means that the real length follows the type as a 64-bit value. Bytes 8 to 11
    // are its upper word and 12 to 15 its lower one, 23 here: 16 of header, 4 of flags and 3 of
    // text.
    PutU32(&extended, 1);
    const Bytes urlType = Text("url ");
    extended.insert(extended.end(), urlType.begin(), urlType.end());
    PutU32(&extended, 0);
    PutU32(&extended, 16 + 4 + 3);
    PutU32(&extended, 0);
    const Bytes xyz = Text("xyz");
    extended.insert(extended.end(), xyz.begin(), xyz.end());
    Bytes high = extended;
    high[11] = 1;  // upper word of XLBox
    Bytes tiny = extended;
    // Makes the extended length 7, less than the 16 bytes its own header takes.
    tiny[15] = 7;
    Bytes alias = Url(Text("abc"));
    // Byte 7 is the last of the four type characters; length and text stay valid, so the type
    // alone causes the refusal.
    alias[7] = 'x';  // an 'urx' box is not a URL
    // count is the number the box claims, which may exceed the entries present; texts lists the
    // entries that must survive parsing.
    struct Row {
        const char* name;
        Bytes entries;
        uint16_t count;
        long status;
        std::vector<std::string> texts;
    };
    // Parsing stops at the first bad entry but keeps those before it, as in the last two rows. The
    // length of 10 covers the 8-byte header and only two of the four flag bytes. In the first row
    // nonzero version and flags do not disturb the text.
    const std::vector<Row> rows = {
        {"two entries",
         Join({Url(Text("one")), Url(Text("two.jpm"), 0x01000001)}),
         2,
         0,
         {"one", "two.jpm"}},
        {"text to the first zero", Url(Join({Text("ab"), {0}, Text("cd")})), 1, 0, {"ab"}},
        {"extended length", extended, 1, 0, {"xyz"}},
        {"extended length above 32 bits", high, 1, JPM_ERROR_BOX_XLBOX_HIGH, {}},
        {"extended length below its header", tiny, 1, JPM_ERROR_BOX_LENGTH, {}},
        {"not a URL box", alias, 1, JPM_ERROR_BOX_STRUCTURE, {}},
        {"shorter than its flags",
         Bytes({0, 0, 0, 10, 'u', 'r', 'l', ' ', 0, 0}),
         1,
         JPM_ERROR_BOX_LENGTH,
         {}},
        {"past the box", Url(Text("abc")), 2, JPM_ERROR_BOX_LENGTH, {"abc"}},
        {"second entry broken",
         Join({Url(Text("kept")), alias}),
         2,
         JPM_ERROR_BOX_STRUCTURE,
         {"kept"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* box = Read(Box("dtbl", Join({{static_cast<unsigned char>(row.count >> 8),
                                                 static_cast<unsigned char>(row.count)},
                                                row.entries})));
        JPM_Data_Reference_Table_S* table = nullptr;
        EXPECT_STATUS(row.status, JPM_Box_dtbl_Get_Table(box, memory_, readData_, &table));
        // Even a failed parse hands out a table, so a caller must look at the status and not at
        // the pointer.
        ASSERT_NE(nullptr, table);
        ASSERT_EQ(row.texts.size(), JPM_Data_Reference_Table_Get_Size(table));
        // Table entries count from 1, the expected texts from 0.
        for (uint16_t i = 1; i <= row.texts.size(); ++i) {
            JPM_Data_Reference_S* reference = nullptr;
            JPM_Data_Reference_Table_Get_Entry(table, i, &reference);
            EXPECT_STREQ(row.texts[i - 1].c_str(),
                         JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(reference)));
            uint16_t index = 0;
            JPM_Data_Reference_Get_Index(reference, &index);
            EXPECT_EQ(i, index);
        }
        // A box that did not parse whole never passes its check.
        EXPECT_STATUS(row.status == 0 ? 0 : row.status,
                      JPM_Box_dtbl_Check(box, memory_, readData_));
    }
}

TEST_F(JpmHeader, ResolutionDivisorAndKinds) {
    JPM_Box_S* parent = Created(JPM_BOX_TYPE('p', 'a', 'g', 'e'));
    // The fields run vertical numerator, denominator and exponent, then the horizontal three. With
    // divisor 3, 11811 becomes 3937, or 0x0F61, and 2 / 3 would be 0 and is raised to 1. The
    // exponent -2 is stored as 0xFE.
    const JPM_DPM_Resolution capture = {11811, 1, 0, 2, 3, -2};
    const JPM_DPM_Resolution display = {100, 1, 0, 100, 1, 0};
    ASSERT_STATUS_OK(
        JPM_Box_Add_Resolution(parent, memory_, nullptr, nullptr, 0, &capture, &display, 3));
    JPM_Box_S* res = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(parent, memory_, nullptr, 0, &res));
    JPM_Box_S* resc = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(res, memory_, nullptr, 0, &resc));
    // VRcN, VRcD, HRcN, HRcD, VRcE, HRcE: numerators divided by 3, at least 1.
    EXPECT_EQ(Bytes({0x0F, 0x61, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0xFE}), Data(resc));
    JPM_DPM_Resolution record = {};
    // Kind 1 is the display record and kind 0 the capture record. The display numerator comes back
    // as 100, so the divisor applies to the capture record only.
    ASSERT_STATUS_OK(JPM_Box_res__Get_Resolution(res, memory_, nullptr, &record, 1));
    EXPECT_EQ(100, record.vertical_numerator);
    EXPECT_STATUS(JPM_ERROR_RESOLUTION_KIND,
                  JPM_Box_res__Get_Resolution(res, memory_, nullptr, &record, 2));
    // A refused kind resets the record to 0/1 and does not leave the 100 of the previous call in
    // it.
    EXPECT_EQ(0, record.vertical_numerator);
    EXPECT_EQ(1, record.vertical_denominator);

    // Without a display record, kind 1 is 0/1 x 10^0; a zero display record adds nothing.
    const JPM_DPM_Resolution zero = {0, 1, 0, 5, 1, 0};
    ASSERT_STATUS_OK(
        JPM_Box_Add_Resolution(parent, memory_, nullptr, nullptr, 1, &capture, &zero, 1));
    JPM_Box_S* captureOnly = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(parent, memory_, nullptr, 1, &captureOnly));
    uint64_t count = 0;
    JPM_Box_Get_Num_Sub_Boxes(captureOnly, memory_, nullptr, &count);
    EXPECT_EQ(1u, count);
    ASSERT_STATUS_OK(JPM_Box_res__Get_Resolution(captureOnly, memory_, nullptr, &record, 1));
    EXPECT_EQ(0, record.vertical_numerator);
    EXPECT_EQ(1, record.horizontal_denominator);
    EXPECT_EQ(0, record.horizontal_exponent);
    ASSERT_STATUS_OK(JPM_Box_res__Get_Resolution(captureOnly, memory_, nullptr, &record, 0));
    EXPECT_EQ(11811, record.vertical_numerator);
    EXPECT_EQ(-2, record.horizontal_exponent);

    // The second 16-bit field, the vertical denominator, is 0 here; the box after it has 1 in all
    // four fields and passes.
    JPM_Box_S* broken = Read(Box("resd", {0, 1, 0, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_STATUS(JPM_ERROR_BOX_RESOLUTION_ZERO, JPM_Box_resx_Check(broken, memory_, readData_));
    JPM_Box_S* fine = Read(Box("resc", {0, 1, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_STATUS_OK(JPM_Box_resx_Check(fine, memory_, readData_));
}

TEST_F(JpmHeader, ClaimedLengthsAllocateNothingBeforeTheBytesAreThere) {
    // Headers claiming about 2 GB in files of a few bytes: refused as short,
    // with no block anywhere near the claimed size (the block cache keeps an
    // index of 8 bytes per claimed kilobyte).
    static size_t largest = 0;
    largest = 0;
    allocator_.onFree = [](const void*, size_t size, void*) { largest = std::max(largest, size); };
    const Bytes ftyp = mrc_test::RawBox(0x7FFFFFF0u, "ftyp", Join({Text("jpm "), Bytes(8, 0)}));
    uint64_t brand = 0;
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_ftyp_Get_BR(Read(ftyp), memory_, readData_, &brand));
    Bytes url;
    // The entry's claimed length still fits inside the claimed box, so it passes the length
    // comparison and the refusal must come from the missing bytes.
    PutU32(&url, 0x7FFFFF00u);
    const Bytes rest = Join({Text("url "), Bytes(4, 0), Text("name")});
    url.insert(url.end(), rest.begin(), rest.end());
    const Bytes dtbl = mrc_test::RawBox(0x7FFFFFF0u, "dtbl", Join({{0, 1}, url}));
    JPM_Data_Reference_Table_S* table = nullptr;
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_dtbl_Get_Table(Read(dtbl), memory_, readData_, &table));
    // Sizes are recorded when blocks are freed, so the boxes have to go before the comparison. The
    // limit of 2^24 just admits the index: 2^31 bytes are 2^21 kilobytes, at 8 bytes each.
    for (JPM_Box_S*& box : boxes_) EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_LE(largest, size_t{1} << 24);
}

// The registry walks a tree read from `file`: links name header offsets.
class JpmLocalLinks : public JpmHeader {
  protected:
    // The link slots must exist before the registry can fill them; valid indices run from 0 to
    // links - 1.
    JPM_Box_S* Holder(uint64_t links) {
        JPM_Box_S* holder = Created(kMhdr);
        EXPECT_STATUS_OK(JPM_Box_Set_Number_Links(holder, memory_, links));
        return holder;
    }
    JPM_Box_S* Root(const Bytes& file) {
        source_.bytes = file;
        if (readData_ == nullptr) {
            EXPECT_STATUS_OK(
                JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
        }
        JPM_Box_S* root = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
        boxes_.push_back(root);
        return root;
    }
};

TEST_F(JpmLocalLinks, LinksToOneOffsetResolveTogetherAndOrderDoesNotMatter) {
    // free(12) at 0, jp2c(10) at 12, page{jp2c(9)} at 22: sub-box at 30.
    const Bytes file = Join({Box("free", Bytes(4, 0)), Box("jp2c", Bytes(2, 1)),
                             Box("page", Box("jp2c", Bytes(1, 2)))});
    JPM_Box_S* root = Root(file);
    JPM_Box_S* first = Holder(1);
    JPM_Box_S* second = Holder(2);
    JPM_Box_Links_Local_S* registry = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Links_Local_New(&registry, memory_));
    // Added neither in order of offset nor of link index, and with offset 12 twice from different
    // holders.
    ASSERT_STATUS_OK(JPM_Box_Links_Local_Add(registry, memory_, first, 0, 12, JPM_BOX_TYPE_JP2C));
    ASSERT_STATUS_OK(JPM_Box_Links_Local_Add(registry, memory_, second, 1, 30, JPM_BOX_TYPE_JP2C));
    ASSERT_STATUS_OK(JPM_Box_Links_Local_Add(registry, memory_, second, 0, 12, JPM_BOX_TYPE_JP2C));
    EXPECT_STATUS_OK(JPM_Box_Links_Local_Resolve(registry, memory_, readData_, root));
    // Resolved entries leave the registry, so a count of 0 means that no pointer is still open.
    EXPECT_EQ(0u, JPM_Box_Links_Local_Get_Count(registry));
    JPM_Box_S* a = nullptr;
    JPM_Box_S* b = nullptr;
    JPM_Box_S* c = nullptr;
    JPM_Box_Get_Link(first, 0, &a);
    JPM_Box_Get_Link(second, 0, &b);
    JPM_Box_Get_Link(second, 1, &c);
    JPM_Box_S* top = nullptr;
    JPM_Box_Get_Sub_Box(root, memory_, readData_, 1, &top);
    // Links point at the very box objects of the tree, not at copies, so both holders of offset 12
    // share one target.
    EXPECT_EQ(top, a);
    EXPECT_EQ(top, b);
    JPM_Box_S* page = nullptr;
    JPM_Box_S* inner = nullptr;
    JPM_Box_Get_Sub_Box(root, memory_, readData_, 2, &page);
    JPM_Box_Get_Sub_Box(page, memory_, readData_, 0, &inner);
    EXPECT_EQ(inner, c);
    EXPECT_STATUS_OK(JPM_Box_Links_Local_Delete(&registry, memory_));
}

TEST_F(JpmLocalLinks, PointersWhereNoBoxStartsAreRefused) {
    const Bytes file = Join({Box("free", Bytes(4, 0)), Box("jp2c", Bytes(2, 1))});
    struct Row {
        const char* name;
        uint64_t offset;
        uint64_t type;
    };
    // The file is 22 bytes long, so offset 22 is its end. Offset 4 lies inside the free box's
    // header, and offset 0 is a real box start whose type is free, not jp2c.
    const std::vector<Row> rows = {
        {"inside the first box", 4, JPM_BOX_TYPE_JP2C},
        {"past the last box", 22, JPM_BOX_TYPE_JP2C},
        {"a box of another type", 0, JPM_BOX_TYPE_JP2C},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* root = Root(file);
        JPM_Box_S* holder = Holder(1);
        JPM_Box_Links_Local_S* registry = nullptr;
        ASSERT_STATUS_OK(JPM_Box_Links_Local_New(&registry, memory_));
        ASSERT_STATUS_OK(
            JPM_Box_Links_Local_Add(registry, memory_, holder, 0, row.offset, row.type));
        EXPECT_STATUS(JPM_ERROR_LINK_TARGET,
                      JPM_Box_Links_Local_Resolve(registry, memory_, readData_, root));
        JPM_Box_S* target = nullptr;
        JPM_Box_Get_Link(holder, 0, &target);
        // A refused link stays null. The registry must also delete cleanly after a failed resolve.
        EXPECT_EQ(nullptr, target);
        EXPECT_STATUS_OK(JPM_Box_Links_Local_Delete(&registry, memory_));
    }
}

}  // namespace
