// The file root's index, page collections and page tables on files written
// here byte by byte: duplicate and missing header boxes, looping and
// doubling collection trees, forged entry counts, and entries inserted and
// removed in a file built in memory. Every case ends with nothing allocated.
#include <algorithm>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "counting_allocator.h"
#include "mrc/jpm.h"
#include "test_support.h"

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::PutU32;
using paperon::test::ByteSink;
using paperon::test::ByteSource;
using paperon::test::CountingAllocator;

// Big-endian, high half first: 61 becomes seven zero bytes and 0x3D.
void PutU64(Bytes* out, uint64_t value) {
    PutU32(out, value >> 32);
    PutU32(out, value & 0xFFFFFFFFu);
}

// One page table entry before it is written. The length goes out as 32 bits, while the offset
// keeps all 64.
struct Entry {
    uint64_t offset;
    uint64_t length;
    unsigned char flag;
};

// Writes `ne` as given, even when it differs from the number of entries, so a test can forge the
// count while the box length stays true. Each entry takes 8 + 4 + 2 + 1 = 15 bytes, so a table
// with one entry is 8 + 4 + 15 = 27 bytes long.
Bytes Table(const std::vector<Entry>& entries, uint64_t ne) {
    Bytes data;
    PutU32(&data, ne);
    for (const Entry& e : entries) {
        PutU64(&data, e.offset);
        PutU32(&data, e.length);
        // These two bytes are zero in every entry written here; all the entries point into the
        // same file.
        data.push_back(0);
        data.push_back(0);
        data.push_back(e.flag);
    }
    return Box("pagt", data);
}

// 'jP  ' (12 bytes at 0), 'ftyp' (20 at 12), 'mhdr' (29 at 32) pointing at
// the first collection, which starts at 61.
constexpr uint64_t kFirstCollection = 61;

// The three boxes must add up to exactly kFirstCollection bytes, 12 + 20 + 29 = 61, because the
// first collection is appended right behind them. The mhdr data is 4 + 1 + 1 + 8 + 4 + 3 = 21
// bytes.
Bytes Head(uint64_t collectionLength) {
    Bytes mhdr;
    // Stays 1 whatever the collections hold: a test below counts four pages in a file with this
    // header, so the count has to come from the tables.
    PutU32(&mhdr, 1);
    mhdr.push_back(1);
    mhdr.push_back(1);
    PutU64(&mhdr, kFirstCollection);
    PutU32(&mhdr, collectionLength);
    mhdr.insert(mhdr.end(), {0, 0, 0});
    return Join({Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}),
                 Box("ftyp", {'j', 'p', 'm', ' ', 0, 0, 0, 0, 'j', 'p', 'm', ' '}),
                 Box("mhdr", mhdr)});
}

// The smallest page used here: 14 bytes of phdr data make a box of 22 bytes, and the page around
// it 30.
Bytes Page() {
    Bytes phdr;
    phdr.insert(phdr.end(), {0, 0});
    PutU32(&phdr, 10);
    PutU32(&phdr, 20);
    phdr.insert(phdr.end(), {0, 1, 0, 0});
    return Box("page", Box("phdr", phdr));
}

// The head, then collections of the given entries one after another (their
// tables written with `ne` when given), then `tail`. Entries name
// collections by number (-1 - n) or the page that follows the collections
// (any other offset is kept).
struct Layout {
    // The position in this list is the number ToCollection takes. Number 0 is the one the header
    // points at.
    std::vector<std::vector<Entry>> collections;
    // May be shorter than the list of collections; those beyond its end get their true entry
    // count.
    std::vector<int64_t> ne = {};  // per collection, -1 = the entry count
    // Entries made by ToPage take the length of the whole tail, so it should be one box. Tests
    // that want more boxes at the end join them after Build.
    Bytes tail = Page();
};

// Marks an offset as a placeholder: the mark itself stands for the page, and the mark + 1 + n for
// collection n. Offsets below it are written as they are, so it has to lie above any real offset
// in these small files.
constexpr uint64_t kPageMark = 1u << 30;

// Works in two passes, because an entry may point at a collection further on: first all positions,
// then the bytes. Two collections with two entries each take 50 bytes apiece, so they start at 61
// and 111 and the page at 161. `starts` receives the collection positions when it is given.
Bytes Build(const Layout& layout, std::vector<uint64_t>* starts = nullptr) {
    std::vector<uint64_t> at;
    std::vector<uint64_t> length;
    uint64_t position = kFirstCollection;
    for (const auto& entries : layout.collections) {
        at.push_back(position);
        // Header of the pcol box, header of the pagt box, NE, then the entries: 35 bytes for one
        // entry, 50 for two. This must match what Table and Box write, or every later offset is
        // off.
        length.push_back(8 + 8 + 4 + 15 * entries.size());
        position += length.back();
    }
    const uint64_t page = position;
    Bytes out = Head(length.empty() ? 0 : length[0]);
    for (size_t c = 0; c < layout.collections.size(); ++c) {
        // A copy, so the placeholders in the caller's layout survive and it can be built again.
        std::vector<Entry> entries = layout.collections[c];
        for (Entry& e : entries) {
            if (e.offset == kPageMark) {
                e.offset = page;
                e.length = layout.tail.size();
            } else if (e.offset >= kPageMark + 1) {
                // The number is not checked against the list, so it must name a collection of this
                // layout.
                const size_t n = e.offset - kPageMark - 1;
                e.offset = at[n];
                e.length = length[n];
            }
        }
        // A forged count changes only the number in the table. Box lengths and positions still
        // follow the entries that are there.
        const int64_t ne = c < layout.ne.size() ? layout.ne[c] : -1;
        const Bytes table = Table(entries, ne < 0 ? entries.size() : static_cast<uint64_t>(ne));
        const Bytes collection = Box("pcol", table);
        out.insert(out.end(), collection.begin(), collection.end());
    }
    out.insert(out.end(), layout.tail.begin(), layout.tail.end());
    if (starts != nullptr) *starts = at;
    return out;
}

// The length is left 0 in both helpers and filled in by Build. The flag is what tells the two
// kinds apart in the written entry: 1 for a page, 0 for a collection.
Entry ToPage() { return {kPageMark, 0, 1}; }
Entry ToCollection(size_t n) { return {kPageMark + 1 + n, 0, 0}; }

// Holds one file at a time, read from bytes or built in memory. Tests with a list of cases call
// TearDown and SetUp themselves between cases, so each case gets a new context and its own leak
// check.
class JpmPageTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset here so that the largest request is measured for each case and not over the whole
        // test.
        largest_ = 0;
        ASSERT_STATUS_OK(
            JPM_Memory_New(&memory_, Alloc, this, CountingAllocator::free, &allocator_));
    }
    // Also runs when a test opened nothing or Open failed halfway, so the deletes are expected to
    // accept null pointers. The context goes last, since the other deletes use it.
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_File_Delete(&file_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData_, memory_));
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory_));
        EXPECT_EQ(0u, allocator_.liveBlocks());
    }

    // To be called once between SetUp and TearDown, since it overwrites readData_ and file_
    // without deleting them. After a failure the objects made so far stay in the members for
    // TearDown.
    long Open(const Bytes& bytes) {
        source_.bytes = bytes;
        if (long status = JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_))
            return status;
        if (long status = JPM_File_New(&file_, memory_)) return status;
        return JPM_File_Read(file_, memory_, readData_, &root_);
    }

    long Write() {
        // The write data is kept for further writes and still points at this sink, so the old
        // bytes have to go first. For a file built in memory readData_ is null.
        sink_.bytes.clear();
        if (writeData_ == nullptr)
            if (long status = JPM_Write_Data_New(&writeData_, memory_, mrc_test::WriteSink, &sink_))
                return status;
        return JPM_File_Write(file_, memory_, readData_, writeData_);
    }

    // Numbered in file order over the whole root, which matches the numbers in Layout because
    // Build writes the collections one after another.
    JPM_Box_S* Collection(uint64_t n) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_file_Get_pcol(root_, memory_, readData_, n, &box));
        return box;
    }

    JPM_Box_S* TableOf(JPM_Box_S* collection) {
        JPM_Box_S* table = nullptr;
        EXPECT_STATUS_OK(JPM_Box_pcol_Get_pagt(collection, memory_, readData_, &table));
        return table;
    }

    // Counts through allocator_ and remembers the largest block asked for.
    static void* Alloc(size_t size, void* param) {
        auto* self = static_cast<JpmPageTable*>(param);
        // Recorded before the allocator is asked, so a huge request is noticed even if it is
        // refused.
        if (size > self->largest_) self->largest_ = size;
        return CountingAllocator::alloc(size, &self->allocator_);
    }

    CountingAllocator allocator_;
    size_t largest_ = 0;
    JPM_Memory_S* memory_ = nullptr;
    ByteSource source_;
    ByteSink sink_;
    JPM_Read_Data_S* readData_ = nullptr;
    JPM_Write_Data_S* writeData_ = nullptr;
    JPM_File_S* file_ = nullptr;
    JPM_Box_S* root_ = nullptr;
};

TEST_F(JpmPageTable, HeaderBoxesTwiceOrMissingAreRefused) {
    // One collection of 35 bytes at 61 and the page at 96, 126 bytes in all. The cases overwrite
    // or extend this file.
    const Bytes plain = Build({{{ToPage()}}});
    const Bytes free12 = Box("free", Bytes(4, 0));
    struct Case {
        const char* what;
        Bytes file;
        long status;
    };
    // A header box is taken out by writing a free box of the same size over it: 12 bytes at 0, 20
    // at 12 and 29 at 32. Everything behind it keeps its offset, so the missing box is the only
    // thing wrong.
    Bytes noJp = plain;
    std::copy(free12.begin(), free12.end(), noJp.begin());
    Bytes noFtyp = plain;
    const Bytes free20 = Box("free", Bytes(12, 0));
    std::copy(free20.begin(), free20.end(), noFtyp.begin() + 12);
    Bytes noMhdr = plain;
    const Bytes free29 = Box("free", Bytes(21, 0));
    std::copy(free29.begin(), free29.end(), noMhdr.begin() + 32);
    // The duplicates are appended behind the page, so the first box of each kind keeps its place.
    // The second mhdr is a copy of bytes 32 to 60 of the plain file.
    const Case cases[] = {
        {"second jP", Join({plain, Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A})}), JPM_ERROR_SECOND_JP},
        {"second ftyp", Join({plain, Box("ftyp", {'j', 'p', 'm', ' ', 0, 0, 0, 0})}),
         JPM_ERROR_SECOND_FTYP},
        {"second mhdr", Join({plain, Bytes(plain.begin() + 32, plain.begin() + 61)}),
         JPM_ERROR_SECOND_MHDR},
        {"second dtbl", Join({plain, Box("dtbl", {0, 0}), Box("dtbl", {0, 0})}),
         JPM_ERROR_SECOND_DTBL},
        {"no jP", noJp, JPM_ERROR_NO_JP},
        {"no ftyp", noFtyp, JPM_ERROR_NO_FTYP},
        {"no mhdr", noMhdr, JPM_ERROR_NO_MHDR},
        {"collection without table", Join({plain, Box("pcol", Box("free", {}))}),
         JPM_ERROR_NO_PAGT},
        {"two tables", Join({plain, Box("pcol", Join({Table({}, 0), Table({}, 0)}))}),
         JPM_ERROR_SECOND_PAGT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STATUS(c.status, Open(c.file));
        // Each refused file must also have released whatever it had allocated by then, which
        // TearDown checks.
        TearDown();
        SetUp();
    }
}

TEST_F(JpmPageTable, RootListsAndPropertiesFollowTheFile) {
    ASSERT_STATUS_OK(Open(
        Join({Build({{{ToPage()}}}), Box("xml ", {'a'}), Box("free", {}), Box("xml ", {'b'})})));
    uint64_t count = 0;
    ASSERT_STATUS_OK(JPM_Box_file_Get_page_Num(root_, memory_, readData_, &count));
    EXPECT_EQ(1u, count);
    ASSERT_STATUS_OK(JPM_Box_file_Get_xml__Num(root_, memory_, readData_, &count));
    EXPECT_EQ(2u, count);
    ASSERT_STATUS_OK(JPM_Box_file_Get_misc_Num(root_, memory_, readData_, &count));
    EXPECT_EQ(1u, count);
    uint64_t position = 0;
    ASSERT_STATUS_OK(JPM_Box_file_Get_xml__Index(root_, memory_, readData_, 1, &position));
    // The index is a position among all boxes of the root: jP, ftyp, mhdr, pcol and page take 0 to
    // 4, the first xml box 5, the free box 6 and the second xml box 7.
    EXPECT_EQ(7u, position);
    JPM_Box_S* box = nullptr;
    // With two such boxes, 0 and 1 are the valid numbers.
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_file_Get_xml_(root_, memory_, readData_, 2, &box));
    uint64_t value = 9;
    ASSERT_STATUS_OK(
        JPM_Box_file_Get_Property(root_, memory_, readData_, JPM_ROOT_PROPERTY_XML_COUNT, &value));
    EXPECT_EQ(2u, value);
    ASSERT_STATUS_OK(JPM_Box_file_Get_Property(root_, memory_, readData_,
                                               JPM_ROOT_PROPERTY_HAS_PREVIEW, &value));
    EXPECT_EQ(0u, value);
    // Whether there is a preview can be asked of any file, but asking for its width without one is
    // an error and not a zero.
    EXPECT_STATUS(JPM_ERROR_NO_PREVIEW,
                  JPM_Box_file_Get_Property(root_, memory_, readData_,
                                            JPM_ROOT_PROPERTY_PREVIEW_WIDTH, &value));
    // A collection accessor on a page box, a table operation on a collection.
    JPM_Box_S* page = nullptr;
    ASSERT_STATUS_OK(JPM_Box_file_Get_page(root_, memory_, readData_, 0, &page));
    EXPECT_STATUS(JPM_ERROR_WRONG_BOX, JPM_Box_pcol_Get_pagt(page, memory_, readData_, &box));
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_pagt_Get_NE(Collection(0), memory_, readData_, &count));
}

TEST_F(JpmPageTable, LoopingCollectionsCountNoPages) {
    struct Case {
        const char* what;
        Layout layout;
        long status;
        uint64_t pages;
        int loop;
    };
    // A loop gives 0 pages even where pages were met before it. It is an error only when the first
    // entry leads back; after a page, the status stays 0 and `loop` tells. Nested counts are 1 + 2
    // + 1 = 4. In the shared case the second visit is no loop, so a collection's flag must be
    // cleared when the walk leaves it.
    const Case cases[] = {
        {"page, then itself", {{{ToPage(), ToCollection(0)}}}, 0, 0, 1},
        {"itself first", {{{ToCollection(0), ToPage()}}}, JPM_ERROR_COLLECTION_LOOP, 0, 1},
        {"through a second collection",
         {{{ToPage(), ToCollection(1)}, {ToPage(), ToCollection(0)}}},
         0,
         0,
         1},
        {"nested, no loop",
         {{{ToPage(), ToCollection(1), ToPage()}, {ToPage(), ToPage()}}},
         0,
         4,
         0},
        {"shared twice, no loop", {{{ToCollection(1), ToCollection(1)}, {ToPage()}}}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_STATUS_OK(Open(Build(c.layout)));
        // Starting values that no case expects, so the call has to write both results, also when
        // it returns an error.
        uint64_t pages = 99;
        int loop = 9;
        EXPECT_STATUS(c.status, JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_,
                                                         &pages, &loop));
        EXPECT_EQ(c.pages, pages);
        EXPECT_EQ(c.loop, loop);
        // Every way out of the walk clears the flags it set.
        for (size_t k = 0; k < c.layout.collections.size(); ++k) {
            int counting = 9;
            ASSERT_STATUS_OK(
                JPM_Box_pcol_Get_Count_Flag(Collection(k), memory_, readData_, &counting));
            EXPECT_EQ(0, counting) << "collection " << k;
        }
        // Written and read again, it counts the same.
        ASSERT_STATUS_OK(Write());
        const Bytes written = sink_.bytes;
        TearDown();
        SetUp();
        ASSERT_STATUS_OK(Open(written));
        EXPECT_STATUS(c.status, JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_,
                                                         &pages, &loop));
        EXPECT_EQ(c.pages, pages);
        TearDown();
        SetUp();
    }
}

TEST_F(JpmPageTable, CountingFlagMarksTheCollectionsOnTheWalk) {
    ASSERT_STATUS_OK(Open(Build({{{ToPage(), ToCollection(1)}, {ToPage()}}})));
    uint64_t pages = 0;
    int loop = 0;
    // A collection already flagged is one the walk has come back to.
    ASSERT_STATUS_OK(JPM_Box_pcol_Set_Count_Flag(Collection(1), memory_, readData_, 1));
    ASSERT_STATUS_OK(
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
    EXPECT_EQ(1, loop);
    EXPECT_EQ(0u, pages);
    // With the starting collection itself flagged, the count fails at once instead of reporting a
    // loop with status 0.
    ASSERT_STATUS_OK(JPM_Box_pcol_Set_Count_Flag(Collection(0), memory_, readData_, 1));
    EXPECT_STATUS(
        JPM_ERROR_COLLECTION_LOOP,
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
    // Flags set by hand are cleared by hand. Without this the next count would still see a loop
    // instead of 1 + 1 = 2 pages.
    ASSERT_STATUS_OK(JPM_Box_pcol_Set_Count_Flag(Collection(0), memory_, readData_, 0));
    ASSERT_STATUS_OK(JPM_Box_pcol_Set_Count_Flag(Collection(1), memory_, readData_, 0));
    ASSERT_STATUS_OK(
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
    EXPECT_EQ(0, loop);
    EXPECT_EQ(2u, pages);
    // Only collections have the flag; null arguments do nothing.
    JPM_Box_S* page = nullptr;
    ASSERT_STATUS_OK(JPM_Box_file_Get_page(root_, memory_, readData_, 0, &page));
    int counting = 9;
    EXPECT_STATUS(JPM_ERROR_WRONG_BOX,
                  JPM_Box_pcol_Get_Count_Flag(page, memory_, readData_, &counting));
    EXPECT_STATUS(JPM_ERROR_WRONG_BOX, JPM_Box_pcol_Set_Count_Flag(page, memory_, readData_, 1));
    // A null box is accepted and leaves the result as it was, hence the 9 that was set before.
    ASSERT_STATUS_OK(JPM_Box_pcol_Get_Count_Flag(nullptr, memory_, readData_, &counting));
    EXPECT_EQ(9, counting);
    ASSERT_STATUS_OK(JPM_Box_pcol_Get_Count_Flag(Collection(0), memory_, readData_, nullptr));
}

TEST_F(JpmPageTable, CollectionsDoublingAtEveryLevelEndTheCount) {
    // 40 levels of two entries each to the next level: 2^40 paths.
    Layout layout;
    // Stops one level short, because the last collection holds the page: level 38 points at
    // collection 39, which is added after the loop.
    for (size_t level = 0; level + 1 < 40; ++level)
        layout.collections.push_back({ToCollection(level + 1), ToCollection(level + 1)});
    layout.collections.push_back({ToPage()});
    ASSERT_STATUS_OK(Open(Build(layout)));
    uint64_t pages = 0;
    int loop = 0;
    // No collection contains itself, so the counting flags cannot end this walk. The error has to
    // come from a limit on the walk, and `loop` stays 0.
    EXPECT_STATUS(
        JPM_ERROR_BOX_STRUCTURE,
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
    EXPECT_EQ(0, loop);
    // Deeper than the depth cap, in a straight line.
    Layout deep;
    // With one entry per level there are few visits, so only the depth can be the reason for the
    // error here. The chain has JPM_PAGE_MAX_DEPTH + 5 collections.
    for (size_t level = 0; level + 1 < JPM_PAGE_MAX_DEPTH + 5; ++level)
        deep.collections.push_back({ToCollection(level + 1)});
    deep.collections.push_back({ToPage()});
    TearDown();
    SetUp();
    ASSERT_STATUS_OK(Open(Build(deep)));
    EXPECT_STATUS(
        JPM_ERROR_BOX_STRUCTURE,
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
}

TEST_F(JpmPageTable, ForgedEntryCountsAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        int64_t ne;
        long status;
    };
    // Three entries would need 4 + 45 = 49 bytes of data, but the box holds 34. A count below the
    // real one fits and is accepted. The two huge counts would ask for 15 bytes times 2^31 or more
    // if they were believed.
    const Case cases[] = {
        {"as written", 2, 0},
        {"fewer than written", 1, 0},
        {"one more than the box holds", 3, JPM_ERROR_BOX_STRUCTURE},
        {"2^31", 0x80000000LL, JPM_ERROR_BOX_STRUCTURE},
        {"all ones", 0xFFFFFFFFLL, JPM_ERROR_BOX_STRUCTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout{{{ToPage(), ToPage()}}, {c.ne}};
        EXPECT_STATUS(c.status, Open(Build(layout)));
        // The status alone would not show a large block that was requested and then given back, so
        // the largest request is checked too.
        EXPECT_LT(largest_, 1u << 20);
        TearDown();
        SetUp();
    }
}

TEST_F(JpmPageTable, EntriesInsertedAndRemovedInAFileBuiltInMemory) {
    JPM_File_S* seed = nullptr;
    ASSERT_STATUS_OK(JPM_File_New(&seed, memory_));
    ASSERT_STATUS_OK(JPM_File_Create_With_No_Pages(seed, memory_, &file_));
    // The file without pages must stand on its own: the object it was created from is deleted
    // before it is used.
    ASSERT_STATUS_OK(JPM_File_Delete(&seed, memory_));
    // There are no bytes to read, so the read data is null here and in the calls that follow; this
    // step supplies the root.
    ASSERT_STATUS_OK(JPM_File_Read(file_, memory_, nullptr, &root_));
    JPM_Box_S* collection = Collection(0);
    JPM_Box_S* table = TableOf(collection);
    uint64_t pages = 9;
    int loop = 0;
    ASSERT_STATUS_OK(JPM_Box_pcol_Count_Pages(collection, memory_, nullptr, file_, &pages, &loop));
    EXPECT_EQ(0u, pages);

    // NE 0 is written as four zero bytes.
    ASSERT_STATUS_OK(Write());
    const Bytes empty = sink_.bytes;
    const Bytes tableBytes = Box("pagt", {0, 0, 0, 0});
    EXPECT_NE(std::search(empty.begin(), empty.end(), tableBytes.begin(), tableBytes.end()),
              empty.end());

    // Pages made here: the root takes them over when they are inserted.
    auto newPage = [&](uint64_t width) {
        JPM_Box_S* page = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&page, memory_, JPM_BOX_TYPE('p', 'a', 'g', 'e')));
        JPM_Box_S* phdr = nullptr;
        EXPECT_STATUS_OK(JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, 0,
                                                        JPM_BOX_TYPE('p', 'h', 'd', 'r'), &phdr));
        Bytes data = {0, 0};
        PutU32(&data, 10);
        PutU32(&data, width);
        data.insert(data.end(), {0, 1, 0, 0});
        uint64_t written = 0;
        EXPECT_STATUS_OK(
            JPM_Box_Set_Data(phdr, memory_, nullptr, 0, data.size(), &written, data.data()));
        return page;
    };
    JPM_Box_S* first = newPage(1);
    JPM_Box_S* second = newPage(2);
    // NE is 0, so 0 is the only valid position. The refused call leaves the page with the caller,
    // which is why it can be inserted on the next line.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_pagt_Insert_Entry(table, memory_, nullptr, file_, 1, first, 1));
    ASSERT_STATUS_OK(JPM_Box_pagt_Insert_Entry(table, memory_, nullptr, file_, 0, first, 1));
    // Inserting at 0 moves the first page to entry 1, and the append at 2 gives second, first,
    // second.
    ASSERT_STATUS_OK(JPM_Box_pagt_Insert_Entry(table, memory_, nullptr, file_, 0, second, 1));
    // The same page a second time, appended at NE.
    ASSERT_STATUS_OK(JPM_Box_pagt_Insert_Entry(table, memory_, nullptr, file_, 2, second, 1));
    uint64_t ne = 0;
    ASSERT_STATUS_OK(JPM_Box_pagt_Get_NE(table, memory_, nullptr, &ne));
    EXPECT_EQ(3u, ne);
    const JPM_Box_S* expected[] = {second, first, second};
    for (uint64_t i = 0; i < 3; ++i) {
        JPM_Box_S* target = nullptr;
        unsigned char flag = 0;
        ASSERT_STATUS_OK(JPM_Box_pagt_Get_Entry(table, memory_, nullptr, file_, i, &target, &flag));
        // The table hands back the very boxes that were inserted, not copies of them.
        EXPECT_EQ(expected[i], target);
        EXPECT_EQ(1, flag);
    }
    ASSERT_STATUS_OK(Write());
    const Bytes three = sink_.bytes;
    uint64_t pageCount = 0;
    ASSERT_STATUS_OK(JPM_Box_file_Get_page_Num(root_, memory_, nullptr, &pageCount));
    // Three entries but two boxes: inserting a page again adds an entry and no second copy to the
    // file.
    EXPECT_EQ(2u, pageCount);

    // The first page has only one entry: removing it takes it out of the
    // file. The second keeps its other entry and stays.
    ASSERT_STATUS_OK(JPM_Box_pagt_Remove_Entry(table, memory_, nullptr, file_, 1));
    ASSERT_STATUS_OK(JPM_Box_pagt_Remove_Entry(table, memory_, nullptr, file_, 0));
    // Only one entry is left, so 5 is past the end. Removing there succeeds and changes nothing.
    ASSERT_STATUS_OK(JPM_Box_pagt_Remove_Entry(table, memory_, nullptr, file_, 5));
    ASSERT_STATUS_OK(JPM_Box_file_Get_page_Num(root_, memory_, nullptr, &pageCount));
    EXPECT_EQ(1u, pageCount);
    JPM_Box_S* left = nullptr;
    ASSERT_STATUS_OK(JPM_Box_file_Get_page(root_, memory_, nullptr, 0, &left));
    EXPECT_EQ(second, left);
    ASSERT_STATUS_OK(JPM_Box_pcol_Count_Pages(collection, memory_, nullptr, file_, &pages, &loop));
    EXPECT_EQ(1u, pages);
    ASSERT_STATUS_OK(Write());
    EXPECT_LT(sink_.bytes.size(), three.size());

    // Read back from its bytes: one entry pointing at the page left.
    const Bytes written = sink_.bytes;
    TearDown();
    SetUp();
    ASSERT_STATUS_OK(Open(written));
    ASSERT_STATUS_OK(
        JPM_Box_pcol_Count_Pages(Collection(0), memory_, readData_, file_, &pages, &loop));
    EXPECT_EQ(1u, pages);
    uint64_t np = 0;
    JPM_Box_S* mhdr = nullptr;
    ASSERT_STATUS_OK(JPM_Box_file_Get_mhdr(root_, memory_, readData_, &mhdr));
    // The page number in the header has to agree with the table after the edits, not with the
    // three entries there were in between.
    ASSERT_STATUS_OK(JPM_Box_mhdr_Get_NP(mhdr, memory_, readData_, &np));
    EXPECT_EQ(1u, np);
}

}  // namespace
