// Writes small JP2 and JPX files from our compressor into the folder given
// as the only argument: the box reader fuzz target's seeds beside the
// conformance files, carrying every metadata box the getters report
// (XML, IPR, UUID, IPTC, UUID info, labelled XML), a palette, channel
// definitions, resolutions, CIELab colour and reader requirements.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jp2/jp2.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Blocks may arrive in any order: the vector grows to the end of the furthest one, a gap stays
// zero until it is filled, and a later write at a lower offset replaces bytes in place without
// shortening the file.
long writeAt(const unsigned char* data, uint64_t offset, size_t length, void* param) {
    auto* out = static_cast<Bytes*>(param);
    if (out->size() < offset + length) out->resize(offset + length);
    std::copy(data, data + length, out->begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
}

// Samples are computed from their position alone, so a row may be asked for in pieces or twice and
// gives the same bytes. The mask keeps them within 0 to 63: row 7, column 15, component 0 gives 49
// + 45 = 94, stored as 30.
long pullLine(unsigned char* buffer, uint16_t component, uint64_t row, uint64_t first,
              uint64_t count, void*) {
    for (uint64_t i = 0; i < count; ++i)
        buffer[i] = static_cast<unsigned char>((row * 7 + (first + i) * 3 + component) & 0x3F);
    return 0;
}

const unsigned char* text(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// A 16 x 8 image of `components` components coded with `wrapper` and `colour`.
Bytes encode(uint16_t components, long wrapper, long colour,
             const std::function<void(JP2_Compress_Handle)>& boxes) {
    // The compressor gets this vector's address through property 43, so it must outlive
    // JP2_Compress_End.
    Bytes out;
    JP2_Compress_Handle h = nullptr;
    if (JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, components) != 0) return {};
    long status = 0;
    // The first failure sticks and turns later calls into no-ops, so the status printed at the end
    // is that of the property that failed first.
    auto set = [&](long id, JP2_Property_Value v) {
        if (status == 0) status = JP2_Compress_SetProp(h, id, v, -1, -1);
    };
    set(1, 16), set(2, 8), set(4, 8), set(9, static_cast<JP2_Property_Value>(wrapper));
    // For CIELab the colour is left to labBoxes, which runs through `boxes` below.
    if (colour != JP2_COLOURSPACE_CIELAB)
        set(20, static_cast<JP2_Property_Value>(colour));  // SetLAB sets it
    set(42, reinterpret_cast<JP2_Property_Value>(&writeAt));
    set(43, reinterpret_cast<JP2_Property_Value>(&out));
    set(40, reinterpret_cast<JP2_Property_Value>(&pullLine));
    // Boxes are handed over once every property is accepted and before the image is coded.
    if (status == 0) boxes(h);
    if (status == 0) status = JP2_Compress_Image(h);
    JP2_Compress_End(h);
    if (status != 0)
        std::fprintf(stderr, "jp2_make_seeds: coding failed with status %ld\n", status);
    // An empty result marks failure for main, so partly written output never becomes a seed.
    return status == 0 ? out : Bytes{};
}

// Lengths are counted by hand without the closing zero, 17 for the first text for example; change
// a text and its number together.
void metadataBoxes(JP2_Compress_Handle h) {
    static const unsigned char kUuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    JP2_Compress_SetXML_Data(h, text("<meta>page</meta>"), 17);
    JP2_Compress_SetIP_Data(h, text("rights"), 6);
    JP2_Compress_SetUUID_Data(h, kUuid, text("vendor data"), 11);
    JP2_Compress_SetIPTC_Data(h, text("iptc record"), 11);
    JP2_Compress_SetUUID_Info(h, kUuid, 1, text("http://example.invalid/x"), 24);
    const JP2_Labeled_XML_S item{text("label"), 5, text("<labelled/>"), 11};
    JP2_Compress_SetLabeledXML_Data(h, &item);
    JP2_Compress_SetLabeledXMLCollection_Data(h, text("group"), 5, &item, 1);
    // One resolution is given as an explicit record with zero plain values, the other as plain
    // values of 300 without a record, so both forms of the call are used.
    JP2_Explicit_Resolution_S r{3, 1, 3, 3, 1, 3};
    JP2_Compress_SetResolution(h, 0, 0, &r, 0, 0);
    JP2_Compress_SetResolution(h, 300, 300, nullptr, 0, 1);
    JP2_Compress_SetFeature(h, 1);
}

// Values are held column by column: entry 1 is 80, 160, 20, one number from each of the three
// columns.
void paletteBoxes(JP2_Compress_Handle h) {
    static int64_t columns[3][4] = {{0, 80, 160, 255}, {255, 160, 80, 0}, {10, 20, 30, 40}};
    static const int64_t* values[3] = {columns[0], columns[1], columns[2]};
    static const uint8_t depth[3] = {8, 8, 8}, sign[3] = {0, 0, 0};
    const JP2_Palette_S palette{4, 3, depth, sign, values};
    JP2_Compress_SetPalette(h, &palette);
    JP2_Compress_SetXML_Data(h, text("<p/>"), 4);
}

// Four records fit only a four-component image, as in the alpha.jp2 row of main's table.
void channelBoxes(JP2_Compress_Handle h) {
    const JP2_Channel_Def_S defs[4] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}};
    JP2_Compress_SetChannelDefs(h, defs, 4);
}

void labBoxes(JP2_Compress_Handle h) { JP2_Compress_SetLAB(h, nullptr); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jp2_make_seeds FOLDER\n");
        return 2;
    }
    const struct {
        const char* name;
        uint16_t components;
        long wrapper, colour;
        void (*boxes)(JP2_Compress_Handle);
    } seeds[] = {
        {"metadata.jpx", 1, 2, JP2_COLOURSPACE_GREY, metadataBoxes},
        {"metadata.jp2", 3, 1, JP2_COLOURSPACE_SRGB, metadataBoxes},
        {"palette.jpx", 1, 2, JP2_COLOURSPACE_SRGB, paletteBoxes},
        {"alpha.jp2", 4, 1, JP2_COLOURSPACE_SRGB, channelBoxes},
        {"lab.jpx", 3, 2, JP2_COLOURSPACE_CIELAB, labBoxes},
    };
    int failed = 0;
    for (const auto& s : seeds) {
        const Bytes file = encode(s.components, s.wrapper, s.colour, s.boxes);
        const std::string path = std::string(argv[1]) + "/" + s.name;
        // When coding failed nothing is opened, so a file already at that path keeps its content.
        // The loop still goes on to the other seeds, and the exit code reports the failure.
        FILE* f = file.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
            std::fprintf(stderr, "jp2_make_seeds: %s not written\n", path.c_str());
            ++failed;
        }
        if (f) std::fclose(f);
    }
    return failed == 0 ? 0 : 1;
}
