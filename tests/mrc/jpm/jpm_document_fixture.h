// JPM documents for the document handle tests: scans compressed through the
// compression handle's JPM route, written to bytes, opened again from them,
// and checked by the independent reader tests/tools/jpm_boxes.py.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "mrc/jpm_document.h"
#include "pdfdoc/pdfdoc_fixtures.h"
#include "test_support.h"

namespace jpm_document_test {

using pdfdoc_test::ByteReader;
using pdfdoc_test::Bytes;
using pdfdoc_test::ByteWriter;
using pdfdoc_test::ImageRows;

// The number in "KEY=<n>" of the tool's dump, or -1.
inline long DumpField(const std::string& dump, const std::string& key) {
    const size_t at = dump.find(key + "=");
    return at == std::string::npos ? -1 : std::stol(dump.substr(at + key.size() + 1));
}

inline int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A compression handle and the documents made through it, over one counting
// allocator that must be empty at the end.
class JpmDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JPM_Compress_Start(&comp_, paperon::test::CountingAllocator::alloc,
                                            &allocator_, paperon::test::CountingAllocator::free,
                                            &allocator_, nullptr, nullptr));
    }
    void TearDown() override {
        for (auto*& document : documents_)
            if (document != nullptr) EXPECT_STATUS_OK(JPM_Document_End(&document));
        for (auto*& pdf : pdfs_)
            if (pdf != nullptr) EXPECT_STATUS_OK(JPM_PDF_Document_End(&pdf));
        if (comp_ != nullptr) EXPECT_STATUS_OK(JPM_Compress_End(&comp_));
        EXPECT_EQ(0u, allocator_.liveBlocks()) << "blocks left behind";
    }

    // Page settings of the next pages: size, sRGB or grey, resolution, and
    // a thumbnail and preview when asked for.
    void SetPage(const cv::Mat& image, double dpi = 300, bool thumbnail = true,
                 bool preview = true) {
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_WIDTH, image.cols));
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_HEIGHT, image.rows));
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(
            comp_, JPM_COMPRESS_PROP_COLOURSPACE,
            image.channels() == 3 ? JPM_COLOURSPACE_SRGB : JPM_COLOURSPACE_GREY));
        const JPM_DPM_Resolution resolution = {static_cast<uint16_t>(dpi * 50), 127, 2,
                                               static_cast<uint16_t>(dpi * 50), 127, 2};
        ASSERT_STATUS_OK(JPM_Compress_Set_Resolution(comp_, &resolution, JPM_RESOLUTION_CAPTURE));
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_THUMBNAIL_FACTOR,
                                                   thumbnail ? 16 : 0));
        ASSERT_STATUS_OK(
            JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_PREVIEW_FACTOR, preview ? 8 : 0));
    }

    JPM_Handle_Document_S* Compress(const cv::Mat& image) {
        ImageRows rows{&image};
        JPM_Handle_Document_S* document = nullptr;
        EXPECT_STATUS_OK(
            JPM_Compress_Page(comp_, ImageRows::Line, &rows, nullptr, nullptr, &document));
        return Track(document);
    }

    JPM_Handle_Document_S* Track(JPM_Handle_Document_S* document) {
        documents_.push_back(document);
        return document;
    }

    // A document opened from bytes through the read callback; the reader
    // must outlive it.
    JPM_Handle_Document_S* Open(ByteReader* reader) {
        JPM_Handle_Document_S* document = nullptr;
        EXPECT_STATUS_OK(JPM_Document_Start(&document, paperon::test::CountingAllocator::alloc,
                                            &allocator_, paperon::test::CountingAllocator::free,
                                            &allocator_, ByteReader::Read, reader));
        return Track(document);
    }

    static Bytes Export(JPM_Handle_Document_S* document) {
        ByteWriter writer;
        EXPECT_STATUS_OK(JPM_Document_Export_Document(document, ByteWriter::Write, &writer));
        return writer.bytes;
    }

    static uint64_t Property(JPM_Handle_Document_S* document, long id) {
        uint64_t value = 0;
        EXPECT_STATUS_OK(JPM_Document_Get_Property(document, id, &value)) << "id " << id;
        return value;
    }

    static uint64_t PageProperty(JPM_Handle_Document_S* document, long id) {
        uint64_t value = 0;
        EXPECT_STATUS_OK(JPM_Document_Get_Page_Property(document, id, &value)) << "id " << id;
        return value;
    }

    // The bytes written to a file, checked later by the tool in one run
    // (VerifyFiles): every box within the file, every pointer at the start
    // of a box of its type and length, NP equal to `pages`.
    void CheckedFile(const Bytes& bytes, const std::string& name, long pages) {
        paperon::test::writeFile(dir_.file(name), bytes);
        pending_.push_back({name, pages});
    }

    // Runs the tool once over every file kept since the last call; the
    // dumps by file name.
    std::map<std::string, std::string> VerifyFiles() {
        // One interpreter for all files: starting one costs more than reading them.
        const std::string tools = (paperon::test::sourceDir() / "tests" / "tools").string();
        std::string script = pdfdoc_test::Python() +
                             " -c 'import sys; sys.path.insert(0, sys.argv[1]); "
                             "import jpm_boxes as t\n"
                             "for f in sys.argv[2:]:\n"
                             "    print(\"=== \" + f.split(\"/\")[-1])\n"
                             "    try:\n"
                             "        t.check(f) == 0 and print(\"CHECKED\")\n"
                             "        t.dump(f)\n"
                             "    except ValueError as e:\n"
                             "        print(\"broken:\", e)\n"
                             "    sys.stdout.flush()' " +
                             tools;
        for (const auto& entry : pending_) script += " " + dir_.file(entry.first);
        const auto run = paperon::test::runCommand(script);
        std::map<std::string, std::string> dumps;
        for (const auto& [name, pages] : pending_) {
            const size_t at = run.output.find("=== " + name + "\n");
            EXPECT_NE(std::string::npos, at) << name << "\n" << run.output;
            if (at == std::string::npos) continue;
            const size_t end = run.output.find("=== ", at + 4);
            const std::string part =
                run.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
            EXPECT_NE(std::string::npos, part.find("CHECKED\n")) << name << "\n" << part;
            EXPECT_EQ(pages, DumpField(part, "NP")) << name << "\n" << part;
            dumps[name] = part;
        }
        pending_.clear();
        return dumps;
    }

    paperon::test::CountingAllocator allocator_;
    JPM_Handle_Compress_S* comp_ = nullptr;
    std::vector<JPM_Handle_Document_S*> documents_;
    std::vector<JPM_Handle_PDF_Document_S*> pdfs_;
    paperon::test::ScopedTempDir dir_;
    std::vector<std::pair<std::string, long>> pending_;
};

}  // namespace jpm_document_test
