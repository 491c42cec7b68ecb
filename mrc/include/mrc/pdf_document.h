/*
 * MRC engine: PDF documents built from coded pages, and the operations on them.
 *
 * What it does
 *   The bridge between the engine and the PDF library (pdf/pdf.h). It opens a
 *   library document over the engine's memory context and input, turns a PDF
 *   page record (mrc/pdf_page.h) into a PDF page whose layers are image
 *   XObjects (background, foreground with its mask, thumbnail), optionally
 *   grouped into the optional-content groups "Text Color" and "Background",
 *   keeps PDF/A output intents in step, and offers the page, stamp, export and
 *   PDF/A operations of an engine PDF document. It calls only the library's
 *   public functions.
 *
 * Memory
 *   Documents opened here take every block from the engine memory context
 *   given to JPM_PDF_Handle_Create; that context must outlive the document.
 *   Temporary buffers (coded data, profiles, stamp images) come from the
 *   memory context passed to each call and are released before it returns.
 *
 * Threading
 *   None. A document and its memory context are used by one thread at a time.
 *
 * Conventions
 *   Every function returns a `long` engine status: 0 on success, negative on
 *   failure. A null document (or a null required argument where a function
 *   says so) returns 0 and does nothing. Every status of the PDF library is
 *   translated with JPM_PDF_Handle_Translate_Error before it leaves this
 *   layer; statuses of the engine's memory, box and read layers (-70, -72)
 *   pass unchanged. A failing step stops the call; objects already added to
 *   the document stay there.
 *
 * PDF/A conformance codes
 *   0 none, 1 PDF/A-1a, 2 PDF/A-1b, 3 2a, 4 2u, 5 2b, 6 3a, 7 3u, 8 3b.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_MRC_PDF_DOCUMENT_H
#define PAPERON_MRC_PDF_DOCUMENT_H

#include "mrc/mrc.h"
#include "mrc/pdf_page.h"
#include "pdf/pdf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine statuses of this layer. */
#define JPM_ERROR_IMAGE_MASK_BITS (-11L)       /* image mask asked for a multi-bit image */
#define JPM_ERROR_IMAGE_MASK_CODER (-31L)      /* image mask asked for a JPEG 2000 image */
#define JPM_ERROR_PDF_GENERAL (-306L)          /* a PDF library read or structure failure */
#define JPM_ERROR_PDF_OPEN_TYPE (-310L)        /* open type not 10, 20, 30; unmapped library code */
#define JPM_ERROR_PDF_PAGE_TOO_LARGE (-313L)   /* a page above 14400 units */
#define JPM_ERROR_PDFA1_TRANSPARENCY (-331L)   /* a transparent stamp under PDF/A-1 */
#define JPM_ERROR_PDFA_SOURCE (-332L)          /* a non-PDF/A page copied into a PDF/A document */
#define JPM_ERROR_PDFA_VISIBLE_TEXT (-333L)    /* visible text on a PDF/A document */
#define JPM_ERROR_PDFA_CHANGE (-335L)          /* PDF/A change not allowed, or claim unmappable */
#define JPM_ERROR_PDFA_OUTPUT_INTENT (-341L)   /* an output intent other than the sRGB one */
#define JPM_ERROR_TEXT_FONT_INDEX (-4097L)     /* standard font index outside 1..14 */
#define JPM_ERROR_TEXT_RENDER_MODE (-4099L)    /* text rendering mode above 7 */
#define JPM_ERROR_TEXT_FONT_ENCODING (-14111L) /* font encoding above 3 */

/* Open types of JPM_PDF_Handle_Create and the library repair level each
 * selects: 10 gives 2, 20 gives 3, 30 gives 4. */
#define JPM_PDF_OPEN_TYPE_STANDARD 10L
#define JPM_PDF_OPEN_TYPE_TOLERANT 20L
#define JPM_PDF_OPEN_TYPE_REPAIR 30L

/* Names of the optional-content groups a page gets. */
#define JPM_PDF_GROUP_TEXT_COLOUR "Text Color"
#define JPM_PDF_GROUP_BACKGROUND "Background"

/* ---- Status translation and callbacks --------------------------------------- */

/* The engine status for a PDF library status: 0, -1, -99 and -500 stay, 10
 * (success after repair) becomes 100, every code without an entry -310. */
long JPM_PDF_Handle_Translate_Error(long code);

/* The caller's engine read callback with its user word, for data that the
 * library reads through JPM_PDF_Callback_Data_Read (hidden text and the like). */
typedef struct JPM_PDF_Callback_Data_S {
    JPM_Callback_Read read;
    void* param;
} JPM_PDF_Callback_Data_S;

/* A PDF_Callback_Read over a JPM_PDF_Callback_Data_S: forwards (buffer,
 * offset, count, main file, user word); element size other than 1 or non-zero
 * flags read nothing. */
size_t JPM_PDF_Callback_Data_Read(void* buffer, size_t element_size, uint64_t offset, size_t count,
                                  unsigned long flags, void* context);

/*
 * The caller's message callback (a PDF/A conversion, or a document opened
 * with JPM_PDF_Handle_Create_Heard): level 0
 * information, 1 warning, 2 error; the translated status; the library's text
 * (valid during the call only); the user word. The engine tells its own
 * reason for a failure the file's data caused the same way (level 2, the
 * status it returns): a page the page tree counts but does not lead to, an
 * image too large to decode, an image that ends a rendering, a JPM page its
 * PDF page cannot be made from.
 */
typedef long (*JPM_PDF_Callback_Message)(long level, long code, const char* text, void* param);

typedef struct JPM_PDF_Message_Data_S {
    JPM_PDF_Callback_Message message;
    void* param;
} JPM_PDF_Message_Data_S;

/* A PDF_Callback_Message whose parameter is a JPM_PDF_Message_Data_S*:
 * severity 1 gives level 0, 11 level 1, any other level 2. */
void JPM_PDF_Document_Callback_Message(const char* text, long code, long severity,
                                       intptr_t context);

/* ---- Opening a document and building pages ----------------------------------- */

/*
 * A library document over `memory`: read through `source` when given (the
 * read-data object must outlive the document), else a new empty PDF. *pdf is
 * null first. A null result slot or memory context returns 0 and makes
 * nothing. -310 for another open type; library errors translated.
 */
long JPM_PDF_Handle_Create(PDF_Document_S** pdf, JPM_Memory_S* memory, JPM_Read_Data_S* source,
                           long open_type);

/* As JPM_PDF_Handle_Create, with every message of the library about this
 * document (opening it included) passed to `messages` through
 * JPM_PDF_Document_Callback_Message; `messages` must outlive the document. A
 * null `messages` is JPM_PDF_Handle_Create. */
long JPM_PDF_Handle_Create_Heard(PDF_Document_S** pdf, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* source, long open_type,
                                 const JPM_PDF_Message_Data_S* messages);

/*
 * Builds page `position` from the page record: page size from both
 * resolutions and the record's rotation angle (user unit int(larger / 200 +
 * 1) when the record allows it and the page is above 200 inches), /Rotate
 * from the record's orientation, the ICC profiles, every layer node as image
 * XObjects placed over its rectangle, the "Text Color" and "Background"
 * groups as the option bytes ask, and the thumbnail. Under PDF/A-1
 * (conformance 1, 2) the mask is a stencil /ImageMask, else a 1-bit soft mask
 * with /Decode [1 0]; /Interpolate only at conformance 0. `reserved` is not
 * read. -500 for a zero resolution, -11, -31, -313, -70, -72.
 */
long JPM_PDF_Handle_Add_Page(PDF_Document_S* pdf, JPM_Memory_S* memory, JPM_PDF_Page_S* page,
                             uint64_t position, void* reserved, long conformance);

/* A 1 x 1 DeviceGray image of 8 bits holding `sample`, masked by `mask_id`
 * and belonging to `optional_content_id` (0 for none); its ID in *image_id. */
long JPM_PDF_Handle_Add_Dummy_Masked_Layer(PDF_Document_S* pdf, unsigned char sample,
                                           uint64_t mask_id, uint64_t optional_content_id,
                                           uint64_t* image_id);

/* Installs the predefined sRGB PDF/A output intent when `force` is non-zero
 * or the document has none. */
long JPM_PDF_Handle_Add_Output_Intent(PDF_Document_S* pdf, int force);

/*
 * Before page `source_page` of a PDF/A `source` is copied into a PDF/A
 * `target`: a target without intent takes the source's; when both have
 * different intents the source page's colours are bound to its own intent
 * (-341 when that fails).
 */
long JPM_PDF_Handle_Sync_PDF_A_Output_Intents(PDF_Document_S* target, PDF_Document_S* source,
                                              uint64_t source_page);

/* ---- Page operations -------------------------------------------------------- */

/*
 * Copies page `source_page` of `source` into `target` as page
 * `target_position`. Layers of the page in the "Text Color" and "Background"
 * groups (as JPM_PDF_Handle_Add_Page makes them: the colour layers in the
 * groups, the 1 x 1 stand-ins in their AllOff membership dictionaries) join
 * the target's groups of those names, made with the source's start state
 * when the target has none, so a document gathered from single-page
 * documents lists each group once; the white stand-in is shared too. The
 * source is left as it was. Other optional content comes along as the
 * library copies it.
 */
long JPM_PDF_Handle_Copy_Page(PDF_Document_S* target, PDF_Document_S* source, uint64_t source_page,
                              uint64_t target_position);
long JPM_PDF_Handle_Move_Page(PDF_Document_S* pdf, uint64_t from, uint64_t to);
long JPM_PDF_Handle_Delete_Page(PDF_Document_S* pdf, uint64_t page);
/* Quarter turns 0..3 clockwise as /Rotate; others -4. */
long JPM_PDF_Handle_Rotate_Page(PDF_Document_S* pdf, uint64_t page, uint64_t quarter_turns);
/* The page's quarter turns: 1, 2, 3 as read, anything else 0. */
long JPM_PDF_Handle_Get_Page_Rotate(PDF_Document_S* pdf, uint64_t page, uint64_t* quarter_turns);
/* 1, 2, 3 stay; every other code becomes 0. */
uint64_t cPDFRotationTocJPMRotation(uint64_t code);
long JPM_PDF_Handle_Page_Has_Text(PDF_Document_S* pdf, uint64_t page, int* flag);
long JPM_PDF_Handle_Page_Consists_Of_Raster_Images(PDF_Document_S* pdf, uint64_t page, int* flag);
long JPM_PDF_Handle_Set_Startup_Page(PDF_Document_S* pdf, uint64_t page, long zoom);
/* Sets nothing: 104 answers -99, every other property -3. */
long JPM_PDF_Handle_Set_Page_Property(PDF_Document_S* pdf, long property);

/*
 * Lays the invisible OCR text of `xml_page` of the XML read through `read`
 * over the page. `embed_font` non-zero embeds the fixed Helvetica (as PDF/A
 * needs); `apply_rotation` non-zero turns the layer by the XML page's
 * rotation. A null callback returns 0.
 */
long JPM_PDF_Handle_Add_Hidden_Text(PDF_Document_S* pdf, uint64_t page, JPM_Callback_Read read,
                                    void* param, uint64_t xml_page, long embed_font,
                                    long apply_rotation);

/*
 * Shows `text` (NUL-terminated single-byte text) on the page in standard
 * font `font_index` 1..14 (Times-Roman ... ZapfDingbats) with font encoding
 * 0..3, rendering mode 0..7 and the RGB colour of three bytes. Positions are
 * inches as the page is displayed, `vertical` from the bottom edge.
 * -14111 encoding, -4097 font index, -4099 rendering mode.
 */
long JPM_PDF_Handle_Set_Page_Text(PDF_Document_S* pdf, uint64_t page, const char* text,
                                  long encoding, long render_mode, const unsigned char* colour,
                                  float vertical, float horizontal, float font_size,
                                  float character_spacing, float word_spacing,
                                  float horizontal_scaling, float rise, long font_index);

/* ---- Stamps ------------------------------------------------------------------ */

/* Delivers stamp row `row`: components first..last of `count` pixels from
 * `first_pixel`, one byte each, into `line`; a non-zero answer stops the
 * stamp and is returned. The same form as the page pipeline's input. */
typedef long (*JPM_PDF_Callback_Line)(unsigned char* line, uint64_t first_component,
                                      uint64_t last_component, uint64_t row, uint64_t first_pixel,
                                      uint64_t count, void* param);

/* Anchors, as the page is displayed. */
#define JPM_PDF_ANCHOR_TOP_LEFT 1L
#define JPM_PDF_ANCHOR_TOP_CENTRE 2L
#define JPM_PDF_ANCHOR_TOP_RIGHT 4L
#define JPM_PDF_ANCHOR_MIDDLE_LEFT 16L
#define JPM_PDF_ANCHOR_CENTRE 32L
#define JPM_PDF_ANCHOR_MIDDLE_RIGHT 64L
#define JPM_PDF_ANCHOR_BOTTOM_LEFT 256L
#define JPM_PDF_ANCHOR_BOTTOM_CENTRE 512L
#define JPM_PDF_ANCHOR_BOTTOM_RIGHT 1024L

/* Where a stamp goes. Unit 1: margins and maximum size in millimetres; unit
 * 2: percent of the page width (horizontal values) and height (vertical). */
typedef struct JPM_PDF_Watermark_Position {
    int64_t anchor;
    int64_t unit;
    double horizontal_margin; /* from the left or right edge, at least 0 */
    double vertical_margin;   /* from the top or bottom edge, at least 0 */
    double maximum_width;     /* above 0 */
    double maximum_height;    /* above 0 */
} JPM_PDF_Watermark_Position;

/* 0 for a usable record, -2 for null, -4 otherwise (also any value that is
 * not a finite number). */
long JPM_PDF_Handle_Check_Watermark_Position(const JPM_PDF_Watermark_Position* position);

/*
 * Where a stamp of `image_width` x `image_height` pixels lands on a page of
 * `page_width` x `page_height` inches (unrotated) turned by `rotation`
 * quarter turns: the rectangle in inches from the page's lower-left corner
 * and the angle in thousandths of a degree. *placed is 0 when nothing is to
 * be placed (zero sizes, margins leaving no room). -4 for a rotation above 3.
 */
long JPM_PDF_Handle_Calculate_Position(uint64_t rotation, uint64_t image_width,
                                       uint64_t image_height,
                                       const JPM_PDF_Watermark_Position* position,
                                       double rectangle[4], uint64_t* angle, int* placed,
                                       double page_width, double page_height);

/*
 * Stamps an image read row by row through `line` (called as line(row buffer,
 * 0, components - 1, row, 0, width, param); a non-zero answer stops and is
 * returned) on page `page`, or on every page for page -1. Colour space 20 or
 * 30 gives DeviceGray, 40 DeviceRGB. Outside PDF/A-1 the stamp is painted
 * with opacity (256 - transparency) / 256 through a 1 x 1 soft mask;
 * transparency above 256 is -4, a non-zero transparency under PDF/A-1 -331.
 * With a conformance the document must carry the predefined sRGB intent (it
 * is installed when there is none; another intent gives -341). A null
 * position, callback, width or height returns 0. -8 when the image size
 * overflows, -72.
 */
long JPM_PDF_Handle_Add_Watermark(PDF_Document_S* pdf, JPM_Memory_S* memory, long colourspace,
                                  JPM_PDF_Callback_Line line, void* param, uint64_t transparency,
                                  uint64_t width, uint64_t height,
                                  const JPM_PDF_Watermark_Position* position, long conformance,
                                  int64_t page);

/*
 * Codes `width` x `height` rows read through `line` (called as for stamps)
 * as a JPEG of quality 60 with the engine's coder and makes it the thumbnail
 * of `page`; /Interpolate only at conformance 0. Colour space 30 (grey) or 40
 * (sRGB), else -13. Zero sizes add nothing. -72.
 */
long JPM_PDF_Handle_Add_Page_Preview(PDF_Document_S* pdf, JPM_Memory_S* memory, long colourspace,
                                     JPM_PDF_Callback_Line line, void* param, uint64_t width,
                                     uint64_t height, uint64_t page, long conformance);

/* ---- Export ------------------------------------------------------------------ */

/* The Producer of a document made in memory and of one opened from a file. */
#define JPM_PDF_PRODUCER "KelvaDocument PDF v2.72"
#define JPM_PDF_PRODUCER_RECODED "Recoded by KelvaDocument PDF v2.72"

/*
 * Before writing: the Producer (the recoded form when `recoded`), a
 * CreationDate only when not recoded (ModDate always), a renewed second
 * identifier, tagging for conformance 1, 3, 6 when not recoded, and the XMP
 * packet with the conformance's claim.
 */
long JPM_PDF_Handle_Prepare_Export(PDF_Document_S* pdf, int recoded, long conformance);

/* Writes the whole document through the write-data object. */
long JPM_PDF_Handle_Export_Document(PDF_Document_S* pdf, JPM_Write_Data_S* write_data);

/*
 * Prepare, the sRGB intent when the document has a conformance and no
 * intent, then the write through `write` with its user word. A null
 * callback gives -83.
 */
long JPM_PDF_Handle_Export_With_Callback(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                         JPM_Callback_Write write, void* param, int recoded,
                                         long conformance);

/* ---- PDF/A ------------------------------------------------------------------ */

/* 1 when a document of conformance `current` may be declared `next`, else 0:
 * 1 to 2, 4, 5, 7, 8; 2 to 5, 8; 3 to 4..8; 4 to 5, 7, 8; 5 to 8; 6 to 7, 8;
 * 7 to 8; nothing from 0 or 8. */
int JPM_PDF_Handle_PdfA_Change_Allowed(long current, long next);

/* The XMP claim becomes `conformance` (a value outside 0..8 is passed as -1). */
long JPM_PDF_Handle_Set_PdfA_Version(PDF_Document_S* pdf, long conformance);

/* The document's own PDF/A claim in *conformance (0 none, 1..8); a claim the
 * library cannot map answers -335. */
long JPM_PDF_Handle_Document_Check_PDFA_Notification(PDF_Document_S* pdf, long* conformance);

/*
 * Converts to PDF/A `level` (outside 0..8 passed as -1) with the option bits
 * of 0xff307; the library's messages go to `message` (translated) during the
 * call and its own message callback is restored afterwards.
 */
long JPM_PDF_Handle_Convert_To_PdfA(PDF_Document_S* pdf, JPM_PDF_Callback_Message message,
                                    void* param, unsigned long options, long level);

/* For two PDF/A documents: a CMYK intent of the target is put on its pages
 * as default colour space and then replaced by the source's intent, unless
 * the source's is CMYK too. */
long JPM_PDF_Handle_Replace_CMYK_Intent(PDF_Document_S* target, PDF_Document_S* source);

long JPM_PDF_Handle_Fix_Usage_Of_Missing_Font_Resources(PDF_Document_S* pdf);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PDF_DOCUMENT_H */
