/*
 * Turns a property id into a number taken from an image, tile or tile-component record. Both
 * functions are a single switch that writes the value through v and reports by its result whether
 * the id was one of its own. They have no id in common, so the order in which a caller tries them
 * doesn't matter. Neither checks its pointers, so the records and v must be valid before the call.
 */
#include "coding/record_properties.h"

#include "jp2/jp2.h"

bool JP2_Image_Grid_Value(const JP2_Image_S* image, long id, uint64_t* v) {
    switch (id) {
        case JP2_PROP_TILE_WIDTH:
            *v = image->xtsiz;
            return true;
        case JP2_PROP_TILE_HEIGHT:
            *v = image->ytsiz;
            return true;
        case JP2_PROP_TILE_COUNT:
            *v = image->tile_count;
            return true;
        case JP2_PROP_WRAPPER:
            *v = image->wrapper;
            return true;
        case JP2_PROP_GRID_WIDTH:
            *v = image->xsiz;
            return true;
        case JP2_PROP_GRID_HEIGHT:
            *v = image->ysiz;
            return true;
        case JP2_PROP_IMAGE_X_OFFSET:
            *v = image->xosiz;
            return true;
        case JP2_PROP_IMAGE_Y_OFFSET:
            *v = image->yosiz;
            return true;
        case JP2_PROP_TILE_X_OFFSET:
            *v = image->xtosiz;
            return true;
        case JP2_PROP_TILE_Y_OFFSET:
            *v = image->ytosiz;
            return true;
        default:
            return false;
    }
}

bool JP2_Tile_Coding_Value(const JP2_Tile_S* tile, const JP2_Tile_Component_S* component, long id,
                           uint64_t* v) {
    switch (id) {
        // Two flags share one value: sop is bit 0 and eph bit 1, so a tile with both gives 3.
        case JP2_PROP_MARKERS:
            *v = (tile->sop ? 1u : 0u) | (tile->eph ? 2u : 0u);
            return true;
        case JP2_PROP_PROGRESSION:
            *v = tile->progression;
            return true;
        case JP2_PROP_LAYERS:
            *v = tile->layers;
            return true;
        case JP2_PROP_GUARD_BITS:
            *v = component->guard_bits;
            return true;
        case JP2_PROP_REVERSIBLE:
            *v = component->reversible;
            return true;
        case JP2_PROP_LEVELS:
            *v = component->levels;
            return true;
        // The record holds the exponent, so an xcb of 6 is reported as 64. The one is 64 bits wide
        // to keep the shift out of int range, and the exponent must stay below 64.
        case JP2_PROP_BLOCK_WIDTH:
            *v = uint64_t{1} << component->xcb;
            return true;
        case JP2_PROP_BLOCK_HEIGHT:
            *v = uint64_t{1} << component->ycb;
            return true;
        // Packs six separate switches into one number, style[b] becoming bit b. Entries 0 and 2
        // set give 1 + 4 = 5.
        case JP2_PROP_BLOCK_STYLE: {
            uint64_t bits = 0;
            for (unsigned b = 0; b < 6; ++b)
                if (component->style[b] != 0) bits |= uint64_t{1} << b;
            *v = bits;
            return true;
        }
        default:
            return false;
    }
}
