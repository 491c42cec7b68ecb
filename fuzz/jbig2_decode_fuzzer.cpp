// Opens any bytes as a JBIG2 document (file, then embedded stream) and
// decodes every page; bad data must end in a status with an error text
// that says why, never a crash or a bare status.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "jbig2/jbig2.h"

namespace {

using paperon::fuzz::allocate;
using paperon::fuzz::readInput;
using paperon::fuzz::release;

// Pages larger than this are legal but only cost the fuzzer time. Each row
// is delivered through the callback, so the rows are bounded too: a page one
// pixel wide and 2^24 rows high took two seconds a run only to deliver them.
constexpr unsigned long kMaxFuzzedArea = 1ul << 24;
constexpr unsigned long kMaxFuzzedRows = 1ul << 16;

bool pageIsSmall(JB2_Handle_Document document) {
    unsigned long width = 0, height = 0;
    return JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_WIDTH, &width) == 0 &&
           JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_HEIGHT, &height) == 0 &&
           width > 0 && height <= kMaxFuzzedArea / width && height <= kMaxFuzzedRows;
}

long ignoreRow(const unsigned char*, unsigned long, unsigned long, unsigned long, void*) {
    return 0;
}

void countErrors(const char* text, long level, void* param) {
    if (level == JB2_MESSAGE_ERROR && text[0] != '\0') ++*static_cast<unsigned long*>(param);
}

// A refusal that told no error text is a finding: the caller would show a
// bare status.
long expectReason(long status, unsigned long errorsBefore, unsigned long errors, const char* call) {
    if (status != 0 && errors == errorsBefore) {
        std::fprintf(stderr, "%s refused the data with %ld and no error text\n", call, status);
        std::abort();
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    paperon::fuzz::Input input{data, size};
    JB2_Handle_Document document = nullptr;
    unsigned long errors = 0, before = 0;
    if (expectReason(JB2_Document_Start(&document, allocate, nullptr, release, nullptr, readInput,
                                        &input, countErrors, &errors),
                     before, errors, "JB2_Document_Start") != 0)
        return 0;
    unsigned long pages = 0;
    JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_COUNT, &pages);
    // A few pages are enough to reach every decoder; more only costs time.
    for (unsigned long page = 0; page < pages && page < 4; ++page) {
        before = errors;
        if (expectReason(JB2_Document_Set_Page(document, page), before, errors,
                         "JB2_Document_Set_Page") != 0 ||
            !pageIsSmall(document))
            continue;
        before = errors;
        expectReason(JB2_Document_Decompress_Page(document, 1, 1, ignoreRow, nullptr, 0, 0, 0, 0),
                     before, errors, "JB2_Document_Decompress_Page");
    }
    JB2_Document_End(&document);
    return 0;
}
