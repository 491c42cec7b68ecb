/*
 * MRC engine: the document-level data of an engine PDF document.
 *
 * What it does
 *   Reads and writes the Info entries and the XMP packets of the document and
 *   its pages, embeds files and reads them back, marks a document a
 *   portfolio, embeds and extracts electronic invoices, decodes stream data
 *   held in Flate stages, and passes outlines, link annotations, form values,
 *   the document language, figure texts and passwords on to the PDF library
 *   (pdf/pdf.h). The engine PDF document handle (mrc/handles.h) adds its own
 *   checks in front of these.
 *
 * Memory
 *   Buffers handed out through a memory context (JPM_PDF_Handle_Object_Get_Data,
 *   JPM_PDF_Handle_Extract_Zugferd) belong to the caller, who frees them with
 *   JPM_Memory_Free on that context. Names and attachment data handed out as
 *   `const` pointers belong to the library document and stay valid until the
 *   document changes. The attachment record is the caller's (the handle's).
 *
 * Passwords
 *   Passwords go straight to the library, which copies and wipes them; this
 *   layer keeps no copy and never puts one into a message.
 *
 * Conventions
 *   As mrc/pdf_document.h: a `long` engine status, a null document (or a null
 *   required argument where a function says so) returns 0 and does nothing,
 *   and every library status is translated (JPM_PDF_Handle_Translate_Error).
 *
 * Text encodings
 *   Info texts, attachment names, figure texts and form values: 0 the bytes
 *   unchanged (PDFDocEncoding), 1 UTF-8, 2 UTF-16 (big-endian with or
 *   without the mark FE FF; a text starting with FF FE is little-endian and
 *   is swapped). Any other encoding: -330.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_MRC_PDF_METADATA_H
#define PAPERON_MRC_PDF_METADATA_H

#include "mrc/mrc.h"
#include "mrc/pdf_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine statuses of this layer (with -2, -71, -72, -73 of mrc/mrc.h). */
#define JPM_ERROR_METADATA_NULL_PACKET (-2L) /* an XMP packet to add is null */
#define JPM_ERROR_METADATA_ID (-3L)          /* an Info id outside the table or direction */
#define JPM_ERROR_METADATA_TARGET (-7L)      /* an XMP target other than 1 or 2 */
#define JPM_ERROR_METADATA_TOO_SMALL (-27L)  /* a caller's buffer smaller than the value */
#define JPM_ERROR_METADATA_UNSUPPORTED              \
    (-99L) /* a stream filter not undone here, or a \
              reserved flag set */
#define JPM_ERROR_ATTACHMENT_ACCESS                                                   \
    (-301L)                             /* attachments under PDF/A-1, or an index not \
                                           below the count */
#define JPM_ERROR_TEXT_ENCODING (-330L) /* an encoding other than 0, 1, 2 */
#define JPM_ERROR_PDFA1_ATTACHMENT                                                   \
    (-336L)                             /* an attachment, portfolio or invoice under \
                                           PDF/A-1 */
#define JPM_ERROR_PDFA_PASSWORD (-337L) /* a password on a PDF/A document */
#define JPM_ERROR_PDFA2_ATTACHMENT                                                      \
    (-342L)                                  /* under PDF/A-2: a file that is no PDF/A, \
                                                or an invoice */
#define JPM_ERROR_INVOICE_NOT_PDFA (-343L)   /* an invoice without PDF/A */
#define JPM_ERROR_MIME_SUBTYPE (-400L)       /* a MIME type that gives no PDF name */
#define JPM_ERROR_RELATIONSHIP (-401L)       /* a relationship above 5 */
#define JPM_ERROR_PDFA3_RELATIONSHIP (-402L) /* no relationship under PDF/A-3 */

/* Info entry ids (JPM_PDF_Document_Property). */
#define JPM_PDF_INFO_TITLE 8010L
#define JPM_PDF_INFO_AUTHOR 8011L
#define JPM_PDF_INFO_SUBJECT 8012L
#define JPM_PDF_INFO_KEYWORDS 8013L
#define JPM_PDF_INFO_CREATOR 8014L
#define JPM_PDF_INFO_CREATION_NOW 8015L  /* set only: CreationDate becomes now */
#define JPM_PDF_INFO_PRODUCER 8016L      /* get only */
#define JPM_PDF_INFO_CREATION_DATE 8017L /* get only */
#define JPM_PDF_INFO_MOD_DATE 8018L      /* get only */

/* XMP targets. */
#define JPM_PDF_XMP_DOCUMENT 1L
#define JPM_PDF_XMP_PAGE 2L

/* The MIME type of PDF files in PDF name syntax; such attachments are PDF. */
#define JPM_PDF_MIME_PDF "application#2Fpdf"

/* The invoice's file name and the two XMP namespaces that may announce it. */
#define JPM_PDF_INVOICE_FILE "ZUGFeRD-invoice.xml"
#define JPM_PDF_INVOICE_NAMESPACE "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#"
#define JPM_PDF_INVOICE_NAMESPACE_LOWER "urn:ferd:pdfa:crossindustrydocument:invoice:1p0#"

/*
 * The attachment record of an engine PDF document (64 bytes): the number of
 * embedded files and what was last looked up. The name points into the
 * library document.
 */
typedef struct JPM_PDF_Attachment_Cache_S {
    uint64_t count;
    uint64_t index;     /* of the cached entry */
    uint64_t stream_id; /* 0: nothing cached */
    uint64_t filespec_id;
    uint8_t is_pdf; /* the stream's MIME type is JPM_PDF_MIME_PDF */
    const unsigned char* name;
    uint64_t name_length;
    int64_t modified; /* /Params /ModDate in seconds since 1970 UTC, 0 without */
} JPM_PDF_Attachment_Cache_S;

/* One outline item; the same fields as the library's PDF_Outline_Item_S. */
typedef struct JPM_PDF_Outline_Item_S {
    uint64_t kind;     /* 0 page of this document, 1 page of another file, 2 URI */
    const char* title; /* UTF-8, required */
    uint64_t colour;   /* 0xRRGGBB */
    uint8_t bold;
    uint8_t italic;
    int64_t destination_page; /* 0-based; negative for none */
    uint64_t zoom;            /* 0 retain, 1 Fit, 2 FitH, 3 FitV */
    const char* destination_file;
    uint8_t new_window;
    const char* uri;
} JPM_PDF_Outline_Item_S;

/* ---- Info and XMP --------------------------------------------------------- */

/*
 * Sets Info entry `id` (8010-8014) to `length` bytes of `text` in `encoding`;
 * a null or empty text removes the entry. 8015 only stamps CreationDate.
 * ModDate becomes now on every call and the XMP packet follows. Other ids -3.
 */
long JPM_PDF_Handle_Meta_Data_Set_Info(PDF_Document_S* pdf, long id, const unsigned char* text,
                                       uint64_t length, long encoding);
/* The length entry `id` (8010-8014, 8016-8018) has in `encoding`; 0 when absent. */
long JPM_PDF_Handle_Meta_Data_Get_Info_Length(PDF_Document_S* pdf, long id, uint64_t* length,
                                              long encoding);
/* Copies entry `id` into `buffer` of *length bytes; *length receives the
 * length written. A null buffer answers 0; too small a buffer -27. */
long JPM_PDF_Handle_Meta_Data_Get_Info(PDF_Document_S* pdf, long id, unsigned char* buffer,
                                       uint64_t* length, long encoding);
/* The status recorded when a damaged XMP packet was tolerated, translated. */
long JPM_PDF_Handle_Get_Meta_Data_Error(PDF_Document_S* pdf, long* code);

/*
 * Target 1 (the catalog's packet): with a packet and either `replace` or no
 * packet yet, a new metadata stream becomes the catalog's and, with
 * `replace`, Info is brought in line with it (its values win); with a packet
 * and an existing stream without `replace`, the packet's properties are
 * merged into that stream. Target 2 does the same for page `page` (no Info).
 * A null packet removes the link. Other targets -7.
 */
long JPM_PDF_Handle_Meta_Data_Set_XML(PDF_Document_S* pdf, long target, const char* packet,
                                      uint64_t length, uint64_t page, int replace);
/*
 * The length of the target's packet for page `page` (target 2), 0 without
 * one. A filtered stream is decoded (JPM_PDF_Handle_Object_Get_Data over
 * `memory`) and its decoded length answered. Other targets -7.
 */
long JPM_PDF_Handle_Meta_Data_Get_XML_Length(PDF_Document_S* pdf, JPM_Memory_S* memory, long target,
                                             uint64_t page, uint64_t* length);
/* Copies the target's packet (decoded as above) into `buffer` of *length
 * bytes; *length receives the packet's length. Too small a buffer: -27 and
 * nothing copied. A null buffer answers 0. */
long JPM_PDF_Handle_Meta_Data_Get_XML(PDF_Document_S* pdf, JPM_Memory_S* memory, long target,
                                      unsigned char* buffer, uint64_t* length, uint64_t page);

/*
 * The content of stream `stream_id` in a new buffer of `memory` (*data, the
 * caller frees it) and its length: the bytes as stored without filters, else
 * decoded stage by stage, each FlateDecode without predictor (at most
 * JPM_DECODE_FLATE_DEFAULT_CAP bytes) or an empty stage; any other filter or
 * a predictor: -99. Null and 0 for stream ID 0 or an empty stream.
 */
long JPM_PDF_Handle_Object_Get_Data(PDF_Document_S* pdf, JPM_Memory_S* memory, uint64_t stream_id,
                                    unsigned char** data, uint64_t* length);

/* ---- Embedded files --------------------------------------------------------- */

/*
 * Embeds `length` bytes read now through `read` (offsets from 0) as the file
 * `name` in `encoding`, with the MIME type `mime` of `mime_length` bytes
 * ("type/subtype", written as the PDF name "type#2Fsubtype"; null for none)
 * and the relationship 0 none, 1 Unspecified, 2 Source, 3 Data, 4
 * Alternative, 5 Supplement. With a relationship the file is listed in the
 * catalog's /AF too. -330 encoding, -401 relationship, -400 a MIME type of
 * other than 1..253 characters, with a character outside the name set or not
 * exactly one "/", -99 `reserved` non-zero. *filespec_id (may be null)
 * receives the new file specification.
 */
long JPM_PDF_Handle_Embed_File(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                               uint64_t length, const unsigned char* name, uint64_t name_length,
                               long encoding, const char* mime, uint64_t mime_length,
                               long relationship, long reserved, uint64_t* filespec_id);

/* The MIME type in PDF name syntax into `name` (room for 3 x mime_length
 * + 1 bytes), NUL-terminated, and its length: "/" and the characters a name
 * cannot hold as they are ("#", "%", "{", "}") written as #XX. -400 as above. */
long JPM_PDF_Handle_Mime_To_Name(const char* mime, uint64_t mime_length, char* name,
                                 uint64_t* name_length);

/*
 * Opens the data read through `read` (offsets from 0) as a PDF over `memory`
 * and reads its PDF/A claim into *claim: 0 none, 1..8, and -1 for a claim
 * that names no level or for data that does not open as a PDF. -72, and -73
 * when the opened file cannot be released.
 */
long JPM_PDF_Handle_Embedded_File_Claim(JPM_Memory_S* memory, JPM_Callback_Read read, void* param,
                                        long* claim);

/* A new zeroed attachment record from `memory` in *cache holding the
 * document's number of embedded files. -72. */
long JPM_PDF_Handle_New_Attachment_Cache(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                         JPM_PDF_Attachment_Cache_S** cache);

/*
 * Fills the record's entry for attachment `index`: IDs (looked up unless
 * cached for that index), is-PDF flag, name and modification time. The
 * record's count is not checked here.
 */
long JPM_PDF_Handle_Get_Attachment_Info(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                        uint64_t index);
/* The decoded bytes of attachment `index`, owned by the library document. */
long JPM_PDF_Handle_Get_Attachment(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                   uint64_t index, const unsigned char** data, uint64_t* length);
/* The bytes of attachment `index` become `length` bytes read now through
 * `read` (-2 when fewer arrive); -301 for a file specification without an
 * embedded stream. */
long JPM_PDF_Handle_Replace_Attachment(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                       uint64_t index, uint64_t length, JPM_Callback_Read read,
                                       void* param);
/* Marks the document a portfolio (/Collection, PDF 1.7). */
long JPM_PDF_Handle_Make_Collection(PDF_Document_S* pdf);

/* ---- Invoices --------------------------------------------------------------- */

/*
 * Embeds the invoice XML of `length` bytes read through `read` under its
 * profile's name, announced in the XMP packet; its file specification in
 * *filespec_id (may be null). -392 malformed XML, -391 unknown profile or
 * issue date.
 */
long JPM_PDF_Handle_Embed_Zugferd(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                  uint64_t length, uint64_t* filespec_id);
/* 1 when the catalog's XMP packet announces JPM_PDF_INVOICE_FILE as an
 * "INVOICE" under either namespace (tried in the order above), else 0. */
long JPM_PDF_Handle_Check_Zugferd(PDF_Document_S* pdf);
/* The invoice's decoded bytes in a new buffer of `memory` (*data; the caller
 * frees it), or null and 0 without an invoice. */
long JPM_PDF_Handle_Extract_Zugferd(PDF_Document_S* pdf, JPM_Memory_S* memory, unsigned char** data,
                                    uint64_t* length);
/* The length JPM_PDF_Handle_Extract_Zugferd delivers (0 without an invoice). */
long JPM_PDF_Handle_Extract_Zugferd_Length(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                           uint64_t* length);

/* ---- Outlines, annotations, form values, language, figure texts ---------- */

/* Outline XML read through `read` (null: 0): page numbers plus
 * `page_offset`; `mode` 1 a new outline, 2 appended. */
long JPM_PDF_Handle_Add_Outlines(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                 int64_t page_offset, long mode);
/* One item as the last top-level item (null item: 0); `mode` as above. */
long JPM_PDF_Handle_Add_Outline(PDF_Document_S* pdf, const JPM_PDF_Outline_Item_S* item, long mode);
/* An outline root without Count gets the number of its visible items. */
long JPM_PDF_Handle_Fix_Outlines(PDF_Document_S* pdf);
/* Appends the outline of `source`, pages shifted by `page_offset`. */
long JPM_PDF_Handle_Document_Copy_Outlines(PDF_Document_S* pdf, PDF_Document_S* source,
                                           int64_t page_offset);
/*
 * Link-annotation XML read through `read` (null: 0), page numbers plus
 * `page_base`. With a conformance the document must carry the predefined
 * sRGB output intent: installed when it has none, -341 for another.
 */
long JPM_PDF_Handle_Add_Annotations(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                    int64_t page_base, long conformance);
/* The value of the top-level form field `name` into `buffer` of *length
 * bytes (null buffer: the size only); an encoding above 2 is taken as 0. */
long JPM_PDF_Handle_Get_AcroForm_Field_Value(PDF_Document_S* pdf, const unsigned char* name,
                                             uint64_t name_length, unsigned char* buffer,
                                             uint64_t* length, long encoding);
/* The catalog's /Lang into `buffer` of *length bytes (null buffer: the size). */
long JPM_PDF_Handle_Get_Default_Language(PDF_Document_S* pdf, unsigned char* buffer,
                                         uint64_t* length);
/* /Lang becomes `length` bytes of `text` (up to a NUL byte). */
long JPM_PDF_Handle_Set_Default_Language(PDF_Document_S* pdf, const char* text, uint64_t length);
/* The alternative text of the figures of tagged hidden text; -330 encoding. */
long JPM_PDF_Handle_Set_Image_Alt_Text(PDF_Document_S* pdf, const unsigned char* text,
                                       uint64_t length, long encoding);

/* ---- Passwords -------------------------------------------------------------- */

/* Unlocks an encrypted document (null password: 0). */
long JPM_PDF_Handle_Document_Decrypt(PDF_Document_S* pdf, const unsigned char* password,
                                     uint64_t length);
/* 0 when `owner` belongs to `user` (either null: 0). */
long JPM_PDF_Handle_Document_Verify_Owner_Password(PDF_Document_S* pdf, const unsigned char* user,
                                                   uint64_t user_length, const unsigned char* owner,
                                                   uint64_t owner_length);
/* The passwords the document is encrypted with when written (null: 0). */
long JPM_PDF_Handle_Document_Set_User_Password(PDF_Document_S* pdf, const unsigned char* password,
                                               uint64_t length);
long JPM_PDF_Handle_Document_Set_Owner_Password(PDF_Document_S* pdf, const unsigned char* password,
                                                uint64_t length);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PDF_METADATA_H */
