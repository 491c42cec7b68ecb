// What pdf/README.md promises of memory, measured: a document read from a file
// keeps nothing on the process heap from one public call to the next but its
// page index (all else it holds came from the caller's callbacks), a call gives
// back the process heap it took, and End gives back the rest.
#include <gtest/gtest.h>
#include <pdf/pdf.h>

#include <cstring>
#include <vector>

#include "byte_source.h"
#include "process_heap.h"
#include "test_support.h"

namespace pdf_memory_test {

using paperon::test::ByteSource;
using paperon::test::HeapWatch;
using paperon::test::MappedAllocator;

// Writes into room reserved before the measured calls, so the sink itself
// never takes process heap while the library runs.
struct FixedSink {
    std::vector<unsigned char> room;
    size_t end = 0;
    static size_t write(const void* buffer, uint64_t offset, size_t count, void* user) {
        auto* self = static_cast<FixedSink*>(user);
        if (offset > self->room.size() || count > self->room.size() - offset) return 0;
        std::memcpy(self->room.data() + offset, buffer, count);
        if (offset + count > self->end) self->end = static_cast<size_t>(offset + count);
        return count;
    }
};

// Opens the file `input` serves, walks every page, reads the Info and the XMP
// title, writes the file plain and linearised into `sink`, and ends the
// document. `step` runs after each public call.
template <typename Step, typename Allow>
void WalkDocument(ByteSource& input, FixedSink& sink, MappedAllocator& allocator, Step&& step,
                  Allow&& allowPageIndex) {
    char title[256];
    uint64_t length = sizeof title;
    PDF_Info_Content_S info{};
    unsigned long pages = 0;

    PDF_Document_S* document = nullptr;
    step("Start",
         PDF_Document_Start(&document, MappedAllocator::alloc, &allocator, MappedAllocator::free,
                            &allocator, ByteSource::read, &input, nullptr, 0, 1));
    if (!document) return;
    step("Get_Property (pages)", PDF_Document_Get_Property(document, PDF_PROPERTY_PAGES, &pages));
    allowPageIndex(pages);
    for (uint64_t page = 0; page < pages; ++page) {
        PDF_Page_Properties_S properties{};
        step("Get_Page_Properties",
             PDF_Document_Get_Page_Properties(document, page, &properties, nullptr));
    }
    step("Get_Info_Content_Lengths",
         PDF_Document_Get_Info_Content_Lengths(document, &info, PDF_INFO_UTF8));
    step("Get_Metadata_Property",
         PDF_Document_Get_Metadata_Property(document, "http://purl.org/dc/elements/1.1/", "title",
                                            title, &length));
    sink.end = 0;
    step("Export_Document", PDF_Document_Export_Document(document, FixedSink::write, &sink));
    step("Set_Property (linearise)",
         PDF_Document_Set_Property(document, PDF_PROPERTY_LINEARISE, 1));
    sink.end = 0;
    step("Export_Document (linearised)",
         PDF_Document_Export_Document(document, FixedSink::write, &sink));
    step("End", PDF_Document_End(&document));
}

class PdfMemoryPromise : public ::testing::TestWithParam<const char*> {};

TEST_P(PdfMemoryPromise, NothingStaysOnTheProcessHeapBetweenCalls) {
    ByteSource input(paperon::test::readFile(paperon::test::testdata(GetParam()).string()));
    ASSERT_FALSE(input.bytes.empty());
    FixedSink sink;
    sink.room.resize(input.bytes.size() * 4 + (1u << 20));
    // Once first: what a process sets up once (the XMP toolkit, locales) is not the document's.
    {
        MappedAllocator warmUp;
        WalkDocument(
            input, sink, warmUp, [](const char*, long) {}, [](unsigned long) {});
    }
    MappedAllocator allocator;
    HeapWatch watch;
    WalkDocument(
        input, sink, allocator,
        [&](const char* call, long status) {
            watch.step(call, status);
            if (allocator.liveBytes == 0 && std::strcmp(call, "End") != 0)
                watch.note("the document holds nothing through the callbacks");
        },
        // The page index, the one cache a document read from a file keeps on
        // the process heap: a pointer a page, and its record.
        [&](unsigned long pages) { watch.allow(128 + 16 * pages); });
    EXPECT_EQ(0, watch.Held()) << "left after End";
    EXPECT_TRUE(watch.kept.empty()) << ::testing::PrintToString(watch.kept);
    EXPECT_EQ(0u, allocator.liveBlocks) << "blocks never released";
    EXPECT_EQ(0u, allocator.foreignFrees);
}

// A form with object streams, a cross-reference stream and an XMP packet; a
// classic file of eleven pages; a linearised file of thirty with an XMP packet.
INSTANTIATE_TEST_SUITE_P(Files, PdfMemoryPromise,
                         ::testing::Values("pdf-corpus/sample-form.pdf", "pdf-corpus/11-pages.pdf",
                                           "pdf-corpus/lin3.pdf"));

}  // namespace pdf_memory_test
