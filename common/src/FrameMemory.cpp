#include "common/FrameMemory.h"

#include <sys/mman.h>

#include <cstdlib>  // defines __GLIBC__ on the C library that has the calls below
#include <opencv2/core.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Kelvane::Mobile {
namespace {

// Above the engine's many small planes and row buffers, which stay in the
// heap, and below the smallest frame of a photo a page is made from.
constexpr size_t kLargeBlockBytes = size_t{2} << 20;

// Matrices of a frame's size get mappings of their own, in huge pages where
// the system grants them: in small pages the faults of every fresh frame
// cost about a sixth of a scanned page's time.
class FrameAllocator final : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) total *= static_cast<size_t>(sizes[i]);
        if (data != nullptr || total < kLargeBlockBytes)
            return heap()->allocate(dims, sizes, type, data, step, flags, usage);
        void* mapped =
            mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return heap()->allocate(dims, sizes, type, data, step, flags, usage);
        (void)madvise(mapped, total, MADV_HUGEPAGE);  // a refusal leaves small pages
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0 && step != nullptr; --i) {
            step[i] = bytes;
            bytes *= static_cast<size_t>(sizes[i]);
        }
        auto* record = new cv::UMatData(this);
        record->data = record->origdata = static_cast<uchar*>(mapped);
        record->size = total;
        return record;
    }

    bool allocate(cv::UMatData* record, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return record != nullptr;
    }

    void deallocate(cv::UMatData* record) const override {
        if (record == nullptr) return;
        munmap(record->origdata, record->size);
        delete record;
    }

  private:
    static cv::MatAllocator* heap() { return cv::Mat::getStdAllocator(); }
};

}  // namespace

cv::MatAllocator* frameAllocator() {
    // Never destroyed: matrices released while the process exits still call it.
    static FrameAllocator* const frames = new FrameAllocator;
    return frames;
}

void mapLargeBlocksApart() {
    static const bool applied = [] {
#if defined(__GLIBC__)
        // A fixed threshold also stops the library from raising it to the
        // largest block freed so far, which is what let frames into the heap.
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
#endif
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own heap watches every frame for overruns.
        cv::Mat::setDefaultAllocator(frameAllocator());
#endif
        return true;
    }();
    (void)applied;
}

void releaseFreeHeapPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace Kelvane::Mobile
