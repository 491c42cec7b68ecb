// The file object: reading a file's tree and writing it back, pointer fields
// following their targets, Data Reference entries and other files, new files
// without pages, and damaged inputs. Files come from the independent writer
// tests/tools/jpm_boxes.py (which also checks what we write) and by hand.
#include <functional>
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
using paperon::test::ByteSink;
using paperon::test::ByteSource;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

constexpr uint64_t kFree = JPM_BOX_TYPE('f', 'r', 'e', 'e');
constexpr uint64_t kDtbl = JPM_BOX_TYPE('d', 't', 'b', 'l');
constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');

// The bytes of the text with no terminating zero, so "jpm " gives four bytes and "other.jpm" nine;
// the box lengths written by hand below count on that.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads `n` bytes at `at`, most significant first: 00 00 00 3D gives 61. `n` may be at most 8, as
// further bytes would push the first ones out of the value. A range past the end throws from at(),
// so a short output fails the test instead of giving a wrong number.
uint64_t BigEndian(const Bytes& bytes, size_t at, size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | bytes.at(at + i);
    return value;
}

// The inverse of BigEndian: Be(61, 4) is 00 00 00 3D. Bits of `value` above the low `n` bytes are
// dropped, and `n` must not exceed 8, or the shift would reach the width of the type.
Bytes Be(uint64_t value, size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
    return out;
}

// Header offset of the first top-level box of `type` in a written file, or -1.
long TopLevel(const Bytes& file, const std::string& type, size_t* length = nullptr) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const size_t size = static_cast<size_t>(BigEndian(file, at, 4));
        // The type is compared before the length is judged, so a box whose length field is 0 or 1
        // can still be found. `length` then receives that raw field, not the size of the box.
        if (std::string(file.begin() + static_cast<long>(at) + 4,
                        file.begin() + static_cast<long>(at) + 8) == type) {
            if (length != nullptr) *length = size;
            return static_cast<long>(at);
        }
        // A field below 8 is no plain box length: 0 means up to the end of the file, 1 means that
        // a 64-bit length follows. The walk stops there; with 0 it would otherwise stay on the
        // same box for ever.
        if (size < 8) return -1;
        at += size;
    }
    return -1;
}

// 12 bytes with the 8-byte header, so the box after it starts at 12.
const Bytes kSignature = Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
// 20 bytes: the header, the brand, four zero bytes and a compatibility list of one entry. The
// Compound Image Header box of the files built here therefore starts at 32 unless a box is put in
// between.
const Bytes kFtyp = Box("ftyp", Join({Text("jpm "), Be(0, 4), Text("jpm ")}));

// jP, ftyp, mhdr -> pcol{pagt NE 0}, then `after`: an mhdr of 21 bytes.
Bytes MinimalFile(const Bytes& beforeCollection = {}, const Bytes& after = {}) {
    // The header box must state where the collection starts: after the signature (12), the file
    // type (20), the header box itself (29) and whatever is inserted. With nothing inserted that
    // is 61; a free box of 100 data bytes makes it 169. A change in the size of any of these boxes
    // has to be made in this sum too.
    const uint64_t collection = 12 + 20 + 29 + beforeCollection.size();
    const Bytes mhdr =
        Box("mhdr", Join({Be(0, 4), {1, 1}, Be(collection, 8), Be(20, 4), {0x04, 0x10, 0x00}}));
    // 20 bytes, the length written into the header box above: an 8-byte header around a page table
    // of 12 bytes. The page table's only data is its entry count, 0.
    const Bytes pcol = Box("pcol", Box("pagt", Be(0, 4)));
    return Join({kSignature, kFtyp, mhdr, beforeCollection, pcol, after});
}

// Reads `location` (null: the main file) from the files of a test, and keeps
// every location asked for.
struct Files {
    Bytes main;
    std::string otherName;
    Bytes other;
    // Requests for the main file come with a null location and are not entered here, so an empty
    // list proves that no other file was asked for.
    std::vector<std::string> locations;
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length,
                         const char* location, void* param) {
        auto* self = static_cast<Files*>(param);
        const Bytes* file = &self->main;
        if (location != nullptr) {
            // Entered before the name is compared, so that a request for an unknown file shows up
            // as well, although it yields no bytes.
            self->locations.push_back(location);
            if (location != self->otherName) return 0;
            file = &self->other;
        }
        // Has to come before the subtraction below, which is unsigned and would wrap for an offset
        // past the end. A range that starts inside the file and runs over its end is cut, and the
        // count returned says how much was delivered.
        if (offset >= file->size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, file->size() - offset);
        std::copy(file->begin() + static_cast<long>(offset),
                  file->begin() + static_cast<long>(offset + n), buffer);
        return n;
    }
};

// Holds one file object with its reader and writer, all in the memory object of the base class.
// `root_` is borrowed from `file_` and must not be used once that file is deleted or replaced.
class JpmFile : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        // Comes first because the base class provides `memory_`, which both calls below need.
        CountedMemory::SetUp();
        // The reader keeps the address of `files_`, and Files::Read looks at its members at each
        // call, so a test can fill in or replace the contents after this point.
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData_, memory_, Files::Read, &files_));
        ASSERT_STATUS_OK(JPM_Write_Data_New(&writeData_, memory_, mrc_test::WriteSink, &sink_));
    }
    void TearDown() override {
        // The three deletes need `memory_`, so the base class ends last. A test that never made a
        // file passes a null `file_`, which must count as success.
        EXPECT_STATUS_OK(JPM_File_Delete(&file_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData_, memory_));
        CountedMemory::TearDown();
    }
    // Opens `bytes` as the main file and reads its tree.
    long Open(const Bytes& bytes) {
        // A test may open several files in turn; without this the previous file object would be
        // lost and its blocks would stay allocated.
        EXPECT_STATUS_OK(JPM_File_Delete(&file_, memory_));
        files_.main = bytes;
        if (long status = JPM_File_New(&file_, memory_)) return status;
        return JPM_File_Read(file_, memory_, readData_, &root_);
    }
    long Write() {
        // Drops the output of an earlier write, so `sink_.bytes` holds the last file alone. The
        // assignment keeps the object's address, which the writer was given in SetUp.
        sink_ = ByteSink();
        return JPM_File_Write(file_, memory_, readData_, writeData_);
    }
    // Reads `bytes`, lets `edit` change the tree, writes it; the status of the first failure.
    long RoundTrip(const Bytes& bytes, const std::function<long()>& edit = {}) {
        if (long status = Open(bytes)) return status;
        // An empty function means no edit; calling it would throw.
        if (edit)
            if (long status = edit()) return status;
        return Write();
    }
    JPM_Box_S* Sub(JPM_Box_S* parent, uint64_t index) {
        JPM_Box_S* sub = nullptr;
        EXPECT_STATUS_OK(JPM_Box_Get_Sub_Box(parent, memory_, readData_, index, &sub));
        return sub;
    }
    uint64_t Count(JPM_Box_S* box) {
        uint64_t count = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(box, memory_, readData_, &count));
        return count;
    }
    // Adds a free box to the top level at position `index`, taking size + 8 bytes in the file. In
    // MinimalFile() the positions are signature 0, file type 1, header 2 and collection 3, so
    // index 3 puts it right before the collection.
    long InsertFree(uint64_t index, size_t size) {
        JPM_Box_S* box = nullptr;
        if (long status = JPM_Box_Create_and_Add_Sub_Box(root_, memory_, readData_, nullptr, index,
                                                         kFree, &box))
            return status;
        const Bytes fill(size, 0x5A);
        uint64_t written = 0;
        return JPM_Box_Set_Data(box, memory_, readData_, 0, fill.size(), &written, fill.data());
    }

    Files files_;
    ByteSink sink_;
    JPM_Read_Data_S* readData_ = nullptr;
    JPM_Write_Data_S* writeData_ = nullptr;
    JPM_File_S* file_ = nullptr;
    JPM_Box_S* root_ = nullptr;
};

TEST_F(JpmFile, HandBuiltFilesWriteBackByteForByte) {
    // A box with a 64-bit length: the field 1, the type, then eight bytes holding 21, which is the
    // 16-byte header and five data bytes.
    Bytes extended;
    PutU32(&extended, 1);
    PutU32(&extended, mrc_test::TypeCode("jp2c"));
    PutU32(&extended, 0);
    PutU32(&extended, 16 + 5);
    const Bytes fiveBytes = {1, 2, 3, 4, 5};
    extended.insert(extended.end(), fiveBytes.begin(), fiveBytes.end());
    // Length 0 lets the box run to the end of the file, so it can only be the last one.
    Bytes openEnded = mrc_test::RawBox(0, "jp2c", Bytes(3000, 7));
    // 12 is the 8-byte header plus four zero bytes, and 9 the length of the name.
    const Bytes url = Join({Be(12 + 9, 4), Text("url "), Be(0, 4), Text("other.jpm")});
    const Bytes dtbl = Box("dtbl", Join({Be(1, 2), url}));
    struct Row {
        const char* name;
        Bytes file;
    };
    const std::vector<Row> rows = {
        {"header boxes and an empty collection", MinimalFile()},
        {"boxes before the collection", MinimalFile(Join({dtbl, Box("free", Bytes(40, 1))}))},
        {"extended header after the collection", MinimalFile({}, extended)},
        {"last box to the end of the file", MinimalFile({}, openEnded)},
        {"codestream of several pieces", MinimalFile({}, Box("jp2c", Bytes(2500, 3)))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_STATUS_OK(RoundTrip(row.file));
        // Equality also demands that the form of each header is kept: the long header must not
        // shrink to 8 bytes although 21 would fit a plain length, and the open-ended box must keep
        // its 0.
        EXPECT_EQ(row.file, sink_.bytes);
        // The first box's data starts at 8.
        JPM_Data_Reference_S* reference = nullptr;
        uint64_t offset = 0;
        uint64_t length = 0;
        JPM_Box_Get_Output_Location(Sub(root_, 0), &reference, &offset, &length);
        EXPECT_EQ(8u, offset);
        EXPECT_EQ(4u, length);
    }
}

TEST_F(JpmFile, BoxInsertedBeforeTheCollectionMovesTheHeaderPointer) {
    ASSERT_STATUS_OK(RoundTrip(MinimalFile(), [&] { return InsertFree(3, 100); }));
    const long mhdr = TopLevel(sink_.bytes, "mhdr");
    size_t pcolLength = 0;
    const long pcol = TopLevel(sink_.bytes, "pcol", &pcolLength);
    ASSERT_GE(mhdr, 0);
    // The free box takes 108 bytes, so the collection moves from 61 to 169.
    ASSERT_EQ(12 + 20 + 29 + 108, pcol);
    // Within the header box, 8 bytes of box header, the 4-byte page count and two single bytes
    // precede the 8-byte offset; the 4-byte length follows it at 14.
    EXPECT_EQ(static_cast<uint64_t>(pcol), BigEndian(sink_.bytes, mhdr + 8 + 6, 8));
    EXPECT_EQ(pcolLength, BigEndian(sink_.bytes, mhdr + 8 + 14, 4));
    // Beyond the pointer, nothing else may differ from a file built with the free box in place
    // from the start.
    EXPECT_EQ(MinimalFile(Box("free", Bytes(100, 0x5A))), sink_.bytes);
}

TEST_F(JpmFile, HeaderPointerIntoNothingIsRefused) {
    struct Row {
        const char* name;
        uint64_t offset;
    };
    // The collection starts at 61; the header itself at 32.
    const std::vector<Row> rows = {{"inside the collection", 65},
                                   {"past the end", 5000},
                                   {"at the header itself", 32},
                                   {"at the signature", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes file = MinimalFile();
        const Bytes offset = Be(row.offset, 8);
        // Overwrites only the offset field; the length stays 20. The rows at 32 and 0 do hit the
        // start of a box, but one of the wrong type, so a matching position alone must not be
        // enough.
        std::copy(offset.begin(), offset.end(), file.begin() + 32 + 8 + 6);
        // The refusal comes from reading the tree; no write is attempted.
        EXPECT_STATUS(JPM_ERROR_LINK_TARGET, Open(file));
    }
}

TEST_F(JpmFile, FileWithoutBoxesIsNotWritten) {
    ASSERT_STATUS_OK(JPM_File_New(&file_, memory_));
    EXPECT_STATUS(JPM_ERROR_FILE_EMPTY, JPM_File_Write(file_, memory_, nullptr, writeData_));
    EXPECT_TRUE(sink_.bytes.empty());
    // Without a writer the call succeeds even for this empty file, so the emptiness error is given
    // only when there is somewhere to write.
    EXPECT_STATUS_OK(JPM_File_Write(file_, memory_, nullptr, nullptr));
}

TEST_F(JpmFile, NewFileWithoutPages) {
    JPM_File_S* source = nullptr;
    ASSERT_STATUS_OK(JPM_File_New(&source, memory_));
    JPM_File_S* none = nullptr;
    EXPECT_STATUS_OK(JPM_File_Create_With_No_Pages(nullptr, memory_, &none));
    EXPECT_EQ(nullptr, none);
    ASSERT_STATUS_OK(JPM_File_Create_With_No_Pages(source, memory_, &file_));
    // The source goes before the write: the new file must not depend on it.
    EXPECT_STATUS_OK(JPM_File_Delete(&source, memory_));
    ASSERT_STATUS_OK(JPM_File_Write(file_, memory_, nullptr, writeData_));
    // NP states the pages the page table lists: none.
    const Bytes mhdr = Box("mhdr", Join({Be(0, 4), {1, 1}, Be(61, 8), Be(20, 4), {0, 0, 0}}));
    EXPECT_EQ(Join({kSignature, kFtyp, mhdr, Box("pcol", Box("pagt", Be(0, 4)))}), sink_.bytes);
}

TEST_F(JpmFile, PageCountIsWhatThePageTableLists) {
    // A file assembled page by page states one page too many in NP: written
    // out, NP is the count of the page table (the page entry's flag is 1).
    JPM_File_S* source = nullptr;
    ASSERT_STATUS_OK(JPM_File_New(&source, memory_));
    ASSERT_STATUS_OK(JPM_File_Create_With_No_Pages(source, memory_, &file_));
    EXPECT_STATUS_OK(JPM_File_Delete(&source, memory_));
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(file_);
    JPM_Box_S* page = nullptr;
    // Position 4 is after the collection at 3, so the page does not move what the header box
    // points at.
    ASSERT_STATUS_OK(
        JPM_Box_Create_and_Add_Sub_Box(root, memory_, nullptr, nullptr, 4, kPage, &page));
    JPM_Box_S* mhdr = Sub(root, 2);
    // Two is deliberately wrong: the page table below gets a single entry.
    ASSERT_STATUS_OK(JPM_Box_mhdr_Set_NP(mhdr, memory_, nullptr, 2));
    JPM_Box_S* table = Sub(Sub(root, 3), 0);
    ASSERT_STATUS_OK(JPM_Box_pagt_Insert_Entry(table, memory_, nullptr, file_, 0, page, 1));
    ASSERT_STATUS_OK(JPM_File_Write(file_, memory_, nullptr, writeData_));
    const long at = TopLevel(sink_.bytes, "mhdr");
    ASSERT_GE(at, 0);
    EXPECT_EQ(1u, BigEndian(sink_.bytes, at + 8, 4));
    uint64_t np = 0;
    // The count is put right in the box itself, not just in the bytes written.
    EXPECT_STATUS_OK(JPM_Box_mhdr_Get_NP(mhdr, memory_, nullptr, &np));
    EXPECT_EQ(1u, np);
}

TEST_F(JpmFile, DataReferenceBoxIsMadeOnceAfterTheFileType) {
    ASSERT_STATUS_OK(Open(MinimalFile()));
    JPM_Box_S* dtbl = nullptr;
    ASSERT_STATUS_OK(JPM_File_Get_Data_Reference_Box(file_, memory_, readData_, &dtbl));
    ASSERT_NE(nullptr, dtbl);
    EXPECT_EQ(dtbl, Sub(root_, 2));
    JPM_Box_S* again = nullptr;
    ASSERT_STATUS_OK(JPM_File_Get_Data_Reference_Box(file_, memory_, readData_, &again));
    EXPECT_EQ(dtbl, again);
    // The four boxes of the file and the one new table; the second request added none.
    EXPECT_EQ(5u, Count(root_));

    // A box that lies in another file gets that file into the table, once.
    JPM_URL_S* url = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&url, memory_, "elsewhere.jpm"));
    JPM_Data_Reference_S* reference = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&reference, memory_, url));
    JPM_Box_S* outside = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&outside, memory_, JPM_BOX_TYPE_JP2C));
    // The location describes the data without its header: 20 bytes at 108, so the box itself
    // starts at 100.
    ASSERT_STATUS_OK(JPM_Box_Set_Output_Location(outside, memory_, reference, 108, 20));
    for (int i = 0; i < 2; ++i)
        ASSERT_STATUS_OK(JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(
            file_, outside, memory_, readData_));
    uint16_t index = 0;
    JPM_Data_Reference_Get_Index(reference, &index);
    EXPECT_EQ(1, index);
    unsigned char fields[14];
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(outside, memory_, readData_, fields));
    // The 14 pointer bytes describe the whole box with its header: offset 108 - 8 = 100, length 20
    // + 8 = 28, then the table index 1.
    EXPECT_EQ(Join({Be(100, 8), Be(28, 4), Be(1, 2)}), Bytes(fields, fields + 14));
    EXPECT_STATUS_OK(JPM_Box_Delete(&outside, memory_));
    EXPECT_STATUS_OK(JPM_Data_Reference_Delete(&reference, memory_));
    // Box and reference are already gone, so the table entry has to stand on its own.
    ASSERT_STATUS_OK(Write());
    const Bytes url1 = Join({Be(12 + 13, 4), Text("url "), Be(0, 4), Text("elsewhere.jpm")});
    const Bytes dtblBox = Box("dtbl", Join({Be(1, 2), url1}));
    // The new table takes 8 + 2 + 25 = 35 bytes ahead of the header box, which moves the
    // collection from 61 to 96.
    const Bytes mhdr = Box(
        "mhdr", Join({Be(0, 4), {1, 1}, Be(12 + 20 + 35 + 29, 8), Be(20, 4), {0x04, 0x10, 0x00}}));
    EXPECT_EQ(Join({kSignature, kFtyp, dtblBox, mhdr, Box("pcol", Box("pagt", Be(0, 4)))}),
              sink_.bytes);
}

class JpmFileReferences : public JpmFile {
  protected:
    // The main file names other.jpm in its table; other.jpm holds a free box
    // and a codestream at 20.
    void SetUp() override {
        JpmFile::SetUp();
        const Bytes url = Join({Be(12 + 9, 4), Text("url "), Be(0, 4), Text("other.jpm")});
        files_.otherName = "other.jpm";
        // The free box fills 0 to 19, so the codestream box starts at 20 and is 8 + 30 = 38 bytes
        // long. The links below use these two numbers.
        files_.other = Join({Box("free", Bytes(12, 0)), Box("jp2c", Bytes(30, 9))});
        // The table follows the header box here, so the header stays at position 2 and the top
        // level has five boxes.
        main_ = MinimalFile(Box("dtbl", Join({Be(1, 2), url})));
    }
    // Gives the file's header box a second link slot to point into other.jpm.
    JPM_Box_S* Holder() {
        JPM_Box_S* mhdr = Sub(root_, 2);
        EXPECT_STATUS_OK(JPM_Box_Set_Number_Links(mhdr, memory_, 2));
        return mhdr;
    }
    Bytes main_;
};

TEST_F(JpmFileReferences, OtherFilesAreNotReadUnlessAllowed) {
    ASSERT_STATUS_OK(Open(main_));
    JPM_Box_S* holder = Holder();
    EXPECT_STATUS_OK(
        JPM_File_Add_Link(file_, memory_, readData_, holder, 1, 20, 38, 1, JPM_BOX_TYPE_JP2C));
    JPM_Box_S* target = nullptr;
    JPM_Box_Get_Link(holder, 1, &target);
    // The link is accepted but left without a target: not being allowed to follow it is no error.
    EXPECT_EQ(nullptr, target);
    EXPECT_TRUE(files_.locations.empty());
    EXPECT_EQ(5u, Count(root_));
}

TEST_F(JpmFileReferences, AllowedReferencesReadTheBoxOnceAndWriteNothingOfIt) {
    ASSERT_STATUS_OK(Open(main_));
    // Must be set before the link is added, since adding it is what reads the other file.
    JPM_File_Set_Follow_References(file_, 1);
    JPM_Box_S* holder = Holder();
    ASSERT_STATUS_OK(
        JPM_File_Add_Link(file_, memory_, readData_, holder, 1, 20, 38, 1, JPM_BOX_TYPE_JP2C));
    JPM_Box_S* target = nullptr;
    JPM_Box_Get_Link(holder, 1, &target);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(6u, Count(root_));
    // The box read from the other file is appended to the top level of this one, after its five
    // own boxes.
    EXPECT_EQ(target, Sub(root_, 5));
    ASSERT_FALSE(files_.locations.empty());
    for (const std::string& location : files_.locations) EXPECT_EQ("other.jpm", location);
    // A second pointer to the same box finds it; one to a box of another type is refused.
    ASSERT_STATUS_OK(
        JPM_File_Add_Link(file_, memory_, readData_, holder, 1, 20, 38, 1, JPM_BOX_TYPE_JP2C));
    EXPECT_EQ(6u, Count(root_));
    // At 0 lies the free box of 20 bytes: the place and length are right, the type is not.
    EXPECT_STATUS(JPM_ERROR_LINK_TARGET, JPM_File_Add_Link(file_, memory_, readData_, holder, 1, 0,
                                                           20, 1, JPM_BOX_TYPE_JP2C));
    // The table has one entry, so index 2 names no file.
    EXPECT_STATUS(JPM_ERROR_LINK_TARGET, JPM_File_Add_Link(file_, memory_, readData_, holder, 1, 20,
                                                           38, 2, JPM_BOX_TYPE_JP2C));
    EXPECT_EQ(6u, Count(root_));
    ASSERT_STATUS_OK(Write());
    // The sixth box is in the tree but marked as not local, so the output is the main file
    // unchanged.
    EXPECT_EQ(main_, sink_.bytes);
    int local = 1;
    JPM_Box_Get_Local_Output(target, &local);
    EXPECT_EQ(0, local);
}

TEST_F(JpmFile, OutputFormProperty) {
    ASSERT_STATUS_OK(JPM_File_New(&file_, memory_));
    // A start value other than the expected 0 shows that the call really stores its result.
    uint64_t value = 9;
    EXPECT_STATUS_OK(JPM_File_Get_Property(file_, JPM_FILE_PROPERTY_OUTPUT_FORM, &value));
    EXPECT_EQ(0u, value);
    EXPECT_STATUS_OK(JPM_File_Set_Property(file_, 78, 2));
    // The refused value must leave the earlier 2 in place, as the read below checks.
    EXPECT_STATUS(JPM_ERROR_VALUE_RANGE, JPM_File_Set_Property(file_, 78, 3));
    EXPECT_STATUS_OK(JPM_File_Set_Property(file_, 77, 1));
    EXPECT_STATUS_OK(JPM_File_Get_Property(file_, 78, &value));
    EXPECT_EQ(2u, value);
    value = 5;
    EXPECT_STATUS_OK(JPM_File_Get_Property(file_, 77, &value));
    // Property 77 is accepted without error but nothing is stored in `value`, so a caller has to
    // initialise it.
    EXPECT_EQ(5u, value);
}

TEST_F(JpmFile, ReferencesAreCounted) {
    ASSERT_STATUS_OK(Open(MinimalFile()));
    JPM_File_S* shared = file_;
    ASSERT_STATUS_OK(JPM_File_Add_Ref(shared));
    // Gives back one reference and clears the pointer passed in. `file_` still owns the other, so
    // the tree stays usable until TearDown releases it.
    ASSERT_STATUS_OK(JPM_File_Delete(&shared, memory_));
    EXPECT_EQ(nullptr, shared);
    EXPECT_EQ(root_, JPM_File_Get_Dummy_Box(file_));
    EXPECT_EQ(nullptr, JPM_File_Get_Dummy_Box(nullptr));
}

}  // namespace
