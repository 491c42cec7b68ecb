// What the page pipeline, the PDF page record and the box helpers rely on of
// the box core: codestream boxes made in memory and filled by the coders,
// boxes read from files, and sub-box lists.
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::RawBox;

using MrcContractBoxes = mrc_test::CountedMemory;

// Runs one of the yes/no box queries and returns its answer. The flag starts at -1, so a query
// that reports success without setting it matches neither 0 nor 1.
int Flag(long (*query)(JPM_Box_S*, JPM_Memory_S*, JPM_Read_Data_S*, int*), JPM_Box_S* box,
         JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    int flag = -1;
    EXPECT_STATUS_OK(query(box, memory, readData, &flag));
    return flag;
}

TEST_F(MrcContractBoxes, ACodestreamBoxAsTheCodersFillIt) {
    // A non-null dummy, so that the null check below proves that the failing call cleared the
    // pointer.
    JPM_Box_S* box = reinterpret_cast<JPM_Box_S*>(1);
    EXPECT_STATUS(JPM_ERROR_BOX_TYPE,
                  JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE('u', 'c', 's', 't')));
    EXPECT_EQ(nullptr, box);
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE('u', 'l', 's', 't')));
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE_JP2C));
    uint64_t count = 0;
    JPM_Box_Get_Ref_Count(box, &count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0, Flag(JPM_Box_Contains_Data, box, memory_, nullptr)) << "empty before any write";
    EXPECT_EQ(0, Flag(JPM_Box_Is_Extended, box, memory_, nullptr));
    EXPECT_EQ(0, Flag(JPM_Box_Is_Superbox, box, memory_, nullptr));
    int local = 0;
    JPM_Box_Get_Local_Output(box, &local);
    EXPECT_EQ(1, local);
    // Again a dummy value: a box made in memory has no read location, and the call must say so by
    // writing null while still returning success.
    JPM_Location_S* location = reinterpret_cast<JPM_Location_S*>(1);
    EXPECT_STATUS_OK(JPM_Box_Get_Read_Location(box, memory_, nullptr, &location));
    EXPECT_EQ(nullptr, location);
    unsigned char byte = 0;
    uint64_t n = 0;
    // Reading from an empty box is a short read, not a success with zero bytes.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_Data(box, memory_, nullptr, 0, 1, &n, &byte));

    // Written at increasing offsets, as the JPEG 2000 coder does, with one
    // patch behind the end.
    const Bytes coded = paperon::test::randomBytes(3333, 21);
    // Four writes, at 0, 1000, 2000 and 3000; the last one carries the remaining 333 bytes.
    for (uint64_t at = 0; at < coded.size(); at += 1000) {
        const uint64_t length = std::min<uint64_t>(1000, coded.size() - at);
        ASSERT_STATUS_OK(
            JPM_Box_Set_Data(box, memory_, nullptr, at, length, &n, coded.data() + at));
        EXPECT_EQ(length, n);
    }
    Bytes expected = coded;
    expected[10] = 0xEE;
    // Overwrites a single byte far inside the data. The sizes checked below must stay 3333, so a
    // write before the end neither cuts the box nor moves its end.
    ASSERT_STATUS_OK(JPM_Box_Set_Data(box, memory_, nullptr, 10, 1, &n, &expected[10]));
    EXPECT_EQ(1, Flag(JPM_Box_Contains_Data, box, memory_, nullptr));
    uint64_t size = 0;
    JPM_Box_Get_Cache_Size(box, &size);
    EXPECT_EQ(coded.size(), size);
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(coded.size(), size);
    Bytes back(coded.size());
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, back.size(), &n, back.data()));
    EXPECT_EQ(expected, back);
    // Only 333 of the 500 bytes asked for exist from offset 3000 on. The call reports the short
    // read and still gives the number of bytes it delivered.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_Data(box, memory_, nullptr, 3000, 500, &n, back.data()));
    EXPECT_EQ(333u, n);

    // Reduced to a structure's length: cut, or padded with a zero at n - 1.
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box, memory_, nullptr, 20));
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(20u, size);
    // Despite its name the call also lengthens: from 20 to 30 bytes, where the last byte, index
    // 29, must read as zero. Bytes 20 to 28 are not checked.
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box, memory_, nullptr, 30));
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 30, &n, back.data()));
    EXPECT_EQ(0, back[29]);
    // The 20 bytes kept by the first reduction survive the lengthening, among them the patched
    // byte at 10.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 20, back.begin()));

    // No output location: the read location serves, here none.
    JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(1);
    // Both start at a non-zero value, so the sum of 0 below shows that the call wrote them.
    uint64_t offset = 9;
    uint64_t length = 9;
    EXPECT_STATUS_OK(JPM_Box_Get_Output_Location(box, &reference, &offset, &length));
    EXPECT_EQ(nullptr, reference);
    EXPECT_EQ(0u, offset + length);
    // With two references held, the first delete only drops one and leaves the caller's pointer
    // alone; the second releases the box and clears it.
    ASSERT_STATUS_OK(JPM_Box_Add_Ref(box));
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_NE(nullptr, box) << "one reference left";
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_EQ(nullptr, box);
}

TEST_F(MrcContractBoxes, ShortWritesOfAnExternalStoreReachTheCaller) {
    mrc_test::Storage storage;
    // The store accepts far less than the 1000 bytes written below, so the write must fail part
    // way.
    storage.sink.limit = 100;
    JPM_Read_Data_S* storeRead = nullptr;
    JPM_Write_Data_S* storeWrite = nullptr;
    JPM_External_Cache_S* store = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&storeRead, memory_, mrc_test::Storage::Read, &storage));
    ASSERT_STATUS_OK(JPM_Write_Data_New(&storeWrite, memory_, mrc_test::Storage::Write, &storage));
    ASSERT_STATUS_OK(JPM_External_Cache_New(&store, memory_, storeRead, storeWrite, 64));
    JPM_Box_S* box = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE_JP2C));
    // The store is attached while the box is still empty, so all of its data goes there.
    ASSERT_STATUS_OK(
        JPM_Box_Set_Cache_Style(box, memory_, nullptr, JPM_CACHE_STYLE_EXTERNAL, store));
    const Bytes data = paperon::test::randomBytes(1000, 5);
    uint64_t n = 0;
    const long status = JPM_Box_Set_Data(box, memory_, nullptr, 0, data.size(), &n, data.data());
    EXPECT_STATUS(JPM_ERROR_SHORT_WRITE, status);
    // The caller also learns that not everything was stored: the count stays below 1000.
    EXPECT_LT(n, data.size());
    // Users go before what they use: the box, then the store, then the write and read wrappers it
    // was built on.
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store, memory_));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite, memory_));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead, memory_));
}

TEST_F(MrcContractBoxes, BoxesReadFromAFile) {
    // The file is 130 bytes long. The page takes 8 + 10 + 48 = 66, the jp2c box a 16-byte header
    // with extended length plus 40 data bytes, which is the 56 given, and the free box a bare
    // 8-byte header.
    const Bytes data = paperon::test::randomBytes(40, 8);
    const Bytes file = Join({Box("page", Join({Box("xml ", {1, 2}), Box("uuid", data)})),
                             RawBox(1, "jp2c", data, true, 56), Box("free", {})});
    paperon::test::ByteSource source(file);
    JPM_Read_Data_S* readData = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory_, mrc_test::ReadSource, &source));
    JPM_Box_S* root = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
    uint64_t type = 0;
    ASSERT_STATUS_OK(JPM_Box_Get_Type(root, memory_, readData, &type));
    EXPECT_EQ(JPM_BOX_TYPE_ROOT, type);
    uint64_t count = 0;
    ASSERT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(root, memory_, readData, &count));
    // Only the top level counts: page, jp2c and free. The two boxes inside the page are not
    // included.
    EXPECT_EQ(3u, count);
    JPM_Box_S* stream = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(root, memory_, readData, 1, &stream));
    EXPECT_EQ(1, Flag(JPM_Box_Is_Extended, stream, memory_, readData));
    JPM_Location_S* location = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Read_Location(stream, memory_, readData, &location));
    JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(1);
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Location_Get(location, &reference, &offset, &length);
    EXPECT_EQ(nullptr, reference);
    // 130 - 8 - 40 = 82, which is also the 66 bytes of the page plus the 16-byte extended header.
    EXPECT_EQ(file.size() - 8 - data.size(), offset) << "the first data byte";
    EXPECT_EQ(data.size(), length);
    EXPECT_STATUS_OK(JPM_Box_Get_Output_Location(stream, &reference, &offset, &length));
    EXPECT_EQ(data.size(), length) << "the read location stands in for the output location";
    JPM_Box_S* last = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(root, memory_, readData, 2, &last));
    EXPECT_EQ(0, Flag(JPM_Box_Contains_Data, last, memory_, readData)) << "LBox 8";
    // Indices start at 0, so 3 is the first one past the end.
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_Get_Sub_Box(root, memory_, readData, 3, &last));

    // A page whose list is cut short: silently shorter, unless declared complete.
    for (bool declared : {false, true}) {
        // 22 bytes in all, so reading stops 4 bytes into the header of the uuid box. The limit is
        // set only after the checks on the root, which need the whole file.
        source.limit = 8 + 10 + 4;  // the page's header, its first box and half of a header
        // A new box for each pass, since the list found in the first pass would otherwise carry
        // over into the second.
        JPM_Box_S* page = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Read(&page, memory_, nullptr, 0, 0));
        if (declared) {
            ASSERT_STATUS_OK(JPM_Box_Get_Type(page, memory_, readData, &type));
            // Declaring the list complete stops the search for further boxes in the file. None has
            // been added yet, so the count is 0, while the undeclared page finds the xml box and
            // ends quietly at the cut.
            JPM_Box_Set_Added_All_Sub_Boxes(page);
        }
        EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(page, memory_, readData, &count));
        EXPECT_EQ(declared ? 0u : 1u, count);
        EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory_));
    }
    EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory_));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory_));
}

TEST_F(MrcContractBoxes, InsertingTakesTheReference) {
    JPM_Box_S* page = nullptr;
    JPM_Box_S* xml = nullptr;
    JPM_Box_S* plain = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&page, memory_, JPM_BOX_TYPE('p', 'a', 'g', 'e')));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&xml, memory_, JPM_BOX_TYPE('x', 'm', 'l', ' ')));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&plain, memory_, JPM_BOX_TYPE('x', 'm', 'l', ' ')));
    // The page is still empty, so 0 is the only valid position. The refused insertion leaves the
    // reference with the test, which goes on to use xml.
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_Insert_Sub_Box(page, memory_, nullptr, xml, 1));
    // Success here does not mean that the box was taken: plain cannot hold sub-boxes, so xml still
    // belongs to the test and can go into the page next.
    EXPECT_STATUS_OK(JPM_Box_Insert_Sub_Box(plain, memory_, nullptr, xml, 0))
        << "no superbox: unchanged";
    ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, xml, 0));
    uint64_t count = 0;
    // The count is still 1 after the insertion: the reference was handed over, not added. From
    // here on the test must not delete xml itself.
    JPM_Box_Get_Ref_Count(xml, &count);
    EXPECT_EQ(1u, count) << "the page holds the only reference";
    EXPECT_EQ(1, Flag(JPM_Box_Contains_Data, page, memory_, nullptr));
    // No delete of xml follows, because its reference went to the page; the pointer is not used
    // again after the removal.
    ASSERT_STATUS_OK(JPM_Box_Remove_Sub_Box(page, memory_, nullptr, 0));
    EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count));
    EXPECT_EQ(0u, count);
    EXPECT_STATUS_OK(JPM_Box_Delete(&plain, memory_));
    EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory_));
}

}  // namespace
