// PDF pages from JPM pages: a PDF page record filled from a JPM page box,
// each object's codestream put in the form a PDF filter reads (JPEG 2000
// rewritten with its colour label, JBIG2 as an embedded stream, others
// copied), and the page added to an engine PDF document.
#include <jbig2/jbig2.h>
#include <jp2/jp2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "handles/handles_internal.h"
#include "jpm/jpm_document_record.h"
#include "runtime/memory_helpers.h"

namespace {

// Returned by CopyJpmPage when the header's quarter turns come out above 3.
constexpr long kOrientationRange = -4;
constexpr long kMissing = JPM_ERROR_INVALID_ARGUMENT;  // -500
// Object types as Place compares them. An object of another type has no slot in a layer and is
// dropped with a mark.
constexpr unsigned char kObjectMask = 0;
constexpr unsigned char kObjectImage = 1;
// 65536 bytes. TransferCopy reads and writes in pieces of at most this size, so its buffer stays
// small however long the codestream is.
constexpr uint64_t kCopyChunk = 1u << 16;
// One object's codestream is never larger than this.
constexpr uint64_t kMaxCodestreamBytes = 1ull << 31;

// ---- Codec plumbing: the engine's memory and box data behind the codecs.

void* Jp2Alloc(size_t size, void* memory) {
    // The codec hands back the parameter given at its start, which is the engine's memory record.
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(memory), size);
}
long Jp2Free(void* block, void* memory) {
    // JPM_Memory_Free takes the address of a pointer. Here that is this function's own parameter,
    // so the codec's pointer is not changed by the call.
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(memory), &block);
}
void* Jb2Alloc(unsigned long size, void* memory) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(memory), size);
}
long Jb2Free(void* block, void* memory) {
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(memory), &block);
}

// The read side of a transfer, passed to the codecs as their callback parameter. The size must be
// filled in before the first read, because ReadSource gives nothing at or past it.
struct BoxSource {
    JPM_Box_S* box;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
    uint64_t size;
};

// Reads are cut to the box: with a size of 100, asking for 20 bytes at offset 90 yields 10. The
// result is the byte count, so a caller that needs the full length has to compare it.
uint64_t ReadSource(BoxSource& source, unsigned char* buffer, uint64_t offset, uint64_t length) {
    if (buffer == nullptr || offset >= source.size) return 0;
    // The offset is below the size here, so the subtraction cannot wrap. Comparing offset + length
    // with the size instead could overflow.
    length = std::min(length, source.size - offset);
    uint64_t got = 0;
    JPM_Box_Get_Data(source.box, source.memory, source.readData, offset, length, &got, buffer);
    return got;
}
// The parameter is the BoxSource given to JP2_Transcode_Start, which lives on ReadObject's stack
// and so must outlast the transcode handle.
size_t Jp2Read(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    return static_cast<size_t>(ReadSource(*static_cast<BoxSource*>(param), buffer, offset, length));
}
unsigned long Jb2Read(unsigned char* buffer, unsigned long offset, unsigned long size,
                      void* param) {
    return static_cast<unsigned long>(
        ReadSource(*static_cast<BoxSource*>(param), buffer, offset, size));
}

// The write side of a transfer. The end starts at 0 and becomes the length of the image record
// once the transfer has succeeded.
struct BoxSink {
    JPM_Box_S* box;
    JPM_Memory_S* memory;
    uint64_t end;
};

// Returns the bytes written and leaves the judgement to the callers: Jp2Write turns a short count
// into an error, Jb2Write passes the count on, and TransferCopy compares it with the piece it
// asked for.
uint64_t WriteSink(BoxSink& sink, const unsigned char* buffer, uint64_t offset, uint64_t length) {
    uint64_t written = 0;
    if (length == 0) return 0;
    // A failed write does not move the end, so a piece that was refused is not counted in the
    // length.
    if (JPM_Box_Set_Data(sink.box, sink.memory, nullptr, offset, length, &written, buffer) != 0)
        return written;
    // The end is a high-water mark, not a running sum: after 100 bytes at offset 0, rewriting 4
    // bytes at offset 20 leaves it at 100.
    sink.end = std::max(sink.end, offset + written);
    return written;
}
// This codec wants a status where the JBIG2 one wants a count, so anything short of the full
// length becomes JP2_ERR_WRITE.
long Jp2Write(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    if (param == nullptr) return JP2_ERR_NO_WRITE_CALLBACK;
    return WriteSink(*static_cast<BoxSink*>(param), buffer, offset, length) == length
               ? 0
               : JP2_ERR_WRITE;
}
unsigned long Jb2Write(const unsigned char* buffer, unsigned long offset, unsigned long size,
                       void* param) {
    return static_cast<unsigned long>(
        WriteSink(*static_cast<BoxSink*>(param), buffer, offset, size));
}

// ---- One object.

// What in a page refused it, with the status it was refused with: a refusal
// a later step went past is not told for another failure.
struct Refusal {
    // Points at a string literal in every use here, so it is neither copied nor freed.
    const char* what = nullptr;
    long status = 0;
};

// What each step of one page copy needs. It is passed as const, yet a refusal can still be
// recorded because only the pointer is fixed, not the record it points to.
struct ObjectContext {
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
    // Only CoderOf reads this: the values 1 and 2 shut out JPEG 2000.
    long conformance;
    struct Refusal* missing;  // null, or where what is wrong in the page is named
};

// `status`, with what in the page is wrong named for the caller's listener.
long Refused(const ObjectContext& c, long status, const char* what) {
    // A later refusal overwrites an earlier one. The status is kept beside the text so that
    // JPM_PDF_Document_Add_JPM_Page can check that the text belongs to the failure it finally
    // returns.
    if (c.missing != nullptr) *c.missing = Refusal{what, status};
    return status;
}

// kMissing, with the box that is missing named.
long Missing(const ObjectContext& c, const char* what) { return Refused(c, kMissing, what); }

// Maps the compression byte of the image header box to an engine coder. On failure *coder is left
// as it was, and the status is the one that LayoutObject turns into a mark instead of a failed
// page.
long CoderOf(unsigned char c, long conformance, long* coder) {
    switch (c) {
        case 0:
        case 3:
            *coder = c;
            // These two values serve as coder numbers unchanged, and their data goes through
            // TransferCopy.
            return 0;
        case 5:
            *coder = JPM_CODER_JPEG;
            return 0;
        case 7:
            // PDF/A-1 has no JPEG 2000.
            if (conformance == 1 || conformance == 2) return JPM_ERROR_OBJECT_CODER;
            *coder = JPM_CODER_JPEG2000;
            return 0;
        case 8:
            *coder = JPM_CODER_JBIG2;
            return 0;
        default:
            // T.4 (1, 2) has no filter setting here that would read it.
            return JPM_ERROR_OBJECT_CODER;
    }
}

// The colour label of a JPEG 2000 rewrite; 0 for none.
long TranscodeLabel(const JPM_PDF_Page_Image_S& image, JP2_Property_Value* label) {
    *label = 0;
    // One-channel images need no label. Colour spaces outside this list are refused, since the
    // rewrite would have no label to carry for them.
    switch (image.colourspace) {
        case JPM_COLOURSPACE_BITONAL:
        case JPM_COLOURSPACE_GREY:
            return 0;
        case JPM_COLOURSPACE_SRGB:
            *label = JP2_COLOURSPACE_SRGB;
            return 0;
        case JPM_COLOURSPACE_SYCC:
            *label = JP2_COLOURSPACE_SYCC;
            return 0;
        case JPM_COLOURSPACE_ICC:
            // An ICC image is labelled by its channel count: one channel gets no label, three are
            // labelled sRGB, and any other count, such as four, is refused. The colour box itself
            // is still kept by ReadObject.
            if (image.components == 1) return 0;
            if (image.components == 3) {
                *label = JP2_COLOURSPACE_SRGB;
                return 0;
            }
            return JPM_ERROR_TRANSCODE_LABEL;
        default:
            return JPM_ERROR_TRANSCODE_LABEL;
    }
}

// Opens the transcoder on the source, reads the size, sets the output properties, runs it and
// closes it. The status keeps the first failure and turns the later steps into no-ops, apart from
// the close. The label is settled first, so a refused colour space costs no codec work.
long TransferJpeg2000(const ObjectContext& c, BoxSource& source, JPM_PDF_Page_Image_S* image) {
    JP2_Property_Value label = 0;
    if (long status = TranscodeLabel(*image, &label)) return status;
    BoxSink sink{image->box, c.memory, 0};
    JP2_Transcode_Handle handle = nullptr;
    long status =
        JP2_Transcode_Start(&handle, Jp2Alloc, c.memory, Jp2Free, c.memory, Jp2Read, &source) == 0
            ? 0
            : JPM_ERROR_JPEG2000_TRANSFER;
    JP2_Property_Value width = 0, height = 0;
    if (status == 0 && (JP2_Transcode_GetProp(handle, JP2_PROP_WIDTH, &width, 0, 0) != 0 ||
                        JP2_Transcode_GetProp(handle, JP2_PROP_HEIGHT, &height, 0, 0) != 0))
        status = JPM_ERROR_JPEG2000_TRANSFER;
    // Does nothing once a step has failed, which lets the calls below stand in a row without
    // checks between them.
    auto set = [&](long id, JP2_Property_Value value) {
        if (status == 0 && JP2_Transcode_SetProp(handle, id, value, 0) != 0)
            status = JPM_ERROR_JPEG2000_TRANSFER;
    };
    // The JPX form with its colour label is what the PDF filter reads.
    set(JP2_PROP_WRAPPER, 2);
    // Without a label the property is left alone instead of being set to 0.
    if (label != 0) set(JP2_PROP_COLOURSPACE, label);
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&Jp2Write));
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&sink));
    if (status == 0 && JP2_Transcode_Image(handle) != 0) status = JPM_ERROR_JPEG2000_TRANSFER;
    // The handle is closed after a failure too, or its memory would leak. A failing close counts
    // only when nothing failed before it.
    if (handle != nullptr && JP2_Transcode_End(handle) != 0 && status == 0)
        status = JPM_ERROR_JPEG2000_TRANSFER;
    if (status != 0) return status;
    // The size found in the codestream replaces the one read from the image header box, and only
    // after the whole rewrite has succeeded.
    image->width = width;
    image->height = height;
    image->length = sink.end;
    return 0;
}

// Exports the codestream in the embedded form for PDF. The width and height from the image header
// box stay in the record, unlike in TransferJpeg2000.
long TransferJbig2(const ObjectContext& c, BoxSource& source, JPM_PDF_Page_Image_S* image) {
    BoxSink sink{image->box, c.memory, 0};
    JB2_Handle_Document handle = nullptr;
    long status = JB2_Document_Start(&handle, Jb2Alloc, c.memory, Jb2Free, c.memory, Jb2Read,
                                     &source, nullptr, nullptr);
    // The codec writes through Jb2Write into the new box, and the sink's end gives the length
    // afterwards.
    if (status == 0)
        status = JB2_Document_Export_Document(handle, Jb2Write, &sink, JB2_EXPORT_STREAM_FOR_PDF);
    // The -1 only marks a failure. Every nonzero status is replaced by JPM_ERROR_JBIG2_TRANSFER on
    // the next line.
    if (handle != nullptr && JB2_Document_End(&handle) != 0 && status == 0) status = -1;
    if (status != 0) return JPM_ERROR_JBIG2_TRANSFER;
    image->length = sink.end;
    return 0;
}

// Other codings are carried as they are, a piece at a time.
long TransferCopy(const ObjectContext& c, BoxSource& source, JPM_PDF_Page_Image_S* image) {
    // Only the label in the record changes; the bytes are copied without conversion.
    if (image->colourspace == JPM_COLOURSPACE_SYCC) image->colourspace = JPM_COLOURSPACE_SRGB;
    // The extra byte keeps the request above zero for an empty box. Such a box then skips the loop
    // and succeeds with a length of 0.
    unsigned char* buffer =
        mrc::AllocArray<unsigned char>(c.memory, std::min(source.size, kCopyChunk) + 1);
    if (buffer == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    BoxSink sink{image->box, c.memory, 0};
    long status = 0;
    for (uint64_t at = 0; status == 0 && at < source.size; at += kCopyChunk) {
        // A box of 150000 bytes goes over in pieces of 65536, 65536 and 18928.
        const uint64_t n = std::min(kCopyChunk, source.size - at);
        // A short count on either side stops the copy, since going on would leave a gap in the
        // codestream.
        if (ReadSource(source, buffer, at, n) != n || WriteSink(sink, buffer, at, n) != n)
            status =
                Missing(c, "an object's codestream cannot be read to the length its box states");
    }
    // Released before the status is looked at, so the failing path gives the buffer back as well.
    mrc::FreeAndClear(c.memory, &buffer);
    if (status == 0 && sink.end != source.size)
        status = Missing(c, "an object's codestream cannot be read to the length its box states");
    image->length = sink.end;
    return status;
}

// Gives back the record with both its boxes. The colour box is shared, and deleting it here
// answers the reference that ReadObject added. An image that was never made counts as success, so
// callers need no test.
long DeleteImage(JPM_PDF_Page_Image_S** image, JPM_Memory_S* memory) {
    if (*image == nullptr) return 0;
    JPM_Box_Delete(&(*image)->box, memory);
    JPM_Box_Delete(&(*image)->colour_box, memory);
    return mrc::FreeAndClear(memory, image);
}

// Reads object box `objc` into a new image record (*image null on failure);
// *type is the object's type.
long ReadObject(const ObjectContext& c, JPM_Box_S* objc, JPM_PDF_Page_Image_S** image,
                unsigned char* type) {
    *image = nullptr;
    JPM_Memory_S* memory = c.memory;
    JPM_Read_Data_S* readData = c.readData;
    auto* made = mrc::AllocRecord<JPM_PDF_Page_Image_S>(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // A record that has not reached its colour box yet can be told from one that is grey.
    made->colourspace = JPM_COLOURSPACE_UNSET;
    // Every failing exit below has to go through this, or the record and the boxes already
    // attached to it would leak.
    auto fail = [&](long status) {
        DeleteImage(&made, memory);
        return status;
    };
    JPM_Box_S* jp2h = nullptr;
    JPM_Box_S* ihdr = nullptr;
    JPM_Box_S* colr = nullptr;
    if (JPM_Box_objc_Get_jp2h(objc, memory, readData, &jp2h) != 0 || jp2h == nullptr)
        return fail(Missing(c, "an object has no JP2 header box"));
    if (JPM_Box_jp2h_Get_ihdr(jp2h, memory, readData, &ihdr) != 0 || ihdr == nullptr)
        return fail(Missing(c, "an object's JP2 header box has no image header box"));
    // The colour box is optional. When it is absent or cannot be read, the image counts as grey
    // and the record carries no colour box.
    if (JPM_Box_jp2h_Get_colr(jp2h, memory, readData, &colr) != 0) colr = nullptr;
    long colourspace = JPM_COLOURSPACE_GREY;
    uint16_t components = 0;
    unsigned char bits = 0, compression = 0;
    // The first failing read ends the chain, and all of these failures share one status.
    if ((colr != nullptr &&
         JPM_Box_colr_Get_Colourspace(colr, memory, readData, &colourspace) != 0) ||
        JPM_Box_ihdr_Get_Height(ihdr, memory, readData, &made->height) != 0 ||
        JPM_Box_ihdr_Get_Width(ihdr, memory, readData, &made->width) != 0 ||
        JPM_Box_ihdr_Get_NC(ihdr, memory, readData, &components) != 0 ||
        JPM_Box_ihdr_Get_BPC(ihdr, memory, readData, &bits) != 0 ||
        JPM_Box_ihdr_Get_C(ihdr, memory, readData, &compression) != 0)
        return fail(JPM_ERROR_IMAGE_HEADER);
    made->colourspace = colourspace;
    made->components = components;
    // The low seven bits hold the depth less one and the top bit marks signed samples, so 0x07 and
    // 0x87 both give 8, and 0x00 gives 1.
    made->bits = static_cast<uint64_t>(bits & 0x7F) + 1;
    // Checked before the codestream is touched, so an object that will only be marked and left out
    // costs no copying.
    if (long status = CoderOf(compression, c.conformance, &made->coder)) return fail(status);
    JPM_Box_S* ohdr = nullptr;
    if (JPM_Box_objc_Get_ohdr(objc, memory, readData, &ohdr) != 0 || ohdr == nullptr)
        return fail(Missing(c, "an object has no object header box"));
    unsigned char none = 0;
    *type = kObjectImage;
    if (long status = JPM_Box_ohdr_Get_ObjType(ohdr, memory, readData, type)) return fail(status);
    if (long status = JPM_Box_ohdr_Get_NoCodestream(ohdr, memory, readData, &none))
        return fail(status);
    // An object header may state that there is no codestream. PDF needs image data, so the object
    // is refused.
    if (none != 0) return fail(JPM_ERROR_NO_CODESTREAM);
    JPM_Box_S* codestream = nullptr;
    if (JPM_Box_ohdr_Get_Codestream(ohdr, memory, readData, &codestream) != 0 ||
        codestream == nullptr)
        return fail(Missing(c, "an object header points to no codestream box"));
    // The size is a placeholder until JPM_Box_Get_Data_Size fills it in on the next line; a read
    // before that would return nothing.
    BoxSource source{codestream, memory, readData, 0};
    if (long status = JPM_Box_Get_Data_Size(codestream, memory, readData, &source.size))
        return fail(status);
    // Rejected before any box is made for the data. Exactly 2^31 bytes still passes.
    if (source.size > kMaxCodestreamBytes) return fail(JPM_ERROR_OUT_OF_MEMORY);
    // The new box is a JP2C box for every coding. What it really holds is told by the record's
    // coder, not by the box type.
    if (JPM_Box_New_Create(&made->box, memory, JPM_BOX_TYPE_JP2C) != 0 || made->box == nullptr)
        return fail(JPM_ERROR_OUT_OF_MEMORY);
    long status = 0;
    // The transfers fill the box and the length. They may also change the size or the colour
    // space, so the values set above are not final until here.
    if (made->coder == JPM_CODER_JPEG2000)
        status = TransferJpeg2000(c, source, made);
    else if (made->coder == JPM_CODER_JBIG2)
        status = TransferJbig2(c, source, made);
    else
        status = TransferCopy(c, source, made);
    if (status != 0) return fail(status);
    if (colr != nullptr) {
        // The colour box belongs to the source page as well, so the record takes its own
        // reference. It is stored only after that succeeds; otherwise fail would give back a
        // reference never taken.
        if (long added = JPM_Box_Add_Ref(colr)) return fail(added);
        made->colour_box = colr;
    }
    *image = made;
    return 0;
}

// The layout object's header values.
struct LayoutHeader {
    // An id of 0 means the thumbnail layout, and any other id becomes a layer of the page.
    uint16_t id = 0;
    unsigned char style = 0;
    // Offsets run from the left and top edges of the page. CopyLayout turns the vertical one round
    // for PDF.
    uint64_t width = 0, height = 0, horizontal = 0, vertical = 0;
};

// All six values are needed, so one that cannot be read refuses the layout, with the same status
// as a missing header box.
long ReadLayoutHeader(const ObjectContext& c, JPM_Box_S* lobj, LayoutHeader* h) {
    JPM_Box_S* lhdr = nullptr;
    if (JPM_Box_lobj_Get_lhdr(lobj, c.memory, c.readData, &lhdr) != 0 || lhdr == nullptr)
        return Refused(c, JPM_ERROR_NO_LAYOUT_BOX, "a layout object has no layout header box");
    if (JPM_Box_lhdr_Get_LObjID(lhdr, c.memory, c.readData, &h->id) != 0 ||
        JPM_Box_lhdr_Get_Style(lhdr, c.memory, c.readData, &h->style) != 0 ||
        JPM_Box_lhdr_Get_LWidth(lhdr, c.memory, c.readData, &h->width) != 0 ||
        JPM_Box_lhdr_Get_LHeight(lhdr, c.memory, c.readData, &h->height) != 0 ||
        JPM_Box_lhdr_Get_LHoff(lhdr, c.memory, c.readData, &h->horizontal) != 0 ||
        JPM_Box_lhdr_Get_LVoff(lhdr, c.memory, c.readData, &h->vertical) != 0)
        return Refused(c, JPM_ERROR_NO_LAYOUT_BOX, "a layout header box cannot be read");
    return 0;
}

// Object i of the layout read; an object whose coding PDF cannot carry is
// marked and left out (*image null, 0).
long LayoutObject(const ObjectContext& c, JPM_Box_S* lobj, uint64_t i, JPM_PDF_Page_Image_S** image,
                  unsigned char* type, unsigned long* unsupported) {
    *image = nullptr;
    JPM_Box_S* objc = nullptr;
    // The index comes from the layout's own count, so a null box here means the count and the
    // contents disagree, and the page is refused.
    if (long status = JPM_Box_lobj_Get_objc(lobj, c.memory, c.readData, i, &objc)) return status;
    if (objc == nullptr) return Missing(c, "a layout object lacks an object box it counts");
    const long status = ReadObject(c, objc, image, type);
    // The one failure a page survives. With conformance 1, for example, a JPEG 2000 object is
    // marked and skipped while the rest of the page is still built. ReadObject has already
    // released its record.
    if (status == JPM_ERROR_OBJECT_CODER) {
        *unsupported |= JPM_PDF_UNSUPPORTED_CODER;
        return 0;
    }
    return status;
}

// Puts an image where its type says; a place already taken keeps its image.
void Place(JPM_PDF_Page_Layer_S* node, JPM_PDF_Page_Image_S** image, unsigned char type,
           unsigned long* unsupported, JPM_Memory_S* memory) {
    // LayoutObject leaves null for an object it skipped, and it has set the mark for that already.
    if (*image == nullptr) return;
    JPM_PDF_Page_Image_S** slot = type == kObjectMask    ? &node->mask
                                  : type == kObjectImage ? &node->image
                                                         : nullptr;
    // The layer takes the image over and the caller's pointer is cleared, so the image has a
    // single owner and the caller's variable is free for the next object.
    if (slot != nullptr && *slot == nullptr) {
        *slot = *image;
        *image = nullptr;
        return;
    }
    *unsupported |= JPM_PDF_UNSUPPORTED_LAYOUT;
    DeleteImage(image, memory);
}

// Makes either the thumbnail or one layer from a layout object. The tail is the address of the
// last link in the layer list, and it is moved on here so that the next layout is appended after
// this one, keeping the page's layout order.
long CopyLayout(const ObjectContext& c, JPM_PDF_Page_S* page, JPM_Box_S* lobj,
                JPM_PDF_Page_Layer_S*** tail, unsigned long* unsupported) {
    LayoutHeader h;
    if (long status = ReadLayoutHeader(c, lobj, &h)) return status;
    uint64_t objects = 0;
    if (long status = JPM_Box_lobj_Get_objc_Num(lobj, c.memory, c.readData, &objects))
        return status;
    JPM_PDF_Page_Image_S* image = nullptr;
    unsigned char type = 0;
    if (h.id == 0) {
        // A thumbnail layout without a style or without objects gives no thumbnail and is no
        // error. Otherwise only its first object is used.
        if (h.style == 0 || objects == 0) return 0;
        if (page->thumbnail != nullptr) return Missing(c, "the page has a second thumbnail layout");
        if (long status = LayoutObject(c, lobj, 0, &image, &type, unsupported)) return status;
        page->thumbnail = image;
        return 0;
    }
    // Checked after the thumbnail branch, so it holds for page layers only.
    if (h.style > 3)
        return Refused(c, JPM_ERROR_NO_LAYOUT_BOX,
                       "a layout header gives a style other than 0 to 3");
    // The node is linked into the page before its objects are read. If one of them fails, the node
    // stays with the page and is not lost.
    auto* node = mrc::AllocRecord<JPM_PDF_Page_Layer_S>(c.memory);
    if (node == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    **tail = node;
    *tail = &node->next;
    node->width = h.width;
    node->height = h.height;
    // The horizontal offset is kept, while the vertical one is flipped: on a page 3000 high, a
    // layout 200 high at 500 from the top gets y 2300. This relies on page->height being set
    // already.
    node->x = h.horizontal;
    // Counted from the bottom edge; a layout hanging below the page starts at 0.
    node->y = h.vertical + h.height <= page->height ? page->height - h.vertical - h.height : 0;
    switch (h.style) {
        case 0:
            // Mask and image are separate objects in this style, in either order, so at most two
            // are read. Two of the same type leave the first in place and drop the second with a
            // mark.
            for (uint64_t i = 0; i < std::min<uint64_t>(objects, 2); ++i) {
                if (long status = LayoutObject(c, lobj, i, &image, &type, unsupported))
                    return status;
                Place(node, &image, type, unsupported, c.memory);
            }
            return 0;
        case 2:
            if (objects == 0) return 0;
            if (long status = LayoutObject(c, lobj, 0, &image, &type, unsupported)) return status;
            // The object goes into the image slot whatever type its own header gives.
            Place(node, &image, kObjectImage, unsupported, c.memory);
            return 0;
        case 3: {
            if (objects == 0) return 0;
            if (node->mask != nullptr) {
                *unsupported |= JPM_PDF_UNSUPPORTED_LAYOUT;
                return 0;
            }
            JPM_Box_S* objc = nullptr;
            // The object is read with ReadObject directly, because here a coding that PDF cannot
            // carry counts as an unsupported layout and not as an unsupported coder.
            if (long status = JPM_Box_lobj_Get_objc(lobj, c.memory, c.readData, 0, &objc))
                return status;
            const long read = objc != nullptr
                                  ? ReadObject(c, objc, &image, &type)
                                  : Missing(c, "a layout object lacks an object box it counts");
            if (read != 0 && read != JPM_ERROR_OBJECT_CODER) return read;
            // The single object can serve only as a one-bit mask: one channel, one bit, and not
            // JPEG 2000. An 8-bit grey object, for example, is dropped and marked.
            if (image != nullptr && image->components == 1 && image->bits == 1 &&
                image->coder != JPM_CODER_JPEG2000) {
                node->mask = image;
                return 0;
            }
            // The image is null here when its coding was refused, and DeleteImage accepts that.
            DeleteImage(&image, c.memory);
            *unsupported |= JPM_PDF_UNSUPPORTED_LAYOUT;
            return 0;
        }
        // Only style 1 arrives here, since larger values were refused above. The layer stays in
        // the list with no image or mask.
        default:
            // Image and mask in one object: PDF has no such image.
            *unsupported |= JPM_PDF_UNSUPPORTED_LAYOUT;
            return 0;
    }
}

// Turns dots per metre, given as numerator / denominator * 10^exponent, into dots per inch. 11811
// / 1 with exponent 0 gives about 300. A zero denominator gives 0, which
// JPM_PDF_Document_Add_JPM_Page refuses as a resolution.
float DotsPerInch(uint16_t numerator, uint16_t denominator, int8_t exponent) {
    if (denominator == 0) return 0.0f;
    float value = static_cast<float>(numerator) / static_cast<float>(denominator);
    // Only one of the two loops runs, depending on the sign of the exponent.
    for (int8_t e = exponent; e > 0; --e) value *= 10.0f;
    for (int8_t e = exponent; e < 0; ++e) value /= 10.0f;
    return value * 0.0254f;
}

// What in a JPM page its PDF page cannot be made from (a box it lacks, a
// value out of range), told to the listener of the engine PDF document.
void TellRefused(const JPM_Handle_PDF_Document_S* handle, uint64_t position, long status,
                 const char* what) {
    const JPM_PDF_Message_Data_S* messages = handle->messages;
    // The listener is optional; without one the caller still gets the status.
    if (messages == nullptr || messages->message == nullptr) return;
    char text[200];
    // The text is cut to fit the buffer if need be. Positions count from 0, so position 0 is told
    // as page 1.
    std::snprintf(text, sizeof text, "PDF page %llu from a JPM page: %s.",
                  static_cast<unsigned long long>(position) + 1, what);
    messages->message(2, status, text, messages->param);
}

// JPM_PDF_Page_Copy_JPM_Page; what is wrong is named through `missing`.
long CopyJpmPage(JPM_PDF_Page_S* page, JPM_Box_S* page_box, JPM_Memory_S* memory,
                 JPM_Read_Data_S* read_data, unsigned long* unsupported, long conformance,
                 Refusal* missing) {
    if (page == nullptr || page_box == nullptr) return 0;
    // Marks are gathered here and handed out once the layouts have been walked, even if one of
    // them failed. An earlier return leaves the caller's value at 0.
    unsigned long marks = 0;
    if (unsupported != nullptr) *unsupported = 0;
    const ObjectContext c{memory, read_data, conformance, missing};
    JPM_Box_S* phdr = nullptr;
    if (JPM_Box_page_Get_phdr(page_box, memory, read_data, &phdr) != 0 || phdr == nullptr)
        return Missing(c, "the page has no page header box");
    uint64_t width = 0, height = 0, bits = 8, colourspace = 0, turns = 0;
    if (long s =
            JPM_Box_phdr_Get_Property(phdr, memory, read_data, JPM_PAGE_PROPERTY_WIDTH, &width))
        return s;
    if (long s =
            JPM_Box_phdr_Get_Property(phdr, memory, read_data, JPM_PAGE_PROPERTY_HEIGHT, &height))
        return s;
    if (long s = JPM_Box_page_Get_Property(page_box, memory, read_data,
                                           JPM_PAGE_PROPERTY_BITS_PER_SAMPLE, &bits))
        return s;
    if (long s = JPM_Box_page_Get_Property(page_box, memory, read_data,
                                           JPM_PAGE_PROPERTY_COLOURSPACE, &colourspace))
        return s;
    // Compared while still unsigned, so the narrowing to long further down only meets one of these
    // three values.
    if (colourspace != JPM_COLOURSPACE_BITONAL && colourspace != JPM_COLOURSPACE_GREY &&
        colourspace != JPM_COLOURSPACE_SRGB)
        return JPM_ERROR_PAGE_COLOURSPACE;
    JPM_DPM_Resolution resolution{};
    if (long s = JPM_Box_page_Get_Resolution(page_box, memory, read_data, &resolution, 0)) return s;
    if (long s = JPM_Box_phdr_Get_Property(phdr, memory, read_data, JPM_PAGE_PROPERTY_QUARTER_TURNS,
                                           &turns))
        return s;
    // The value is unsigned, so one bound is enough. Turns 0 to 3 stand for orientations 1 to 4.
    if (turns > 3)
        return Refused(c, kOrientationRange,
                       "the page header gives an orientation other than 1 to 4");
    // The record holds the page as stored; the PDF page turns it.
    if (turns == 1 || turns == 3) std::swap(width, height);
    // With one or three turns a header of 2000 by 3000 is stored as 3000 by 2000. The height has
    // to be in place before the layouts are copied, because CopyLayout measures y from it.
    page->width = width;
    page->height = height;
    page->bits = bits;
    page->colourspace = static_cast<long>(colourspace);
    page->components = colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
    page->orientation = turns;
    page->horizontal_dpi =
        DotsPerInch(resolution.horizontal_numerator, resolution.horizontal_denominator,
                    resolution.horizontal_exponent);
    page->vertical_dpi = DotsPerInch(resolution.vertical_numerator, resolution.vertical_denominator,
                                     resolution.vertical_exponent);
    uint64_t layouts = 0;
    if (long s = JPM_Box_page_Get_lobj_Num(page_box, memory, read_data, &layouts)) return s;
    // New layers go behind any the page already has. The tail then points at the empty link to be
    // filled next.
    JPM_PDF_Page_Layer_S** tail = &page->layers;
    while (*tail != nullptr) tail = &(*tail)->next;
    long status = 0;
    // The walk stops at the first failure. Layers made before it remain in the page, and it is for
    // the caller to delete the page.
    for (uint64_t i = 0; status == 0 && i < layouts; ++i) {
        JPM_Box_S* lobj = nullptr;
        if (JPM_Box_page_Get_lobj(page_box, memory, read_data, i, &lobj) != 0 || lobj == nullptr)
            status =
                Refused(c, JPM_ERROR_NO_LAYOUT_BOX, "the page lacks a layout object it counts");
        else
            status = CopyLayout(c, page, lobj, &tail, &marks);
    }
    if (unsupported != nullptr) *unsupported = marks;
    return status;
}

}  // namespace

extern "C" {

// Passes no place for a refusal, so a caller of this function gets the status alone, without the
// text that names the cause.
long JPM_PDF_Page_Copy_JPM_Page(JPM_PDF_Page_S* page, JPM_Box_S* page_box, JPM_Memory_S* memory,
                                JPM_Read_Data_S* read_data, unsigned long* unsupported,
                                long conformance) {
    return CopyJpmPage(page, page_box, memory, read_data, unsupported, conformance, nullptr);
}

// Builds a page record, fills it from the page box, sets its options and adds it to the document
// at the given position. The record is only a carrier: it is deleted before returning, whether or
// not the page was added.
long JPM_PDF_Document_Add_JPM_Page(JPM_Handle_PDF_Document_S* handle, uint64_t position,
                                   JPM_Box_S* page_box, JPM_Memory_S* memory,
                                   JPM_Read_Data_S* read_data, unsigned char background_option,
                                   unsigned char text_colour_option, unsigned char user_unit_option,
                                   unsigned long* flags) {
    if (handle == nullptr || page_box == nullptr) return 0;
    if (!mrc::handles::IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (flags != nullptr) *flags = 0;
    const long conformance = static_cast<long>(handle->conformance);
    JPM_PDF_Page_S* page = nullptr;
    unsigned long unsupported = 0;
    long status = JPM_PDF_Page_New(&page, memory);
    // Past this line a status of 0 guarantees a page record, which the steps below rely on.
    if (status == 0 && page == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    Refusal missing;
    if (status == 0)
        status =
            CopyJpmPage(page, page_box, memory, read_data, &unsupported, conformance, &missing);
    if (status != 0 && missing.what != nullptr && missing.status == status)
        TellRefused(handle, position, status, missing.what);
    // A missing resolution shows up as 0 from DotsPerInch. The test can read the page because the
    // status is checked first.
    if (status == 0 && (page->horizontal_dpi == 0.0f || page->vertical_dpi == 0.0f))
        status = JPM_ERROR_PAGE_RESOLUTION;
    if (status == 0) {
        // The marks reach the caller only for a page that is about to be added; for a page refused
        // earlier the flags stay 0.
        if (flags != nullptr) *flags |= unsupported;
        page->background_option = background_option;
        page->text_colour_option = text_colour_option;
        page->user_unit_option = user_unit_option;
        status =
            JPM_PDF_Handle_Add_Page(handle->document, memory, page, position, nullptr, conformance);
    }
    const long freed = JPM_PDF_Page_Delete(&page, memory);
    // The first failure is returned ahead of one from deleting the record.
    return status != 0 ? status : freed;
}

}  // extern "C"
