// Piecewise decoding of Flate and LZW chains with their predictors (the
// ASCIIHex, ASCII85 and RunLength stages are in pdf_decode_byte_filters.cpp). Each
// stage is a small record from the file's allocator that takes its input in
// pieces and hands its output to the next; the last hands it to the caller.
#include "streams/pdf_decode_pieces.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "streams/pdf_decode_stage.h"
#include "streams/pdf_filter.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Deflate cannot expand beyond about 1032:1 and LZW beyond 1365:1.
constexpr uint64_t kMaxExpansion = 1365;
// Added to the expanded size, so that even very short input gets a budget of at least 1 MiB.
constexpr uint64_t kBudgetFloor = 1 << 20;
constexpr uint64_t kBudgetCeiling = uint64_t{1} << 31;
constexpr size_t kPiece = kPdfDecodePiece;
// zlib counts its input in a uInt, which can be narrower than size_t, so long input is cut up: 3
// MiB goes in as three slices.
constexpr size_t kInputSlice = 1 << 20;  // what one zlib call is given

using Chain = PdfDecodeChain;
using Stage = PdfDecodeStage;

// The caller's end: the cap over the whole result, and the sink.
class Tail final : public Stage {
  public:
    Tail(const Chain& chain, uint64_t cap, PdfPieceSink sink, void* user)
        : Stage(chain), cap_(cap), sink_(sink), user_(user) {}
    // The count never passes cap_, because a piece is checked before it is added; the subtraction
    // therefore cannot wrap. A piece that would cross the cap is refused whole, and the sink sees
    // none of it. The count is raised before the sink runs, so it includes a piece the sink then
    // fails on.
    long Put(const unsigned char* bytes, size_t length) override {
        PdfDecodeResult* result = chain_.result;
        if (length > cap_ - result->length) return TooLarge(cap_);
        result->length += length;
        return length ? sink_(bytes, length, user_) : PDF_OK;
    }
    long start() { return PDF_OK; }
    long Finish() override { return PDF_OK; }

  private:
    uint64_t cap_;
    PdfPieceSink sink_;
    void* user_;
};

// start() must succeed before Put, as it sets up the zlib state; ready_ records this so that the
// destructor releases only a state that was set up.
class FlateStage final : public Stage {
  public:
    using Stage::Stage;
    ~FlateStage() override {
        if (ready_) inflateEnd(&z_);
    }
    long start() {
        if (inflateInit(&z_) != Z_OK) return PDF_ERR_FLATE_DATA;
        ready_ = true;
        return PDF_OK;
    }
    long Put(const unsigned char* bytes, size_t length) override {
        while (length > 0 && !ended_) {
            sawInput_ = true;
            size_t slice = length < kInputSlice ? length : kInputSlice;
            // The cast only satisfies zlib's non-const field; inflate does not write to its input.
            z_.next_in = const_cast<unsigned char*>(bytes);
            z_.avail_in = static_cast<uInt>(slice);
            bytes += slice;
            length -= slice;
            if (long status = InflateSlice(); status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    long Finish() override {
        // An empty stage holds an empty stream; anything else must reach its end marker.
        if (ended_ || !sawInput_) return next->Finish();
        PDF_Message_Set(chain_.messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR,
                        "Flate data ends before its end marker");
        return PDF_ERR_FLATE_DATA;
    }

  private:
    // Runs until the slice is used up and zlib has no output left. A completely filled out_ may
    // mean more is pending even with no input left, so the loop goes round again; if nothing was
    // pending, Z_BUF_ERROR ends it harmlessly.
    long InflateSlice() {
        do {
            z_.next_out = out_;
            z_.avail_out = kPiece;
            int result = inflate(&z_, Z_NO_FLUSH);
            size_t produced = kPiece - z_.avail_out;
            // Output goes on before the result is looked at, since the call that reports the end
            // of the stream can also deliver its last bytes.
            if (produced)
                if (long status = Emit(out_, produced); status != PDF_OK) return status;
            if (result == Z_STREAM_END) {
                ended_ = true;  // bytes after the end marker are ignored
                return PDF_OK;
            }
            if (result == Z_BUF_ERROR) return PDF_OK;  // wants more input
            if (result != Z_OK) {
                PDF_Message_Set(chain_.messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR,
                                "Flate data is damaged (zlib %d)", result);
                return PDF_ERR_FLATE_DATA;
            }
        } while (z_.avail_in > 0 || z_.avail_out == 0);
        return PDF_OK;
    }
    // Zeroed because inflateInit reads the allocator and input fields; null allocators select
    // zlib's defaults.
    z_stream z_{};
    bool ready_ = false, ended_ = false, sawInput_ = false;
    unsigned char out_[kPiece];
};

// LZW with early change, codes of 9 to 12 bits, most significant bit first.
class LzwStage final : public Stage {
  public:
    explicit LzwStage(const Chain& chain) : Stage(chain) {
        for (unsigned i = 0; i < 256; ++i)
            table_[i] = Entry{0, 1, static_cast<unsigned char>(i), static_cast<unsigned char>(i)};
    }
    long start() { return PDF_OK; }
    long Put(const unsigned char* bytes, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            // The old bit-reversed form starts with a 0 byte and an odd one.
            if (seen_ == 0) firstByte_ = bytes[i];
            // seen_ counts the first two bytes, which may arrive in different pieces. A clear code
            // of 256 written most significant bit first starts with the byte 0x80; reversed, it
            // gives 0 and then a byte whose lowest bit is set.
            if (seen_ == 1 && firstByte_ == 0 && (bytes[i] & 1)) {
                PDF_Message_Set(chain_.messages, PDF_ERR_LZW_BIT_REVERSED, PDF_SEVERITY_ERROR,
                                "LZW data is of the old bit-reversed kind, which is not decoded");
                return PDF_ERR_LZW_BIT_REVERSED;
            }
            if (seen_ < 2) ++seen_;
            bits_ = (bits_ << 8) | bytes[i];
            held_ += 8;
            // Bits left over stay in the low held_ bits for the next byte, and the mask drops
            // those already used. The bytes 0x80 0x0B give 16 bits: the top 9 are code 256, and 7
            // remain. width_ is read again for each code, as Take may change it.
            while (held_ >= width_ && !ended_) {
                held_ -= width_;
                unsigned code = (bits_ >> held_) & ((1u << width_) - 1);
                if (long status = Take(code); status != PDF_OK) return status;
            }
        }
        return PDF_OK;
    }
    // Data that stops without an end code is accepted, and leftover bits too few for a code are
    // dropped.
    long Finish() override {
        if (size_ > 0)
            if (long status = Emit(out_, size_); status != PDF_OK) return status;
        size_ = 0;
        return next->Finish();
    }

  private:
    // A string is its prefix's string plus one byte, so an entry needs no copy of the text. first
    // is carried along to spare a walk down the chain when a new entry needs it.
    struct Entry {
        uint16_t prefix;
        uint16_t length;  // 0: not defined yet
        unsigned char last;
        unsigned char first;
    };
    static constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;

    long Take(unsigned code) {
        if (code == kEnd) {
            ended_ = true;
            return PDF_OK;
        }
        // Old entries are not erased; resetting next_ is enough, because codes above it are
        // refused and the one equal to it is redefined before use.
        if (code == kClear) {
            width_ = 9, next_ = kFirstFree, previous_ = -1;
            return PDF_OK;
        }
        if (previous_ >= 0) {
            if (code > next_ || next_ >= kTableSize)
                return Corrupt("code %u lies beyond the %u defined", code, next_);
            const Entry& base = table_[previous_];
            if (code < next_ && table_[code].length == 0)
                return Corrupt("code %u is not defined", code, next_);
            // A code equal to next_ names the entry being defined right now, whose last byte must
            // be the previous string's first. After a clear, the codes 65 and 258 give "A" and
            // then "AA": 258 becomes 65 followed by the first byte of 65.
            unsigned char first = code == next_ ? base.first : table_[code].first;
            table_[next_] = Entry{static_cast<uint16_t>(previous_),
                                  static_cast<uint16_t>(base.length + 1), first, base.first};
            ++next_;
            // Early change widens the codes one entry sooner than needed: once 510 is defined,
            // next_ is 511 and the next code is read with 10 bits. At 12 bits the width stays put.
            if (next_ + 1 >= (1u << width_) && width_ < 12) ++width_;
        } else if (code >= next_ || table_[code].length == 0) {
            return Corrupt("code %u is not a single byte after a clear code", code, next_);
        }
        previous_ = static_cast<int>(code);
        return PutString(code);
    }
    long Corrupt(const char* what, unsigned code, unsigned defined) {
        char text[96];
        std::snprintf(text, sizeof text, what, code, defined);
        PDF_Message_Set(chain_.messages, PDF_ERR_LZW_CORRUPT, PDF_SEVERITY_ERROR,
                        "LZW data is damaged: %s", text);
        return PDF_ERR_LZW_CORRUPT;
    }
    // The string is written backwards from its last byte along the prefix chain.
    long PutString(unsigned code) {
        unsigned length = table_[code].length;
        // Emptying the buffer must make room for any string. The longest is 3839 bytes, as the
        // codes 258 to 4095 can each extend a single byte by one, so kPiece may not be smaller
        // than that.
        if (length > kPiece - size_) {
            if (long status = Emit(out_, size_); status != PDF_OK) return status;
            size_ = 0;
        }
        for (unsigned i = length; i-- > 0;) {
            out_[size_ + i] = table_[code].last;
            code = table_[code].prefix;
        }
        size_ += length;
        return PDF_OK;
    }
    Entry table_[kTableSize] = {};
    uint32_t bits_ = 0;
    unsigned held_ = 0, width_ = 9, next_ = kFirstFree, seen_ = 0;
    int previous_ = -1;
    unsigned char firstByte_ = 0;
    bool ended_ = false;
    size_t size_ = 0;
    unsigned char out_[kPiece];
};

// Picks the neighbour nearest to left + up - upLeft. For 10, 20 and 15 the estimate is 15, so
// upLeft is chosen.
unsigned char Paeth(int left, int up, int upLeft) {
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
        toUpLeft = std::abs(estimate - upLeft);
    // Ties go to left, then up, as PNG prescribes.
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(toUp <= toUpLeft ? up : upLeft);
}

// TIFF (2) and PNG (10-15) predictors, a row at a time. A row wider than the
// data is one short row, so the row buffers grow with the data and never
// beyond it.
class PredictorStage final : public Stage {
  public:
    PredictorStage(const Chain& chain, const PDF_Filter_S& d) : Stage(chain) {
        colors_ = d.colors ? d.colors : 1;
        png_ = d.predictor >= 10;
        // One byte per component, as CheckStage lets only 8 bits through. Dividing first avoids
        // overflow in the product, and the budget caps an absurd Columns value.
        rowBytes_ = d.columns > chain.budget / colors_ ? chain.budget : d.columns * colors_;
    }
    ~PredictorStage() override {
        if (row_) PDF_Memory_Free(chain_.memory, &row_);
        if (above_) PDF_Memory_Free(chain_.memory, &above_);
    }
    long start() { return PDF_OK; }
    long Put(const unsigned char* bytes, size_t length) override {
        if (length > 0 && rowBytes_ == 0) {
            PDF_Message_Set(chain_.messages, PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                            "a predictor of Columns 0 has data but no row to put it in");
            return PDF_ERR_FILTER_MALFORMED;
        }
        for (size_t i = 0; i < length; ++i) {
            // A PNG row starts with its type byte, which is kept apart from the row: 100 columns
            // of 3 colors take 301 input bytes and give 300.
            if (png_ && !tagged_) {
                tag_ = bytes[i];
                tagged_ = true;
                continue;
            }
            if (filled_ == capacity_)
                if (long status = Grow(); status != PDF_OK) return status;
            row_[filled_++] = bytes[i];
            if (filled_ == rowBytes_)
                if (long status = EndRow(); status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    long Finish() override {
        // The last row may be short, and is decoded with what arrived; a type byte alone yields no
        // output.
        if (filled_ > 0 || tagged_)
            if (long status = EndRow(); status != PDF_OK) return status;
        return next->Finish();
    }

  private:
    // Row buffers double as bytes arrive, up to one row.
    long Grow() {
        // A row of 15000 bytes gets 4096, then 8192, then 15000. Capping at rowBytes_ keeps room
        // for exactly one row, since Put ends the row as soon as it is full.
        uint64_t size = capacity_ ? capacity_ * 2 : 4096;
        if (size > rowBytes_) size = rowBytes_;
        void* row = PDF_Memory_Realloc(chain_.memory, row_, capacity_, size);
        row_ = static_cast<unsigned char*>(row);
        if (!row) return PDF_ERR_OUT_OF_MEMORY;
        if (png_) {
            void* above = PDF_Memory_Realloc(chain_.memory, above_, capacity_, size);
            above_ = static_cast<unsigned char*>(above);
            if (!above) return PDF_ERR_OUT_OF_MEMORY;
            // placeholder
            if (!capacity_) std::memset(above_, 0, size);
        }
        capacity_ = size;
        return PDF_OK;
    }
    // The row is decoded in place, passed on, and then kept as the row above, because PNG
    // prediction works from decoded values and not from the raw ones.
    long EndRow() {
        long status = png_ ? UndoPng() : UndoTiff();
        if (status == PDF_OK) status = Emit(row_, filled_);
        if (png_ && status == PDF_OK && filled_ > 0) std::memcpy(above_, row_, filled_);
        filled_ = 0;
        tagged_ = false;
        firstRow_ = false;
        ++rows_;
        return status;
    }
    long UndoTiff() {
        // Going left to right matters, as each byte adds its already decoded neighbour: 10, 5, 5
        // with one color becomes 10, 15, 20. The first pixel has no neighbour and stays as it is.
        for (uint64_t i = colors_; i < filled_; ++i)
            row_[i] = static_cast<unsigned char>(row_[i] + row_[i - colors_]);
        return PDF_OK;
    }
    long UndoPng() {
        // The row's own type byte selects the method, so predictors 10 to 15 are all handled
        // alike. Neighbours outside the image count as 0, and left is already decoded when it is
        // read.
        for (uint64_t j = 0; j < filled_; ++j) {
            int raw = row_[j];
            int left = j >= colors_ ? row_[j - colors_] : 0;
            int up = firstRow_ ? 0 : above_[j];
            int upLeft = !firstRow_ && j >= colors_ ? above_[j - colors_] : 0;
            int value;
            switch (tag_) {
                case 0:
                    value = raw;
                    break;
                case 1:
                    value = raw + left;
                    break;
                case 2:
                    value = raw + up;
                    break;
                case 3:
                    value = raw + (left + up) / 2;
                    break;
                case 4:
                    value = raw + Paeth(left, up, upLeft);
                    break;
                default:
                    PDF_Message_Set(chain_.messages, PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                                    "PNG predictor row %llu has the row type %u, not one of 0 to 4",
                                    static_cast<unsigned long long>(rows_ + 1), tag_);
                    return PDF_ERR_FILTER_MALFORMED;
            }
            // The cast gives the sum modulo 256, as PNG requires: raw 200 with left 100 is 300,
            // stored as 44.
            row_[j] = static_cast<unsigned char>(value);
        }
        return PDF_OK;
    }
    uint64_t colors_ = 1, rowBytes_ = 0, filled_ = 0, capacity_ = 0, rows_ = 0;
    bool png_ = false, tagged_ = false, firstRow_ = true;
    unsigned tag_ = 0;
    unsigned char* row_ = nullptr;
    unsigned char* above_ = nullptr;  // the previous decoded row (PNG)
};

template <typename T, typename... Args>
long MakeStage(PDF_Memory_S* memory, Stage** out, Args&&... args) {
    return PdfMakeDecodeStage<T>(memory, out, args...);
}

// Stages live in memory from the file's allocator, so the destructor is run by hand before the
// block is freed. A null slot, left by a stage that could not be made, is skipped.
void DropStage(PDF_Memory_S* memory, Stage** stage) {
    if (!*stage) return;
    (*stage)->~Stage();
    void* block = *stage;
    PDF_Memory_Free(memory, &block);
    *stage = nullptr;
}

bool IsByteFilter(uint8_t filter) {
    return filter == PDF_FILTER_ASCII_HEX || filter == PDF_FILTER_ASCII85 ||
           filter == PDF_FILTER_RUN_LENGTH;
}

// A predictor belongs to LZW and Flate stages only; the others have none.
bool HasPredictor(const PDF_Filter_S& d) { return !IsByteFilter(d.filter) && d.predictor != 1; }

// Runs before a stage is built, so PredictorStage only meets 8-bit components and predictor 2 or
// 10 to 15. Without a predictor the component size does not matter and is not checked.
long CheckStage(const Chain& chain, const PDF_Filter_S& d) {
    if (IsByteFilter(d.filter)) return PDF_OK;
    if (d.filter != PDF_FILTER_LZW && d.filter != PDF_FILTER_FLATE) return PDF_ERR_ARGUMENT;
    if (d.predictor == 1) return PDF_OK;
    if (d.bitsPerComponent != 8) {
        PDF_Message_Set(chain.messages, PDF_ERR_NO_COMPONENTS, PDF_SEVERITY_ERROR,
                        "a %s predictor of %u bits per component is not undone (only 8 are)",
                        PdfFilterText(d.filter), static_cast<unsigned>(d.bitsPerComponent));
        return PDF_ERR_NO_COMPONENTS;
    }
    if (d.predictor != 2 && (d.predictor < 10 || d.predictor > 15)) {
        PDF_Message_Set(chain.messages, PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                        "%s Predictor %u is none of 1, 2 and 10 to 15", PdfFilterText(d.filter),
                        static_cast<unsigned>(d.predictor));
        return PDF_ERR_FILTER_MALFORMED;
    }
    return PDF_OK;
}

// Builds the stages front to back into `stages` (two per filter at most), the
// tail last; returns the first failure with what was built left to drop.
long BuildChain(const Chain& chain, const PDF_Filter_S* filters, size_t count, Stage** stages,
                size_t* built) {
    for (size_t i = 0; i < count; ++i) {
        const PDF_Filter_S& d = filters[i];
        if (long status = CheckStage(chain, d); status != PDF_OK) return status;
        long status = IsByteFilter(d.filter) ? PdfMakeByteStage(chain, d.filter, &stages[*built])
                      : d.filter == PDF_FILTER_LZW
                          ? MakeStage<LzwStage>(chain.memory, &stages[*built], chain)
                          : MakeStage<FlateStage>(chain.memory, &stages[*built], chain);
        // Counted even if making it failed, so that the caller's clean-up covers the slot;
        // DropStage copes with an empty one.
        ++*built;
        if (status != PDF_OK) return status;
        if (HasPredictor(d)) {
            status = MakeStage<PredictorStage>(chain.memory, &stages[*built], chain, d);
            ++*built;
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

// Limits filters, not stage objects: a filter with a predictor takes two slots.
constexpr size_t kMaxStages = 16;

}  // namespace

// 1000 encoded bytes give 1000 * 1365 + 1048576 = 2413576. The division guards the product against
// overflow, and the last line is still needed because adding the floor can pass the ceiling.
uint64_t PdfDecodeBudget(uint64_t encoded) {
    uint64_t budget = encoded > kBudgetCeiling / kMaxExpansion
                          ? kBudgetCeiling
                          : encoded * kMaxExpansion + kBudgetFloor;
    return budget > kBudgetCeiling ? kBudgetCeiling : budget;
}

// Output reaches the sink while decoding is still going on, so after a failure the caller may
// already have received part of the data; result->length tells how much was counted.
long PdfDecodePieces(PDF_Memory_S* memory, PDF_Message_S* messages, const PDF_Filter_S* filters,
                     size_t count, const unsigned char* bytes, uint64_t length, uint64_t cap,
                     PdfPieceSink sink, void* user, PdfDecodeResult* result) {
    if (!memory || !filters || !sink || !result || (!bytes && length)) return PDF_ERR_ARGUMENT;
    *result = PdfDecodeResult{};
    if (count == 0) return PDF_ERR_FILTER_MALFORMED;
    if (count > kMaxStages) {
        PDF_Message_Set(messages, PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                        "a chain of %zu Flate and LZW stages is more than the %zu decoded", count,
                        kMaxStages);
        return PDF_ERR_FILTER_MALFORMED;
    }
    Chain chain{memory, messages, PdfDecodeBudget(length), result};
    // Room for 16 filters with a predictor each, plus the tail: 33 slots, null until filled.
    Stage* stages[2 * kMaxStages + 1] = {};
    size_t built = 0;
    long status = BuildChain(chain, filters, count, stages, &built);
    if (status == PDF_OK)
        status = MakeStage<Tail>(memory, &stages[built++], chain, cap, sink, user);
    if (status == PDF_OK) {
        // Linking waits until every stage exists, and must precede the first Put, which may
        // already pass output down the chain. The tail needs no successor.
        for (size_t i = 0; i + 1 < built; ++i) stages[i]->next = stages[i + 1];
        status = stages[0]->Put(bytes, length);
        // Finish travels from stage to stage and releases held bytes, so it is called on the first
        // stage only, and not after a failed Put.
        if (status == PDF_OK) status = stages[0]->Finish();
    }
    // Runs on success and failure alike, and frees whatever part of the chain was built.
    for (size_t i = 0; i < built; ++i) DropStage(memory, &stages[i]);
    return status;
}
