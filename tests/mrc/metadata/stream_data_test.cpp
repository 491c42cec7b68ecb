// Stream content undone stage by stage: a PDF written here holds one stream
// per filter chain (each a page's /Metadata, so the library names it), and
// each decodes to the original bytes or is refused; refused allocations
// give -72 and leave nothing behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "classic_pdf.h"
#include "metadata/metadata_fixture.h"

namespace {

using metadata_test::AsBytes;
using metadata_test::ByteReader;
using metadata_test::Bytes;
using metadata_test::MetadataTest;

Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9));
    out.resize(size);
    return out;
}

// One stream of the test file: its dictionary entries beside /Length, its
// stored bytes, and what decoding must give (status, bytes).
struct StreamCase {
    const char* what;
    std::string entries;
    Bytes stored;
    long status;
    Bytes decoded;
};

// A PDF of one page per case, each page's /Metadata the case's stream;
// `catalog` goes into the catalog dictionary.
Bytes TestFile(const std::vector<StreamCase>& cases, const std::string& catalog = "") {
    std::vector<std::string> objects;
    auto object = [&](const std::string& body) { objects.push_back(body); };
    const size_t pages = cases.size();
    std::string kids;
    for (size_t i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R " + catalog + ">>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (size_t i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Metadata " +
               std::to_string(4 + 2 * i) + " 0 R >>");
        const StreamCase& c = cases[i];
        object("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(c.stored.size()) + " " +
               c.entries + " >>\nstream\n" + std::string(c.stored.begin(), c.stored.end()) +
               "\nendstream");
    }
    const std::string file = pdftest::ClassicFile(objects, "", "%PDF-1.7\n");
    return AsBytes(file);
}

std::vector<StreamCase> Cases() {
    const Bytes text = AsBytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/> stream content 41");
    Bytes big(1 << 20, 0);
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<unsigned char>(i >> 12);
    Bytes broken = Deflate(text);
    broken[broken.size() / 2] ^= 0x55;
    broken.resize(broken.size() - 4);  // no checksum either
    return {
        {"no filter", "", text, 0, text},
        {"Flate", "/Filter /FlateDecode", Deflate(text), 0, text},
        {"Flate twice", "/Filter [/FlateDecode /FlateDecode]", Deflate(Deflate(text)), 0, text},
        {"Flate to a megabyte", "/Filter /FlateDecode", Deflate(big), 0, big},
        {"empty", "", {}, 0, {}},
        {"DCT", "/Filter /DCTDecode", text, -99, {}},
        {"hex then Flate", "/Filter [/ASCIIHexDecode /FlateDecode]", text, -99, {}},
        {"Flate then DCT", "/Filter [/FlateDecode /DCTDecode]", Deflate(text), -99, {}},
        {"Flate with a predictor",
         "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
         Deflate(text),
         -99,
         {}},
        {"damaged Flate", "/Filter /FlateDecode", broken, -52, {}},
    };
}

class StreamDataTest : public MetadataTest {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JPM_Memory_New(&memory_, paperon::test::CountingAllocator::alloc, &output_,
                                        paperon::test::CountingAllocator::free, &output_));
        context_blocks_ = output_.liveBlocks();
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory_));
        EXPECT_EQ(0u, output_.liveBlocks()) << "output blocks left behind";
        MetadataTest::TearDown();
    }
    // The library document of the test file and the stream ID of case `i`.
    PDF_Document_S* Document(const Bytes& file) {
        JPM_Handle_PDF_Document_S* handle = Open(file);
        PDF_Document_S* pdf = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Document_Get_Handle(handle, &pdf));
        return pdf;
    }
    paperon::test::CountingAllocator output_;  // only the decoded buffers
    JPM_Memory_S* memory_ = nullptr;
    size_t context_blocks_ = 0;  // the memory context's own record
};

TEST_F(StreamDataTest, EachFilterChainDecodesOrIsRefused) {
    const std::vector<StreamCase> cases = Cases();
    PDF_Document_S* pdf = Document(TestFile(cases));
    ASSERT_NE(nullptr, pdf);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const long id = PDF_Page_Get_Metadata(pdf, i);
        ASSERT_GT(id, 0);
        unsigned char* data = reinterpret_cast<unsigned char*>(1);
        uint64_t length = 99;
        EXPECT_STATUS(cases[i].status,
                      JPM_PDF_Handle_Object_Get_Data(pdf, memory_, static_cast<uint64_t>(id), &data,
                                                     &length));
        EXPECT_EQ(cases[i].decoded, Bytes(data, data + length));
        if (cases[i].decoded.empty()) {
            EXPECT_EQ(nullptr, data);
        }
        EXPECT_STATUS_OK(JPM_Memory_Free(memory_, reinterpret_cast<void**>(&data)));
        EXPECT_EQ(context_blocks_, output_.liveBlocks());
    }
    unsigned char* data = nullptr;
    uint64_t length = 0;
    EXPECT_STATUS_OK(JPM_PDF_Handle_Object_Get_Data(pdf, memory_, 0, &data, &length));
    EXPECT_EQ(nullptr, data);
}

// Every allocation of decoding a chain of two Flate stages refused in turn:
// -72 each time, nothing left allocated, then the whole content.
TEST_F(StreamDataTest, RefusedAllocationsLeaveNothing) {
    const std::vector<StreamCase> cases = Cases();
    PDF_Document_S* pdf = Document(TestFile(cases));
    ASSERT_NE(nullptr, pdf);
    const uint64_t id = static_cast<uint64_t>(PDF_Page_Get_Metadata(pdf, 2));
    for (uint64_t fail = 1;; ++fail) {
        SCOPED_TRACE(fail);
        ASSERT_LT(fail, 40u) << "no success";
        output_.failAt = output_.calls + fail;
        unsigned char* data = nullptr;
        uint64_t length = 0;
        const long status = JPM_PDF_Handle_Object_Get_Data(pdf, memory_, id, &data, &length);
        output_.failAt = 0;
        if (status == 0) {
            EXPECT_EQ(cases[2].decoded, Bytes(data, data + length));
            EXPECT_STATUS_OK(JPM_Memory_Free(memory_, reinterpret_cast<void**>(&data)));
            break;
        }
        EXPECT_STATUS(-72, status);
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(context_blocks_, output_.liveBlocks());
    }
}

// A catalog packet that is no XML: a tolerant open refuses the file with
// the parser's status, a repairing open records it and goes on.
TEST_F(MetadataTest, DamagedCatalogPacketIsRecordedWhenRepairing) {
    const std::vector<StreamCase> cases = {
        {"broken packet", "", AsBytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF"), 0, {}}};
    const Bytes file = TestFile(cases, "/Metadata 4 0 R ");
    ByteReader* source = Source(file);
    JPM_Handle_PDF_Document_S* handle = nullptr;
    EXPECT_STATUS(-338, JPM_PDF_Document_Start_Ex(&handle, Alloc(), &allocator_, Free(),
                                                  &allocator_, ByteReader::Read, source, 0));
    EXPECT_EQ(nullptr, handle);
    ASSERT_STATUS_OK(JPM_PDF_Document_Start_Ext(&handle, Alloc(), &allocator_, Free(), &allocator_,
                                                ByteReader::Read, source,
                                                JPM_PDF_OPEN_TYPE_REPAIR));
    Track(handle);
    long code = 0;
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Meta_Data_Error(handle, &code));
    EXPECT_EQ(-338, code);
    EXPECT_EQ(0L, JPM_PDF_Document_Get_PDF_A_Conform(handle));
}

}  // namespace
