#include "pdfa_object_reading.h"

#include <algorithm>

namespace paperon::tools {
namespace {

size_t Discard(const void*, uint64_t, size_t count, void*) { return count; }

}  // namespace

long PdfaReadEveryObject(PDF_Document_S* document) {
    PDF_Document_Structure_S structure{};
    if (long status = PDF_Document_Get_Structure(document, &structure); status < 0) return status;
    // Numbers run below the trailer's Size; a repaired file may hold objects
    // past it, so the walk goes on until every object counted was found, as
    // far again as there are objects.
    const uint64_t objects = structure.objects;
    const uint64_t last = std::max<uint64_t>(structure.size, objects) + objects;
    uint64_t found = 0;
    for (uint64_t number = 1; found < objects && number <= last; ++number) {
        long status = PDF_Document_Print_Object(document, number, 0, Discard, nullptr);
        if (status == PDF_ERR_NO_OBJECT) continue;
        if (status == PDF_ERR_LOCKED) return PDF_OK;
        if (status < 0) return status;
        ++found;
    }
    return PDF_OK;
}

}  // namespace paperon::tools
