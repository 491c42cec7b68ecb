// Metadata boxes of the compressor, buffered as whole boxes until the header
// boxes are written.
#include <string>
#include <vector>

#include "compress/compress_handle.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace metadata_boxes_test {

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the expected bytes of a box without using the code under test. The length counts its own
// four bytes and the type, so a payload of 4 gives 12, stored as 00 00 00 0C. The type must have
// four characters.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes b;
    uint32_t n = static_cast<uint32_t>(payload.size() + 8);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(n >> (24 - 8 * i)));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins parts in order. A braced list such as {0, 2} becomes a part of two bytes, which lets fixed
// fields stand beside whole boxes.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class MetadataBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Compress_Start(&handle, nullptr, nullptr, nullptr, nullptr, 1));
    }
    void TearDown() override { EXPECT_STATUS_OK(JP2_Compress_End(handle)); }
    void wrapper(uint64_t w) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WRAPPER, w, -1, -1));
    }
    // Walks the linked list in the handle and copies each box, so a result stays valid after
    // further calls but doesn't follow them. Call it again to see new boxes.
    std::vector<Bytes> buffered() const {
        std::vector<Bytes> out;
        for (const JP2_Buffered_Box_S* b = handle->boxes; b; b = b->next)
            out.emplace_back(b->bytes, b->bytes + b->length);
        return out;
    }
    JP2_Compress_Handle handle = nullptr;
};

TEST_F(MetadataBoxes, SimpleBoxesInOrderOfTheirCalls) {
    const Bytes xml = text("<x/>"), ipr = text("rights"), data = text("DATA");
    Bytes uuid(16);
    for (size_t i = 0; i < 16; ++i) uuid[i] = static_cast<unsigned char>(i);
    ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(handle, xml.data(), xml.size()));
    // The flag is checked on both sides of the call, so that it is known to come from the rights
    // box and not from the XML.
    EXPECT_EQ(0, handle->image->ipr_flag);
    ASSERT_STATUS_OK(JP2_Compress_SetIP_Data(handle, ipr.data(), ipr.size()));
    EXPECT_EQ(1, handle->image->ipr_flag);
    ASSERT_STATUS_OK(JP2_Compress_SetUUID_Data(handle, uuid.data(), data.data(), data.size()));
    ASSERT_STATUS_OK(JP2_Compress_SetIPTC_Data(handle, data.data(), data.size()));
    // The IPTC setter takes no identifier. Its data is expected in an ordinary uuid box that
    // starts with these sixteen bytes.
    const Bytes iptc = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                        0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
    const std::vector<Bytes> expected = {box("xml ", xml), box("jp2i", ipr),
                                         box("uuid", concat({uuid, data})),
                                         box("uuid", concat({iptc, data}))};
    EXPECT_EQ(expected, buffered());
    // 8 bytes of box header and 16 of identifier come before the data, here 24 + 4 = 28.
    EXPECT_EQ(24u + data.size(), buffered()[2].size());
}

TEST_F(MetadataBoxes, UuidInfoWritesExactlyOneTerminatingZero) {
    Bytes uuids(32, 0xAB);
    // The URL already ends in a zero, which must not lead to a second one in the box.
    const Bytes urlWithZero = {'h', 't', 't', 'p', 0};
    ASSERT_STATUS_OK(
        JP2_Compress_SetUUID_Info(handle, uuids.data(), 2, urlWithZero.data(), urlWithZero.size()));
    // The list starts with a two-byte count of identifiers, followed by 16 bytes for each.
    const Bytes ulst = box("ulst", concat({{0, 2}, uuids}));
    const Bytes url = box("url ", concat({{0, 0, 0, 0}, text("http"), {0}}));
    const Bytes expected = box("uinf", concat({ulst, url}));
    ASSERT_EQ(1u, buffered().size());
    EXPECT_EQ(expected, buffered()[0]);
    // Checks the sizes by hand: 8 for uinf, 8 + 2 + 32 for ulst and 8 + 4 + 4 + 1 for the URL box
    // make 67, which is 31 + 32 + 4.
    EXPECT_EQ(31u + 16 * 2 + 4, expected.size());
}

TEST_F(MetadataBoxes, BoxesNeedAFileWrapper) {
    wrapper(0);
    const Bytes xml = text("<x/>");
    EXPECT_STATUS(JP2_ERR_NEEDS_WRAPPER, JP2_Compress_SetXML_Data(handle, xml.data(), xml.size()));
    EXPECT_STATUS(JP2_ERR_NEEDS_WRAPPER, JP2_Compress_SetIP_Data(handle, xml.data(), xml.size()));
    // A refused rights box must leave the flag alone, or the image would claim rights data that
    // was never buffered.
    EXPECT_EQ(0, handle->image->ipr_flag);
    EXPECT_STATUS(JP2_ERR_NEEDS_WRAPPER, JP2_Compress_SetIPTC_Data(handle, xml.data(), xml.size()));
    EXPECT_TRUE(buffered().empty());
}

TEST_F(MetadataBoxes, LabelledXmlNeedsJpxAndAValidLabel) {
    // The label ends in two zeros, and the expected lbl box holds only the four letters.
    const Bytes label = {'p', 'a', 'g', 'e', 0, 0}, xml = text("<p/>");
    // The item only points to label and xml, so both must outlive every call that uses it,
    // including those in the loop below.
    JP2_Labeled_XML_S item{label.data(), label.size(), xml.data(), xml.size()};
    EXPECT_STATUS(JP2_ERR_NEEDS_JPX, JP2_Compress_SetLabeledXML_Data(handle, &item));
    wrapper(2);
    ASSERT_STATUS_OK(JP2_Compress_SetLabeledXML_Data(handle, &item));
    const Bytes single = box("asoc", concat({box("lbl ", text("page")), box("xml ", xml)}));
    ASSERT_EQ(1u, buffered().size());
    EXPECT_EQ(single, buffered()[0]);
    const Bytes collection = text("set");
    ASSERT_STATUS_OK(JP2_Compress_SetLabeledXMLCollection_Data(handle, collection.data(),
                                                               collection.size(), &item, 1));
    // The collection has the same form one level up: its own label first, then the item's complete
    // asoc box.
    EXPECT_EQ(box("asoc", concat({box("lbl ", collection), single})), buffered()[1]);

    // A label of zeros alone counts as empty and is refused. 0x1F and 0x7F lie just outside the
    // printable ASCII range, while the space in the last row is allowed.
    const struct {
        Bytes label;
        long status;
    } labels[] = {{{0, 0}, -70},      {text("a:b"), -70}, {text("a/b"), -70},
                  {text("#"), -70},   {text("x?"), -70},  {text("a;b"), -70},
                  {{'a', 0x7F}, -70}, {{'a', 0x1F}, -70}, {text("ok label"), 0}};
    for (const auto& row : labels) {
        JP2_Labeled_XML_S bad{row.label.data(), row.label.size(), xml.data(), xml.size()};
        EXPECT_STATUS(row.status, JP2_Compress_SetLabeledXML_Data(handle, &bad));
        // Each label is tried in all three places: on a single item, on the collection, and on an
        // item inside a collection whose own label is good.
        EXPECT_STATUS(row.status, JP2_Compress_SetLabeledXMLCollection_Data(
                                      handle, row.label.data(), row.label.size(), &item, 1));
        EXPECT_STATUS(row.status, JP2_Compress_SetLabeledXMLCollection_Data(
                                      handle, collection.data(), collection.size(), &bad, 1));
    }
    // One single item and one collection came before the loop, and the accepted row adds 3, so 2 +
    // 3 = 5.
    EXPECT_EQ(5u, buffered().size());  // the last row added three, refusals nothing
}

}  // namespace

}  // namespace metadata_boxes_test
