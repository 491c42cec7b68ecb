// Finding an object's header near the offset a table lists, or in the whole file.
#include "file/pdf_object_headers.h"

#include <algorithm>
#include <cstring>

#include "support/pdf_read_data.h"

namespace {

// Above this no table lists objects (as the table reader bounds numbers).
constexpr uint64_t kMaxNumber = uint64_t{1} << 40;
constexpr uint64_t kMaxGeneration = 65535;
// Whitespace between the three parts of a header, at most; digits of a part.
constexpr size_t kMaxGap = 8;
constexpr size_t kMaxDigits = 13;
// The longest header parsed: two numbers, two gaps, "obj" and the byte after.
constexpr size_t kMaxHeader = 2 * (kMaxDigits + kMaxGap) + 4;
constexpr size_t kChunk = size_t{1} << 16;

bool Regular(unsigned char byte) { return !PDF_Is_Whitespace(byte) && !PDF_Is_Delimiter(byte); }

// Digits at bytes[*at], read into *value; false when there are none, too many,
// or the value exceeds `limit`.
bool Digits(const unsigned char* bytes, size_t length, size_t* at, uint64_t limit,
            uint64_t* value) {
    size_t start = *at;
    *value = 0;
    while (*at < length && bytes[*at] >= '0' && bytes[*at] <= '9') {
        if (*at - start == kMaxDigits) return false;
        *value = *value * 10 + static_cast<uint64_t>(bytes[(*at)++] - '0');
    }
    return *at > start && *value <= limit;
}

// One to kMaxGap whitespace bytes at bytes[*at].
bool Gap(const unsigned char* bytes, size_t length, size_t* at) {
    size_t start = *at;
    while (*at < length && PDF_Is_Whitespace(bytes[*at]) && *at - start < kMaxGap) ++*at;
    return *at > start && *at < length && !PDF_Is_Whitespace(bytes[*at]);
}

// Whether "N G obj" starts at bytes[at], N at the start of a token and "obj"
// ending one (the byte after it lies inside `bytes`).
bool HeaderAt(const unsigned char* bytes, size_t length, size_t at, uint64_t* number,
              uint64_t* generation) {
    if (at > 0 && Regular(bytes[at - 1])) return false;
    size_t i = at;
    if (!Digits(bytes, length, &i, kMaxNumber, number) || *number == 0) return false;
    if (!Gap(bytes, length, &i) || !Digits(bytes, length, &i, kMaxGeneration, generation))
        return false;
    if (!Gap(bytes, length, &i) || length - i < 4 || std::memcmp(bytes + i, "obj", 3) != 0)
        return false;
    return !Regular(bytes[i + 3]);
}

// Reads as many of the `count` bytes at `offset` as the data holds (the
// source answers nothing for a read that runs past its end).
size_t ReadUpTo(PDF_Read_Data_S* source, unsigned char* buffer, uint64_t offset, size_t count) {
    if (PDF_Read_Data_Array(source, buffer, offset, count) == count) return count;
    size_t low = 0, high = count;  // low bytes can be read, high cannot
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (PDF_Read_Data_Array(source, buffer, offset, middle) == middle)
            low = middle;
        else
            high = middle;
    }
    return low == 0 ? 0 : PDF_Read_Data_Array(source, buffer, offset, low);
}

}  // namespace

bool PdfFindHeaderNear(PDF_Read_Data_S* source, uint64_t number, uint64_t generation,
                       uint64_t listed, uint64_t* found) {
    if (!source || !found) return false;
    // One byte before the window, so the first position can be told a token start.
    const uint64_t start = listed > kPdfHeaderNear + 1 ? listed - kPdfHeaderNear - 1 : 0;
    unsigned char window[2 * kPdfHeaderNear + 2 + kMaxHeader];
    const size_t length = ReadUpTo(source, window, start, sizeof window);
    bool any = false;
    uint64_t best = 0;
    for (size_t i = start == 0 ? 0 : 1; i < length; ++i) {
        const uint64_t at = start + i;
        const uint64_t distance = at > listed ? at - listed : listed - at;
        uint64_t n = 0, g = 0;
        if (distance > kPdfHeaderNear || (any && distance >= best)) continue;
        if (!HeaderAt(window, length, i, &n, &g) || n != number || g != generation) continue;
        any = true;
        best = distance;
        *found = at;
    }
    return any;
}

void PdfForEachHeaderInFile(PDF_Read_Data_S* source, uint64_t length, void* user,
                            void (*found)(void* user, uint64_t number, uint64_t generation,
                                          uint64_t offset)) {
    if (!source || !found) return;
    // Each window holds the byte before its chunk and the longest header after it.
    std::vector<unsigned char> window(kChunk + kMaxHeader + 1);
    for (uint64_t chunk = 0; chunk < length; chunk += kChunk) {
        const uint64_t start = chunk == 0 ? 0 : chunk - 1;
        const uint64_t left = length - start;
        const size_t count = left < window.size() ? static_cast<size_t>(left) : window.size();
        if (PDF_Read_Data_Array(source, window.data(), start, count) != count) return;
        const size_t first = chunk == 0 ? 0 : 1;
        const size_t end = std::min(count, first + kChunk);
        for (size_t i = first; i < end; ++i) {
            uint64_t number = 0, generation = 0;
            if (window[i] < '0' || window[i] > '9' ||
                !HeaderAt(window.data(), count, i, &number, &generation))
                continue;
            found(user, number, generation, start + i);
        }
    }
}

void PdfFindHeadersInFile(PDF_Read_Data_S* source, uint64_t length,
                          std::vector<PdfHeaderWanted>& wanted) {
    if (!source || wanted.empty()) return;
    std::vector<PdfHeaderWanted*> order;
    for (PdfHeaderWanted& w : wanted) order.push_back(&w);
    std::sort(order.begin(), order.end(), [](const PdfHeaderWanted* a, const PdfHeaderWanted* b) {
        return a->number < b->number;
    });
    PdfForEachHeaderInFile(
        source, length, &order, [](void* user, uint64_t number, uint64_t generation, uint64_t at) {
            auto& order = *static_cast<std::vector<PdfHeaderWanted*>*>(user);
            auto w = std::lower_bound(
                order.begin(), order.end(), number,
                [](const PdfHeaderWanted* a, uint64_t n) { return a->number < n; });
            for (; w != order.end() && (*w)->number == number; ++w) {
                if (!(*w)->anyGeneration && (*w)->generation != generation) continue;
                (*w)->last = at;
                (*w)->lastGeneration = generation;
                ++(*w)->headers;
            }
        });
}
