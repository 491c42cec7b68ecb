// Rendering the current page: its base colour and every layout composed row
// by row into lines of a region at a scale, in colour, grey or packed
// bitonal form; and the page's thumbnail.
#include <cstring>
#include <utility>

#include "jpm/jpm_navigation_record.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Products of two 64-bit sizes.
__extension__ typedef unsigned __int128 Wide;

// The two PColour values BaseColour treats specially; the rest give white.
constexpr uint16_t kBlackBase = 2;
constexpr uint16_t kBaseColourBox = 255;

// The sizes are as stored, before turning. Orientations 2 and 4 lay the page on its side, which
// swaps its output width and height.
struct PageHeader {
    uint64_t width = 0;
    uint64_t height = 0;
    uint16_t orientation = 1;
    uint16_t colour = 0;
};

// A missing page header box is told to the data listener, as no part of the page can be drawn
// without its size.
long ReadHeader(JPM_Box_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                PageHeader* header) {
    JPM_Box_S* phdr = nullptr;
    if (long status = JPM_Box_page_Get_phdr(page, memory, readData, &phdr)) return status;
    if (phdr == nullptr)
        return mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE, "the page has no page header box");
    if (long status = JPM_Box_phdr_Get_PWidth(phdr, memory, readData, &header->width))
        return status;
    if (long status = JPM_Box_phdr_Get_PHeight(phdr, memory, readData, &header->height))
        return status;
    if (long status = JPM_Box_phdr_Get_OR(phdr, memory, readData, &header->orientation))
        return status;
    return JPM_Box_phdr_Get_PColour(phdr, memory, readData, &header->colour);
}

// The page's base colour in `space`: black, the Base Colour box, or white
// (also for a PColour of 255 without a Base Colour box).
long BaseColour(JPM_Box_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const PageHeader& header, long space, unsigned char* base) {
    const bool lab = space == JPM_COLOURSPACE_CIELAB;
    // White is set first and stays unless a branch below replaces it. In CIELAB it is full
    // lightness with both colour components at 0.
    base[0] = 255;
    base[1] = lab ? 0 : 255;
    base[2] = lab ? 0 : 255;
    if (header.colour == kBlackBase) {
        base[0] = base[1] = base[2] = 0;
    } else if (header.colour == kBaseColourBox) {
        JPM_Box_S* bclr = nullptr;
        if (long status = JPM_Box_page_Get_bclr(page, memory, readData, &bclr)) return status;
        if (bclr != nullptr)
            return JPM_Box_bclr_Get_Converted_Value(bclr, memory, readData, space, base);
    }
    return 0;
}

// With one channel only the first byte counts, so a grey base is white at 255 whatever the space
// says.
bool IsWhite(const unsigned char* base, long space, uint64_t k) {
    if (k == 1) return base[0] == 255;
    if (space == JPM_COLOURSPACE_CIELAB) return base[0] == 255 && base[1] == 0 && base[2] == 0;
    return base[0] == 255 && base[1] == 255 && base[2] == 255;
}

// Writes k * w bytes, so the line must have room for that many.
void FillLine(unsigned char* line, const unsigned char* colour, uint64_t k, uint64_t w) {
    if (k == 1) {
        std::memset(line, colour[0], w);
        return;
    }
    for (uint64_t x = 0; x < w; ++x) std::memcpy(line + 3 * x, colour, 3);
}

// Output size of a page: -35 when a side drops below one pixel.
long OutputSize(const PageHeader& header, uint64_t n, uint64_t d, uint64_t* w, uint64_t* h) {
    // A page of 2480 by 3508 at scale 1/2 gives 1240 by 1754, or 1754 by 1240 when it is turned.
    const bool turned = header.orientation == 2 || header.orientation == 4;
    const uint64_t a = turned ? header.height : header.width;
    const uint64_t b = turned ? header.width : header.height;
    // The products are made in 128 bits, so large sizes and scales cannot wrap before the range
    // checks.
    const Wide an = static_cast<Wide>(a) * n;
    const Wide bn = static_cast<Wide>(b) * n;
    // The zero denominator is tested here, ahead of the divisions below.
    if (d == 0 || an < d || bn < d) return JPM_ERROR_PAGE_SCALE;
    if (an / d > INT64_MAX || bn / d > INT64_MAX) return JPM_ERROR_PAGE_REGION;
    *w = static_cast<uint64_t>(an / d);
    *h = static_cast<uint64_t>(bn / d);
    return 0;
}

// The region is left, right, top, bottom, with right and bottom exclusive. Left and right both 0
// ask for the whole page, provided top and bottom are 0 too, and the full size is then written
// into the caller's array.
long CheckRegion(uint64_t* region, uint64_t w, uint64_t h) {
    if (region[0] == 0 && region[1] == 0) {
        if (region[2] != 0 || region[3] != 0) return JPM_ERROR_PAGE_REGION;
        region[1] = w;
        region[3] = h;
        return 0;
    }
    // A left of 0 needs no test: a right of 0 beside it was handled above, so the width is
    // positive.
    if (region[0] != 0 && region[1] <= region[0]) return JPM_ERROR_PAGE_REGION;
    if (region[3] > h || region[1] > w || region[2] >= region[3]) return JPM_ERROR_PAGE_REGION;
    return 0;
}

// The one layout whose mask can be copied packed, when that is all the
// page draws.
long CopyableLayout(JPM_Page_S* page, JPM_Layout_S** copy) {
    *copy = nullptr;
    uint64_t copies = 0;
    for (uint64_t i = 0; i < page->layoutCount; ++i) {
        int state = JPM_LAYOUT_MERGE;
        if (long status = JPM_Layout_Check_Bitonal_Unscaled(page->layouts[i], &state))
            return status;
        // One layout that has to be merged rules out the shortcut for the whole page, so the
        // search ends.
        if (state == JPM_LAYOUT_MERGE) {
            *copy = nullptr;
            return 0;
        }
        if (state == JPM_LAYOUT_COPY) {
            ++copies;
            *copy = page->layouts[i];
        }
    }
    // With two or more copies the pointer holds merely the last one found, so the count decides.
    if (copies != 1) *copy = nullptr;
    return 0;
}

// Frees the line buffer on every return. It must not be copied, as both copies would free the same
// bytes.
struct Buffer {
    JPM_Memory_S* memory;
    unsigned char* bytes = nullptr;
    ~Buffer() { mrc::FreeAndClear(memory, &bytes); }
};

}  // namespace

// Draws a region of the scaled page row by row into the callback. Sizes and region are settled
// first, then all layouts are initialised for them, and only then are rows made. An error or a
// nonzero callback status ends it, with earlier rows already delivered.
extern "C" long JPM_Page_Merge(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t numerator, uint64_t denominator, uint64_t* region,
                               JPM_Callback_Line callback, void* param, long form) {
    if (page == nullptr || region == nullptr || callback == nullptr) return 0;
    if (page->page == nullptr) return JPM_ERROR_NO_SUCH_PAGE;
    // A range test, so it depends on the numeric order of the form constants.
    if (form < JPM_PAGE_FORM_COLOUR || form > JPM_PAGE_FORM_GREY) return JPM_ERROR_VALUE_RANGE;
    PageHeader header;
    if (long status = ReadHeader(page->page, memory, read_data, &header)) return status;
    const long turns = mrc::jpm::QuarterTurns(header.orientation);
    uint64_t width = 0;
    uint64_t height = 0;
    if (long status = OutputSize(header, numerator, denominator, &width, &height)) return status;
    if (long status = CheckRegion(region, width, height)) return status;
    long space = JPM_COLOURSPACE_GREY;
    if (long status = JPM_Box_page_Get_Colourspace(page->page, memory, read_data, &space))
        return status;
    for (uint64_t i = 0; i < page->layoutCount; ++i)
        if (long status = JPM_Layout_Merge_Initialise(page->layouts[i], memory, read_data,
                                                      header.width, header.height, space, numerator,
                                                      denominator, turns, region))
            return status;
    // CheckRegion must run first: it fills in an empty region and makes sure that right lies
    // beyond left.
    const uint64_t w = region[1] - region[0];
    // Grey and bitonal output are both composed with one byte per pixel; packing into bits comes
    // last.
    const uint64_t k = space == JPM_COLOURSPACE_GREY || form != JPM_PAGE_FORM_COLOUR ? 1 : 3;
    uint64_t lineBytes = 0;
    // The check covers both lines that share the buffer. For 100 pixels of 3 channels the product
    // is 600, and each line gets 300.
    if (!mrc::CheckedMul(w, 2 * k, &lineBytes)) return JPM_ERROR_OUT_OF_MEMORY;
    lineBytes /= 2;
    Buffer buffer{memory};
    buffer.bytes = mrc::AllocArray<unsigned char>(memory, lineBytes * 2);
    if (buffer.bytes == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // The first half is redrawn for each row, and the second keeps the base colour line to start
    // from.
    unsigned char* work = buffer.bytes;
    unsigned char* baseLine = buffer.bytes + lineBytes;

    unsigned char colour[3];
    if (long status = BaseColour(page->page, memory, read_data, header, space, colour))
        return status;
    unsigned char base[3];
    if (k == 1) {
        unsigned char one = colour[0];
        // Only an sRGB colour from the Base Colour box needs turning into grey, for which its Y
        // value is taken. Black and white have equal channels, so the first byte is enough.
        if (space == JPM_COLOURSPACE_SRGB && header.colour == kBaseColourBox) {
            unsigned char yuv[3];
            JPM_Misc_RGB_to_YUV(colour, yuv, 1);
            one = yuv[0];
        }
        base[0] = base[1] = base[2] = one;
    } else {
        std::memcpy(base, colour, sizeof base);
    }
    FillLine(baseLine, base, k, w);
    const int white = IsWhite(base, space, k) ? 1 : 0;
    const uint64_t last = k == 3 ? 2 : 0;

    JPM_Layout_S* copy = nullptr;
    // The shortcut is valid only over a white base, because the copied mask is laid on an empty
    // line and the base colour is not drawn.
    if (form == JPM_PAGE_FORM_BITONAL && white)
        if (long status = CopyableLayout(page, &copy)) return status;
    // Rounded up to whole bytes: 10 pixels take 2.
    const uint64_t packedBytes = (w + 7) / 8;
    for (uint64_t row = region[2]; row < region[3]; ++row) {
        if (copy != nullptr) {
            std::memset(work, 0, packedBytes);
            if (long status = JPM_Layout_Copy_Bitonal_Line(copy, work, row)) return status;
        } else {
            // Layouts draw over the working line, so each row must begin again from the base
            // colour.
            std::memcpy(work, baseLine, lineBytes);
            // Reset for each row, as the layouts share it by address while they draw one after
            // another.
            int lineWhite = white;
            for (uint64_t i = 0; i < page->layoutCount; ++i)
                if (long status = JPM_Layout_Merge_Line(page->layouts[i], work, row, space, base,
                                                        &lineWhite, form != JPM_PAGE_FORM_COLOUR))
                    return status;
            // Packs in place, with the same line as source and target.
            if (form == JPM_PAGE_FORM_BITONAL) JPM_Misc_Pack_Grey(work, work, w);
        }
        // Rows are counted from the top of the region, not of the page. The width is given in
        // pixels, also for a packed line.
        if (long status = callback(work, 0, last, row - region[2], 0, w, param)) return status;
    }
    return 0;
}

extern "C" long JPM_Page_Merge_Thumbnail(JPM_Page_S* page, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data, JPM_Callback_Line callback,
                                         void* param) {
    if (page == nullptr || callback == nullptr) return 0;
    // Starts at a nonzero value, so an id that is not filled in reads as a page without a
    // thumbnail.
    uint16_t id = 1;
    if (page->layoutCount != 0) JPM_Layout_Get_LObjID(page->layouts[0], &id);
    // Only the first layout is looked at; a thumbnail layout further back is not found.
    if (page->layoutCount == 0 || id != 0) return JPM_ERROR_NO_THUMBNAIL;
    PageHeader header;
    if (long status = ReadHeader(page->page, memory, read_data, &header)) return status;
    const long turns = mrc::jpm::QuarterTurns(header.orientation);
    JPM_Box_S* lobj = nullptr;
    // The size comes from the page's first layout box, while the drawing below uses the first
    // layout record.
    if (long status = JPM_Box_page_Get_lobj(page->page, memory, read_data, 0, &lobj)) return status;
    uint64_t w = 0;
    uint64_t h = 0;
    if (long status = JPM_Box_lobj_Get_Unscaled_Width_Height(lobj, memory, read_data, &w, &h))
        return status;
    // The rows are delivered turned, so width and height change places for the sideways
    // orientations.
    if (header.orientation == 2 || header.orientation == 4) std::swap(w, h);
    uint64_t pixels = 0;
    if (w == 0 || h == 0) return JPM_ERROR_PAGE_REGION;
    // The rows are made whatever the objects hold: the size is capped as a
    // decoded object is.
    if (!mrc::CheckedMul(w, h, &pixels) || pixels > JPM_OBJECT_MAX_PIXELS)
        return JPM_ERROR_OUT_OF_MEMORY;
    long space = JPM_COLOURSPACE_GREY;
    if (long status = JPM_Box_page_Get_Colourspace(page->page, memory, read_data, &space))
        return status;
    JPM_Layout_S* thumbnail = page->layouts[0];
    if (long status =
            JPM_Layout_Merge_Thumbnail_Initialise(thumbnail, memory, read_data, w, h, space, turns))
        return status;
    const uint64_t k = space == JPM_COLOURSPACE_GREY ? 1 : 3;
    Buffer buffer{memory};
    // Room for two lines, as in JPM_Page_Merge. The pixel limit above also bounds the width, since
    // the height is at least 1.
    buffer.bytes = mrc::AllocArray<unsigned char>(memory, 2 * k * w);
    if (buffer.bytes == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    unsigned char* work = buffer.bytes;
    unsigned char* baseLine = buffer.bytes + k * w;
    unsigned char base[3];
    if (long status = BaseColour(page->page, memory, read_data, header, space, base)) return status;
    FillLine(baseLine, base, k, w);
    for (uint64_t row = 0; row < h; ++row) {
        std::memcpy(work, baseLine, k * w);
        // The line is declared not white whatever the base colour is, so the layout is never told
        // that it starts on white.
        int white = 0;
        if (long status = JPM_Layout_Merge_Line(thumbnail, work, row, space, base, &white, 0))
            return status;
        // The last channel index is k - 1, which is 0 for grey and 2 for three channels.
        if (long status = callback(work, 0, k - 1, row, 0, w, param)) return status;
    }
    return 0;
}
