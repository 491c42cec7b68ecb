// JPEG 2000 layers through the system's codec: from a box into image and
// mask targets at the window offsets, or from memory to a line callback.
#include <jp2/jp2.h>

#include <algorithm>
#include <cstdio>

#include "decoders/decoder_internal.h"
#include "decoders/object_image_record.h"
#include "runtime/memory_helpers.h"

namespace {

// A callback that cannot normalise samples stops the codec with this.
constexpr long kNormaliseFailed = -3;

// The codec calls these two for its working memory. Start registers the same memory pointer for
// both, so a block goes back to the manager it came from.
void* CodecAlloc(size_t size, void* memory) { return mrc::decode::MemoryAlloc(size, memory); }
long CodecFree(void* block, void* memory) { return mrc::decode::MemoryFree(block, memory); }

// The parameter of ReadBox. The codec keeps a bare pointer to it, so it has to outlive the handle.
struct BoxReader {
    JPM_Box_S* box;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
};

// Hands the codec bytes of the box from any offset it asks for. The codec learns just the number
// of bytes: read starts at 0, so a call that stores no count is seen as no data.
size_t ReadBox(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    if (buffer == nullptr || param == nullptr) return 0;
    auto& r = *static_cast<BoxReader*>(param);
    uint64_t read = 0;
    JPM_Box_Get_Data(r.box, r.memory, r.readData, offset, length, &read, buffer);
    return static_cast<size_t>(read);
}

struct MemoryReader {
    const unsigned char* data;
    uint64_t size;
};

// Random access into the caller's bytes, which are not owned here and must stay valid until the
// codec is ended.
size_t ReadMemory(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    auto& r = *static_cast<MemoryReader*>(param);
    if (buffer == nullptr || offset >= r.size) return 0;
    // The test above has ruled out offsets at or past the end, so the subtraction cannot wrap.
    // With size 100, offset 90 and length 64 this copies 10 bytes.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, r.size - offset));
    std::memcpy(buffer, r.data + offset, n);
    return n;
}

// The decompressor handle, ended on every path; the codec's reason for a
// failure goes to the caller's message callback when there is one.
class Codec {
  public:
    Codec() = default;
    Codec(JPM_Callback_Codec_Message message, void* param) : message_(message), param_(param) {}
    // The handle is null before Start and after a failed one, so only an opened decompressor is
    // ended.
    ~Codec() {
        if (handle_ != nullptr) JP2_Decompress_End(handle_);
    }
    // The engine's own reason, when the codec had none.
    void Tell(const char* text) const {
        if (message_ != nullptr) message_(text, param_);
    }
    // Opens under limits that admit `pixels` pixels of the reference grid.
    long Start(JPM_Memory_S* memory, JP2_Callback_Read read, void* param, uint64_t pixels) {
        JP2_Limits_S limits;
        JP2_Decompress_GetDefaultLimits(&limits);
        // The caller's figure can lower the codec's own default limit but not raise it.
        limits.image_pixels = std::min(limits.image_pixels, pixels);
        // The codec is given this object's address for its messages, so a Codec must stay where it
        // is once started. Heard is registered only when there is a callback to pass messages to.
        if (JP2_Decompress_StartHeard(&handle_, CodecAlloc, memory, CodecFree, memory, read, param,
                                      &limits, message_ != nullptr ? Heard : nullptr, this) != 0) {
            // Clears whatever the failed open may have left, so that the destructor does not end
            // it.
            handle_ = nullptr;
            return JPM_ERROR_DECODING;
        }
        // If this fails the handle stays set, and the destructor still ends it.
        return Set(JP2_PROP_BYTE_ORDER, 1);
    }
    // Any codec error becomes JPM_ERROR_DECODING. Decode passes pointers through here too, cast to
    // the property type.
    long Set(long id, JP2_Property_Value value) {
        return JP2_Decompress_SetProp(handle_, id, value) == 0 ? 0 : JPM_ERROR_DECODING;
    }
    // Leaves *value untouched on failure. Callers pass component 0 for properties of the whole
    // image, such as the component count.
    long Get(long id, long component, uint64_t* value) {
        JP2_Property_Value v = 0;
        if (JP2_Decompress_GetProp(handle_, id, &v, 0, component) != 0) return JPM_ERROR_DECODING;
        *value = v;
        return 0;
    }
    // The line callback and its parameter must be in place before JP2_Decompress_Image, which
    // calls back while it runs; param therefore has to live until this returns. A callback's
    // kNormaliseFailed does not reach the caller as such, since a non-zero codec result is
    // reported as JPM_ERROR_DECODING.
    long Decode(JP2_Callback_Decoded_Line line, void* param) {
        if (Set(JP2_PROP_DECODED_LINE_PARAM, reinterpret_cast<JP2_Property_Value>(param)) != 0 ||
            Set(JP2_PROP_DECODED_LINE_CALLBACK, reinterpret_cast<JP2_Property_Value>(line)) != 0 ||
            Set(JP2_PROP_INPUT_CACHE, 0) != 0)
            return JPM_ERROR_DECODING;
        return JP2_Decompress_Image(handle_) == 0 ? 0 : JPM_ERROR_DECODING;
    }

  private:
    // A plain function the codec can call: it gets the Codec back from param and drops the numeric
    // code, passing on the text alone.
    static void Heard(const char* text, long, void* param) {
        static_cast<const Codec*>(param)->Tell(text);
    }
    JP2_Decompress_Handle handle_ = nullptr;
    JPM_Callback_Codec_Message message_ = nullptr;
    void* param_ = nullptr;
};

// Size, depth and signedness of one component.
struct Component {
    // All four are 64 bits wide because Codec::Get writes through a uint64_t pointer; isSigned
    // counts as true when non-zero.
    uint64_t width = 0, height = 0, depth = 0, isSigned = 0;
};

// Stops at the first property that cannot be read, so on failure the later fields keep their old
// values.
long ReadComponent(Codec& codec, long index, Component* c) {
    if (codec.Get(JP2_PROP_WIDTH, index, &c->width) != 0 ||
        codec.Get(JP2_PROP_HEIGHT, index, &c->height) != 0 ||
        codec.Get(JP2_PROP_BIT_DEPTH, index, &c->depth) != 0 ||
        codec.Get(JP2_PROP_SIGNED, index, &c->isSigned) != 0)
        return JPM_ERROR_DECODING;
    return 0;
}

// Components 0 .. count-1 (at most 3 kept): -52 unreadable, -37 sizes differ.
long ReadComponents(Codec& codec, long count, Component* out) {
    for (long i = 0; i < count; ++i) {
        if (ReadComponent(codec, i, &out[i]) != 0) return JPM_ERROR_DECODING;
        // Component 0 is compared with itself and passes. Once the loop ends, the size of
        // component 0 stands for all those read, which the callers rely on.
        if (out[i].width != out[0].width || out[i].height != out[0].height)
            return JPM_ERROR_COMPONENT_SIZE;
    }
    return 0;
}

// Bytes one sample takes in the codec's line buffer, used to step over samples: depth 8 gives 1,
// depth 12 gives 2, depth 24 gives 4.
uint64_t SampleBytes(uint64_t depth) { return depth <= 8 ? 1 : depth <= 16 ? 2 : 4; }

// Looking at each byte for zero makes the answer independent of byte order and sign.
bool SampleIsZero(const unsigned char* sample, uint64_t bytes) {
    for (uint64_t b = 0; b < bytes; ++b)
        if (sample[b] != 0) return false;
    return true;
}

// Packs `count` samples into bits from `column` on: the bit is 1 where the
// sample is zero, or (with `equal`) where it is not.
void PackSamples(unsigned char* row, uint64_t column, const unsigned char* samples, uint64_t bytes,
                 uint64_t count, bool equal) {
    for (uint64_t i = 0; i < count; ++i) {
        // Samples 0, 5, 0 written from column 3 set bits 3 to 5 to 1, 0, 1; with equal they become
        // 0, 1, 0.
        const bool one = SampleIsZero(samples + i * bytes, bytes) != equal;
        mrc::decode::FillBits(row, column + i, column + i + 1, one);
    }
}

// ---- into object images ---------------------------------------------------

struct TargetState {
    // Either target may be null, and TargetLine tests each before writing. The offsets below are
    // the codestream position that lands on the target's top left pixel.
    JPM_Object_Image_S* image;
    JPM_Object_Image_S* mask;
    uint64_t horizontalOffset, verticalOffset;
    // The target's own samples a pixel, 0 without an image; the final conversion expands to this
    // number.
    uint64_t imageComponents;
    // Samples written a pixel: the codestream's channels, at most the
    // target's; fewer lie packed at the start of each row for the
    // conversion to expand.
    uint64_t imageStep;
    // Filled for the first `channels` components. imageStep is at most channels, so WriteImage
    // does not index an entry that was not read.
    Component components[3];
    // Index in the codestream of the component that feeds the mask.
    long maskComponent;
    Component mask_;
    // Becomes the `equal` argument of PackSamples, so it inverts bitonal masks and has no effect
    // on masks of whole bytes.
    bool polarity;
};

// Where a run of `count` samples at (row, first) lands in a target of the
// given size: false when it lands nowhere.
struct Placed {
    // row and column are target coordinates, skip is the number of samples to pass over at the
    // start of the run, and count is what remains after clipping on both sides.
    uint64_t row, column, skip, count;
};
bool Place(const TargetState& s, const JPM_Object_Image_S* target, uint64_t row, uint64_t first,
           uint64_t count, Placed* p) {
    // The first comparison guards the subtraction in the second, which would wrap for rows above
    // the window.
    if (row < s.verticalOffset || row - s.verticalOffset >= target->height) return false;
    // A run ending at or before the left edge is dropped here, which leaves at least one sample
    // after skip is taken off.
    if (first + count <= s.horizontalOffset) return false;
    // With offset 10 and a target 8 wide, a run of 20 from 4 gives skip 6, column 0 and count 8. A
    // run of 8 from 16 gives skip 0, column 6 and count 2.
    p->skip = first < s.horizontalOffset ? s.horizontalOffset - first : 0;
    p->column = first + p->skip - s.horizontalOffset;
    if (p->column >= target->width) return false;
    p->row = row - s.verticalOffset;
    p->count = std::min(count - p->skip, target->width - p->column);
    return true;
}

long WriteImage(const TargetState& s, const unsigned char* samples, uint16_t component,
                uint64_t row, uint64_t first, uint64_t count) {
    Placed p;
    // Components beyond imageStep, such as one meant for the mask, and runs outside the window
    // count as success, so the codec carries on.
    if (component >= s.imageStep || !Place(s, s.image, row, first, count, &p)) return 0;
    const Component& c = s.components[component];
    const uint64_t bytes = SampleBytes(c.depth);
    unsigned char* out = s.image->buffer + p.row * mrc::RowBytes(s.image);
    if (s.image->colourspace == JPM_COLOURSPACE_BITONAL) {
        PackSamples(out, p.column, samples + p.skip * bytes, bytes, p.count, false);
        return 0;
    }
    // Writes one component of an interleaved row, stepping imageStep bytes a pixel: column 5 of
    // component 1 with a step of 3 starts at byte 16. The step is not the target's own sample
    // count when the codestream has fewer channels.
    const long status = JPM_Misc_Normalize_Image_Data(
        samples + p.skip * bytes, out + p.column * s.imageStep + component,
        static_cast<long>(c.depth), c.isSigned != 0, s.imageStep, p.count);
    return status == 0 ? 0 : kNormaliseFailed;
}

// Same clipping as WriteImage, but with one sample a pixel and the depth and sign of the mask
// component.
long WriteMask(const TargetState& s, const unsigned char* samples, uint64_t row, uint64_t first,
               uint64_t count) {
    Placed p;
    if (!Place(s, s.mask, row, first, count, &p)) return 0;
    const uint64_t bytes = SampleBytes(s.mask_.depth);
    unsigned char* out = s.mask->buffer + p.row * mrc::RowBytes(s.mask);
    if (s.mask->colourspace == JPM_COLOURSPACE_BITONAL) {
        PackSamples(out, p.column, samples + p.skip * bytes, bytes, p.count, s.polarity);
        return 0;
    }
    const long status = JPM_Misc_Normalize_Image_Data(samples + p.skip * bytes, out + p.column,
                                                      static_cast<long>(s.mask_.depth),
                                                      s.mask_.isSigned != 0, 1, p.count);
    return status == 0 ? 0 : kNormaliseFailed;
}

// The codec calls this for each run of one component's samples. The image and mask tests are
// independent, so a component below imageStep that is also maskComponent is written to both
// targets.
long TargetLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
                uint64_t count, void* param) {
    const auto& s = *static_cast<TargetState*>(param);
    if (s.image != nullptr)
        if (long status = WriteImage(s, samples, component, row, first, count); status != 0)
            return status;
    if (s.mask != nullptr && component == s.maskComponent)
        return WriteMask(s, samples, row, first, count);
    return 0;
}

bool Usable(const JPM_Object_Image_S* target) {
    return target != nullptr && target->width != 0 && target->height != 0;
}

// Reference-grid pixels a decode into targets may need: a codestream a few
// times the window, never beyond the engine's limit.
uint64_t TargetPixels(const JPM_Object_Image_S* target, uint64_t dx, uint64_t dy) {
    // An absent target asks for nothing, so the larger of the two figures is that of the other
    // one.
    if (target == nullptr) return 0;
    uint64_t pixels = 0;
    // The offsets are added because the codestream must reach the far edge of the window. A 1000 x
    // 500 target at offsets 200 and 100 gives 720000 pixels, and a limit of 4 * 720000 + 1048576 =
    // 3928576.
    if (__builtin_mul_overflow(target->width + dx, target->height + dy, &pixels))
        return JPM_DECODE_MAX_PIXELS;
    return std::min<uint64_t>(JPM_DECODE_MAX_PIXELS, 4 * pixels + (1u << 20));
}

}  // namespace

long JPM_Decode_jp2(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                    JPM_Read_Data_S* read_data, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int polarity, long colourspace, long channels,
                    JPM_Box_S* box, const unsigned char* profile) {
    // The mask decides when there is one: an empty mask ends the call with success even if the
    // image is usable. Without a mask the image must be usable.
    if (mask == nullptr ? !Usable(image) : !Usable(mask)) return 0;
    // An empty image beside a usable mask is dropped, and the call goes on as a mask-only decode,
    // which also changes maskComponent below.
    if (image != nullptr && !Usable(image)) image = nullptr;
    // The upper bound matches the three entries of TargetState::components.
    if (channels < 1 || channels > 3 || box == nullptr) return JPM_ERROR_DECODING;
    if ((image != nullptr && image->buffer == nullptr) ||
        (mask != nullptr && mask->buffer == nullptr))
        return JPM_ERROR_DECODING;

    // Declared before the codec so that it is destroyed after it; the open handle refers to this
    // reader.
    BoxReader reader{box, memory, read_data};
    Codec codec;
    const uint64_t pixels = std::max(TargetPixels(image, horizontal_offset, vertical_offset),
                                     TargetPixels(mask, horizontal_offset, vertical_offset));
    if (long status = codec.Start(memory, ReadBox, &reader, pixels); status != 0) return status;

    const uint64_t imageComponents = image != nullptr ? mrc::Components(image) : 0;
    TargetState s{};
    s.image = image;
    s.mask = mask;
    s.horizontalOffset = horizontal_offset;
    s.verticalOffset = vertical_offset;
    s.imageComponents = imageComponents;
    // A one-channel codestream going into a three-component image gives a step of 1: the grey
    // samples lie packed at the row start until JPM_Misc_Convert spreads them.
    s.imageStep = std::min<uint64_t>(imageComponents, static_cast<uint64_t>(channels));
    s.polarity = polarity != 0;
    uint64_t count = 0;
    // More components than channels are accepted, as the extra ones can carry the mask. Fewer are
    // refused before any of them is read by index.
    if (codec.Get(JP2_PROP_COMPONENTS, 0, &count) != 0 || count < static_cast<uint64_t>(channels))
        return JPM_ERROR_DECODING;
    if (long status = ReadComponents(codec, channels, s.components); status != 0) return status;
    const Component& first = s.components[0];
    // Beside an image the mask is the last component: with 4 components and 3 channels it is
    // component 3. A mask decoded alone takes component 0.
    s.maskComponent = image != nullptr ? static_cast<long>(count) - 1 : 0;
    if (mask != nullptr && ReadComponent(codec, s.maskComponent, &s.mask_) != 0)
        return JPM_ERROR_DECODING;

    mrc::decode::Window imageWindow, maskWindow;
    // Both windows are worked out from the size of component 0. A target that is null keeps its
    // default window, which the test after the loop has to see as empty.
    for (auto [target, window] : {std::pair{image, &imageWindow}, std::pair{mask, &maskWindow}}) {
        if (target == nullptr) continue;
        *window = mrc::decode::VisibleWindow(first.width, first.height, horizontal_offset,
                                             vertical_offset, target->width, target->height);
        // Done before the empty-window return and before decoding, so a target the codestream does
        // not reach is still handled, and decoded samples are written after it.
        JPM_Object_Image_Set_Base_Colour(target, window->width, window->height);
    }
    if (imageWindow.Empty() && maskWindow.Empty()) return 0;
    if (long status = codec.Decode(TargetLine, &s); status != 0) return status;
    // Bitonal images already hold their final bits and masks need no colour conversion, so only
    // images of whole bytes go on.
    if (image == nullptr || image->colourspace == JPM_COLOURSPACE_BITONAL || imageWindow.Empty())
        return 0;
    // Converts the visible window in place, from `channels` packed samples a pixel to the target's
    // own count. The full image width is passed as well, because rows are spaced by the target and
    // not by the window.
    return JPM_Misc_Convert(colourspace, channels, image->colourspace,
                            static_cast<long>(s.imageComponents), image->buffer, imageWindow.width,
                            imageWindow.height, image->width, profile);
}

// ---- from memory ----------------------------------------------------------

namespace {

// The engine's colour space of a codec label (odd labels: the same with a palette).
long FromCodecColourspace(uint64_t label) {
    switch (label) {
        case 10:
        case 11:
            return JPM_COLOURSPACE_GREY;
        case 20:
        case 21:
            return JPM_COLOURSPACE_SRGB;
        case 30:
        case 31:
            return JPM_COLOURSPACE_SYCC;
        case 40:
        case 41:
            return JPM_COLOURSPACE_ICC;
        case 60:
        case 61:
            return JPM_COLOURSPACE_CIELAB;
        default:
            // OpenBuffer treats an unset space as three components, so an unknown label needs a
            // codestream with at least that many.
            return JPM_COLOURSPACE_UNSET;
    }
}

// The whole decoded image, in rows of rowBytes bytes. Pixels are interleaved samples, or packed
// bits when bitonal is set.
struct BufferState {
    unsigned char* buffer;
    uint64_t width, components, rowBytes;
    bool bitonal;
    Component c[3];
};

long BufferLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
                uint64_t count, void* param) {
    const auto& s = *static_cast<BufferState*>(param);
    // Extra components, such as a fourth beside RGB, are ignored. The row is not tested here:
    // OpenBuffer has to have matched the codestream's size with the buffer's before this runs.
    if (component >= s.components || first >= s.width) return 0;
    count = std::min(count, s.width - first);
    const uint64_t bytes = SampleBytes(s.c[component].depth);
    unsigned char* out = s.buffer + row * s.rowBytes;
    if (s.bitonal) {
        PackSamples(out, first, samples, bytes, count, false);
        return 0;
    }
    // With 3 components, component 2 of pixel 10 goes to byte 32, and the next sample of that
    // component 3 bytes on.
    const long status = JPM_Misc_Normalize_Image_Data(
        samples, out + first * s.components + component, static_cast<long>(s.c[component].depth),
        s.c[component].isSigned != 0, s.components, count);
    return status == 0 ? 0 : kNormaliseFailed;
}

// Opens the codestream and checks it against width x height; *colourspace
// comes in as asked and leaves as decoded.
long OpenBuffer(Codec& codec, JPM_Memory_S* memory, MemoryReader* reader, uint64_t width,
                uint64_t height, long* colourspace, Component* components, uint64_t* count) {
    if (!mrc::decode::PixelsAllowed(width, height)) return JPM_ERROR_DECODING;
    // The limit leaves room above the stated size, 5048576 pixels for 1000 x 1000, so a codestream
    // somewhat larger than stated still opens and is refused below with a message naming both
    // sizes.
    if (long status = codec.Start(memory, ReadMemory, reader, 4 * width * height + (1u << 20));
        status != 0)
        return status;
    uint64_t label = 0;
    if (codec.Get(JP2_PROP_COLOURSPACE, 0, &label) != 0) return JPM_ERROR_DECODING;
    // A request for sRGB gives way when the codestream is labelled sYCC, which tells the caller to
    // convert after decoding. An unset request takes the label's space, and other requests stand
    // as asked.
    if (*colourspace == JPM_COLOURSPACE_SRGB && label == JP2_COLOURSPACE_SYCC)
        *colourspace = JPM_COLOURSPACE_SYCC;
    else if (*colourspace == JPM_COLOURSPACE_UNSET)
        *colourspace = FromCodecColourspace(label);
    const bool one =
        *colourspace == JPM_COLOURSPACE_BITONAL || *colourspace == JPM_COLOURSPACE_GREY;
    *count = one ? 1 : 3;
    // The codestream may hold more components than are needed, but not fewer. This must be known
    // before ReadComponents asks for them by index.
    uint64_t available = 0;
    if (codec.Get(JP2_PROP_COMPONENTS, 0, &available) != 0 || available < *count)
        return JPM_ERROR_DECODING;
    if (long status = ReadComponents(codec, static_cast<long>(*count), components); status != 0)
        return status;
    // Checking component 0 is enough, since ReadComponents has found the others to be the same
    // size.
    if (components[0].width != width || components[0].height != height) {
        // The fixed text is 50 characters and four 64-bit numbers take at most 80, so the message
        // fits.
        char text[160];
        std::snprintf(
            text, sizeof text, "its codestream is %llu x %llu, the image is said to be %llu x %llu",
            static_cast<unsigned long long>(components[0].width),
            static_cast<unsigned long long>(components[0].height),
            static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        codec.Tell(text);
        return JPM_ERROR_DECODING;
    }
    return 0;
}

}  // namespace

long JPM_Decode_jp2_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long colourspace,
                           JPM_Callback_Line callback, void* param) {
    return JPM_Decode_jp2_buffer_Heard(memory, data, size, width, height, colourspace, callback,
                                       param, nullptr, nullptr);
}

// Decodes the whole image into one buffer before the first callback, because the codec delivers
// runs of single components while the callback takes complete rows, and sYCC is converted with all
// three samples present.
long JPM_Decode_jp2_buffer_Heard(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                                 uint64_t width, uint64_t height, long colourspace,
                                 JPM_Callback_Line callback, void* param,
                                 JPM_Callback_Codec_Message message, void* message_param) {
    if (width == 0 || height == 0) return 0;
    if (data == nullptr || callback == nullptr) return JPM_ERROR_DECODING;
    MemoryReader reader{data, size};
    Codec codec(message, message_param);
    BufferState s{};
    // Overwrites colourspace with the one really decoded and fills in the component records and
    // count; the layout below depends on both.
    if (long status =
            OpenBuffer(codec, memory, &reader, width, height, &colourspace, s.c, &s.components);
        status != 0)
        return status;
    s.width = width;
    s.bitonal = colourspace == JPM_COLOURSPACE_BITONAL;
    // A width of 10 takes 2 bytes a row when bitonal, 30 with three components.
    s.rowBytes = s.bitonal ? (width + 7) / 8 : s.components * width;
    uint64_t bytes = 0;
    if (!mrc::CheckedMul(s.rowBytes, height, &bytes)) return JPM_ERROR_OUT_OF_MEMORY;
    // Zeroed, so samples the codec does not deliver have a defined value.
    s.buffer = mrc::AllocZeroedArray<unsigned char>(memory, bytes);
    if (s.buffer == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // From here on the status is carried along instead of returned, so that the buffer is released
    // on each path.
    long status = codec.Decode(BufferLine, &s);
    if (status == 0 && colourspace == JPM_COLOURSPACE_SYCC)
        status = JPM_Misc_Convert(JPM_COLOURSPACE_SYCC, 3,
                                  s.components == 3 ? JPM_COLOURSPACE_SRGB : JPM_COLOURSPACE_GREY,
                                  static_cast<long>(s.components), s.buffer, width, height, width,
                                  nullptr);
    // Rows go out from top to bottom with the component range 0 to components - 1. A non-zero
    // result from the callback stops the loop and becomes the result of the call.
    for (uint64_t y = 0; status == 0 && y < height; ++y)
        status = callback(s.buffer + y * s.rowBytes, 0, s.components - 1, y, 0, width, param);
    const long released = mrc::FreeAndClear(memory, &s.buffer);
    // A failed release is reported only when decoding and callbacks went well; an earlier error
    // takes precedence.
    return status != 0 ? status : released;
}

long JPM_Decode_jp2_Buffer_Get_Details(JPM_Memory_S* memory, const unsigned char* data,
                                       uint64_t size, JPM_Decode_Image_Stream_S* record) {
    return JPM_Decode_jp2_Buffer_Get_Details_Heard(memory, data, size, record, nullptr, nullptr);
}

// Fills in the depth, and the colour space where it is still open, from the codestream's
// properties without decoding it. The record's width and height must be set beforehand, because
// OpenBuffer compares them with the codestream.
long JPM_Decode_jp2_Buffer_Get_Details_Heard(JPM_Memory_S* memory, const unsigned char* data,
                                             uint64_t size, JPM_Decode_Image_Stream_S* record,
                                             JPM_Callback_Codec_Message message,
                                             void* message_param) {
    if (record == nullptr || data == nullptr) return 0;
    MemoryReader reader{data, size};
    Codec codec(message, message_param);
    Component components[3];
    uint64_t count = 0;
    long colourspace = JPM_COLOURSPACE_UNSET;
    // A codestream that cannot be opened or does not match leaves the record as it was, and the
    // call still returns 0; the reason can reach the caller through the message callback alone.
    if (OpenBuffer(codec, memory, &reader, record->width, record->height, &colourspace, components,
                   &count) != 0)
        return 0;
    record->bit_depth = static_cast<long>(components[0].depth);
    // Only this value is replaced; a record with another one keeps it.
    if (record->colourspace == 50) {
        switch (colourspace) {
            case JPM_COLOURSPACE_BITONAL:
            case JPM_COLOURSPACE_GREY:
                record->colourspace = 1;
                break;
            case JPM_COLOURSPACE_SRGB:
            // sYCC is reported like sRGB, in line with the buffer decode, which converts it before
            // handing out rows. A codec label of 31 thus ends up as 2.
            case JPM_COLOURSPACE_SYCC:
                record->colourspace = 2;
                break;
            case JPM_COLOURSPACE_CIELAB:
                record->colourspace = 12;
                break;
            default:
                record->colourspace = 0;
                break;
        }
    }
    return 0;
}
