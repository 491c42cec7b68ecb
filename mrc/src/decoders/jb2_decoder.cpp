// JBIG2 masks through the system's codec: a page in a box into a mask target,
// or a file or embedded stream in memory to a line callback.
#include <jbig2/jbig2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decoders/decoder_internal.h"
#include "decoders/object_image_record.h"
#include "runtime/memory_helpers.h"

namespace {

// Decodes one JBIG2 page by letting the codec pull its input through a read callback and push its
// rows through an output callback. Document wraps the codec handle: Start opens it and checks the
// page, Decode runs the rows, End closes it. JPM_Decode_jb2 joins ReadBox to MaskRow,
// JPM_Decode_jb2_buffer_Heard joins ReadMemory to ForwardRow and can also pass on the codec's
// error text through Reports. The reader and row states are locals of the entry points, which
// close the document before they return.
void* CodecAlloc(unsigned long size, void* memory) {
    return mrc::decode::MemoryAlloc(static_cast<size_t>(size), memory);
}

// Whatever status the release gives, the codec sees only 0 or its own JB2_ERROR_RELEASE.
long CodecFree(void* block, void* memory) {
    return mrc::decode::MemoryFree(block, memory) == 0 ? 0 : JB2_ERROR_RELEASE;
}

struct BoxReader {
    JPM_Box_S* box;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
};

unsigned long ReadBox(unsigned char* buffer, unsigned long offset, unsigned long size,
                      void* param) {
    if (buffer == nullptr || param == nullptr) return 0;
    auto& r = *static_cast<BoxReader*>(param);
    // The codec learns the outcome only from this count, which starts at 0; the status of the box
    // read is not passed on.
    uint64_t read = 0;
    JPM_Box_Get_Data(r.box, r.memory, r.readData, offset, size, &read, buffer);
    return static_cast<unsigned long>(read);
}

struct MemoryReader {
    const unsigned char* data;
    uint64_t size;
};

unsigned long ReadMemory(unsigned char* buffer, unsigned long offset, unsigned long size,
                         void* param) {
    auto& r = *static_cast<MemoryReader*>(param);
    // The offset test comes before the subtraction below, which would otherwise wrap. With 100
    // bytes of data, a request for 20 at offset 90 gets 10, and one at offset 100 gets 0.
    if (buffer == nullptr || offset >= r.size) return 0;
    const uint64_t n = std::min<uint64_t>(size, r.size - offset);
    std::memcpy(buffer, r.data + offset, static_cast<size_t>(n));
    return static_cast<unsigned long>(n);
}

// The codec's error reports for the caller's message callback. The codec cuts
// a long text into pieces at blanks and ends a report, one message or a few
// that belong together, with an empty text; its last error report names the
// failure and its cause.
class Reports {
  public:
    Reports(JPM_Callback_Codec_Message message, void* param) : message_(message), param_(param) {}
    bool Wanted() const { return message_ != nullptr; }
    // Collects pieces in group_ until an empty text moves them to last_: "bad", "segment", ""
    // leaves "bad segment" there. Static because the codec takes a plain function pointer; the
    // object comes back through param.
    static void Heard(const char* text, long level, void* param) {
        auto& r = *static_cast<Reports*>(param);
        if (text == nullptr || level < JB2_MESSAGE_ERROR) return;
        if (text[0] == '\0') {
            // An end mark with nothing collected keeps the earlier report.
            if (r.group_[0] != '\0') std::memcpy(r.last_, r.group_, sizeof r.last_);
            r.group_[0] = '\0';
            return;
        }
        const size_t used = std::strlen(r.group_);
        // Text beyond the buffer is cut. used is at most 511, so there is room left for the
        // terminator.
        std::snprintf(r.group_ + used, sizeof r.group_ - used, "%s%s", used != 0 ? " " : "", text);
    }
    // The report being told when the codec stopped, else the last one ended;
    // once per failure.
    void TellCodec() { Tell(group_[0] != '\0' ? group_ : last_); }
    // The first non-empty text wins and later ones are dropped; an empty text does not use up the
    // one message.
    void Tell(const char* text) {
        if (message_ == nullptr || told_ || text[0] == '\0') return;
        told_ = true;
        message_(text, param_);
    }

  private:
    JPM_Callback_Codec_Message message_;
    void* param_;
    bool told_ = false;
    char group_[512] = {};
    char last_[512] = {};
};

// The document handle, ended on every path; End's failure is the caller's to see.
class Document {
  public:
    Document() = default;
    explicit Document(Reports* reports) : reports_(reports) {}
    ~Document() { End(); }
    // Does nothing without a handle. The destructor calls it again after an explicit End, which
    // relies on JB2_Document_End clearing the handle through the pointer it gets.
    long End() {
        if (handle_ == nullptr) return 0;
        return JB2_Document_End(&handle_) == 0 ? 0 : JPM_ERROR_DECODING;
    }
    // Opens the data; the page must be decodable and within the pixel limit.
    long Start(JPM_Memory_S* memory, JB2_Callback_Read read, void* param) {
        // The codec gets a message callback only if the caller wants messages; otherwise both the
        // function and its parameter are null.
        const bool heard = reports_ != nullptr && reports_->Wanted();
        if (JB2_Document_Start(&handle_, CodecAlloc, memory, CodecFree, memory, read, param,
                               heard ? Reports::Heard : nullptr, heard ? reports_ : nullptr) != 0) {
            // Keeps End from closing a document that never opened. When a check below fails, the
            // handle stays set and End still closes it.
            handle_ = nullptr;
            return JPM_ERROR_DECODING;
        }
        unsigned long supported = 0;
        // The order matters: the pixel limit is tested last, after both sizes have been read.
        if (JB2_Document_Get_Property(handle_, JB2_PROP_DOCUMENT_PAGE_WIDTH, &width_) != 0 ||
            JB2_Document_Get_Property(handle_, JB2_PROP_DOCUMENT_PAGE_HEIGHT, &height_) != 0 ||
            JB2_Document_Get_Property(handle_, JB2_PROP_DOCUMENT_ALL_REGIONS_SUPPORTED,
                                      &supported) != 0 ||
            supported == 0 || !mrc::decode::PixelsAllowed(width_, height_))
            return JPM_ERROR_DECODING;
        return 0;
    }
    // Returns the codec's raw status; the entry points turn it into a JPM one.
    long Decode(JB2_Callback_Output output, void* param) {
        return JB2_Document_Decompress_Page(handle_, 1, 1, output, param, 0, 0, 0, 0);
    }
    uint64_t Width() const { return width_; }
    uint64_t Height() const { return height_; }

  private:
    Reports* reports_ = nullptr;
    JB2_Handle_Document handle_ = nullptr;
    unsigned long width_ = 0, height_ = 0;
};

struct MaskState {
    JPM_Object_Image_S* mask;
    uint64_t verticalOffset;
    bool polarity;
};

// Page row verticalOffset lands on mask row 0, and rows outside the mask are passed over with 0 so
// that decoding goes on. Polarity inverts the result: a set bit becomes 0 instead of 1, or 0
// instead of 255 in grey.
long MaskRow(const unsigned char* row, unsigned long index, unsigned long width,
             unsigned long /*bits*/, void* param) {
    const auto& s = *static_cast<MaskState*>(param);
    if (index < s.verticalOffset || index - s.verticalOffset >= s.mask->height) return 0;
    unsigned char* out = s.mask->buffer + (index - s.verticalOffset) * mrc::RowBytes(s.mask);
    if (s.mask->colourspace == JPM_COLOURSPACE_GREY) {
        const unsigned char one = s.polarity ? 0x00 : 0xFF;
        const uint64_t n = std::min<uint64_t>(width, s.mask->width);
        // The leftmost pixel is the top bit of its byte: pixel 10 is in byte 1, shifted down by 5.
        for (uint64_t x = 0; x < n; ++x)
            out[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? one : static_cast<unsigned char>(~one);
        return 0;
    }
    // Copies whole bytes, so bits past the width in the last byte come along, inverted too when
    // polarity is set. The smaller row size bounds both the read and the write.
    const uint64_t n = std::min<uint64_t>((width + 7) / 8, mrc::RowBytes(s.mask));
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s.polarity ? static_cast<unsigned char>(~row[i]) : row[i];
    return 0;
}

struct LineState {
    JPM_Callback_Line callback;
    void* param;
    // Remembers the callback's own status, since Decode's result alone does not show whether the
    // caller or the codec stopped the page.
    long status;
};

// Passes the codec's packed row straight on without a copy.
long ForwardRow(const unsigned char* row, unsigned long index, unsigned long width,
                unsigned long /*bits*/, void* param) {
    auto& s = *static_cast<LineState*>(param);
    s.status = s.callback(row, 0, 0, index, 0, width, s.param);
    return s.status;
}

}  // namespace

long JPM_Decode_jb2(JPM_Object_Image_S* mask, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    uint64_t horizontal_offset, uint64_t vertical_offset, int polarity,
                    JPM_Box_S* box) {
    // A mask placed at a horizontal offset is left as it is.
    if (mask == nullptr || horizontal_offset != 0) return 0;
    if (box == nullptr || mask->buffer == nullptr) return JPM_ERROR_DECODING;
    BoxReader reader{box, memory, read_data};
    Document document;
    long status = document.Start(memory, ReadBox, &reader);
    // The page must match the mask exactly, whatever the vertical offset is; the offset only
    // shifts which rows are shown.
    if (status == 0 && (document.Width() != mask->width || document.Height() != mask->height))
        status = JPM_ERROR_DECODING;
    if (status == 0) {
        // Rows below the page's last row stay the base colour.
        const auto window = mrc::decode::VisibleWindow(document.Width(), document.Height(), 0,
                                                       vertical_offset, mask->width, mask->height);
        // With a height of 100 and an offset of 30, page rows 30 to 99 fill mask rows 0 to 69, and
        // rows 70 to 99 get no page data.
        JPM_Object_Image_Set_Base_Colour(mask, window.width, window.height);
        MaskState state{mask, vertical_offset, polarity != 0};
        if (document.Decode(MaskRow, &state) != 0) status = JPM_ERROR_DECODING;
    }
    // Closed here rather than left to the destructor, which would drop a failure to close.
    const long ended = document.End();
    return status != 0 ? status : ended;
}

long JPM_Decode_jb2_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long colourspace,
                           JPM_Callback_Line callback, void* param) {
    return JPM_Decode_jb2_buffer_Heard(memory, data, size, width, height, colourspace, callback,
                                       param, nullptr, nullptr);
}

long JPM_Decode_jb2_buffer_Heard(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                                 uint64_t width, uint64_t height, long colourspace,
                                 JPM_Callback_Line callback, void* param,
                                 JPM_Callback_Codec_Message message, void* message_param) {
    // These argument checks return before Reports exists, so they send no message.
    if (colourspace != JPM_COLOURSPACE_BITONAL) return JPM_ERROR_CODER;
    // ReadMemory's offsets are unsigned long, which has 32 bits on Windows; sizes up to this limit
    // fit there too.
    if (size > 0xFFFFFFFFull) return JPM_ERROR_INVALID_ARGUMENT;
    if (data == nullptr || callback == nullptr) return JPM_ERROR_DECODING;
    MemoryReader reader{data, size};
    // Declared before the document and so destroyed after it, because the codec holds a pointer to
    // it while the handle is open.
    Reports reports(message, message_param);
    Document document(&reports);
    long status = document.Start(memory, ReadMemory, &reader);
    // Callers size their rows by the image's declared size: the page must match it.
    if (status == 0 && ((width != 0 && document.Width() != width) ||
                        (height != 0 && document.Height() != height))) {
        // Four numbers of 20 digits make 123 characters with the wording, so the text fits uncut.
        char text[160];
        std::snprintf(
            text, sizeof text, "its page is %lu x %lu, the image is said to be %llu x %llu",
            static_cast<unsigned long>(document.Width()),
            static_cast<unsigned long>(document.Height()), static_cast<unsigned long long>(width),
            static_cast<unsigned long long>(height));
        // Told before TellCodec below, which then stays silent, so the caller hears of the size
        // and not of an older codec report.
        reports.Tell(text);
        status = JPM_ERROR_DECODING;
    }
    // The status stays 0 when decoding is never reached, so the test before TellCodec holds for
    // failures to open as well.
    LineState state{callback, param, 0};
    if (status == 0 && document.Decode(ForwardRow, &state) != 0)
        status = state.status != 0 ? state.status : JPM_ERROR_DECODING;
    // Comes before TellCodec so that a report made while closing can still be told.
    const long ended = document.End();
    // A failure of the caller's own row callback is not the codec's to explain.
    if ((status != 0 || ended != 0) && state.status == 0) reports.TellCodec();
    return status != 0 ? status : ended;
}
