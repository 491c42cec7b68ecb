// Fixture of the Info tests: an Info object, a metadata stream object holding
// an XMP packet, written forms of entries, and a pinned time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdftest {

// Fixes the local zone for the test's lifetime.
class ScopedTimeZone {
  public:
    // Saves the current TZ before replacing it. The value is copied into a string because a later
    // setenv may invalidate the pointer getenv returned. The environment belongs to the whole
    // process, so nested instances must end in reverse order of their creation.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; without it, local time conversions may go on using
        // the previous zone.
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ is removed again rather than set to an empty text, which the C library
        // treats differently.
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// Wraps `description` in a complete packet. The text goes in unescaped, so it must be well-formed
// XML and use only prefixes declared here, such as dc, pdf and xmp.
inline std::string XmpPacket(const std::string& description) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">" +
           description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Builds the title as a language alternative with one default item. Markup characters in `title`
// must already be escaped.
inline std::string XmpTitle(const std::string& title) {
    return "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
           "</rdf:li></rdf:Alt></dc:title>";
}

class PdfInfoTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_XMP__Initialize());
        ASSERT_STATUS_OK(PDF_Info__New(&info, file, nullptr));
        // Borrowed from the info object's value, so TearDown does not delete it separately.
        dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(info->value));
    }
    void TearDown() override {
        // The null tests matter: a test may never create a packet or metadata, and TearDown also
        // runs after a failed assertion in SetUp. The base class goes last because the deletions
        // still use its file and memory.
        if (xmp) {
            EXPECT_STATUS_OK(PDF_XMP__Delete(&xmp, memory));
        }
        if (metadata) {
            EXPECT_STATUS_OK(PDF_Object__Delete(&metadata, file, PDF_DELETE_RELEASE));
        }
        if (info) {
            EXPECT_STATUS_OK(PDF_Object__Delete(&info, file, PDF_DELETE_RELEASE));
        }
        PdfTest::TearDown();
    }

    // The entry's written form ("(...)" or "<...>"), or "<absent>".
    std::string Entry(const char* key) {
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
        return value ? Write(value) : "<absent>";
    }

    // Stores an entry exactly as it would be read from a file.
    void Put(const char* key, const std::string& written) {
        PDF_Data_Object_S* value = nullptr;
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_GT(Read(written, &value), 0) << written;
        ASSERT_STATUS_OK(PDF_Dictionary__Add_Data(dictionary, file, key, value));
    }

    // A metadata stream object holding `packet` (none for an empty text).
    void MakeMetadata(const std::string& packet) {
        // Builds from the inside out: stream, data object, then object. TearDown deletes only the
        // outermost, so call this at most once per test.
        PDF_Stream_S* stream = nullptr;
        ASSERT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        if (!packet.empty()) {
            ASSERT_STATUS_OK(PDF_Stream__Set_Stream(
                stream, reinterpret_cast<const unsigned char*>(packet.data()), packet.size()));
        }
        PDF_Data_Object_S* value = nullptr;
        ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        ASSERT_STATUS_OK(PDF_Object__New(&metadata, file, value, 0, 0, PDF_OBJECT_METADATA));
    }

    // The packet now in the metadata stream, parsed.
    PDF_XMP_S* PacketOfMetadata() {
        // The fixture holds one parsed packet at a time. A record returned earlier by this method
        // or NewPacket must not be used after the next call to either.
        if (xmp) PDF_XMP__Delete(&xmp, memory);
        auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(metadata->value));
        EXPECT_STATUS_OK(PDF_XMP__New_From_Stream(&xmp, memory, stream));
        return xmp;
    }

    PDF_XMP_S* NewPacket(const std::string& description) {
        if (xmp) PDF_XMP__Delete(&xmp, memory);
        std::string packet = XmpPacket(description);
        EXPECT_STATUS_OK(PDF_XMP__New(&xmp, memory, packet.data(), packet.size()));
        return xmp;
    }

    // A null text becomes "<absent>", while an empty but present one stays "".
    static std::string Text(long (*getter)(PDF_XMP_S*, const char**, size_t*), PDF_XMP_S* record) {
        const char* text = nullptr;
        size_t length = 0;
        EXPECT_STATUS_OK(getter(record, &text, &length));
        return text ? std::string(text, length) : "<absent>";
    }

    static std::string Date(const PDF_XMP_Date_Time* date) {
        if (!date) return "<absent>";
        std::string text;
        EXPECT_STATUS_OK(PdfXmpDateString(date, &text));
        return text;
    }

    // Reads one entry (bit `index`) in an encoding through a buffer of `capacity` bytes.
    long Get(int index, int32_t encoding, std::string* out, size_t capacity = 256) {
        std::string buffer(capacity, '\0');
        PDF_Info_Content_S content{};
        content.selection = 1u << index;
        // The length field works both ways: it carries the buffer capacity in and the number of
        // bytes used out. On failure `out` keeps its former value.
        content.entries[index] = {reinterpret_cast<unsigned char*>(buffer.data()), capacity};
        long status = PDF_Info__Get_Info_Content(info, file, &content, encoding);
        if (status == PDF_OK) *out = buffer.substr(0, content.entries[index].length);
        return status;
    }

    // Asks with a null buffer. Without a `status` pointer success is expected here; with one, the
    // caller must judge the result.
    uint64_t Length(int index, int32_t encoding, long* status = nullptr) {
        PDF_Info_Content_S content{};
        content.selection = 1u << index;
        long result = PDF_Info__Get_Info_Content_Lengths(info, file, &content, encoding);
        if (status)
            *status = result;
        else
            EXPECT_STATUS_OK(result);
        return content.entries[index].length;
    }

    // Writes one text entry (bit `index`).
    long SetText(int index, const std::string& text, int32_t encoding, bool withMetadata = false) {
        PDF_Info_Content_S content{};
        content.selection = 1u << index;
        // The entry type is shared with reading and wants a writable pointer, hence the cast.
        content.entries[index] = {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                                  text.size()};
        // Call MakeMetadata first when `withMetadata` is set, or a null pointer is passed just as
        // without it.
        return PDF_Info__Set_Info(info, file, &content, encoding,
                                  withMetadata ? metadata : nullptr);
    }

    PDF_Object_S* info = nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    PDF_Object_S* metadata = nullptr;
    PDF_XMP_S* xmp = nullptr;
};

}  // namespace pdftest
