// Walks any bytes as the boxes of a JP2 or JPX file and asks every metadata
// getter for everything it holds: XML, IPR, UUID, UUID info, labelled XML,
// IPTC, comments, colour specifications (each one chosen in turn), ICC,
// CIELab, palette, channel definitions, component map, resolutions and
// reader requirements. The input is opened as it is, and once more followed
// by a small valid codestream box, so that box data whose own codestream is
// broken still reaches the getters.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "jp2/jp2.h"
#include "jp2_fuzz_limits.h"

namespace {

using paperon::fuzz::Input;

// At most this many entries of a list are asked for: each getter call costs
// a read of the box.
constexpr uint64_t kEntries = 16;

size_t readBytes(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    return paperon::fuzz::readAt(*static_cast<Input*>(param), buffer, offset, length);
}

void be(std::vector<uint8_t>& out, uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A codestream box holding a 4 x 4 image of `components` components.
std::vector<uint8_t> codestreamBox(uint16_t components) {
    std::vector<uint8_t> cs;
    be(cs, 0xFF4F, 2);
    be(cs, 0xFF51, 2), be(cs, 38 + 3 * components, 2), be(cs, 0, 2);
    for (uint32_t v : {4u, 4u, 0u, 0u, 4u, 4u, 0u, 0u}) be(cs, v, 4);
    be(cs, components, 2);
    for (uint16_t c = 0; c < components; ++c) cs.insert(cs.end(), {7, 1, 1});
    be(cs, 0xFF52, 2), be(cs, 12, 2), cs.insert(cs.end(), {0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
    be(cs, 0xFF5C, 2), be(cs, 4, 2), cs.insert(cs.end(), {0x40, 0x50});
    be(cs, 0xFF90, 2), be(cs, 10, 2), be(cs, 0, 2), be(cs, 14, 4), cs.insert(cs.end(), {0, 1});
    be(cs, 0xFF93, 2), be(cs, 0xFFD9, 2);
    std::vector<uint8_t> box;
    be(box, 8 + cs.size(), 4), be(box, 0x6A703263, 4);  // 'jp2c'
    box.insert(box.end(), cs.begin(), cs.end());
    return box;
}

template <typename Count, typename Get>
void eachEntry(JP2_Decompress_Handle h, Count count, Get get) {
    uint64_t n = 0;
    if (count(h, &n) != 0) return;
    for (uint64_t i = 0; i < n && i < kEntries; ++i) get(h, i);
    get(h, n);  // one past the end: -54
}

void askLists(JP2_Decompress_Handle h) {
    const unsigned char* data = nullptr;
    const unsigned char* url = nullptr;
    uint64_t length = 0, count = 0, urlLength = 0;
    uint16_t registration = 0;
    unsigned char uuid[16];
    eachEntry(h, JP2_Decompress_GetCOM_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetCOM_Data(handle, i, &registration, &data, &length);
    });
    eachEntry(h, JP2_Decompress_GetXML_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetXML_Data(handle, i, &data, &length);
    });
    eachEntry(h, JP2_Decompress_GetIP_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetIP_Data(handle, i, &data, &length);
    });
    eachEntry(h, JP2_Decompress_GetUUID_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetUUID_Id(handle, i, uuid);
        JP2_Decompress_GetUUID_Data(handle, i, &data, &length);
    });
    eachEntry(h, JP2_Decompress_GetUUID_Info_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetUUID_Info_Data(handle, i, &data, &count, &url, &urlLength);
    });
    eachEntry(h, JP2_Decompress_GetIPTC_Num, [&](auto handle, uint64_t i) {
        JP2_Decompress_GetIPTC_Data(handle, i, &data, &length);
    });
}

void askLabels(JP2_Decompress_Handle h, const Input& in) {
    const unsigned char* data = nullptr;
    uint64_t length = 0;
    static const unsigned char kLabel[] = "label";
    JP2_Decompress_GetLabeledXML_Data(h, kLabel, 5, &data, &length);
    // A label taken from the input, so that mutations can match a label box.
    if (in.size >= 4)
        JP2_Decompress_GetLabeledXML_Data(h, in.data + in.size - 4, 4, &data, &length);
}

void askColour(JP2_Decompress_Handle h) {
    uint64_t count = 0;
    const int64_t* entries = nullptr;
    if (JP2_Decompress_GetColorSpec(h, &count, &entries) != 0) return;
    for (uint64_t i = 0; i <= count && i < kEntries; ++i) {
        if (JP2_Decompress_SetColorSpec(h, i) != 0) continue;
        JP2_Property_Value space = 0;
        JP2_Decompress_GetProp(h, 20, &space, 0, 0);
        unsigned char* profile = nullptr;
        uint64_t length = 0;
        if (JP2_Decompress_GetICC(h, &profile, &length) == 0 && profile && length > 0)
            profile[0] ^= 1;
        JP2_Lab_Params_S lab;
        JP2_Decompress_GetLAB(h, &lab);
    }
}

void askChannels(JP2_Decompress_Handle h) {
    const JP2_Palette_S* palette = nullptr;
    if (JP2_Decompress_GetPalette(h, &palette) == 0 && palette)
        for (uint8_t c = 0; c < palette->columns; ++c)
            if (palette->entries > 0) (void)palette->values[c][palette->entries - 1];
    const JP2_Channel_Def_S* definitions = nullptr;
    uint64_t count = 0;
    JP2_Decompress_GetChannelDefs(h, &definitions, &count);
    // Every output channel through the component map.
    JP2_Property_Value channels = 0, value = 0;
    JP2_Decompress_GetProp(h, 3, &channels, 0, 0);
    for (JP2_Property_Value c = 0; c < channels && c < kEntries; ++c)
        for (long id : {1L, 2L, 4L, 5L, 72L})
            JP2_Decompress_GetProp(h, id, &value, 0, static_cast<long>(c));
}

void askResolutionAndFeatures(JP2_Decompress_Handle h) {
    uint64_t vertical = 0, horizontal = 0;
    JP2_Explicit_Resolution_S record;
    for (long which : {0L, 1L})
        for (long unit : {0L, 1L, 2L})
            JP2_Decompress_GetResolution(h, &vertical, &horizontal, &record, unit, which);
    long result = 0;
    for (uint16_t feature : {1, 35, 42, 43, 45, 46, 56})
        JP2_Decompress_ContainsFeature(h, feature, &result);
}

void walk(Input input) {
    const JP2_Limits_S limits = paperon::fuzz::jp2FuzzLimits();
    JP2_Decompress_Handle h = nullptr;
    if (JP2_Decompress_StartWithLimits(&h, nullptr, nullptr, nullptr, nullptr, readBytes, &input,
                                       &limits) != 0)
        return;
    askLists(h);
    askLabels(h, input);
    askColour(h);
    askChannels(h);
    askResolutionAndFeatures(h);
    JP2_Decompress_End(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    walk(Input{data, size});
    const uint16_t components = size > 0 ? static_cast<uint16_t>(1 + data[size - 1] % 4) : 1;
    std::vector<uint8_t> file(data, data + size);
    const std::vector<uint8_t> box = codestreamBox(components);
    file.insert(file.end(), box.begin(), box.end());
    walk(Input{file.data(), file.size()});
    return 0;
}
