// Shared pieces of the page rendering tests: JPM files built by the
// independent writer tests/tools/jpm_boxes.py, a session holding a file and
// its page object over counted memory, rendering into rows, and a plain box
// scanner for patching fields of a built file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/mrc_byte_io.h"
#include "counting_allocator.h"
#include "mrc/jpm.h"
#include "shared_files.h"
#include "test_support.h"

namespace jpm_render_test {

using Bytes = std::vector<unsigned char>;

inline std::string Tool() {
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return python + " " +
           (paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string();
}

inline bool ToolsPresent() {
    return paperon::test::hasTool("python3") && paperon::test::hasTool("opj_compress") &&
           paperon::test::hasTool("opj_decompress");
}

// Builds `tree` with the independent writer; empty on failure.
inline Bytes Build(const paperon::test::ScopedTempDir& dir, const std::string& tree,
                   const std::string& name) {
    const std::string treePath = dir.file(name + ".json");
    paperon::test::writeFile(treePath, Bytes(tree.begin(), tree.end()));
    const std::string out = dir.file(name);
    const auto result = paperon::test::runCommand(Tool() + " build " + treePath + " " + out);
    EXPECT_EQ(0, result.exitCode) << result.output;
    return result.exitCode == 0 ? paperon::test::readFile(out) : Bytes{};
}

// The sample the writer puts in component c of pixel (x, y) of its n-th
// codestream (counted from 0 in the order it makes them; lossless).
inline unsigned char Pattern(int n, uint64_t x, uint64_t y, int c) {
    return static_cast<unsigned char>(
        (x * 7 + y * 3 + static_cast<uint64_t>(c) * 50 + static_cast<uint64_t>(n) * 40) & 0xFF);
}

// t moved towards s by the share 255 - m leaves open, truncated towards zero.
inline unsigned char Towards(int t, int s, int m) {
    return static_cast<unsigned char>(t + (s - t) * (255 - m) / 255);
}

// `tree` built by the independent writer once per build tree (see
// shared_files.h); empty on failure.
inline Bytes BuildShared(const std::string& tree, const std::string& name) {
    const auto script = paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py";
    std::string failure;
    const auto folder = paperon::test::SharedFiles(
        "jpm-" + name, tree + paperon::test::FileText(script),
        [&](const std::filesystem::path& dir) -> std::string {
            const std::string treePath = (dir / (name + ".json")).string();
            paperon::test::writeFile(treePath, Bytes(tree.begin(), tree.end()));
            const auto result = paperon::test::runCommand(Tool() + " build " + treePath + " " +
                                                          (dir / name).string());
            return result.exitCode == 0 ? "" : result.output;
        },
        &failure);
    EXPECT_TRUE(failure.empty()) << failure;
    return folder.empty() ? Bytes{} : paperon::test::readFile(folder / name);
}

// A box found by the scanner: header offset, length, type.
struct Found {
    uint64_t offset;
    uint64_t length;
    std::string type;
};

// Every box of `bytes` in file order, superboxes entered.
inline void Scan(const Bytes& bytes, uint64_t start, uint64_t end, std::vector<Found>* out) {
    static const std::string kSuper[] = {"jp2h", "res ", "bclr", "pcol", "page", "lobj", "objc"};
    uint64_t at = start;
    while (at + 8 <= end) {
        uint64_t length = (uint64_t{bytes[at]} << 24) | (uint64_t{bytes[at + 1]} << 16) |
                          (uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const std::string type(bytes.begin() + static_cast<long>(at) + 4,
                               bytes.begin() + static_cast<long>(at) + 8);
        if (length < 8 || at + length > end) return;
        out->push_back({at, length, type});
        for (const std::string& s : kSuper)
            if (type == s) Scan(bytes, at + 8, at + length, out);
        at += length;
    }
}

inline std::vector<Found> Boxes(const Bytes& bytes, const std::string& type) {
    std::vector<Found> all;
    Scan(bytes, 0, bytes.size(), &all);
    std::vector<Found> out;
    for (const Found& f : all)
        if (f.type == type) out.push_back(f);
    return out;
}

inline void PutU32(Bytes* bytes, uint64_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + static_cast<uint64_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
inline void PutU64(Bytes* bytes, uint64_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        (*bytes)[at + static_cast<uint64_t>(i)] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

// Counted memory, a reader over bytes in memory and an empty file record.
struct FileReading {
    paperon::test::CountingAllocator allocator;
    paperon::test::ByteSource source;
    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_File_S* file = nullptr;

    long Start(const Bytes& bytes) {
        long status = JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                                     paperon::test::CountingAllocator::free, &allocator);
        source.bytes = bytes;
        if (status == 0)
            status = JPM_Read_Data_New(&readData, memory, mrc_test::ReadSource, &source);
        if (status == 0) status = JPM_File_New(&file, memory);
        return status;
    }

    // Ends the file, the reader and the memory; nothing may stay allocated.
    void End() {
        EXPECT_STATUS_OK(JPM_File_Delete(&file, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
        EXPECT_EQ(0u, allocator.liveBlocks());
    }
};

// One file read through counted memory, with its page object.
struct Session : FileReading {
    JPM_Page_S* page = nullptr;

    // The status of opening the file and making its page object.
    long Open(const Bytes& bytes) {
        long status = Start(bytes);
        if (status == 0) status = JPM_Page_New(&page, memory, readData, file);
        return status;
    }

    // Ends everything; nothing may stay allocated.
    void Close() {
        EXPECT_STATUS_OK(JPM_Page_Delete(&page, memory));
        End();
    }
};

struct Rows {
    std::vector<Bytes> rows;
    uint64_t last = 0;
    uint64_t count = 0;
    long stopAt = -1;     // row at which the callback answers 99
    bool packed = false;  // bitonal rows: a bit a pixel

    static long Collect(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                        uint64_t count, void* param) {
        auto* self = static_cast<Rows*>(param);
        if (self->stopAt >= 0 && row == static_cast<uint64_t>(self->stopAt)) return 99;
        EXPECT_EQ(self->rows.size(), row);
        self->last = last;
        self->count = count;
        const uint64_t bytes = self->packed ? (count + 7) / 8 : (last + 1) * count;
        self->rows.emplace_back(line, line + bytes);
        return 0;
    }
};

// Renders the whole current page (or `region`) at n / d in `form`.
inline long Render(Session& s, uint64_t n, uint64_t d, long form, Rows* rows,
                   uint64_t* region = nullptr) {
    uint64_t whole[4] = {0, 0, 0, 0};
    return JPM_Page_Merge(s.page, s.memory, s.readData, n, d, region ? region : whole,
                          Rows::Collect, rows, form);
}

}  // namespace jpm_render_test
