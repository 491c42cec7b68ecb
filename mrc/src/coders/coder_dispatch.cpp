// The coder handle and the dispatch by coder id.
#include "coders/coder_internal.h"
#include "runtime/memory_helpers.h"

namespace {

using InitFunction = long (*)(JPM_Coder_S*, uint64_t, uint64_t, long, JPM_Callback_Line*, void**,
                              JPM_Layer_Props_S*, unsigned long, JPM_Memory_S*);
using FinishFunction = long (*)(JPM_Coder_S*, JPM_Memory_S*);

// One row ties a coder id to the output modes it may be used in and to its pair of set-up and
// finish functions. JPM_Coder_New picks init from the row, and JPM_Coder_Delete finds the same row
// again through the id kept in the handle, so adding a coder here serves both ends.
struct CoderEntry {
    long id;
    bool modes[3];  // accepted in output modes 1 (JPM), 2 (PDF), 3
    InitFunction init;
    FinishFunction finish;
};

// PNG passes the mode check in mode 3 only to be refused by its own set-up.
constexpr CoderEntry kCoders[] = {
    {JPM_CODER_T4_MH, {true, true, false}, JPM_Coder_fax_Init, JPM_Coder_fax_Finish},
    {JPM_CODER_T4_MR, {true, true, false}, JPM_Coder_fax_Init, JPM_Coder_fax_Finish},
    {JPM_CODER_T6_MMR, {true, true, false}, JPM_Coder_fax_Init, JPM_Coder_fax_Finish},
    {JPM_CODER_JPEG, {true, true, true}, JPM_Coder_jpg_Init, JPM_Coder_jpg_Finish},
    {JPM_CODER_JBIG2, {true, true, false}, JPM_Coder_jb2_Init, JPM_Coder_jb2_Finish},
    {JPM_CODER_JPEG2000, {true, true, false}, JPM_Coder_jp2_Init, JPM_Coder_jp2_Finish},
    {JPM_CODER_FLATE, {false, true, true}, JPM_Coder_flate_Init, JPM_Coder_flate_Finish},
    {JPM_CODER_RAW, {false, true, true}, JPM_Coder_raw_Init, JPM_Coder_raw_Finish},
    {JPM_CODER_PNG, {false, false, true}, JPM_Coder_png_Init, JPM_Coder_png_Finish},
};

// Null means the id has no row; both callers turn that into JPM_ERROR_CODER.
const CoderEntry* FindCoder(long id) {
    for (const CoderEntry& entry : kCoders)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

long JPM_Coder_New(JPM_Coder_S** coder, uint64_t width, uint64_t height, long line_colourspace,
                   JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                   unsigned long mode, JPM_Memory_S* memory) {
    // A missing argument or a mode out of range returns 0 and leaves the outputs untouched. The
    // range check also keeps mode - 1 within the three entries of modes.
    if (coder == nullptr || layer == nullptr || param == nullptr || callback == nullptr ||
        mode < JPM_CODER_OUTPUT_JPM || mode > JPM_CODER_OUTPUT_OTHER)
        return 0;
    *coder = nullptr;
    *callback = nullptr;
    *param = nullptr;
    const CoderEntry* entry = FindCoder(layer->coder);
    // JPEG 2000 in mode 3 reads modes[2], which is false, and is refused before anything is
    // allocated; Flate in mode 1 fails the same way on modes[0].
    if (entry == nullptr || !entry->modes[mode - 1]) return JPM_ERROR_CODER;
    auto* handle = mrc::AllocRecord<JPM_Coder_S>(memory);
    if (handle == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // JPM_Coder_Delete depends on this id to choose the finish function.
    handle->coder = layer->coder;
    *coder = handle;
    // The raw coder streams rows as they come and never needs the height.
    uint64_t initHeight = layer->coder == JPM_CODER_RAW ? 0 : height;
    // The handle is already in *coder at this point, so when init fails the caller still holds it
    // and has to delete it.
    return entry->init(handle, width, initHeight, line_colourspace, callback, param, layer, mode,
                       memory);
}

// Creates the coder with the segmentation's dimensions, then registers the line callback that init
// supplied, so that the segmentation's output rows go to the coder.
long JPM_Coder_Segmentation_New(JPM_Coder_S** coder, JPM_Segmentation_S* segmentation,
                                JPM_Layer_Props_S* layer, unsigned long mode,
                                JPM_Memory_S* memory) {
    if (layer == nullptr) return 0;
    // For a bitonal layer the coder is told to expect grey lines; other layers use the
    // segmentation's input colourspace.
    long lineColourspace =
        layer->colourspace == JPM_COLOURSPACE_BITONAL
            ? JPM_COLOURSPACE_GREY
            : static_cast<long>(JPM_Segmentation_Get_Input_Colourspace(segmentation));
    // Both start as null because JPM_Coder_New can return 0 without setting them, for instance on
    // a mode out of range.
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    long status = JPM_Coder_New(coder, JPM_Segmentation_Get_Width(segmentation),
                                JPM_Segmentation_Get_Height(segmentation), lineColourspace,
                                &callback, &param, layer, mode, memory);
    if (status != 0) return status;
    return JPM_Segmentation_Set_Output_Callback(segmentation, layer->segmentation_output, callback,
                                                param);
}

// The handle takes over state, which must come from the same memory object and differ from the
// block already held, because that one is freed first.
long JPM_Coder_Set_Param(JPM_Coder_S* coder, JPM_Memory_S* memory, void* state) {
    if (coder == nullptr) return 0;
    long status = mrc::FreeAndClear(memory, &coder->state);
    // The new state is stored even if freeing the old one failed, so it still has an owner.
    coder->state = state;
    return status;
}

// The handle keeps ownership of the state it returns. With a null coder *state is not written, so
// callers preset it.
long JPM_Coder_Get_Param(const JPM_Coder_S* coder, JPM_Memory_S* /*memory*/, void** state) {
    if (coder != nullptr && state != nullptr) *state = coder->state;
    return 0;
}

long JPM_Coder_Delete(JPM_Coder_S** coder, JPM_Memory_S* memory) {
    if (coder == nullptr || *coder == nullptr) return 0;
    const CoderEntry* entry = FindCoder((*coder)->coder);
    if (entry == nullptr) return JPM_ERROR_CODER;
    // Finish runs first, while the coder's state still exists. Its failure does not stop the
    // release below.
    long finishStatus = entry->finish(*coder, memory);
    long status = mrc::FreeAndClear(memory, &(*coder)->state);
    if (status == 0) status = mrc::FreeAndClear(memory, coder);
    // A finish error takes precedence over a free error. If freeing the state fails, the handle is
    // kept and *coder stays set.
    return finishStatus != 0 ? finishStatus : status;
}
