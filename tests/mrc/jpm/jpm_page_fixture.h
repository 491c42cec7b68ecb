// Boxes for the tests of the page, layout, object and image description
// boxes: made in memory with given data, or bound to bytes as a file holds
// them, all released with the test's counted memory.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "mrc/jpm.h"
#include "runtime/memory_fixture.h"

namespace mrc_test {

class JpmBoxes : public CountedMemory {
  protected:
    void TearDown() override {
        for (JPM_Box_S*& box : owned_) EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        owned_.clear();
        for (JPM_Read_Data_S*& readData : readDatas_)
            EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory_));
        readDatas_.clear();
        CountedMemory::TearDown();
    }

    // A box of `type` made in memory, holding `data` when it is not empty.
    JPM_Box_S* Make(const std::string& type, const Bytes& data = {}) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory_, TypeCode(type)));
        SetData(box, data);
        owned_.push_back(box);
        return box;
    }

    // A new box of `type` inserted as the last sub-box of `parent`, which owns it.
    JPM_Box_S* Add(JPM_Box_S* parent, const std::string& type, const Bytes& data = {}) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory_, TypeCode(type)));
        SetData(box, data);
        uint64_t count = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(parent, memory_, nullptr, &count));
        EXPECT_STATUS_OK(JPM_Box_Insert_Sub_Box(parent, memory_, nullptr, box, count));
        return box;
    }

    // The box whose header starts at `at` in `file` (the whole file as the
    // root when `root`); read through readData_.
    JPM_Box_S* Read(const Bytes& file, uint64_t at = 0, bool root = false) {
        sources_.emplace_back(file);
        // Each file gets its own read-data object over its own bytes.
        JPM_Read_Data_S* readData = nullptr;
        EXPECT_STATUS_OK(JPM_Read_Data_New(&readData, memory_, ReadSource, &sources_.back()));
        readDatas_.push_back(readData);
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Read(&box, memory_, nullptr, at, root ? 1 : 0));
        owned_.push_back(box);
        return box;
    }
    // The read-data object of the last file given to Read.
    JPM_Read_Data_S* Last() const { return readDatas_.empty() ? nullptr : readDatas_.back(); }

    Bytes Data(JPM_Box_S* box, JPM_Read_Data_S* readData = nullptr) {
        uint64_t size = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, readData, &size));
        Bytes out(size);
        uint64_t read = 0;
        if (size != 0) {
            EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, readData, 0, size, &read, out.data()));
        }
        return out;
    }

    JPM_Box_S* Sub(JPM_Box_S* parent, uint64_t index, JPM_Read_Data_S* readData = nullptr) {
        JPM_Box_S* sub = nullptr;
        EXPECT_STATUS_OK(JPM_Box_Get_Sub_Box(parent, memory_, readData, index, &sub));
        return sub;
    }

  private:
    void SetData(JPM_Box_S* box, const Bytes& data) {
        if (data.empty()) return;
        uint64_t written = 0;
        EXPECT_STATUS_OK(
            JPM_Box_Set_Data(box, memory_, nullptr, 0, data.size(), &written, data.data()));
    }

    std::vector<JPM_Box_S*> owned_;
    std::deque<paperon::test::ByteSource> sources_;
    std::vector<JPM_Read_Data_S*> readDatas_;
};

// Big-endian helpers for field tables.
inline Bytes U16(uint64_t v) {
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
inline Bytes U32(uint64_t v) {
    Bytes out;
    PutU32(&out, v);
    return out;
}

}  // namespace mrc_test
