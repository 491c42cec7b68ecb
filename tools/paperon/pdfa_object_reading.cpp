#include "pdfa_object_reading.h"

#include <unordered_set>
#include <vector>

namespace paperon::tools {
namespace {

size_t Discard(const void*, uint64_t, size_t count, void*) { return count; }

// The numbers the cross-reference tables list now.
long Listed(PDF_Document_S* document, std::vector<uint64_t>* numbers) {
    uint64_t count = 0;
    if (long status = PDF_Document_Get_Listed_Objects(document, nullptr, 0, &count); status < 0)
        return status;
    numbers->resize(count);
    long status = PDF_Document_Get_Listed_Objects(document, numbers->data(), count, &count);
    numbers->resize(count < numbers->size() ? count : numbers->size());
    return status;
}

}  // namespace

long PdfaReadEveryObject(PDF_Document_S* document) {
    // Every number the tables list, whatever the trailer's Size says. Reading
    // an object may list more (a repair that takes an object from its own
    // header), so the tables are asked again until a pass reads nothing new.
    std::unordered_set<uint64_t> read;
    std::vector<uint64_t> numbers;
    for (bool more = true; more;) {
        if (long status = Listed(document, &numbers); status < 0) return status;
        more = false;
        for (uint64_t number : numbers) {
            if (!read.insert(number).second) continue;
            more = true;
            long status = PDF_Document_Print_Object(document, number, 0, Discard, nullptr);
            if (status == PDF_ERR_NO_OBJECT) continue;
            if (status == PDF_ERR_LOCKED) return PDF_OK;
            if (status < 0) return status;
        }
    }
    return PDF_OK;
}

}  // namespace paperon::tools
