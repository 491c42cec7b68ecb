// Opens any bytes as JPEG 2000 (codestream, JP2 or JPX), reads its metadata
// and decodes the whole image, then a reduced one; bad data must end in a
// status, never a crash or a hang. A decode stops after 4096 samples
// delivered (a quarter of the largest tile the limits admit): a valid image
// with many tiles or components is slow, not faulty, and the fuzzer's speed
// is in how little each input may cost.
#include "fuzz_input.h"
#include "jp2/jp2.h"
#include "jp2_fuzz_limits.h"

namespace {

size_t readBytes(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    return paperon::fuzz::readAt(*static_cast<paperon::fuzz::Input*>(param), buffer, offset,
                                 length);
}
constexpr uint64_t kSampleBudget = uint64_t{1} << 12;

long countLine(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t count, void* param) {
    auto* delivered = static_cast<uint64_t*>(param);
    *delivered += count;
    return *delivered > kSampleBudget ? 1 : 0;
}

void decode(paperon::fuzz::Input input) {
    const JP2_Limits_S limits = paperon::fuzz::jp2FuzzLimits();
    JP2_Decompress_Handle handle = nullptr;
    if (JP2_Decompress_StartWithLimits(&handle, nullptr, nullptr, nullptr, nullptr, readBytes,
                                       &input, &limits) != 0)
        return;
    uint64_t count = 0;
    JP2_Decompress_GetCOM_Num(handle, &count);
    JP2_Decompress_GetXML_Num(handle, &count);
    uint64_t delivered = 0;
    JP2_Decompress_SetProp(handle, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&countLine));
    JP2_Decompress_SetProp(handle, JP2_PROP_DECODED_LINE_PARAM,
                           reinterpret_cast<JP2_Property_Value>(&delivered));
    JP2_Decompress_Image(handle);
    // The same handle again, reduced by 2^4: a second decode reuses what the
    // first one read, as a viewer's zoom does.
    delivered = 0;
    if (JP2_Decompress_SetProp(handle, JP2_PROP_REDUCE, 4) == 0) JP2_Decompress_Image(handle);
    JP2_Decompress_End(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decode(paperon::fuzz::Input{data, size});
    return 0;
}
