// The component map: which codestream component (or palette column) feeds
// each output channel, with the channel table of types and associations.
#include <cstring>

#include "boxes/box_writer.h"
#include "boxes/file_reader.h"
#include "boxes/icc_check.h"

namespace {

constexpr uint16_t kColour = 0, kUnspecified = 0xFFFF;

// Cursor state for filling r->channels (k) and r->component_map (j). The two advance separately:
// component() moves both, while column() moves only k, because all palette channels share one
// component map entry that reorderPalette adds. Both arrays hold `channels` elements and the
// methods do not check that limit, so callers must test k and j first.
struct MapBuilder {
    JP2_File_Reader_S* r;
    uint64_t components, colours, channels;
    uint64_t k = 0, j = 0;  // next channel and next component-map position
    // order[new position] is the old column number, in the order the channels were assigned.
    uint8_t order[256] = {};
    uint64_t positions = 0;  // palette column positions taken
    bool taken[256] = {};

    // Entries past mapping_read give null, which lets callers handle a channel number outside the
    // mapping like any other missing entry.
    const JP2_Component_Mapping_S* mappingAt(uint64_t index) const {
        return index < r->mapping_read ? &r->mapping[index] : nullptr;
    }
    const JP2_Channel_Definition_S* definition(uint16_t typ, uint64_t asoc) const {
        for (uint64_t i = 0; i < r->definition_count; ++i)
            if (r->definitions[i].typ == typ && r->definitions[i].asoc == asoc)
                return &r->definitions[i];
        return nullptr;
    }
    // The colour channel of association c; with a single colour, association 0
    // (the whole image) also names it, as grey files with opacity write it.
    const JP2_Channel_Definition_S* colour(uint64_t c) const {
        const JP2_Channel_Definition_S* d = definition(kColour, c);
        return d || colours != 1 || c != 1 ? d : definition(kColour, 0);
    }
    // Accepts types 1 and 2 alike and returns the first match, so the caller takes the actual type
    // from the result.
    const JP2_Channel_Definition_S* opacity(uint64_t asoc) const {
        for (uint64_t i = 0; i < r->definition_count; ++i)
            if ((r->definitions[i].typ == 1 || r->definitions[i].typ == 2) &&
                r->definitions[i].asoc == asoc)
                return &r->definitions[i];
        return nullptr;
    }
    void channel(uint16_t type, uint16_t association) { r->channels[k++] = {type, association}; }
    // A column may be used more than once; only the number of positions is limited, to the
    // palette's column count. Both checks come before any change, so a failure leaves the builder
    // as it was.
    long column(uint8_t pcol, uint16_t type, uint16_t association) {
        if (pcol >= r->palette.columns || positions >= r->palette.columns)
            return JP2_ERR_COMPONENT_MAPPING;
        order[positions++] = pcol;
        taken[pcol] = true;
        channel(type, association);
        return JP2_OK;
    }
    long component(uint64_t c, uint16_t type, uint16_t association) {
        if (c >= components) return JP2_ERR_COMPONENT_MAPPING;
        r->component_map[j++] = static_cast<uint16_t>(c);
        channel(type, association);
        return JP2_OK;
    }
};

// For ICC the channel count comes from checking the profile itself, so a profile that fails the
// check ends the build.
long colourChannels(JP2_File_Reader_S* r, uint64_t* n) {
    if (r->colour.colourspace != JP2_COLOURSPACE_ICC) {
        *n = JP2_File_Colour_Channels(r->colour.colourspace, 0);
        return JP2_OK;
    }
    JP2_ICC_Header_S header{};
    long restricted = 0, channels = 0;
    long status =
        JP2_ICC_Check(&header, r->colour.icc_profile, r->colour.icc_length, &restricted, &channels);
    *n = static_cast<uint64_t>(channels);
    return status;
}

// Per channel, surplus definitions of a non-colour type are dropped.
void dropSurplusDefinitions(JP2_File_Reader_S* r) {
    // Compacts the array in place, which works because kept never passes i and each definition is
    // copied out first. If channel 3 has opacity entries for colours 1, 2 and 3, the first
    // survives and its association becomes 0, the whole image. Colour definitions skip the inner
    // loop and are never dropped.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < r->definition_count; ++i) {
        JP2_Channel_Definition_S d = r->definitions[i];
        bool surplus = false;
        for (uint64_t p = 0; p < kept && d.typ != kColour; ++p) {
            JP2_Channel_Definition_S& first = r->definitions[p];
            if (first.cn == d.cn && first.typ != kColour) {
                surplus = true;
                if (first.asoc != 0xFFFF) first.asoc = 0;
            }
        }
        if (!surplus) r->definitions[kept++] = d;
    }
    r->definition_count = kept;
}

// With no definitions, the position in the mapping decides the colour: entry 0 is colour 1, entry
// 1 is colour 2. Each of these entries must go through the palette.
long paletteWithoutDefinitions(MapBuilder& b) {
    for (uint64_t u = 0; u < b.colours && b.k < b.channels; ++u) {
        const JP2_Component_Mapping_S* m = b.mappingAt(u);
        if (!m || m->mtyp != 1) return JP2_ERR_COMPONENT_MAPPING;
        long status = b.column(m->pcol, kColour, static_cast<uint16_t>(u + 1));
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

// Walks the colours in association order and uses each definition's channel number as an index
// into the mapping. A colour with no definition, or one that bypasses the palette, is an error.
long paletteWithDefinitions(MapBuilder& b) {
    for (uint64_t u = 0; u < b.colours && b.k < b.channels; ++u) {
        const JP2_Channel_Definition_S* d = b.colour(u + 1);
        if (!d) return JP2_ERR_CHANNEL_DEFS;
        const JP2_Component_Mapping_S* m = b.mappingAt(d->cn);
        if (!m || m->mtyp != 1) return JP2_ERR_COMPONENT_MAPPING;
        long status = b.column(m->pcol, kColour, static_cast<uint16_t>(u + 1));
        if (status != JP2_OK) return status;
    }
    for (uint64_t a = 0; a <= b.colours && b.k < b.channels; ++a) {
        const JP2_Channel_Definition_S* d = b.opacity(a);
        const JP2_Component_Mapping_S* m = d ? b.mappingAt(d->cn) : nullptr;
        // Unlike colours, opacity is optional, and one that does not go through the palette is
        // left for directChannels.
        if (!m || m->mtyp != 1) continue;
        long status = b.column(m->pcol, d->typ, static_cast<uint16_t>(a));
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

// Rewrites the palette so that column u belongs to output channel u, then records the component
// that feeds it. It must run after the colour and opacity columns are placed and before any direct
// component is added, so that this component gets the first map entry.
long reorderPalette(JP2_File_Reader_S* r, MapBuilder& b) {
    JP2_File_Palette_S& p = r->palette;
    // Columns no channel has claimed are kept, as unspecified channels after the claimed ones.
    for (unsigned c = 0; c < p.columns && b.k < b.channels; ++c)
        if (!b.taken[c] && b.positions < p.columns) {
            b.order[b.positions++] = static_cast<uint8_t>(c);
            b.taken[c] = true;
            b.channel(kUnspecified, 0);
        }
    if (p.values && b.positions > 0) {
        // Columns are gathered into a new array because the old one is still being read. With
        // order {2, 0, 1}, new column 0 is old column 2. The old array is freed only after all
        // copies are done.
        auto* values = jp2::allocArray<int64_t>(r->memory, uint64_t{p.entries} * b.positions);
        if (!values) return JP2_ERR_MEMORY;
        // Depths and signs go through temporaries for the same reason: swapping two columns in
        // place would overwrite one before it was read.
        uint8_t depth[256], sign[256];
        for (uint64_t u = 0; u < b.positions; ++u) {
            std::memcpy(values + u * p.entries, p.values + uint64_t{b.order[u]} * p.entries,
                        sizeof(int64_t) * p.entries);
            depth[u] = p.depth[b.order[u]];
            sign[u] = p.is_signed[b.order[u]];
        }
        std::memcpy(p.depth, depth, b.positions);
        std::memcpy(p.is_signed, sign, b.positions);
        jp2::freeArray(r->memory, p.values);
        p.values = values;
        p.columns = static_cast<uint8_t>(b.positions);
    }
    std::memcpy(r->palette_order, b.order, sizeof b.order);
    // The first entry through the palette names the component that feeds it.
    for (uint64_t i = 0; i < r->mapping_read; ++i) {
        if (r->mapping[i].mtyp != 1) continue;
        if (r->mapping[i].cmp >= b.components) return JP2_ERR_COMPONENT_MAPPING;
        // One entry serves every palette channel: three columns fed by component 0 leave k at 3
        // and j at 1.
        r->component_map[b.j++] = r->mapping[i].cmp;
        return JP2_OK;
    }
    return JP2_ERR_COMPONENT_MAPPING;
}

// A definition's component, unless it goes through the palette (then none).
long directComponent(const MapBuilder& b, const JP2_Channel_Definition_S* d, bool* direct,
                     uint64_t* c) {
    *direct = false;
    // Without a mapping, the channel number in the definition is the component number itself.
    if (!b.r->has_mapping) {
        *direct = true;
        *c = d->cn;
        return JP2_OK;
    }
    const JP2_Component_Mapping_S* m = b.mappingAt(d->cn);
    if (!m) return JP2_ERR_COMPONENT_MAPPING;
    *direct = m->mtyp != 1;
    *c = m->cmp;
    return JP2_OK;
}

// Places the defined channels that bypass the palette, colours first in association order. If
// channels 0, 1, 2 are defined as colours 3, 2, 1, the component map becomes {2, 1, 0}. A colour
// without a definition is skipped, not rejected as in paletteWithDefinitions; its component can
// still be added by remainingComponents.
long directChannels(MapBuilder& b) {
    for (uint64_t c = 1; c <= b.colours && b.j < b.channels && b.k < b.channels; ++c) {
        const JP2_Channel_Definition_S* d = b.colour(c);
        if (!d) continue;
        bool direct = false;
        uint64_t comp = 0;
        long status = directComponent(b, d, &direct, &comp);
        if (status == JP2_OK && direct)
            status = b.component(comp, kColour, static_cast<uint16_t>(c));
        if (status != JP2_OK) return status;
    }
    // Association 0 comes first, so opacity for the whole image precedes opacity tied to a single
    // colour.
    for (uint64_t a = 0; a <= b.colours && b.j < b.channels && b.k < b.channels; ++a) {
        const JP2_Channel_Definition_S* d = b.opacity(a);
        if (!d) continue;
        bool direct = false;
        uint64_t comp = 0;
        long status = directComponent(b, d, &direct, &comp);
        if (status == JP2_OK && direct)
            status = b.component(comp, d->typ, static_cast<uint16_t>(a));
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

// Appends each component not yet in the map, in codestream order. Without definitions the next
// free colour numbers are used up first: 4 components and 3 colours give colours 1, 2, 3 and one
// unspecified channel. With definitions the leftovers are unspecified. component() cannot fail
// here because c stays below components.
void remainingComponents(MapBuilder& b) {
    const bool defs = b.r->definition_count > 0;
    for (uint64_t c = 0; c < b.components && b.j < b.channels && b.k < b.channels; ++c) {
        bool used = false;
        for (uint64_t i = 0; i < b.j && !used; ++i) used = b.r->component_map[i] == c;
        if (used) continue;
        if (b.k < b.colours && !defs)
            b.component(c, kColour, static_cast<uint16_t>(b.k + 1));
        else
            b.component(c, kUnspecified, 0);
    }
}

// Fills two default CIELAB parameters that depend on the codestream's bit depths, using half the
// sample range: a depth of 8, signed or not, gives 128. A missing component or a depth outside 1
// to 32 gives 0, which also keeps the shift within 32 bits.
void labDefaults(JP2_File_Reader_S* r, const JP2_Image_S* image) {
    if (r->colour.colourspace != JP2_COLOURSPACE_CIELAB || !r->colour.lab_default) return;
    auto offset = [&](uint16_t c) -> uint32_t {
        if (c >= image->components) return 0;
        int d = image->bit_depth[c] < 0 ? -image->bit_depth[c] : image->bit_depth[c];
        return d >= 1 && d <= 32 ? uint32_t{1} << (d - 1) : 0;
    };
    r->colour.lab[3] = offset(1);
    r->colour.lab[5] = offset(2);
}

}  // namespace

namespace {

long buildComponentMap(JP2_File_Reader_S* r, const JP2_Image_S* image) {
    labDefaults(r, image);
    // The colour count starts at 0 and is set by the next call; the channel count assumes no
    // palette and is raised below if there is one.
    MapBuilder b{r, image->components, 0, image->components};
    long status = colourChannels(r, &b.colours);
    if (status != JP2_OK) return status;
    if (!r->has_palette && r->has_mapping) return JP2_ERR_MAPPING_WITHOUT_PALETTE;
    jp2::freeArray(r->memory, r->channels);
    jp2::freeArray(r->memory, r->component_map);
    if (r->has_palette) {
        b.channels = uint64_t{r->palette.columns} + image->components - 1;
        if (!r->has_mapping) {
            // A palette without a mapping gets the plain one: entry i takes component 0 through
            // column i. mapping_read must be set too, or mappingAt would find none of these
            // entries.
            r->mapping = jp2::allocArray<JP2_Component_Mapping_S>(r->memory, r->palette.columns);
            if (!r->mapping && r->palette.columns > 0) return JP2_ERR_MEMORY;
            for (unsigned i = 0; i < r->palette.columns; ++i)
                r->mapping[i] = {0, 1, static_cast<uint8_t>(i)};
            r->mapping_count = r->mapping_read = r->palette.columns;
            r->has_mapping = 1;
        }
    }
    if (b.channels == 0) return JP2_ERR_COMPONENT_MAPPING;
    // Both arrays get the largest size either can need; the counts actually used are stored at the
    // end.
    r->channels = jp2::allocArray<JP2_Channel_S>(r->memory, b.channels);
    r->component_map = jp2::allocArray<uint16_t>(r->memory, b.channels);
    if (!r->channels || !r->component_map) return JP2_ERR_MEMORY;
    if (r->definition_count > b.channels) dropSurplusDefinitions(r);
    // Palette channels must be placed first, as they take the lowest channel numbers and the first
    // component map entry. Defined direct channels follow, and the leftovers come last because
    // they depend on what is already in the map.
    if (r->has_palette) {
        status = r->definition_count > 0 ? paletteWithDefinitions(b) : paletteWithoutDefinitions(b);
        if (status == JP2_OK) status = reorderPalette(r, b);
    }
    if (status == JP2_OK && r->definition_count > 0) status = directChannels(b);
    if (status != JP2_OK) return status;
    remainingComponents(b);
    // The two counts differ with a palette: 3 columns and 2 components end with 4 channels but 2
    // map entries.
    r->channel_count = b.k;
    r->component_map_count = b.j;
    return JP2_OK;
}

}  // namespace

long JP2_File_Build_Component_Map(JP2_File_Reader_S* r, const JP2_Image_S* image) {
    if (!r || !image) return JP2_ERR_NULL_ARGUMENT;
    const long status = buildComponentMap(r, image);
    // A reason already recorded by a deeper check is more specific, so it is not replaced by the
    // general text below. Memory errors also return as they are.
    if (status == JP2_OK || status == JP2_ERR_MEMORY || jp2::hasReason(r->memory)) return status;
    const char* why =
        status == JP2_ERR_MAPPING_WITHOUT_PALETTE
            ? "a component mapping box ('cmap') stands without a palette box ('pclr')"
        : status == JP2_ERR_COMPONENT_MAPPING
            ? "the component mapping ('cmap') or channel definitions ('cdef') name a component "
              "or palette column that is not there, or leave no channel"
        : status == JP2_ERR_CHANNEL_DEFS
            ? "the channel definitions ('cdef') do not fit the channels"
            : "the palette, component mapping and channel definition boxes do not fit together";
    return jp2::fail(r->memory, status, "%s (the codestream has %u components)", why,
                     unsigned{image->components});
}

long JP2_File_Check_Image_Header(const JP2_File_Reader_S* r, const JP2_Image_S* image) {
    if (!r || !image) return JP2_ERR_NULL_ARGUMENT;
    if (!r->has_image_header) return JP2_OK;
    // The codestream's size is its extent less its offset, so xsiz 1000 and xosiz 200 require a
    // header width of 800. Bit depths are not compared here.
    if (r->header_width != image->xsiz - image->xosiz ||
        r->header_height != image->ysiz - image->yosiz || r->header_components != image->components)
        return jp2::fail(r->memory, JP2_ERR_HEADER_MISMATCH,
                         "the image header box ('ihdr') gives %lu x %lu with %u components, the "
                         "codestream's SIZ %llu x %llu with %u",
                         static_cast<unsigned long>(r->header_width),
                         static_cast<unsigned long>(r->header_height),
                         unsigned{r->header_components},
                         static_cast<unsigned long long>(image->xsiz - image->xosiz),
                         static_cast<unsigned long long>(image->ysiz - image->yosiz),
                         unsigned{image->components});
    return JP2_OK;
}
