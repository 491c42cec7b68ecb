// Metadata boxes added by a transcode: allowed only for a file input
// (labelled XML only for JPX) and before the transcode, kept by the shared
// metadata box list until the output's boxes are written.
#include <cstring>

#include "boxes/metadata_boxes.h"
#include "transcode/transcode_handle.h"

namespace {

// Run sets h->transcoded before it reads anything, so boxes stay refused after a failed run too; a
// run turned away by Run's own first checks leaves the flag clear. That test comes first, so a
// finished handle gives JP2_TC_ERR_DONE even for a codestream input.
long allowed(const JP2_Handle_Transcode_S* h, bool jpxOnly) {
    if (h->transcoded) return JP2_TC_ERR_DONE;
    if (h->input_wrapper == JP2_FORMAT_CODESTREAM) return JP2_TC_ERR_NOT_FILE;
    if (jpxOnly && h->input_wrapper != JP2_FORMAT_JPX) return JP2_TC_ERR_NOT_JPX;
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Buffer_Box(JP2_Handle_Transcode_S* h, const char type[5],
                              const unsigned char* prefix, uint64_t prefix_length,
                              const unsigned char* data, uint64_t length) {
    if (long status = allowed(h, false); status != JP2_OK) return status;
    long status =
        JP2_Metadata_Box_Simple(&h->boxes, h->memory, type, prefix, prefix_length, data, length);
    // The flag is raised only once the box has been accepted, so a failed add leaves it as it was.
    // Four bytes are compared, without the terminator in type[5].
    if (status == JP2_OK && std::memcmp(type, "jp2i", 4) == 0) h->ipr = 1;
    return status;
}

long JP2_Transcode_Buffer_UUID_Info(JP2_Handle_Transcode_S* h, const unsigned char* uuids,
                                    uint16_t count, const unsigned char* url, uint64_t url_length) {
    if (long status = allowed(h, false); status != JP2_OK) return status;
    return JP2_Metadata_Box_UUID_Info(&h->boxes, h->memory, uuids, count, url, url_length);
}

long JP2_Transcode_Buffer_Labeled_XML(JP2_Handle_Transcode_S* h, const unsigned char* label,
                                      uint64_t label_length, const JP2_Labeled_XML_S* items,
                                      uint64_t count, int collection) {
    if (long status = allowed(h, true); status != JP2_OK) return status;
    // Without a collection the label arguments are ignored and exactly one item is taken: a count
    // of 0 or 2 gives JP2_ERR_NULL_ARGUMENT and adds nothing.
    if (!collection)
        return count == 1 ? JP2_Metadata_Box_Labeled_XML(&h->boxes, h->memory, items)
                          : long{JP2_ERR_NULL_ARGUMENT};
    return JP2_Metadata_Box_Labeled_XML_Collection(&h->boxes, h->memory, label, label_length, items,
                                                   count);
}

void JP2_Transcode_Free_Boxes(JP2_Handle_Transcode_S* h) {
    JP2_Metadata_Boxes_Free(&h->boxes, h->memory);
}
