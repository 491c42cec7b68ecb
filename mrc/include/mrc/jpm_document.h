/*
 * MRC engine: JPM documents.
 *
 * What it does
 *   A JPM document handle ('deco') is a JPM file object (mrc/jpm.h) with a
 *   current page. It is opened from a file through a read callback, or wraps
 *   a file built in memory (the compression handle's JPM route). Through it a
 *   caller reads document, page, preview and layout properties, renders
 *   pages, thumbnails and the preview, reads, adds and deletes metadata
 *   boxes, deletes pages, thumbnails and the preview, rotates pages, inserts
 *   pages of another document by copy or by reference, writes the document
 *   or one page as a JPM file, and turns the whole document into an engine
 *   PDF document (mrc/handles.h).
 *
 *   The compression handle's JPM routes are declared here too: a page coded
 *   into a new JPM document, or added as further layout objects to the
 *   current page of one.
 *
 * Metadata
 *   Scope 1 is the file (top-level boxes), 2 the current page (sub-boxes of
 *   its 'page' box). Kinds: 1 'xml ', 2 'uuid' (any UUID; the payload
 *   follows the 16 UUID bytes), 3 'lbl ', 4 'jp2i', 5 'uuid' with the IPTC
 *   UUID. Boxes of a kind are numbered from 0 in file order.
 *
 * Memory
 *   The handle holds one reference on its memory context, its read data, its
 *   cache objects and its file object. Clones share the file.
 *
 * Threading
 *   None. A document, its clones and the compression handle that made it are
 *   used by one thread at a time.
 *
 * Untrusted files
 *   Files opened here do not follow references into other files unless the
 *   caller turns that on for the file object (JPM_File_Set_Follow_References).
 *
 * Conventions
 *   Every function returns a `long` status, 0 on success. A null handle or
 *   one whose first word is not 'deco' answers -1 before anything else is
 *   tested. Statuses of the file, page, box and PDF layers pass unchanged.
 */
#ifndef PAPERON_MRC_JPM_DOCUMENT_H
#define PAPERON_MRC_JPM_DOCUMENT_H

#include "mrc/handles.h"
#include "mrc/jpm.h"
#include "mrc/pdf_page.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_HANDLE_TAG_DOCUMENT 0x6465636FULL /* 'deco' */

#define JPM_ERROR_METADATA_KIND (-6L)
#define JPM_ERROR_METADATA_SCOPE (-7L)
#define JPM_ERROR_NO_PAGE_BOX (-17L)    /* no current page box; also -16 below */
#define JPM_ERROR_CACHE_MISMATCH (-16L) /* external cache on the handle only */
#define JPM_ERROR_CACHE_ALREADY_SET (-33L)
#define JPM_ERROR_ZERO_SCALE (-35L)
#define JPM_ERROR_METADATA_MISSING (-70L)
#define JPM_ERROR_METADATA_OFFSET (-95L)
#define JPM_ERROR_UUID_SHORT (-101L)
#define JPM_ERROR_DELETE_IPR (-160L)
/* PDF pages from JPM pages. */
#define JPM_ERROR_PAGE_COLOURSPACE (-28L)
#define JPM_ERROR_OBJECT_CODER (-31L)
#define JPM_ERROR_TRANSCODE_LABEL (-322L)
#define JPM_ERROR_JBIG2_TRANSFER (-9002L)
#define JPM_ERROR_IMAGE_HEADER (-9003L)
#define JPM_ERROR_NO_CODESTREAM (-9005L)
#define JPM_ERROR_PAGE_RESOLUTION (-9006L)
#define JPM_ERROR_JPEG2000_TRANSFER (-9007L)

/* Bits of the unsupported flags of a PDF page made from a JPM page. */
#define JPM_PDF_UNSUPPORTED_CODER 1UL  /* an object's coding cannot go into PDF */
#define JPM_PDF_UNSUPPORTED_LAYOUT 2UL /* an object or layout style left out */

/* Document properties. */
#define JPM_DOCUMENT_PROP_PAGES 70L
#define JPM_DOCUMENT_PROP_SC 71L
#define JPM_DOCUMENT_PROP_MASK_CODERS 72L
#define JPM_DOCUMENT_PROP_IMAGE_CODERS 73L
#define JPM_DOCUMENT_PROP_P 74L
#define JPM_DOCUMENT_PROP_IPR 75L
#define JPM_DOCUMENT_PROP_BRANDS 76L
#define JPM_DOCUMENT_PROP_HAS_PREVIEW 77L
#define JPM_DOCUMENT_PROP_OUTPUT_FORM 78L
/* Page properties besides those of mrc/jpm.h (10-13, 100, 104, 105, 120-124). */
#define JPM_DOCUMENT_PAGE_PROP_ZERO 14L
#define JPM_DOCUMENT_PAGE_PROP_HAS_THUMBNAIL 101L
#define JPM_DOCUMENT_PAGE_PROP_THUMBNAIL_WIDTH 102L
#define JPM_DOCUMENT_PAGE_PROP_THUMBNAIL_HEIGHT 103L

typedef struct JPM_Handle_Document_S JPM_Handle_Document_S;

/* ---- Creation and end ------------------------------------------------------ */

/* Opens the JPM file read through `read` (location null: the file itself).
 * Null slot -1, null read callback -82; null alloc or free callbacks use the
 * C runtime's allocator. -5 without Page Collection box, -106 without page.
 * On failure nothing is left and *document is null. */
long JPM_Document_Start(JPM_Handle_Document_S** document, JPM_Callback_Alloc alloc,
                        void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                        JPM_Callback_Read read, void* read_param);
/* As JPM_Document_Start, with the reader's reason for a failure the file's
 * data causes (a box, count or pointer that is not valid; level 2, the status
 * returned) passed to `messages`, and so are the messages about the PDF
 * documents it exports (JPM_PDF_Document_Start_Heard). `messages` must
 * outlive the document and those PDF documents; null hears nothing. */
long JPM_Document_Start_Heard(JPM_Handle_Document_S** document, JPM_Callback_Alloc alloc,
                              void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                              JPM_Callback_Read read, void* read_param,
                              const JPM_PDF_Message_Data_S* messages);
/* Wraps `file` (its reference is taken over on success; on failure the
 * caller keeps it). One reference is taken on memory, cache and cache data.
 * A null slot, memory or file: 0, nothing made. */
long JPM_Document_New(JPM_Handle_Document_S** document, JPM_Memory_S* memory, JPM_File_S* file,
                      JPM_External_Cache_S* cache, JPM_Read_Data_S* cache_read,
                      JPM_Write_Data_S* cache_write, JPM_Callback_Read read, void* read_param);
/* A second handle on the same file with its own current page (page 0). */
long JPM_Document_Clone(JPM_Handle_Document_S* document, JPM_Handle_Document_S** clone);
long JPM_Document_End(JPM_Handle_Document_S** document);
/* -83, -82, -33 when a cache is set; every box of the file is cached there. */
long JPM_Document_Use_External_Cache(JPM_Handle_Document_S* document, JPM_Callback_Write write,
                                     void* write_param, JPM_Callback_Read read, void* read_param);

/* ---- Properties ------------------------------------------------------------ */

/* Id 78 only (0 to 2, else -4); other ids -3. */
long JPM_Document_Set_Property(JPM_Handle_Document_S* document, long id, uint64_t value);
long JPM_Document_Get_Property(JPM_Handle_Document_S* document, long id, uint64_t* value);
/* Ids 80 to 83; -61 without preview. */
long JPM_Document_Get_Preview_Property(JPM_Handle_Document_S* document, long id, uint64_t* value);
/* Flags 8003 to 8005 of the current page. */
long JPM_Document_Set_Page_Property(JPM_Handle_Document_S* document, long id, uint64_t value);
long JPM_Document_Get_Page_Property(JPM_Handle_Document_S* document, long id, uint64_t* value);
/* Kind 0 capture, 1 display (-15 otherwise). */
long JPM_Document_Get_Page_Resolution(JPM_Handle_Document_S* document,
                                      JPM_DPM_Resolution* resolution, long kind);
long JPM_Document_Get_Preview_Resolution(JPM_Handle_Document_S* document,
                                         JPM_DPM_Resolution* resolution, long kind);
long JPM_Document_Get_Layout_Property(JPM_Handle_Document_S* document, uint64_t index, long id,
                                      uint64_t* value);
long JPM_Document_Set_Layout_Render_Mode(JPM_Handle_Document_S* document, uint64_t index,
                                         long mode);

/* ---- Pages ----------------------------------------------------------------- */

long JPM_Document_Set_Page(JPM_Handle_Document_S* document, uint64_t n);
long JPM_Document_Set_Page_To_Next(JPM_Handle_Document_S* document);
long JPM_Document_Set_Page_To_Previous(JPM_Handle_Document_S* document);
long JPM_Document_Delete_Page(JPM_Handle_Document_S* document, uint64_t n);
/* The current page by 0 to 3 quarter turns (-4 beyond). */
long JPM_Document_Rotate_Page(JPM_Handle_Document_S* document, uint64_t quarter_turns);
long JPM_Document_Add_External_Page_As_Copy(JPM_Handle_Document_S* target,
                                            JPM_Handle_Document_S* source, uint64_t source_page,
                                            uint64_t position);
/* `location` is the URL the target's Data Reference box names the source by. */
long JPM_Document_Add_External_Page_As_Reference(JPM_Handle_Document_S* target,
                                                 JPM_Handle_Document_S* source,
                                                 const char* location, uint64_t source_page,
                                                 uint64_t position);

/* ---- Rendering ------------------------------------------------------------- */

/* The current page scaled by numerator / denominator in the output form of
 * property 78; `region` {x0, x1, y0, y1} (all zero: the whole page) is read
 * only. */
long JPM_Document_Decompress_Page(JPM_Handle_Document_S* document, uint64_t numerator,
                                  uint64_t denominator, JPM_Callback_Line line, void* param,
                                  uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1);
long JPM_Document_Decompress_Page_Thumbnail(JPM_Handle_Document_S* document, JPM_Callback_Line line,
                                            void* param);
long JPM_Document_Decompress_Preview(JPM_Handle_Document_S* document, uint64_t numerator,
                                     uint64_t denominator, JPM_Callback_Line line, void* param);

/* ---- Metadata -------------------------------------------------------------- */

long JPM_Document_Meta_Data_Get_UUID(JPM_Handle_Document_S* document, long scope, uint64_t n,
                                     unsigned char* uuid);
long JPM_Document_Meta_Data_Get_Length(JPM_Handle_Document_S* document, long scope, long kind,
                                       uint64_t n, uint64_t* length);
/* Up to `length` payload bytes from `offset`; *read the number copied. */
long JPM_Document_Meta_Data_Get(JPM_Handle_Document_S* document, long scope, long kind, uint64_t n,
                                uint64_t offset, uint64_t length, unsigned char* buffer,
                                uint64_t* read);
long JPM_Document_Meta_Data_Add_XML(JPM_Handle_Document_S* document, long scope,
                                    const unsigned char* data, uint64_t length);
long JPM_Document_Meta_Data_Add_Label(JPM_Handle_Document_S* document, long scope,
                                      const unsigned char* data, uint64_t length);
/* Also sets IPR = 1 in the Compound Image Header box. */
long JPM_Document_Meta_Data_Add_IPR(JPM_Handle_Document_S* document, long scope,
                                    const unsigned char* data, uint64_t length);
long JPM_Document_Meta_Data_Add_UUID(JPM_Handle_Document_S* document, long scope,
                                     const unsigned char* uuid, const unsigned char* data,
                                     uint64_t length);
long JPM_Document_Meta_Data_Add_IPTC(JPM_Handle_Document_S* document, long scope,
                                     const unsigned char* data, uint64_t length);
/* Kind 4 cannot be deleted (-160). */
long JPM_Document_Meta_Data_Delete(JPM_Handle_Document_S* document, long scope, long kind,
                                   uint64_t n);

/* ---- Deleting parts -------------------------------------------------------- */

long JPM_Document_Delete_Preview(JPM_Handle_Document_S* document);
long JPM_Document_Delete_Thumbnail(JPM_Handle_Document_S* document);

/* ---- Export ---------------------------------------------------------------- */

long JPM_Document_Export_Document(JPM_Handle_Document_S* document, JPM_Callback_Write write,
                                  void* param);
/* Page n alone as a JPM file (its page table entry keeps the page's kind;
 * NP is 1). */
long JPM_Document_Export_Page(JPM_Handle_Document_S* document, uint64_t n, JPM_Callback_Write write,
                              void* param);
/* Every page into a new engine PDF document of PDF/A conformance `level`
 * (0 none); the pages' flags 8003-8005 are used except at levels 1 and 2.
 * *flags gathers the unsupported bits of the pages. The current page is
 * the same afterwards. */
long JPM_Document_Export_PDF_Document_Ex(JPM_Handle_Document_S* document,
                                         JPM_Handle_PDF_Document_S** pdf, unsigned long* flags,
                                         long level);
long JPM_Document_Export_PDF_Document(JPM_Handle_Document_S* document,
                                      JPM_Handle_PDF_Document_S** pdf, unsigned long* flags);

/* Accessors for the compression handle: no tag test, null for null. */
JPM_Page_S* JPM_Document_Get_Page(JPM_Handle_Document_S* document);
JPM_File_S* JPM_Document_Get_File(JPM_Handle_Document_S* document);
JPM_External_Cache_S* JPM_Document_Get_External_Cache(JPM_Handle_Document_S* document);
JPM_Memory_S* JPM_Document_Get_Memory(JPM_Handle_Document_S* document);

/* ---- Copying pages between page objects ------------------------------------ */

/*
 * Copies (location null) or references page `source_page` of the source
 * document into the target at document position `position` (appending after
 * the last page when position is the page count; beyond: -5). The source's
 * current page and render modes are the same afterwards; the target's
 * current page number follows its page.
 */
long JPM_Page_Copy(JPM_Page_S* source, JPM_Memory_S* source_memory,
                   JPM_Read_Data_S* source_read_data, JPM_File_S* source_file,
                   JPM_Handle_Document_S* source_document, uint64_t source_page,
                   const char* location, JPM_Page_S* target, JPM_Memory_S* target_memory,
                   JPM_Read_Data_S* target_read_data, JPM_File_S* target_file,
                   JPM_External_Cache_S* target_cache, uint64_t position);
/* Copies the source page as page 0 of the target file's first collection. */
long JPM_Page_Add_First_Page(JPM_Page_S* source, JPM_Memory_S* memory,
                             JPM_Read_Data_S* source_read_data, JPM_File_S* source_file,
                             JPM_Handle_Document_S* source_document, uint64_t source_page,
                             JPM_File_S* target);

/* ---- PDF pages from JPM pages ---------------------------------------------- */

/*
 * Fills the empty record from a JPM page: the unrotated size, the capture
 * resolution in dots per inch, the orientation, one node per layout object
 * (y from the bottom edge), the thumbnail; JPEG 2000 objects transcoded for
 * PDF, JBIG2 ones exported as a PDF image stream, others copied. Objects
 * that cannot go into PDF set JPM_PDF_UNSUPPORTED_* bits in *unsupported.
 * A null record or page box: 0.
 */
long JPM_PDF_Page_Copy_JPM_Page(JPM_PDF_Page_S* page, JPM_Box_S* page_box, JPM_Memory_S* memory,
                                JPM_Read_Data_S* read_data, unsigned long* unsupported,
                                long conformance);
/* Adds the JPM page as PDF page `position` with the three option bytes; the
 * unsupported bits go to *flags. A null handle or page box: 0. */
long JPM_PDF_Document_Add_JPM_Page(JPM_Handle_PDF_Document_S* handle, uint64_t position,
                                   JPM_Box_S* page_box, JPM_Memory_S* memory,
                                   JPM_Read_Data_S* read_data, unsigned char background_option,
                                   unsigned char text_colour_option, unsigned char user_unit_option,
                                   unsigned long* flags);

/* ---- The compression handle's JPM routes ----------------------------------- */

/* One page into a new JPM document (null on failure). No input: -84. */
long JPM_Compress_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                       void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                       JPM_Handle_Document_S** document);
/* One image added as layout objects to the document's current page at the
 * offsets. Null document -1; -17 for a page without box; -16 when only the
 * handle has an external cache. */
long JPM_Compress_Add_To_Page(JPM_Handle_Compress_S* handle, JPM_Handle_Document_S* document,
                              JPM_Callback_Line_Input input, void* input_param,
                              JPM_Callback_Line_Input flags, void* flag_param,
                              uint64_t horizontal_offset, uint64_t vertical_offset);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_JPM_DOCUMENT_H */
