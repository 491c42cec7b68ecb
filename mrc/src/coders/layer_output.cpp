// The one place that decides where a layer's bytes go.
#include "coders/coder_internal.h"
#include "mrc/boxes.h"

namespace mrc::coders {

long WriteLayerBytes(const JPM_Layer_Props_S* layer, JPM_Memory_S* memory,
                     const unsigned char* bytes, uint64_t offset, uint64_t length,
                     uint64_t* written) {
    *written = 0;
    if (layer->box != nullptr || layer->write == nullptr)
        return JPM_Box_Set_Data(layer->box, memory, nullptr, offset, length, written, bytes);
    *written = layer->write(bytes, offset, length, nullptr, layer->write_param);
    return 0;
}

}  // namespace mrc::coders
