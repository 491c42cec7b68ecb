// The frame allocator: a matrix of a frame's size gets a mapping of its own,
// gone from the process once the last matrix over it is released; smaller
// matrices stay in OpenCV's heap.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <opencv2/core.hpp>

#include "common/FrameMemory.h"

namespace {

using Kelvane::Mobile::frameAllocator;

// mincore refuses (ENOMEM) a range that is not mapped.
bool isMapped(const void* address) {
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(start), page, &resident) == 0;
}

cv::Mat frameMatrix(int rows, int cols, int type) {
    cv::Mat matrix;
    matrix.allocator = frameAllocator();
    matrix.create(rows, cols, type);
    return matrix;
}

struct SizeCase {
    const char* what;
    int rows, cols, type;
    bool mapped;
};

TEST(FrameAllocator, MapsFrameSizedMatricesAndLeavesSmallerOnesToTheHeap) {
    const SizeCase cases[] = {
        {"an RGB page, 2550 x 3300", 3300, 2550, CV_8UC3, true},
        {"an RGBA page", 3300, 2550, CV_8UC4, true},
        {"2 MiB exactly", 1024, 2048, CV_8UC1, true},
        {"a byte under 2 MiB", 1, 2 * 1024 * 1024 - 1, CV_8UC1, false},
        {"a thumbnail", 192, 192, CV_8UC3, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat matrix = frameMatrix(c.rows, c.cols, c.type);
        ASSERT_FALSE(matrix.empty());
        EXPECT_EQ(matrix.u->currAllocator == frameAllocator(), c.mapped);
        EXPECT_TRUE(matrix.isContinuous());
        EXPECT_EQ(matrix.step[0], static_cast<size_t>(c.cols) * matrix.elemSize());
        EXPECT_EQ(matrix.step[1], matrix.elemSize());
        matrix.setTo(cv::Scalar::all(7));
        EXPECT_EQ(matrix.at<uchar>(c.rows - 1, c.cols - 1), 7);
        EXPECT_EQ(cv::sum(matrix)[0], 7.0 * c.rows * c.cols);
        if (c.mapped) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(matrix.data) % sysconf(_SC_PAGESIZE), 0u);
        }
    }
}

TEST(FrameAllocator, TheMappingGoesWithTheLastMatrixOverIt) {
    cv::Mat first = frameMatrix(3300, 2550, CV_8UC3);
    cv::Mat second = first;  // shares the pixels
    cv::Mat rows = first.rowRange(3000, 3300);
    const uchar* last = first.ptr(3299);
    first.release();
    second.release();
    EXPECT_TRUE(isMapped(last));  // the row range still holds the pixels
    EXPECT_EQ(rows.at<cv::Vec3b>(299, 0), cv::Vec3b());
    rows.release();
    EXPECT_FALSE(isMapped(last));
}

}  // namespace
