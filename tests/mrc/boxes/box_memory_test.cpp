// Boxes made in memory: a codestream box written and read back, superboxes
// built by inserting, and the refusals of the data calls.
#include <vector>

#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace {

using MrcBoxMemory = mrc_test::CountedMemory;

TEST_F(MrcBoxMemory, CodestreamBoxWrittenInPiecesReadsBack) {
    JPM_Box_S* box = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE_JP2C));
    int flag = -1;
    EXPECT_STATUS_OK(JPM_Box_Contains_Data(box, memory_, nullptr, &flag));
    EXPECT_EQ(0, flag);

    const auto bytes = paperon::test::randomBytes(5000, 7);
    uint64_t done = 0;
    for (uint64_t at = 0; at < bytes.size(); at += 1500) {
        const uint64_t n = std::min<uint64_t>(1500, bytes.size() - at);
        ASSERT_STATUS_OK(JPM_Box_Set_Data(box, memory_, nullptr, at, n, &done, bytes.data() + at));
        EXPECT_EQ(n, done);
    }
    EXPECT_STATUS_OK(JPM_Box_Contains_Data(box, memory_, nullptr, &flag));
    EXPECT_EQ(1, flag);
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(bytes.size(), size);

    std::vector<unsigned char> back(bytes.size());
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, back.size(), &done, back.data()));
    EXPECT_EQ(bytes.size(), done);
    EXPECT_EQ(bytes, back);

    // Past the end: what there is, then -70.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_Data(box, memory_, nullptr, 4990, 20, &done, back.data()));
    EXPECT_EQ(10u, done);
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_EQ(nullptr, box);
}

}  // namespace
