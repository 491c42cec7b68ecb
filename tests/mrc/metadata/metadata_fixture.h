// Engine PDF document handles for the metadata tests: one-page documents of
// any conformance coded through the compression handle, corpus files opened
// through a read callback, exports written to a scratch folder for the peer
// tools, and everything ended and checked for leaks at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "mrc/handles.h"
#include "pdfdoc/pdfdoc_fixtures.h"
#include "test_support.h"

namespace metadata_test {

using pdfdoc_test::ByteReader;
using pdfdoc_test::Bytes;
using pdfdoc_test::ByteWriter;
using pdfdoc_test::RunTool;

inline Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// A bitonal page of a few bars: the cheapest page the engine codes.
inline long BarRows(unsigned char* line, uint64_t, uint64_t, uint64_t row, uint64_t first,
                    uint64_t count, void*) {
    for (uint64_t x = 0; x < count; ++x) line[x] = ((first + x) / 8 + row / 8) % 3 == 0 ? 1 : 0;
    return 0;
}

class MetadataTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (auto*& handle : handles_) {
            if (handle != nullptr) {
                EXPECT_STATUS_OK(JPM_PDF_Document_End(&handle));
            }
        }
        EXPECT_EQ(0u, allocator_.liveBlocks()) << "blocks left behind";
    }

    JPM_Handle_PDF_Document_S* Track(JPM_Handle_PDF_Document_S* handle) {
        handles_.push_back(handle);
        return handle;
    }

    // An empty document (no page) of `conformance`.
    JPM_Handle_PDF_Document_S* Empty(long conformance) {
        JPM_Handle_PDF_Document_S* handle = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Document_Start_Ex(&handle, Alloc(), &allocator_, Free(),
                                                   &allocator_, nullptr, nullptr, conformance));
        return Track(handle);
    }

    // A document of one coded 64 x 48 bitonal page made with `conformance`.
    JPM_Handle_PDF_Document_S* OnePage(long conformance) {
        JPM_Handle_Compress_S* comp = nullptr;
        EXPECT_STATUS_OK(
            JPM_Compress_Start(&comp, Alloc(), &allocator_, Free(), &allocator_, nullptr, nullptr));
        if (comp == nullptr) return nullptr;
        long status = 0;
        auto set = [&](long id, uint64_t value) {
            if (status == 0) status = JPM_Compress_Set_Property(comp, id, value);
        };
        set(JPM_COMPRESS_PROP_WIDTH, 64);
        set(JPM_COMPRESS_PROP_HEIGHT, 48);
        set(JPM_COMPRESS_PROP_COLOURSPACE, JPM_COLOURSPACE_BITONAL);
        const JPM_DPM_Resolution resolution = {15000, 127, 2, 15000, 127, 2};  // 300 dpi
        if (status == 0) status = JPM_Compress_Set_Resolution(comp, &resolution, 0);
        if (status == 0 && conformance != 0)
            status = JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp, conformance);
        JPM_Handle_PDF_Document_S* handle = nullptr;
        if (status == 0)
            status = JPM_PDF_Compress_Page(comp, BarRows, nullptr, nullptr, nullptr, &handle);
        EXPECT_STATUS_OK(status);
        EXPECT_STATUS_OK(JPM_Compress_End(&comp));
        return Track(handle);
    }

    // `bytes` opened as a PDF (its own PDF/A claim gives the conformance).
    JPM_Handle_PDF_Document_S* Open(const Bytes& bytes) {
        readers_.push_back(std::make_unique<ByteReader>(ByteReader{bytes}));
        JPM_Handle_PDF_Document_S* handle = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Document_Start_Ex(&handle, Alloc(), &allocator_, Free(),
                                                   &allocator_, ByteReader::Read,
                                                   readers_.back().get(), 0));
        return Track(handle);
    }

    JPM_Handle_PDF_Document_S* OpenCorpus(const std::string& relative) {
        return Open(paperon::test::readFile(paperon::test::testdata(relative)));
    }

    Bytes Export(JPM_Handle_PDF_Document_S* handle) {
        ByteWriter writer;
        EXPECT_STATUS_OK(JPM_PDF_Document_Export_Document(handle, ByteWriter::Write, &writer));
        return writer.bytes;
    }

    std::string Save(JPM_Handle_PDF_Document_S* handle, const std::string& name) {
        const std::string path = dir_.file(name);
        paperon::test::writeFile(path, Export(handle));
        return path;
    }

    // The bytes of `bytes` handed to an embedding call; kept for the call's
    // life and the document's.
    ByteReader* Source(const Bytes& bytes) {
        readers_.push_back(std::make_unique<ByteReader>(ByteReader{bytes}));
        return readers_.back().get();
    }

    static JPM_Callback_Alloc Alloc() { return paperon::test::CountingAllocator::alloc; }
    static JPM_Callback_Free Free() { return paperon::test::CountingAllocator::free; }

    paperon::test::CountingAllocator allocator_;
    paperon::test::ScopedTempDir dir_;
    std::vector<JPM_Handle_PDF_Document_S*> handles_;
    std::vector<std::unique_ptr<ByteReader>> readers_;
};

}  // namespace metadata_test
