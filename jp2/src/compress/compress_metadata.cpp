// Metadata boxes of the compressor: allowed only in a file wrapper (labelled
// XML only in JPX), built and kept by the shared metadata box list.
#include "boxes/metadata_boxes.h"
#include "compress/compress_setters.h"

// Refused for a raw codestream before the list is touched, since such output has no boxes. An
// accepted box is only buffered in h->boxes, which JP2_Compress_Free_Boxes releases; one added
// during coding is written behind the codestream.
long JP2_Compress_Buffer_Simple_Box(JP2_Handle_Compress_S* h, const char type[5],
                                    const unsigned char* prefix, uint64_t prefix_length,
                                    const unsigned char* data, uint64_t length) {
    if (h->image->wrapper == 0) return JP2_ERR_NEEDS_WRAPPER;
    return JP2_Metadata_Box_Simple(&h->boxes, h->memory, type, prefix, prefix_length, data, length);
}

long JP2_Compress_Buffer_UUID_Info(JP2_Handle_Compress_S* h, const unsigned char* uuids,
                                   uint16_t count, const unsigned char* url, uint64_t url_length) {
    if (h->image->wrapper == 0) return JP2_ERR_NEEDS_WRAPPER;
    return JP2_Metadata_Box_UUID_Info(&h->boxes, h->memory, uuids, count, url, url_length);
}

// Stricter than the two functions above: wrapper must be exactly 2, so a file wrapper of another
// kind is refused as well as a raw codestream, with its own error code.
long JP2_Compress_Buffer_Labeled_XML(JP2_Handle_Compress_S* h, const JP2_Labeled_XML_S* item) {
    if (h->image->wrapper != 2) return JP2_ERR_NEEDS_JPX;
    return JP2_Metadata_Box_Labeled_XML(&h->boxes, h->memory, item);
}

// Takes the same wrapper as a single labelled item, but hands over the collection's label and all
// count items in one call.
long JP2_Compress_Buffer_Labeled_XML_Collection(JP2_Handle_Compress_S* h,
                                                const unsigned char* label, uint64_t label_length,
                                                const JP2_Labeled_XML_S* items, uint64_t count) {
    if (h->image->wrapper != 2) return JP2_ERR_NEEDS_JPX;
    return JP2_Metadata_Box_Labeled_XML_Collection(&h->boxes, h->memory, label, label_length, items,
                                                   count);
}
