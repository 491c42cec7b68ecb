/*
 * MRC engine: the PDF page record.
 *
 * What it is
 *   A JPM_PDF_Page_S describes one page in the terms the PDF page assembly
 *   needs: its size, resolution, rotation and colour, and its coded images as
 *   a chain of layer nodes. Each node places one colour image (background or
 *   foreground) and optionally one 1-bit mask on a rectangle of the page; the
 *   page may also carry a thumbnail, an ICC profile, caller-made text items
 *   and an XML record. Every image holds its coded bytes in its own
 *   codestream-type ('jp2c') box, already in the form a PDF filter reads.
 *
 * Filling a record
 *   A compressed page: JPM_PDF_Page_Add_Sizes, then
 *   JPM_PDF_Page_Add_Codestreams, both reading the compression property
 *   record after the page was coded. The layer nodes come out as:
 *     background only            one node: background
 *     mask only                  one node: mask
 *     mask and foreground        one node: foreground with mask
 *     background and mask        background node, then mask node
 *     all three                  background node, then foreground with mask
 *   Every node covers the whole page.
 *
 * Ownership
 *   The record owns its nodes, images, text items and XML record, and every
 *   box they refer to: an image's data box, the ICC box and the XML box are
 *   deleted with the record. An image's colour specification box (a JPM
 *   object's 'colr', or null) is shared: the image holds one reference to it
 *   and drops it when it goes. JPM_PDF_Page_Add_Codestreams takes the
 *   codestream boxes over from the layer records of the compression record,
 *   whose box pointers it clears. Text items and XML records are made by the
 *   caller with JPM_Memory_Alloc of the memory context later passed to
 *   JPM_PDF_Page_Delete (a text item's string with JPM_String_New in it); once
 *   attached they belong to the record.
 *
 * Threading
 *   None. A record is used by one thread at a time.
 *
 * Conventions
 *   Every function returns a `long` status: 0 on success, negative on
 *   failure. A null record or a null required argument returns 0 without
 *   effect.
 *
 * Status codes
 *   -51 a foreground layer without mask; -72 memory exhausted; -500 a size
 *   mismatch while copying box data, fewer ICC bytes stored than the profile
 *   holds, or a text list whose last item already has a successor. Statuses
 *   of the box core and of the compression record pass unchanged.
 */
#ifndef PAPERON_MRC_PDF_PAGE_H
#define PAPERON_MRC_PDF_PAGE_H

#include "mrc/boxes.h"
#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct JPM_Props_Compress_S;

/* One coded image. */
typedef struct JPM_PDF_Page_Image_S {
    uint64_t width;        /* pixels */
    uint64_t height;       /* pixels */
    uint64_t components;   /* samples per pixel */
    uint64_t bits;         /* bits per component: 1 or 8 */
    long coder;            /* JPM_CODER_* id; 0 for uncompressed data */
    long colourspace;      /* JPM_COLOURSPACE_* id */
    JPM_Box_S* colour_box; /* a JPM object's 'colr' box (one reference held) or null */
    JPM_Box_S* box;        /* the coded bytes, owned */
    uint64_t length;       /* bytes of coded data */
} JPM_PDF_Page_Image_S;

/* One placement on the page: a rectangle in page pixels, y counted from the
 * bottom edge. */
typedef struct JPM_PDF_Page_Layer_S {
    uint64_t x;
    uint64_t y;
    uint64_t width;
    uint64_t height;
    JPM_PDF_Page_Image_S* image; /* background or foreground, or null */
    JPM_PDF_Page_Image_S* mask;  /* 1-bit mask, or null */
    struct JPM_PDF_Page_Layer_S* next;
} JPM_PDF_Page_Layer_S;

/* A caller-made text item. The numeric fields are the caller's; the record
 * only copies and frees them. */
typedef struct JPM_PDF_Page_Text_S {
    struct JPM_PDF_Page_Text_S* previous;
    struct JPM_PDF_Page_Text_S* next;
    JPM_String_S* text;
    double x;         /* page pixels from the left */
    double y;         /* page pixels from the bottom */
    double width;     /* page pixels */
    double height;    /* page pixels */
    double font_size; /* points */
    long angle;       /* thousandths of a degree */
    unsigned long flags;
} JPM_PDF_Page_Text_S;

/* A caller-made XML record: its bytes lie in `box` (a codestream-type box);
 * the other members are the caller's. */
typedef struct JPM_PDF_Page_XML_S {
    long kind;
    unsigned long options;
    JPM_Box_S* box;
} JPM_PDF_Page_XML_S;

/* Values of the two optional-content option bytes. */
#define JPM_PDF_PAGE_GROUP_NONE 0    /* no group */
#define JPM_PDF_PAGE_GROUP_VISIBLE 1 /* a group shown at opening */
#define JPM_PDF_PAGE_GROUP_HIDDEN 2  /* a group hidden at opening */

typedef struct JPM_PDF_Page_S {
    JPM_PDF_Page_Layer_S* layers;    /* first layer node, or null */
    JPM_PDF_Page_Image_S* thumbnail; /* or null */
    uint64_t bits;                   /* bits per sample of the page */
    uint64_t components;
    long colourspace; /* JPM_COLOURSPACE_* id */
    JPM_Box_S* icc;   /* 'jp2c' box holding the raw ICC profile, or null */
    uint64_t width;   /* pixels, unrotated */
    uint64_t height;
    uint64_t rotation;    /* thousandths of a degree, 0..360000 */
    uint64_t orientation; /* quarter turns 0..3 given to the PDF page; 0 when compressed */
    float horizontal_dpi;
    float vertical_dpi;
    unsigned char background_option;  /* "Background" group: JPM_PDF_PAGE_GROUP_* */
    unsigned char text_colour_option; /* "Text Color" group: JPM_PDF_PAGE_GROUP_* */
    unsigned char user_unit_option;   /* 1: a user unit for pages above 200 inches */
    JPM_PDF_Page_Text_S* first_text;
    JPM_PDF_Page_Text_S* last_text;
    JPM_PDF_Page_XML_S* xml; /* or null */
} JPM_PDF_Page_S;

/* An empty record (every field 0 or null) in *page; -72 (and null). */
long JPM_PDF_Page_New(JPM_PDF_Page_S** page, JPM_Memory_S* memory);

/*
 * Frees, in this order, every layer node with its colour image and mask (each
 * image's data box, its colour specification reference, the image), the
 * thumbnail, the ICC box, every text item with its string, the XML record
 * with its box, then the record, and clears *page. The first failing step
 * ends the function with its status (what is left stays allocated).
 */
long JPM_PDF_Page_Delete(JPM_PDF_Page_S** page, JPM_Memory_S* memory);

/* Fills width, height, both resolutions, bits, components, colour space and
 * rotation from a checked compression property record. */
long JPM_PDF_Page_Add_Sizes(JPM_PDF_Page_S* page, struct JPM_Props_Compress_S* record);

/*
 * After JPM_PDF_Page_Add_Sizes: builds the layer nodes (see above), the
 * thumbnail, the three option bytes and the ICC box from a compression
 * property record whose page was coded. Images are ceil(page size / layer
 * factor) pixels; a mask has one 1-bit component, other images the page's
 * component count. -51 for a foreground without mask; -500 when fewer ICC
 * bytes were stored than the profile holds. On failure the record is partly
 * filled and JPM_PDF_Page_Delete frees it.
 */
long JPM_PDF_Page_Add_Codestreams(JPM_PDF_Page_S* page, struct JPM_Props_Compress_S* record,
                                  JPM_Memory_S* memory);

/*
 * Deep copy of `source` into the empty record `target`: the values, every
 * image with a new box holding a copy of its data (the colour specification
 * box is shared with one more reference), the ICC box, every text item with
 * its string, and the XML record with a copy of its box. A target that
 * already holds any node, image, box, text item or XML record is left
 * unchanged (0). On failure the target is partly filled and
 * JPM_PDF_Page_Delete frees it.
 */
long JPM_PDF_Page_Copy_Page(JPM_PDF_Page_S* target, const JPM_PDF_Page_S* source,
                            JPM_Memory_S* memory);

/* Appends `item` to the text list; -500 (nothing changed) when the current
 * last item already has a successor. */
long JPM_PDF_Page_Add_Text(JPM_PDF_Page_S* page, JPM_PDF_Page_Text_S* item);

/* Attaches `xml`; an XML record attached before is freed with its box. */
long JPM_PDF_Page_Add_XML(JPM_PDF_Page_S* page, JPM_PDF_Page_XML_S* xml, JPM_Memory_S* memory);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PDF_PAGE_H */
