/*
 * MRC engine: the public handles for compressing pages and for engine PDF
 * documents.
 *
 * What it does
 *   A compression handle ('comp') holds a memory context and a compression
 *   property record (mrc/compress_props.h); through it a caller sets the
 *   properties once and compresses page after page: into a new single-page
 *   engine PDF document, into codestreams written to callbacks, into uncoded
 *   segmentation rows, or by recoding a codestream held in memory.
 *
 *   An engine PDF document handle ('pdfh') owns one PDF library document
 *   (pdf/pdf.h) with the engine state its operations need: the memory
 *   context, the input it was opened from, the PDF/A conformance, the current
 *   page and a compression property record. It is made empty, from one coded
 *   page, or by opening a PDF through a read callback, and forwards the page,
 *   stamp, export and PDF/A operations to mrc/pdf_document.h.
 *
 * Memory
 *   Each handle takes one reference on its memory context; everything it owns
 *   comes from there. The creators with alloc and free callbacks make that
 *   context themselves (null callbacks: the C runtime's allocator).
 *
 * Threading
 *   None. A handle is used by one thread at a time.
 *
 * Conventions
 *   Every function returns a `long` status, 0 on success. A null handle or
 *   one whose first word is not its tag answers -1 before anything else is
 *   tested, except where a function says "null handle only". Statuses of the
 *   PDF library are translated before they leave (mrc/pdf_document.h);
 *   statuses of the pipeline and the runtime pass unchanged.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_MRC_HANDLES_H
#define PAPERON_MRC_HANDLES_H

#include "mrc/compress_props.h"
#include "mrc/mrc.h"
#include "mrc/pdf_document.h"
#include "mrc/pdf_metadata.h"
#include "mrc/pdf_render.h"
#include "mrc/recode.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_HANDLE_TAG_COMPRESS 0x636f6d70ULL     /* 'comp' */
#define JPM_HANDLE_TAG_PDF_DOCUMENT 0x70646668ULL /* 'pdfh' */

#define JPM_ERROR_BAD_HANDLE (-1L)       /* null handle or wrong tag */
#define JPM_ERROR_NULL_ARGUMENT (-2L)    /* null result slot, record or profile */
#define JPM_ERROR_MISSING_READ (-82L)    /* no read callback */
#define JPM_ERROR_MISSING_WRITE (-83L)   /* no write callback */
#define JPM_ERROR_MISSING_INPUT (-84L)   /* no input line callback */
#define JPM_ERROR_NO_OUTPUT (-85L)       /* no output callback remains */
#define JPM_ERROR_TEXT_RESERVED (-4100L) /* reserved integer of Set_Page_Text not 0 */
#define JPM_ERROR_ROW_COMPONENTS (-10L)  /* recoding row with other components */

typedef struct JPM_Handle_Compress_S JPM_Handle_Compress_S;
typedef struct JPM_Handle_PDF_Document_S JPM_Handle_PDF_Document_S;

/* ---- Engine PDF document handle ---------------------------------------------- */

/* Property ids of JPM_PDF_Document_Set_Property / _Get_Property. */
#define JPM_PDF_DOCUMENT_PROP_LINEARISE 8001L     /* set only */
#define JPM_PDF_DOCUMENT_PROP_TAGGING 8002L       /* set only; get -99 */
#define JPM_PDF_DOCUMENT_PROP_PRIVATE_DATA 8003L  /* set only */
#define JPM_PDF_DOCUMENT_PROP_VERSION_LIMIT 8004L /* set only: always PDF 1.4 */
#define JPM_PDF_DOCUMENT_PROP_PAGE_COUNT 8070L    /* get only */
#define JPM_PDF_DOCUMENT_PROP_PAGE_WIDTH 8071L    /* get only: thousandths of an inch */
#define JPM_PDF_DOCUMENT_PROP_PAGE_HEIGHT 8072L   /* get only */
#define JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION 8073L /* get only: quarter turns */
#define JPM_PDF_DOCUMENT_PROP_ENCRYPTION 8100L
#define JPM_PDF_DOCUMENT_PROP_PERMISSIONS 8101L
#define JPM_PDF_DOCUMENT_PROP_DOCUMENT_LAYOUT 8130L
#define JPM_PDF_DOCUMENT_PROP_PAGE_LAYOUT 8131L
#define JPM_PDF_DOCUMENT_PROP_VIEWER_PREFERENCES 8132L

/*
 * The common creator: a handle over `memory` (one reference taken) with a
 * compression property record; with `read` the PDF read through it is opened
 * with `open_type` (10, 20, 30), else a new empty one. Conformance 0 takes the
 * file's own PDF/A claim (a claim the library cannot map: -335); a non-zero
 * conformance goes to the property record and turns tagging on for 1, 3, 6.
 * With `record` its coded page becomes page 0, and with a conformance the sRGB
 * output intent is installed. A null slot or memory context returns 0 and
 * makes nothing; on failure *handle stays null.
 */
long JPM_PDF_Document_Create(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                             JPM_Props_Compress_S* record, void* reserved1, void* reserved2,
                             void* reserved3, JPM_Callback_Read read, void* read_param,
                             long conformance, long open_type);
long JPM_PDF_Document_New_Empty(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                long conformance);
/* As New_Empty, heard as JPM_PDF_Document_Start_Heard's documents are. */
long JPM_PDF_Document_New_Empty_Heard(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                      long conformance, const JPM_PDF_Message_Data_S* messages);
/* The record's coded page (its boxes are taken over) as the single page. */
long JPM_PDF_Document_New_Single(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                 JPM_Props_Compress_S* record, void* reserved1, void* reserved2,
                                 void* reserved3, long conformance);
/* Opens a PDF: null slot -1, null read callback -82; null alloc or free
 * callbacks use the C runtime's allocator. */
long JPM_PDF_Document_Start(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                            void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                            JPM_Callback_Read read, void* read_param);
long JPM_PDF_Document_Start_Ext(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                                void* alloc_param, JPM_Callback_Free free_callback,
                                void* free_param, JPM_Callback_Read read, void* read_param,
                                long open_type);
/* As Start_Ext (Start_Ex's `conformance`), with every message of the PDF library about this
 * document (its opening included), and the engine's own reasons for failures its data caused,
 * passed to `messages` (mrc/pdf_document.h), which must outlive the handle; null hears nothing. */
long JPM_PDF_Document_Start_Heard(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                                  void* alloc_param, JPM_Callback_Free free_callback,
                                  void* free_param, JPM_Callback_Read read, void* read_param,
                                  long conformance, long open_type,
                                  const JPM_PDF_Message_Data_S* messages);
/* As Start_Ext with open type 20; a null read callback makes an empty PDF of
 * `conformance`. */
long JPM_PDF_Document_Start_Ex(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                               void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                               JPM_Callback_Read read, void* read_param, long conformance);
/* Frees the source (its status returned unchanged), the property record and
 * the library document (each failure -73), then the handle and its reference
 * to the memory context; *handle becomes null. Bad slot or handle: -1. */
long JPM_PDF_Document_End(JPM_Handle_PDF_Document_S** handle);

long JPM_PDF_Document_Set_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page);
long JPM_PDF_Document_Get_Property(JPM_Handle_PDF_Document_S* handle, long id, uint64_t* value);
long JPM_PDF_Document_Set_Property(JPM_Handle_PDF_Document_S* handle, long id, uint64_t value);
/* The conformance itself (0..8); -1 for a null handle (no tag test). */
long JPM_PDF_Document_Get_PDF_A_Conform(const JPM_Handle_PDF_Document_S* handle);
/* The library document; -1 when the handle or its document is null. */
long JPM_PDF_Document_Get_Handle(JPM_Handle_PDF_Document_S* handle, PDF_Document_S** document);

/* Copies page `source_page` of `source` to `position`: null handles -1; a
 * PDF/A target with a source without conformance -332; a PDF/A target's
 * output intents are brought in step first. */
long JPM_PDF_Document_Add_Page(JPM_Handle_PDF_Document_S* target, JPM_Handle_PDF_Document_S* source,
                               uint64_t source_page, uint64_t position);
long JPM_PDF_Document_Move_Page(JPM_Handle_PDF_Document_S* handle, uint64_t from, uint64_t to);
long JPM_PDF_Document_Delete_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page);
/* The current page. */
long JPM_PDF_Document_Rotate_Page(JPM_Handle_PDF_Document_S* handle, uint64_t quarter_turns);
long JPM_PDF_Document_Get_Page_Rotate(JPM_Handle_PDF_Document_S* handle, uint64_t* quarter_turns);
/* Null handle only; the current page. */
long JPM_PDF_Document_Page_Has_Text(JPM_Handle_PDF_Document_S* handle, int* flag);
long JPM_PDF_Document_Page_Consists_Of_Raster_Images(JPM_Handle_PDF_Document_S* handle, int* flag);
long JPM_PDF_Document_Set_Startup_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page, long zoom);
long JPM_PDF_Document_Set_Page_Property(JPM_Handle_PDF_Document_S* handle, long property);
/* The current page; flag bit 0 embeds the font, bit 1 applies the text's
 * page rotation. */
long JPM_PDF_Document_Add_Hidden_Text(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                      void* param, uint64_t xml_page, unsigned long flags);
/* The current page; `reserved` not 0: -4100; a PDF/A document: -333. */
long JPM_PDF_Document_Set_Page_Text(JPM_Handle_PDF_Document_S* handle, const char* text,
                                    long encoding, long render_mode, const unsigned char* colour,
                                    long font_index, long reserved, float vertical,
                                    float horizontal, float font_size, float character_spacing,
                                    float word_spacing, float horizontal_scaling, float rise);
/* Every page: colour space 20, 30 or 40 (else -13), width 0 -8, height 0
 * -9, no callback -84. */
long JPM_PDF_Document_Add_Watermark(JPM_Handle_PDF_Document_S* handle, long colourspace,
                                    JPM_PDF_Callback_Line line, void* param, uint64_t transparency,
                                    uint64_t width, uint64_t height,
                                    const JPM_PDF_Watermark_Position* position);
/* The current page: colour space 30 or 40 only. */
long JPM_PDF_Document_Add_Watermark_To_Current_Page(JPM_Handle_PDF_Document_S* handle,
                                                    long colourspace, JPM_PDF_Callback_Line line,
                                                    void* param, uint64_t transparency,
                                                    uint64_t width, uint64_t height,
                                                    const JPM_PDF_Watermark_Position* position);
/* The current page: colour space 30 or 40 (else -13), width 0 -8, height 0
 * -9, no callback -84. */
long JPM_PDF_Document_Add_Page_Preview(JPM_Handle_PDF_Document_S* handle, long colourspace,
                                       JPM_PDF_Callback_Line line, void* param, uint64_t width,
                                       uint64_t height);
/* No callback: -83. */
long JPM_PDF_Document_Export_Document_Ex(JPM_Handle_PDF_Document_S* handle,
                                         JPM_Callback_Write write, void* param, int recoded);
/* Recoded when the handle was opened from a file. */
long JPM_PDF_Document_Export_Document(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Write write,
                                      void* param);
/* Null handle only; a change the PDF/A table refuses: -335. */
long JPM_PDF_Document_Set_PDF_A_Conform(JPM_Handle_PDF_Document_S* handle, long conformance);
/* Null handle only; the XMP packet is not touched. */
long JPM_PDF_Document_Unset_PDF_A_Conform(JPM_Handle_PDF_Document_S* handle);
/* Both handles tested; a target without conformance: 0, nothing done; a
 * source without: -332. */
long JPM_PDF_Document_Replace_CMYK_Intent(JPM_Handle_PDF_Document_S* target,
                                          JPM_Handle_PDF_Document_S* source);
/* Null handle only. */
long JPM_PDF_Document_Fix_Usage_Of_Missing_Font_Resources(JPM_Handle_PDF_Document_S* handle);

/* ---- Document metadata, attachments, invoices, outlines, passwords ------------- */
/* Operations of mrc/pdf_metadata.h on the handle's document; the current page
 * is the XMP target 2. PDF/A-1 means conformance 1 or 2, PDF/A-2 3 to 5 and
 * PDF/A-3 6 to 8. */

/* `id` 8010-8015; `text` of `length` bytes in `encoding`. */
long JPM_PDF_Document_Meta_Data_Set_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         const unsigned char* text, uint64_t length, long encoding);
/* A NUL-terminated single-byte text. */
long JPM_PDF_Document_Meta_Data_Add_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         const char* text);
long JPM_PDF_Document_Meta_Data_Get_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         unsigned char* buffer, uint64_t* length, long encoding);
long JPM_PDF_Document_Meta_Data_Get_Info_Length(JPM_Handle_PDF_Document_S* handle, long id,
                                                uint64_t* length, long encoding);
long JPM_PDF_Document_Get_Meta_Data_Error(JPM_Handle_PDF_Document_S* handle, long* code);
/* A new packet for target 1 (then Info follows it) or 2; -7 another target. */
long JPM_PDF_Document_Meta_Data_Set_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length);
long JPM_PDF_Document_Meta_Data_Add_XML(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length);
/* Merged into the target's packet (a new one when there is none): null
 * packet -2, length 0 does nothing, then -7 for another target. */
long JPM_PDF_Document_Meta_Data_Add_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length);
long JPM_PDF_Document_Meta_Data_Get_XMP_Length(JPM_Handle_PDF_Document_S* handle, long target,
                                               uint64_t* length);
long JPM_PDF_Document_Meta_Data_Get_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        unsigned char* buffer, uint64_t* length);

/*
 * Embeds a file (JPM_PDF_Handle_Embed_File). PDF/A-1: -336. PDF/A-2: the
 * data must open as a PDF/A file itself (else -342) and the relationship
 * becomes 0. PDF/A-3: relationship 0 gives -402. The attachment count grows
 * once the file is embedded.
 */
long JPM_PDF_Document_Embed_File(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                 void* param, uint64_t length, const unsigned char* name,
                                 uint64_t name_length, long encoding, const char* mime,
                                 uint64_t mime_length, long relationship, long reserved);
/* 0 under PDF/A-1; null slot -2. */
long JPM_PDF_Document_Get_Number_Of_Attachments(JPM_Handle_PDF_Document_S* handle, uint64_t* count);
/* -301 under PDF/A-1 or for an index not below the count. The name belongs
 * to the document; null result slots are skipped. */
long JPM_PDF_Document_Get_Attachment_Info(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                          int* is_pdf, const unsigned char** name,
                                          uint64_t* name_length, int64_t* modified);
/* The decoded bytes, owned by the document; -301 as above. */
long JPM_PDF_Document_Get_Attachment(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                     const unsigned char** data, uint64_t* length);
long JPM_PDF_Document_Replace_Attachment(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                         uint64_t length, JPM_Callback_Read read, void* param);
/* -336 under PDF/A-1; `reserved` and `option` are not read. */
long JPM_PDF_Document_Make_Collection(JPM_Handle_PDF_Document_S* handle, long reserved,
                                      long option);

/* Only PDF/A-3 documents take an invoice of `length` bytes: no conformance
 * -343, PDF/A-1 -336, PDF/A-2 -342. */
long JPM_PDF_Document_Embed_Zugferd(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                    void* param, uint64_t length);
/* 1 with an announced invoice, else 0 (also for a bad handle). */
long JPM_PDF_Document_Check_Zugferd(JPM_Handle_PDF_Document_S* handle);
/* The invoice's bytes written at offset 0 (nothing without one); no
 * callback -83, a short write -71. */
long JPM_PDF_Document_Extract_Zugferd(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Write write,
                                      void* param);

long JPM_PDF_Document_Add_Outlines(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                   void* param, int64_t page_offset, long mode);
long JPM_PDF_Document_Add_Outline(JPM_Handle_PDF_Document_S* handle,
                                  const JPM_PDF_Outline_Item_S* item, long mode);
/* `reserved` is not read. */
long JPM_PDF_Document_Fix_Outlines(JPM_Handle_PDF_Document_S* handle, long reserved, long option);
long JPM_PDF_Document_Copy_Outlines(JPM_Handle_PDF_Document_S* handle,
                                    JPM_Handle_PDF_Document_S* source, int64_t page_offset);
/* With a conformance the predefined sRGB intent is required (-341). */
long JPM_PDF_Document_Add_Annotations(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                      void* param, int64_t page_base);
long JPM_PDF_Document_Get_AcroForm_Field_Value(JPM_Handle_PDF_Document_S* handle,
                                               const unsigned char* name, uint64_t name_length,
                                               unsigned char* buffer, uint64_t* length,
                                               long encoding);
long JPM_PDF_Document_Get_Default_Language(JPM_Handle_PDF_Document_S* handle, unsigned char* buffer,
                                           uint64_t* length);
long JPM_PDF_Document_Set_Default_Language(JPM_Handle_PDF_Document_S* handle, const char* text,
                                           uint64_t length);
long JPM_PDF_Document_Set_Image_Alt_Text(JPM_Handle_PDF_Document_S* handle,
                                         const unsigned char* text, uint64_t length, long encoding);

long JPM_PDF_Document_Decrypt(JPM_Handle_PDF_Document_S* handle, const unsigned char* password,
                              uint64_t length);
long JPM_PDF_Document_Verify_Owner_Password(JPM_Handle_PDF_Document_S* handle,
                                            const unsigned char* user, uint64_t user_length,
                                            const unsigned char* owner, uint64_t owner_length);
/* A PDF/A document: -337. */
long JPM_PDF_Document_Set_User_Password(JPM_Handle_PDF_Document_S* handle,
                                        const unsigned char* password, uint64_t length);
long JPM_PDF_Document_Set_Owner_Password(JPM_Handle_PDF_Document_S* handle,
                                         const unsigned char* password, uint64_t length);

/* ---- Page rendering (mrc/pdf_render.h) -------------------------------------------- */

/* A new page decompressor for the current page (an old one is dropped
 * first, -73 when that fails): its colour space (30 or 40), resolution (dpi
 * x 1000) and region size in pixels. Any failure leaves no decompressor.
 * JPM_PDF_Document_Set_Page, _Delete_Page, the stamps, recoding and
 * JPM_PDF_Document_End drop the decompressor. */
long JPM_PDF_Document_Decompress_Page_Init(JPM_Handle_PDF_Document_S* handle, long* colourspace,
                                           uint64_t* resolution, uint64_t* width, uint64_t* height);
/* Without a decompressor the functions below answer -312; no callback -85. */
long JPM_PDF_Document_Decompress_Page(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Line line,
                                      void* param);
long JPM_PDF_Document_Decompress_Get_Region(JPM_Handle_PDF_Document_S* handle,
                                            JPM_PDF_Decompress_Region_S* region);
long JPM_PDF_Document_Decompress_Set_Region(JPM_Handle_PDF_Document_S* handle,
                                            const JPM_PDF_Decompress_Region_S* region);
long JPM_PDF_Document_Decompress_Set_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                              uint64_t value);
long JPM_PDF_Document_Decompress_Get_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                              uint64_t* value);
long JPM_PDF_Document_Decompress_Get_ICC_Data(JPM_Handle_PDF_Document_S* handle,
                                              const unsigned char** profile, uint64_t* length);

/* ---- Compression handle --------------------------------------------------------- */

/* Null alloc or free callbacks use the C runtime's allocator. `read` serves
 * the JPM documents made later. Null slot: -1; -72. */
long JPM_Compress_Start(JPM_Handle_Compress_S** handle, JPM_Callback_Alloc alloc, void* alloc_param,
                        JPM_Callback_Free free_callback, void* free_param, JPM_Callback_Read read,
                        void* read_param);
long JPM_Compress_End(JPM_Handle_Compress_S** handle);

/* An id JPM_Props_Compress_Check_Compression_Property refuses: -3. */
long JPM_Compress_Set_Property(JPM_Handle_Compress_S* handle, long id, uint64_t value);
/* Null value slot -2 (before the id), then -3. */
long JPM_Compress_Get_Property(JPM_Handle_Compress_S* handle, long id, uint64_t* value);
/* Null resolution -2, kind above 1 -15. */
long JPM_Compress_Set_Resolution(JPM_Handle_Compress_S* handle,
                                 const JPM_DPM_Resolution* resolution, long kind);
/* -335 unless 1..8. */
long JPM_PDF_Compress_Set_PDF_A_Conform_Ex(JPM_Handle_Compress_S* handle, long conformance);
/* PDF/A-1b. */
long JPM_PDF_Compress_Set_PDF_A_Conform(JPM_Handle_Compress_S* handle);
long JPM_Compress_Set_ICC(JPM_Handle_Compress_S* handle, const unsigned char* profile,
                          uint64_t length);
long JPM_Compress_Set_Mask_Callback(JPM_Handle_Compress_S* handle, JPM_Callback_Line callback,
                                    void* param);
/* The next page's mask is also coded with T.6 and written to `write`
 * (that page only). Null callback: -83. */
long JPM_Compress_Set_Bitonal_Fax_Callbacks(JPM_Handle_Compress_S* handle, JPM_Callback_Write write,
                                            void* param);
/* Null write -83, null read -82. The handle's previous cache objects are
 * replaced only when all three new ones exist. */
long JPM_Compress_Use_External_Cache(JPM_Handle_Compress_S* handle, JPM_Callback_Write write,
                                     void* write_param, JPM_Callback_Read read, void* read_param);

/* One page into a new single-page engine PDF document (*document null on
 * failure; the record's boxes are freed then). No input: -84. */
long JPM_PDF_Compress_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                           void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                           JPM_Handle_PDF_Document_S** document);
/* Segmentation rows without coding; mode 4 ignores mask and foreground; no
 * callback left: -85. */
long JPM_Compress_Segment_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                               void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                               JPM_Callback_Line background, void* background_param,
                               JPM_Callback_Line foreground, void* foreground_param,
                               JPM_Callback_Line mask, void* mask_param);
/* Codestreams to the callbacks; mode 4 ignores foreground and mask, a
 * bitonal page background and foreground; no callback left: -85. */
long JPM_Compress_Image(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                        void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                        JPM_Callback_Write background, void* background_param,
                        JPM_Callback_Write foreground, void* foreground_param,
                        JPM_Callback_Write mask, void* mask_param);
/* Decodes [start, end) with `coder` at the record's size and colour space
 * and codes it again as JPM_Compress_Image. -8, -9, -10 for decoded rows
 * outside the buffer; -72. */
long JPM_Recode_Image(JPM_Handle_Compress_S* handle, long coder, const unsigned char* start,
                      const unsigned char* end, JPM_Callback_Write background,
                      void* background_param, JPM_Callback_Write foreground, void* foreground_param,
                      JPM_Callback_Write mask, void* mask_param);

/* ---- Image recoding ------------------------------------------------------------ */
/* Recoding of the handle's images (mrc/recode.h) under the recoding
 * properties of the handle's property record. */

/* Null value slot -2; an id JPM_Props_Compress_Check_Recoding_Property
 * refuses -3. */
long JPM_PDF_Document_Get_Recode_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                          uint64_t* value);
long JPM_PDF_Document_Set_Recode_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                          uint64_t value);
/* Null resolution -2; `which` (0 capture, 1 display) above 1 -15. */
long JPM_PDF_Document_Set_Recode_Resolution(JPM_Handle_PDF_Document_S* handle,
                                            const JPM_DPM_Resolution* resolution, long which);
/* Called after every image of the next recodings (null: none). */
long JPM_PDF_Document_Set_Recode_Progress_Callback(JPM_Handle_PDF_Document_S* handle,
                                                   JPM_PDF_Callback_Recode_Progress callback,
                                                   void* param);
/* Told the outcome of every image of the next recodings (null: none). */
long JPM_PDF_Document_Set_Recode_Report_Callback(JPM_Handle_PDF_Document_S* handle,
                                                 JPM_PDF_Callback_Recode_Report callback,
                                                 void* param);
/* Drops the page decompressor (-73), then recodes with the handle's
 * conformance; `decision` (or null) is asked before each image. */
long JPM_PDF_Document_Recode_Images(JPM_Handle_PDF_Document_S* handle,
                                    JPM_PDF_Callback_Recode_Decision decision, void* param);
/*
 * Level 2, 4, 5, 7 or 8 only (else -335, nothing done). Drops the page
 * decompressor, makes the level the conformance of the handle and its
 * property record, recodes, and converts the document to that level with
 * `message`, its user word and the option word (mrc/pdf_document.h). Success
 * marks the handle converted; on any failure the conformance returns to 0.
 */
long JPM_PDF_Document_Recode_Images_To_PDF_A(JPM_Handle_PDF_Document_S* handle,
                                             JPM_PDF_Callback_Recode_Decision decision, void* param,
                                             JPM_PDF_Callback_Message message, void* message_param,
                                             unsigned long options, long level);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_HANDLES_H */
