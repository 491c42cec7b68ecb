// Wrapping existing content in q ... Q so that what is appended after it
// starts from the initial graphics state. Streams that cannot be rewritten are
// left alone: new streams carry the q and the Q instead.
#include <cstring>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "pdf/pdf.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_limits.h"
#include "support/pdf_read_data.h"

namespace {

const unsigned char kOpen[] = {'\n', 'q', '\n'};
const unsigned char kClose[] = {'\n', 'Q', '\n'};

bool IsToken(const unsigned char* bytes, uint64_t length, const char* text) {
    return length == std::strlen(text) && std::memcmp(bytes, text, length) == 0;
}

// 0: the stream starts with q; 1: with anything else; 2: it is blank.
int StartTest(const unsigned char* bytes, uint64_t length) {
    uint64_t p = 0;
    while (p < length && PDF_Is_Whitespace(bytes[p])) ++p;
    if (p == length) return 2;
    uint64_t end = p;
    while (end < length && !PDF_Is_Whitespace(bytes[end])) ++end;
    return IsToken(bytes + p, end - p, "q") ? 0 : 1;
}

// Walks the tokens from the end: -1 when the content ends closed (ET or Q),
// 1 when it ends painting or changing the matrix, 2 when nothing decides.
int EndTest(const unsigned char* bytes, uint64_t length) {
    uint64_t end = length;
    while (end > 0) {
        while (end > 0 && PDF_Is_Whitespace(bytes[end - 1])) --end;
        uint64_t begin = end;
        while (begin > 0 && !PDF_Is_Whitespace(bytes[begin - 1])) --begin;
        const unsigned char* token = bytes + begin;
        uint64_t size = end - begin;
        if (IsToken(token, size, "ET") || IsToken(token, size, "Q")) return -1;
        if (IsToken(token, size, "Do") || IsToken(token, size, "cm")) return 1;
        end = begin;
    }
    return 2;
}

long NewStream(PDF_File_S* file, PDF_Stream_S** out) { return PDF_Stream__New_Empty(out, file); }

// Where the q and the Q of a wrap go; null targets when nothing is to do.
struct WrapTargets {
    PDF_Stream_S* opening = nullptr;
    PDF_Stream_S* closing = nullptr;
    PDF_Stream_S* madeOpening = nullptr;
    PDF_Stream_S* madeClosing = nullptr;
};

long FreeMade(WrapTargets* targets, long status) {
    if (targets->madeOpening) PDF_Stream__Delete(&targets->madeOpening, PDF_DELETE_RELEASE);
    if (targets->madeClosing) PDF_Stream__Delete(&targets->madeClosing, PDF_DELETE_RELEASE);
    return status;
}

// Decides the wrap and makes the streams it needs; the closing one only when
// `needClosing` (a reset puts its Q in the caller's layer instead).
long ChooseTargets(PDF_Data_Object_S* contents, PDF_File_S* file, bool needClosing,
                   WrapTargets* targets) {
    if (!contents) return PDF_OK;
    uint64_t streams = 0;
    long status = PDF_Content_Stream__Count_Streams(contents, &streams);
    if (status != PDF_OK || streams == 0) return status;
    PDF_Stream_S* first = PDF_Content_Stream__Get_Changeable_Stream(contents, false);
    PDF_Stream_S* last = PDF_Content_Stream__Get_Changeable_Stream(contents, true);
    if (streams == 1) {
        if (first && PDF_Content_Stream__Check_Need_Encapsulate(first, 2) == 0) return PDF_OK;
    } else if (first && last && PDF_Content_Stream__Check_Need_Encapsulate(last, 1) == 0 &&
               PDF_Content_Stream__Check_Need_Encapsulate(first, 0) == 0) {
        return PDF_OK;
    }
    targets->opening = first;
    targets->closing = last;
    if (!first && (status = NewStream(file, &targets->madeOpening)) != PDF_OK) return status;
    if (!first) targets->opening = targets->madeOpening;
    if (needClosing && !last) {
        status = NewStream(file, &targets->madeClosing);
        if (status != PDF_OK) return FreeMade(targets, status);
        targets->closing = targets->madeClosing;
    }
    return PDF_OK;
}

void HandOver(WrapTargets* targets, PDF_Stream_S** newOpening, PDF_Stream_S** newClosing) {
    *newOpening = targets->madeOpening;
    if (newClosing) *newClosing = targets->madeClosing;
    targets->madeOpening = targets->madeClosing = nullptr;
}

}  // namespace

int PDF_Content_Stream__Check_Need_Encapsulate(PDF_Stream_S* stream, int mode) {
    if (!stream) return -1;
    if (PdfStreamDecompressWithin(stream, true, kPdfLimits.contentStreamBytes) != PDF_OK) return -1;
    uint64_t length = stream->dataLength;
    if (length == 0) return 0;
    const unsigned char* bytes = PDF_Stream__Get_Buffer(stream);
    if (!bytes) return -1;
    if (mode == 1 || mode == 2) {
        int end = EndTest(bytes, length);
        if (end == 1) return 1;
        if (mode == 1) return end == -1 ? 0 : 2;
    }
    return StartTest(bytes, length);
}

long PDF_Content_Stream__Encapsulate_Grafics_State(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                   PDF_Stream_S** newOpening,
                                                   PDF_Stream_S** newClosing) {
    if (!file || !newOpening || !newClosing) return PDF_ERR_ARGUMENT;
    *newOpening = *newClosing = nullptr;
    WrapTargets targets;
    long status = ChooseTargets(contents, file, true, &targets);
    if (status != PDF_OK || !targets.opening) return status;
    status = PDF_Stream__Insert(targets.opening, 0, kOpen, sizeof kOpen);
    if (status == PDF_OK)
        status = PDF_Stream__Append_Stream(targets.closing, kClose, sizeof kClose);
    if (status != PDF_OK) return FreeMade(&targets, status);
    HandOver(&targets, newOpening, newClosing);
    return PDF_OK;
}

long PDF_Content_Stream__Reset_GraphicState(PDF_Data_Object_S* contents, PDF_File_S* file,
                                            PDF_Stream_S** newOpening, PDF_Stream_S* layer) {
    if (!file || !newOpening || !layer) return PDF_ERR_ARGUMENT;
    *newOpening = nullptr;
    WrapTargets targets;
    long status = ChooseTargets(contents, file, false, &targets);
    if (status != PDF_OK || !targets.opening) return status;
    status = PDF_Stream__Insert(targets.opening, 0, kOpen, sizeof kOpen);
    if (status == PDF_OK) status = PDF_Stream__Insert(layer, 0, kClose, sizeof kClose);
    if (status != PDF_OK) return FreeMade(&targets, status);
    HandOver(&targets, newOpening, nullptr);
    return PDF_OK;
}
