/*
 * PDF library: reads, edits and writes PDF files.
 *
 * What it does
 *   The library holds a PDF document as a graph of typed values (null, boolean,
 *   number, string, name, array, dictionary, stream and indirect reference) inside
 *   indirect objects, reads them from a file through a caller-supplied read
 *   callback and writes them through a caller-supplied write callback. It does no
 *   file-system work of its own: every byte comes from, and goes to, the callbacks.
 *
 * Memory
 *   Every block the library holds is taken from the caller's alloc callback and
 *   handed back through the caller's free callback with exactly the pointer alloc
 *   returned. Records the library creates are released by its delete or end
 *   functions, which also clear the caller's variable. From the process heap
 *   come only: working buffers and lists that live during a call (zlib's
 *   state among them), what the XMP toolkit allocates for the packets it
 *   parses, and two lookup caches a document keeps until it ends, the index
 *   of its pages and the index over the objects of a document made in memory
 *   (caches: when memory is short the lookups walk instead, so they never
 *   fail a call). pdf/README.md, Memory, lists them.
 *
 * Threads
 *   The library starts no thread. A document handle and everything reached from
 *   it must be used by one thread at a time; different handles may be used by
 *   different threads.
 *
 * Status codes
 *   Every function returns a signed `long` status: 0 success, 10 success after a
 *   repair or with a warning, a negative value an error (see `PDF_Error_Code`).
 *   No function throws. Whenever the alloc callback refused a request during
 *   a call, that call answers -7 (PDF_ERR_OUT_OF_MEMORY).
 *   Results come back through out-parameters placed first. Details of a failure
 *   go to the message callback: a text of at most 1023 bytes, a code and a
 *   severity (11 warning, 91 error).
 *
 * Passwords
 *   Passwords given to the library are copied, cut at their first NUL byte, wiped
 *   when replaced or released, and never appear in a message.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_PDF_PDF_H
#define PAPERON_PDF_PDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes, as `long` values. Codes not listed here may be added by later
 * operations. */
typedef long PDF_Error_Code;
#define PDF_OK (0L)
#define PDF_REPAIRED (10L) /* success after a repair or with a warning */
#define PDF_ERR_OUT_OF_MEMORY (-7L)
#define PDF_ERR_NOT_RELEASED (-8L)   /* missing allocator, callback or block on release */
#define PDF_ERR_SHORT_WRITE (-9L)    /* fewer bytes written than asked, or a length mismatch */
#define PDF_ERR_MISSING_BYTES (-11L) /* bytes to append are missing */
#define PDF_ERR_INVALID_NAME (-14L)  /* a name holds whitespace or a delimiter */
#define PDF_ERR_NAME_TOO_LONG (-15L)
#define PDF_ERR_ENCRYPTION_TYPE (-22L) /* encryption type out of range */
#define PDF_ERR_INDEX (-25L)           /* array or dictionary index out of range */
#define PDF_ERR_NUMBER_RANGE (-38L)    /* number outside the range that may be written */
#define PDF_ERR_BOOLEAN (-50L)         /* boolean byte other than 0 or 1 */
#define PDF_ERR_REFERENCE_RANGE (-60L) /* pending reference numbers too large to write */
#define PDF_ERR_NO_OBJECT (-91L)       /* a referenced object does not exist */
#define PDF_ERR_VALUE_KIND (-92L)      /* unrecognised value kind */
#define PDF_ERR_NOT_INLINABLE (-97L)   /* a reference keeps its target (internal) */
#define PDF_ERR_NO_COMPONENTS (-99L)   /* colour space without a fixed component count */
#define PDF_ERR_VERSION_LIMIT (-101L)  /* version limit out of range */
#define PDF_ERR_LOCKED (-240L)         /* the file is encrypted and not yet decrypted */
#define PDF_ERR_UTF8 (-304L)           /* malformed UTF-8 */
#define PDF_ERR_ENCODING (-305L)       /* text encoding not supported for conversion */
#define PDF_ERR_ARGUMENT (-500L)       /* missing argument, bad state or failed length check */

/* Reading objects and stream data: any entry that reads them may pass these on. */
#define PDF_ERR_SHORT_DATA (-10L) /* stream data shorter than its Length, below repair level 3 */
#define PDF_ERR_NO_LENGTH (-52L)  /* a stream without Length */
#define PDF_ERR_BAD_LENGTH (-53L) /* Length not a number, or copied bytes differ */
#define PDF_ERR_NO_DATA (-54L)    /* stream bytes neither loaded nor in the file */
#define PDF_ERR_FILTER_MALFORMED (-54L)    /* malformed filter parameters, predictor or PNG tag */
#define PDF_ERR_XREF_OBJECT (-93L)         /* unreadable object, malformed object stream or index */
#define PDF_ERR_XREF_OBJSTM_KIND (-96L)    /* an object stream of the wrong kind */
#define PDF_ERR_FILTER_UNSUPPORTED (-107L) /* a filter the library does not decode */
#define PDF_ERR_FLATE_DATA (-300L)         /* corrupt Flate data */
#define PDF_ERR_LZW_CORRUPT (-300L)        /* corrupt LZW data, or output beyond its cap */
#define PDF_ERR_LZW_BIT_REVERSED (-301L)   /* LZW data in the old bit-reversed form */

/* Severities passed to the message callback. */
#define PDF_SEVERITY_WARNING (11L) /* the library repaired or will repair something */
#define PDF_SEVERITY_ERROR (91L)

/*
 * Returns a block of `size` bytes, or NULL when none is available. Called for
 * every block the library holds but those the Memory section above names;
 * `user` is the word given with the callback.
 */
typedef void* (*PDF_Callback_Alloc)(size_t size, void* user);

/* Releases a block alloc returned; returns 0 on success. */
typedef long (*PDF_Callback_Free)(void* block, void* user);

/*
 * Receives one message: a NUL-terminated text of at most 1023 bytes that lives
 * only until the callback returns, a status code, a severity (11 or 91) and the
 * caller's parameter. The text never holds a password.
 */
typedef void (*PDF_Callback_Message)(const char* text, long code, long severity,
                                     intptr_t parameter);

/*
 * Copies up to `count` bytes of the input starting at the absolute `offset`
 * into `buffer` and returns how many it delivered; 0 means the data ends there.
 * `element_size` is always 1 and `flags` always 0. Called once per token byte
 * in most readers, so single-byte requests at any offset must be cheap.
 */
typedef size_t (*PDF_Callback_Read)(void* buffer, size_t element_size, uint64_t offset,
                                    size_t count, unsigned long flags, void* user);

/*
 * Writes `count` bytes to the output at the absolute `offset` and returns how
 * many it wrote. A short count is never retried: the operation fails with -9.
 */
typedef size_t (*PDF_Callback_Write)(const void* buffer, uint64_t offset, size_t count, void* user);

/* ---- Documents ----------------------------------------------------------- */

/* A document handle: created by PDF_Document_Start, released by PDF_Document_End. */
typedef struct PDF_Document_S PDF_Document_S;

#define PDF_ERR_BAD_HANDLE (-1L)            /* null handle or one that is not alive */
#define PDF_ERR_NO_ALLOC (-2L)              /* no allocation callback */
#define PDF_ERR_NO_FREE (-3L)               /* no release callback */
#define PDF_ERR_NO_STARTXREF (-10L)         /* the data holds no "startxref" */
#define PDF_ERR_REPAIR_LEVEL (-27L)         /* repair level above 4 */
#define PDF_ERR_NO_ROOT (-70L)              /* the trailer has no Root (below repair level 2) */
#define PDF_ERR_XREF_TABLE (-71L)           /* unreadable cross-reference table or stream */
#define PDF_ERR_DIRECT_INFO (-73L)          /* a direct Info dictionary at repair level 0 */
#define PDF_ERR_XREF_SECTION (-100L)        /* unreadable section, trailer or startxref offset */
#define PDF_ERR_ENCRYPTION (-103L)          /* encryption other than the standard RC4 handler */
#define PDF_ERR_ENCRYPTION_REVISION (-242L) /* encryption V 2 with revision 2 */
#define PDF_ERR_WRONG_PASSWORD (-241L)      /* neither the user nor the owner password */
/* decrypting twice, or an owner check on a plain file */
#define PDF_ERR_ALREADY_DECRYPTED (-243L)

/*
 * Starts a document. With a read callback the whole file is read: its header,
 * every cross-reference section from the last "startxref" back along XRefStm
 * and Prev (a chain that loops ends at the first section read twice), and the
 * repairs that `repair_level` allows:
 *   0  strict: any damage fails the start;
 *   1  also a cross-reference stream without /Type /XRef, and a trailer Info
 *      that is not a reference is dropped;
 *   2  also an entry that does not lead to its object's "N G obj" takes the
 *      object where its last header of that number and generation stands,
 *      objects a reference names that no table lists are taken from their
 *      headers, a file none of whose sections reads has its table rebuilt from
 *      the headers, a lost Root is found again as the first /Type /Catalog
 *      dictionary, a direct Info becomes an object of its own, references to
 *      objects no header holds read as null (each told);
 *   3  also stream data shorter than its /Length;
 *   4  tolerant.
 * Repairs are reported as warnings (severity 11) to the message callback.
 * An encrypted file opens locked until it is decrypted.
 * Without a read callback an empty document is made: version 1.4 and a
 * catalog over a page tree without pages (it cannot be exported before a page
 * is added: -303).
 * Callbacks: alloc and free with their user words receive every block of the
 * library but those the Memory section names; read with `read_user` is called
 * for the file's bytes for as long as the handle lives; message with
 * `message_user` may be NULL.
 * On success *document holds the new handle; on failure it is NULL and nothing
 * stays allocated. Errors: -2, -3, -27, the reading errors above and those of
 * objects and stream data. -7 when the allocator refused any request, even
 * one the reader could have repaired around.
 */
long PDF_Document_Start(PDF_Document_S** document, PDF_Callback_Alloc alloc, void* alloc_user,
                        PDF_Callback_Free free_block, void* free_user, PDF_Callback_Read read,
                        void* read_user, PDF_Callback_Message message, intptr_t message_user,
                        int8_t repair_level);

/* Releases the handle and everything it holds; clears *document. -1 for a
 * handle that is not alive (nothing is freed then). */
long PDF_Document_End(PDF_Document_S** document);

/* Cross-reference forms of a file read. */
#define PDF_XREF_KIND_NONE (0)   /* a document not read from a file */
#define PDF_XREF_KIND_TABLE (1)  /* classic tables only */
#define PDF_XREF_KIND_STREAM (2) /* cross-reference streams only */
#define PDF_XREF_KIND_HYBRID (3) /* classic tables and streams */

/* How a file was read: what `paperon pdf info` and similar reports show. */
typedef struct PDF_Document_Structure_S {
    unsigned long version;  /* header version code: 1..6 for 1.1..1.6, 7 for 1.7, 8 for 2.0 */
    unsigned long objects;  /* objects in use, those inside object streams included */
    unsigned long size;     /* the trailer's Size; 0 when it has none */
    int cross_reference;    /* PDF_XREF_KIND_* */
    unsigned long sections; /* cross-reference sections read; each beyond 1 is an update */
    int encrypted;          /* 1 when the file carries an encryption dictionary */
    unsigned long encryption_type; /* 1 RC4 40-bit R2, 2 RC4 40-bit R3, 3 RC4 R3 longer keys */
    unsigned long warnings; /* warnings while reading; non-zero means the file was repaired */
    /* The version the file declares, in tenths (10 for 1.0 ... 20 for 2.0): the
     * later of its header and its catalog's Version; 0 when neither reads. */
    unsigned long declared_version;
} PDF_Document_Structure_S;

/* Fills *structure (cleared first). -1 for a handle that is not alive, -500
 * without structure. */
long PDF_Document_Get_Structure(PDF_Document_S* document, PDF_Document_Structure_S* structure);

/*
 * Unlocks an encrypted document (standard security handler, RC4 revisions 2
 * and 3) with `password`, `length` bytes, taken as the user password and, when
 * that fails, as the owner password. Afterwards strings and stream data are
 * deciphered as their objects are first read, and the document is no longer
 * locked (-240). -1 dead handle, -241 wrong password, -243 already decrypted,
 * -500 the file is not encrypted, -103 an unsupported revision or key length.
 * The password is not kept.
 */
long PDF_Document_Decrypt(PDF_Document_S* document, const unsigned char* password, size_t length);

/* After PDF_Document_Decrypt: 0 when `owner` is the owner password belonging to
 * the user password `user` (an empty owner password tests the user password
 * itself), -241 when not. -1 dead handle, -243 a file that is not encrypted,
 * -240 not yet decrypted. */
long PDF_Document_Verify_Owner_Password(PDF_Document_S* document, const unsigned char* owner,
                                        size_t owner_length, const unsigned char* user,
                                        size_t user_length);

/* ---- Properties, passwords and page properties ----------------------------- */

/* Document property ids (PDF_Document_Property), exchanged as unsigned long. */
#define PDF_PROPERTY_VERSION (1ul)         /* read: header version code */
#define PDF_PROPERTY_PAGES (50ul)          /* read: number of pages */
#define PDF_PROPERTY_IMAGES (60ul)         /* read: number of image XObjects */
#define PDF_PROPERTY_ENCRYPTION (100ul)    /* read: type found; write: type to write */
#define PDF_PROPERTY_PERMISSIONS (101ul)   /* read: /P found; write: /P to write */
#define PDF_PROPERTY_RESERVED (102ul)      /* -99 both ways */
#define PDF_PROPERTY_PRIVATE_DATA (110ul)  /* write: non-zero removes private data */
#define PDF_PROPERTY_VERSION_LIMIT (111ul) /* version limit, codes 1..8 */
#define PDF_PROPERTY_LEAVE_STREAMS (200ul) /* write: 0 Flate-compresses streams (default) */
#define PDF_PROPERTY_DECODE (201ul)        /* write: non-zero decodes LZW and Flate streams */
#define PDF_PROPERTY_LINEARISE (202ul)     /* write: non-zero writes a linearised file */
#define PDF_PROPERTY_KEEP_FILTERED (203ul) /* write: non-zero compresses unfiltered only */
#define PDF_PROPERTY_MESSAGE_CALLBACK (300ul)
#define PDF_PROPERTY_MESSAGE_USER (301ul)

/* Page property id: rotation in quarter turns clockwise, 0..3. */
#define PDF_PAGE_PROPERTY_ROTATE (250ul)

#define PDF_ERR_PROPERTY (-20L)          /* property id not supported in that direction */
#define PDF_ERR_PROPERTY_RESERVED (-99L) /* property 102 */

/*
 * Reads property `id` into *value (set to 0 first):
 *   1    the header's version code (1..6 for 1.1..1.6, 7 for 1.7, 8 for 2.0);
 *   50   the number of pages; -72 without catalog, -75 without page tree;
 *   60   the number of image XObjects;
 *   100  the encryption type of the file as read: 0 none (also a new
 *        document), 1 RC4 40-bit R2, 2 RC4 40-bit R3, 3 RC4 128-bit R3;
 *   101  the access permission word /P of the file as read;
 *   111  the version limit (0: none);
 *   300  the message callback, 301 its parameter.
 * 1, 50 and 60 answer -240 (value 0) while an encrypted file is not
 * decrypted. 102 answers -99; 110, 200 to 203 and every other id -20.
 * -1 dead handle, -500 without value.
 */
long PDF_Document_Get_Property(PDF_Document_S* document, unsigned long id, unsigned long* value);

/*
 * Sets property `id`:
 *   100  the encryption type the document is written with, 0..3 (-22 above);
 *        any non-zero type switches encryption on, 0 switches it off;
 *   101  the access permission word written with encryption;
 *   110  non-zero: private data is removed when writing;
 *   111  the version limit: only the low 8 bits count, 1..8 (-101 otherwise);
 *   200  0: streams are Flate-compressed when writing (the default);
 *        non-zero: they are left as they are;
 *   201  non-zero: LZW and Flate streams are decoded when writing; one that
 *        would decode to more than 256 MiB fails the write (-300);
 *   202  non-zero: the file is written linearised;
 *   203  non-zero: compression (200) leaves every stream that has a filter
 *        as it is stored; 0 (the default): a stream with a single
 *        DCTDecode or CCITTFaxDecode filter gets FlateDecode in front;
 *   300  the message callback (a PDF_Callback_Message as the value; 0 none),
 *   301  its parameter; later messages of the document go there.
 * 110 to 203 and 100, 101 take effect when the document is written. 102
 * answers -99; 1, 50, 60 and every other id -20. -1 dead handle.
 */
long PDF_Document_Set_Property(PDF_Document_S* document, unsigned long id, unsigned long value);

/*
 * The user or owner password the document is encrypted with when it is
 * written (property 100). `length` bytes are copied, up to the first NUL byte;
 * an earlier password is wiped. RC4 encryption of these types is weak, and a
 * document written without a user password opens for anyone.
 * -1 dead handle, -500 without password, -7.
 */
long PDF_Document_Set_User_Password(PDF_Document_S* document, const unsigned char* password,
                                    size_t length);
long PDF_Document_Set_Owner_Password(PDF_Document_S* document, const unsigned char* password,
                                     size_t length);

/* Sets page property 250 (rotation, 0..3 quarter turns clockwise; 0 removes
 * /Rotate) of page `index`. -1 dead handle, -20 another id, -22 a value above
 * 3, -25 no such page, -240 while the document is locked. */
long PDF_Document_Set_Page_Property(PDF_Document_S* document, uint64_t index, unsigned long id,
                                    unsigned long value);
/* Reads page property 250 into *value (set to 0 first): 0..3, or 4 for a
 * rotation that is no multiple of 90 degrees. Errors as above, -500 without
 * value. */
long PDF_Document_Get_Page_Property(PDF_Document_S* document, uint64_t index, unsigned long id,
                                    uint8_t* value);

/* 0 when the document's catalog has a page tree, -75 when it has none, -72
 * without a catalog; changes nothing. -1 dead handle, -240 while locked. */
long PDF_Document_Fix(PDF_Document_S* document);

/* ---- Document information ------------------------------------------------ */

/* One text: bytes with an explicit length, never NUL-terminated by the library.
 * When reading, `length` gives the capacity of `text` and receives the length
 * delivered. */
typedef struct PDF_Info_Text_S {
    unsigned char* text;
    uint64_t length;
} PDF_Info_Text_S;

/* The Info entries, in the order of the selection bits below. */
typedef struct PDF_Info_Content_S {
    PDF_Info_Text_S entries[8];
    uint64_t set_creation_date; /* low byte tested: writing stamps CreationDate too */
    uint64_t selection;         /* low byte tested: PDF_INFO_* bits */
} PDF_Info_Content_S;

#define PDF_INFO_TITLE (0x01u)
#define PDF_INFO_AUTHOR (0x02u)
#define PDF_INFO_SUBJECT (0x04u)
#define PDF_INFO_KEYWORDS (0x08u)
#define PDF_INFO_CREATOR (0x10u)
#define PDF_INFO_PRODUCER (0x20u)
#define PDF_INFO_CREATION_DATE (0x40u)
#define PDF_INFO_MOD_DATE (0x80u)

/* Text encodings (PDF_Info_Encoding). */
#define PDF_INFO_AS_STORED (0) /* single-byte PDF text, the bytes as stored */
#define PDF_INFO_UTF8 (1)
#define PDF_INFO_UTF16 (2) /* big-endian with the mark FE FF */

#define PDF_ERR_INFO_NO_BUFFER (-14L)    /* a non-empty text for a null buffer */
#define PDF_ERR_INFO_TOO_SMALL (-15L)    /* a buffer too small: its length is left alone */
#define PDF_ERR_INFO_SINGLE_BYTE (-306L) /* a character without a single-byte form */

/* Stores in each selected length the length PDF_Document_Get_Info_Content
 * delivers; 0 for an entry that is absent or no string, and for every entry
 * when the file has no Info dictionary. -1 dead handle, -500 no record, -240
 * while an encrypted file is not decrypted, -305 bad encoding. */
long PDF_Document_Get_Info_Content_Lengths(PDF_Document_S* document, PDF_Info_Content_S* content,
                                           long encoding);
/* Copies each selected entry into its buffer in the encoding. Errors as above,
 * and -15, -14, -306, -7. */
long PDF_Document_Get_Info_Content(PDF_Document_S* document, PDF_Info_Content_S* content,
                                   long encoding);

/* ---- Document information, ID, XMP metadata and output intents ------------- */

#define PDF_ERR_METADATA_NOT_STREAM (-96L) /* a metadata stream ID naming no stream */
#define PDF_ERR_PREDEFINED_PROFILE (-106L) /* no predefined profile of that number */
#define PDF_ERR_XMP_PARSE (-280L)          /* the packet cannot be parsed, or is refused */
#define PDF_ERR_XMP_DATE (-281L)           /* a date outside the ranges XMP can hold */
#define PDF_ERR_XMP_TOOLKIT (-282L)        /* the XMP toolkit failed while changing the packet */

/*
 * Writes the selected Title..Producer texts of `content` (encoding 0 as
 * stored, 1 UTF-8, 2 UTF-16BE; -305 otherwise) into the Info dictionary, made
 * when the file has none; an absent or empty text removes its entry. ModDate
 * becomes the current time, and CreationDate too when set_creation_date is
 * non-zero. When the catalog has an XMP packet, the same texts and dates are
 * written into it. -1 dead handle, -500 no record, -240 while locked.
 */
long PDF_Document_Set_Info(PDF_Document_S* document, PDF_Info_Content_S* content, long encoding);

/* The file ID becomes two equal new identifiers. */
long PDF_Document_Set_ID(PDF_Document_S* document);
/* Renews the second identifier of an ID of two strings, keeping the first;
 * any other ID, or none, is replaced by a new one. */
long PDF_Document_Update_ID(PDF_Document_S* document);

/* PDF/A levels (PDF_PdfA_Conformance). */
#define PDF_PDFA_LEVEL_NONE (0)
#define PDF_PDFA_LEVEL_1A (1)
#define PDF_PDFA_LEVEL_1B (2)
#define PDF_PDFA_LEVEL_2A (3)
#define PDF_PDFA_LEVEL_2U (4)
#define PDF_PDFA_LEVEL_2B (5)
#define PDF_PDFA_LEVEL_3A (6)
#define PDF_PDFA_LEVEL_3U (7)
#define PDF_PDFA_LEVEL_3B (8)

/*
 * Brings Info and the catalog's XMP packet in line (texts and dates; where
 * both have a value, Info wins unless `prefer_xmp` is non-zero) and writes
 * the claim of `level` (0 removes it) into the packet. Info is made when
 * missing; so is the packet for a level other than 0, while level 0 without
 * a packet changes nothing else. -500 a level outside 0..8 (nothing changed)
 * or a catalog /Metadata that is no stream, -72 no catalog, -240 while locked.
 */
long PDF_Document_Update_XMP(PDF_Document_S* document, long level, int prefer_xmp);

/* The status recorded when the catalog's packet could not be read at repair
 * level 4 (0 when none); such a packet counts as absent. */
long PDF_Document_Get_Meta_Data_Error(PDF_Document_S* document, long* error);

/*
 * A new metadata stream (/Type /Metadata /Subtype /XML) holding the XMP
 * packet `text` of `length` bytes (an empty packet for NULL), linked from
 * nowhere; its ID in *id. -11 without id; -280 a packet that cannot be
 * parsed or that declares a document type or entities.
 */
long PDF_Document_Add_XML_Stream(PDF_Document_S* document, const char* text, uint64_t length,
                                 uint64_t* id);
/*
 * Merges every property of the packet `text` into the packet of stream `id`
 * and writes it back (unfiltered). A /Type other than /Metadata or /Subtype
 * other than /XML is set, each with a warning (-96, severity 11), and the
 * object counts as a metadata stream from then on. -500 null text or ID 0,
 * -95 no such object, -96 no stream, -280 as above.
 */
long PDF_Document_Update_XML_Stream(PDF_Document_S* document, uint64_t id, const char* text,
                                    uint64_t length);
/* Links the metadata stream `id` as the catalog's /Metadata; 0 removes it.
 * -95 when the ID names no metadata stream. */
long PDF_Document_Set_Metadata(PDF_Document_S* document, uint64_t id);
/* The catalog's metadata stream ID, 0 when none (or while locked); -500 for a
 * null or dead handle. */
long PDF_Document_Get_Metadata(PDF_Document_S* document);
/*
 * One property of the catalog's XMP packet: namespace URI `ns` and `name`,
 * as UTF-8. *length gives the capacity of `buffer` and receives the value's
 * length. The value is copied when it fits, with a NUL after it when the
 * capacity exceeds the length; -15 when it does not fit (nothing copied,
 * *length tells the size needed). An absent packet or property gives 0 and
 * length 0. -500 null ns, name or length.
 */
long PDF_Document_Get_Metadata_Property(PDF_Document_S* document, const char* ns, const char* name,
                                        char* buffer, uint64_t* length);
/* The page's /Metadata link: as for the catalog; -25 no such page. */
long PDF_Page_Set_Metadata(PDF_Document_S* document, uint64_t index, uint64_t id);
long PDF_Page_Get_Metadata(PDF_Document_S* document, uint64_t index);

/* Predefined output profiles. */
#define PDF_PROFILE_SRGB (0) /* "sRGB IEC61966-2.1", RGB */
#define PDF_PROFILE_GRAY (1) /* "Generic Gray" */

/* Colour kinds of an output intent. */
#define PDF_INTENT_NONE (0)
#define PDF_INTENT_GRAY (1)
#define PDF_INTENT_RGB (2)
#define PDF_INTENT_CMYK (3)

/* The catalog's PDF/A output intents (S /GTS_PDFA1) are replaced by one over
 * the predefined profile; other intents stay. -106 another number. */
long PDF_Document_Set_PdfA_Output_Intent(PDF_Document_S* document, long predefined);
/* Colour kind and profile stream ID of the PDF/A output intent; 0 and 0
 * without one. -500 without outputs. */
long PDF_Document_Get_PdfA_Output_Intent(PDF_Document_S* document, int* colour_kind,
                                         uint64_t* profile_id);
/* 1 when the PDF/A intent's profile equals the predefined one after
 * decoding, else 0 (also for a null handle). */
long PDF_Document_Has_Predefined_PdfA_Output_Intent(PDF_Document_S* document, long predefined);
/* 1 when both documents have PDF/A intents of the same colour kind with
 * equal profiles, else 0; two documents without intents are not equal. 1
 * when either handle is null. */
long PDF_Document_Equal_PdfA_Output_Intents(PDF_Document_S* document, PDF_Document_S* other);
/* Copies the source's PDF/A intent with its profile in place of this
 * document's; nothing when the source has none. */
long PDF_Document_Copy_PdfA_Output_Intent(PDF_Document_S* document, PDF_Document_S* source);
/* With a CMYK PDF/A intent every page gets its profile as /DefaultCMYK
 * (existing entries stay) and *copied is 1; otherwise nothing changes and
 * *copied is 0. */
long PDF_Document_Copy_CMYKIntent_to_Resources(PDF_Document_S* document, int* copied);
/* The page gets the intent's profile as DefaultGray, DefaultRGB or
 * DefaultCMYK by its colour kind (an existing entry stays); nothing changes
 * without an intent. -25 no such page. */
long PDF_Page_Set_Colors_To_Intent(PDF_Document_S* document, uint64_t index);

/* ---- PDF/A conversion ------------------------------------------------------ */
#define PDF_ERR_PDFA_INVALID_CLAIM (-131L) /* a PDF/A claim that names no level */
#define PDF_ERR_PDFA_LEVEL (-132L)         /* a level a document cannot be converted to */
/*
 * Converts the document to PDF/A `level` (PDF_PDFA_LEVEL_1B, _2U, _2B, _3U or
 * _3B; any other level answers -132 and changes nothing). Encryption is
 * dropped for good, every object from the trailer down is checked and, where
 * `options` allow, repaired, the second file identifier is renewed and the
 * claim is written into the XMP packet and Info. Option bits 0-2, 8-9 and
 * 12-19 select the repairs; other bits are ignored. The first finding that may
 * not be repaired stops the conversion with its code, each sent to the
 * message callback first; what was changed until then stays. Finding codes:
 * -133 undefined entry, -134 entry not allowed, -135 invalid value, -136
 * missing entry, -137 entry not preservable, -138 filter not allowed, -139 to
 * -141 unknown, illegal or corrupted content instruction, -142 validation not
 * supported, -86 bad outline destination, -87 bad outline item, -88
 * malformed output intent, -89 outline action not allowed, -107 a content
 * stream that cannot be rewritten, -108 device colour the output intent does
 * not cover. -500 null handle, -240 while locked.
 */
long PDF_Document_Convert_To_PdfA(PDF_Document_S* document, unsigned long options, long level);
/*
 * The PDF/A claim of the catalog's XMP packet: the part number, the
 * conformance letter (one byte) and, when `level` is given, its level code
 * (1 to 8; 0 without a claim, -1 for an invalid one). -131 an invalid claim;
 * -500 null handle, part or letter. A packet that cannot be parsed gives the
 * parser's status, or at repair level 4 is recorded as the metadata error
 * (PDF_Document_Get_Meta_Data_Error) and counts as absent. A locked document
 * answers 0 without a claim.
 */
long PDF_Document_Check_PDFA_Notification(PDF_Document_S* document, long* part, char* letter,
                                          long* level);

/* ---- Objects --------------------------------------------------------------- */

#define PDF_PRINT_DECODED (1ul) /* a stream's data decoded, without Filter and DecodeParms */

/*
 * Writes object `number` in PDF syntax, "N G obj" to "endobj", through `write`
 * at offsets from 0. A stream shows its data as stored, or decoded with
 * PDF_PRINT_DECODED (its Length then counts the decoded bytes). -1 dead handle,
 * -500 no callback, -91 no such object, -240 while an encrypted file is not
 * decrypted, -9 short write; the reading errors of objects and stream data
 * (-54, -107, -300 and the like).
 */
long PDF_Document_Print_Object(PDF_Document_S* document, uint64_t number, unsigned long flags,
                               PDF_Callback_Write write, void* write_user);

/*
 * The numbers of the objects the cross-reference tables list in use, those in
 * object streams included, each once, subsection by subsection as the tables
 * hold them (a number listed twice counts as its first entry does): the first
 * `capacity` go to `numbers` (null allowed when `capacity` is 0) and *count is
 * set to how many there are. The answer is the tables as they stand: a repair
 * made while objects are read (an object taken from its own header) may list
 * more afterwards. A locked document answers too. -1 dead handle, -500
 * without count, or without numbers for a capacity above 0.
 */
long PDF_Document_Get_Listed_Objects(PDF_Document_S* document, uint64_t* numbers, uint64_t capacity,
                                     uint64_t* count);

/* ---- Viewer settings, catalog values and embedded files ----------------------- */

/* Document properties of the viewer settings (PDF_Document_Get_Property and
 * PDF_Document_Set_Property; -1 dead handle, -70 no catalog dictionary):
 *   103  document layout: 1 UseNone (also without /PageMode), 2 UseOutlines,
 *        3 UseThumbs, 4 UseOC; while /PageMode is FullScreen it lives in
 *        /ViewerPreferences /NonFullScreenPageMode. -260 another mode or code;
 *   104  page layout: 0 none, 1 SinglePage, 2 OneColumn, 3 TwoColumnLeft,
 *        4 TwoColumnRight, 5 TwoPageLeft, 6 TwoPageRight. -261 otherwise;
 *   105  viewer flags: PDF_VIEWER_FLAG_* bits. Setting FullScreen keeps the
 *        page mode in NonFullScreenPageMode; clearing it restores it. */
#define PDF_PROPERTY_DOCUMENT_LAYOUT (103ul)
#define PDF_PROPERTY_PAGE_LAYOUT (104ul)
#define PDF_PROPERTY_VIEWER_FLAGS (105ul)
#define PDF_VIEWER_FLAG_FULL_SCREEN (1ul)
#define PDF_VIEWER_FLAG_FIT_WINDOW (2ul)
#define PDF_VIEWER_FLAG_CENTER_WINDOW (4ul)
#define PDF_VIEWER_FLAG_HIDE_MENUBAR (8ul)
#define PDF_VIEWER_FLAG_HIDE_TOOLBAR (16ul)
#define PDF_VIEWER_FLAG_HIDE_WINDOW_UI (32ul)
#define PDF_VIEWER_FLAG_DISPLAY_DOC_TITLE (64ul)

#define PDF_ERR_FIELD_BUFFER (-15L)       /* a value larger than the buffer */
#define PDF_ERR_ACROFORM (-109L)          /* AcroForm no dictionary, Fields no array */
#define PDF_ERR_NO_FIELD (-110L)          /* no AcroForm, or no such top-level field */
#define PDF_ERR_LANG_KIND (-113L)         /* Lang is no string */
#define PDF_ERR_NO_LANG (-114L)           /* no Lang */
#define PDF_ERR_PAGE_MODE (-260L)         /* page mode or code not supported */
#define PDF_ERR_PAGE_LAYOUT (-261L)       /* page layout or code not supported */
#define PDF_ERR_FIELD_SINGLE_BYTE (-306L) /* a UTF-16 value asked for as bytes */

/* The catalog's /OpenAction becomes [page /XYZ null null z/100] for a view
 * code z > 0 (up to six decimals), [page /XYZ null null null] for 0, and
 * /Fit, /FitH null, /FitV null, /FitB, /FitBH null, /FitBV null for -1 to
 * -6. Page 0 with view 0 only removes /OpenAction. -1 dead handle, -20 a view
 * below -6, -25 no such page, -72 no catalog, -240 locked. */
long PDF_Document_Set_Startup_Page(PDF_Document_S* document, uint64_t page, long view);

/* One page-label section: pages from `firstPage` (0-based) on are labelled
 * `prefix` followed by their number from `start` in `style` (0 none, 'D'
 * decimal, 'R'/'r' roman, 'A'/'a' letters). */
typedef struct PDF_Page_Label_S {
    uint64_t firstPage;
    unsigned char style;
    const char* prefix; /* NUL-terminated, never null; empty for none */
    uint64_t start;     /* at least 1 with a style */
} PDF_Page_Label_S;

/* The catalog's /PageLabels become the `count` sections (count 0 removes
 * them). -1 dead handle, -32 bad style, -33 a style numbered from 0 or no
 * section at page 0, -72 no catalog, -240 locked, -500 a null prefix. */
long PDF_Document_Set_Page_Labels(PDF_Document_S* document, const PDF_Page_Label_S* labels,
                                  uint64_t count);

/* Text buffers of the two readers below: *length gives the capacity of
 * `buffer` and comes back as the size of the value; the value is copied only
 * when it fits, followed by a NUL when there is room (-15 otherwise, buffer
 * untouched). A null buffer asks for the size only. Encodings: 0 the bytes as
 * stored, 1 UTF-8, 2 UTF-16BE with FE FF. */

/* The value (/V, else /DV) of the top-level form field whose /T is `name`
 * (in the encoding: 0 single bytes, 1 UTF-8, 2 UTF-16 with either mark or
 * none). A field without a string or name value gives an empty value.
 * -500 null handle, name or length; -240; -72; -110 no AcroForm or no such
 * field; -109; -305 encoding; -306 a UTF-16 value asked for with encoding 0. */
long PDF_Document_Get_AcroForm_Field_Value(PDF_Document_S* document, const unsigned char* name,
                                           size_t name_length, unsigned char* buffer,
                                           uint64_t* length, int encoding);
/* The catalog's /Lang bytes. -114 no /Lang, -113 not a string (both give an
 * empty value); -500, -240, -72. */
long PDF_Document_Get_Default_Language(PDF_Document_S* document, unsigned char* buffer,
                                       uint64_t* length);
/* /Lang becomes the NUL-terminated text; `unused` is not read. */
long PDF_Document_Set_Default_Language(PDF_Document_S* document, const char* language, long unused);

/* Embedded files. File specifications are named in one of three encodings:
 * 0 PDFDocEncoding bytes, 1 UTF-8, 2 UTF-16 (FE FF, FF FE or no mark); -305
 * another, -304 malformed UTF-8. IDs are the file-wide object IDs. */
#define PDF_ERR_RELATIONSHIP (-14L) /* AFRelationship index above 5 */
#define PDF_ERR_NO_NTH_FILE (-39L)  /* fewer file specifications */
#define PDF_ERR_NO_NAMES (-84L)     /* no Names dictionary */
#define PDF_ERR_WIDE_NAME (-99L)    /* a looked-up name needs UTF-16 */
#define PDF_ERR_INVOICE (-251L)     /* invoice date or profile not valid */
#define PDF_ERR_INVOICE_XML (-252L) /* invoice XML malformed or refused */

/*
 * Embeds `length` bytes read through `read` as a file named `name` with MIME
 * type `subtype` in name syntax ("text#2Fxml"; NULL: application/octet-stream)
 * and AFRelationship 1 Unspecified, 2 Source, 3 Data, 4 Alternative, 5
 * Supplement (0 none), listed in the EmbeddedFiles name tree. With `read_now`
 * 0 the bytes are read when the document is written: the callback and its
 * user word must live until then. -500, -240, -72, -14, -37 the name is
 * listed already.
 */
long PDF_Document_Embed_File(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                             uint64_t length, const unsigned char* name, size_t name_length,
                             int name_encoding, const char* subtype, size_t subtype_length,
                             int relationship, int read_now, uint64_t* filespec_id);
/* Marks the document a portfolio (/Collection); it becomes PDF 1.7. */
long PDF_Document_Create_Collection(PDF_Document_S* document);
/* Appends the file specification to the catalog's or the page's /AF. -95 an
 * ID naming no object, -25 no such page. */
long PDF_Document_Link_Embedded_File_With_Document(PDF_Document_S* document, uint64_t filespec_id);
long PDF_Document_Link_Embedded_File_With_Page(PDF_Document_S* document, uint64_t page,
                                               uint64_t filespec_id);
/* The file specification listed under `name`, 0 when none. -84 no Names
 * dictionary, -99 a name without a single-byte form. */
long PDF_Document_Get_Embedded_File(PDF_Document_S* document, const unsigned char* name,
                                    size_t length, int name_encoding, uint64_t* filespec_id);
/* The embedded file stream of a file specification; -91 none. */
long PDF_Document_Get_FileStream_ID(PDF_Document_S* document, uint64_t filespec_id,
                                    uint64_t* stream_id);
/* File specifications with /Type /Filespec, counted and taken in object
 * order; -39 past the last. `stream_id` may be NULL (0: no stream). */
long PDF_Document_Get_Embedded_FileCount(PDF_Document_S* document, uint64_t* count);
long PDF_Document_Get_Embedded_FileIDs(PDF_Document_S* document, uint64_t n, uint64_t* filespec_id,
                                       uint64_t* stream_id);
/* /F's bytes as stored (NULL and 0 without a string /F), valid until the
 * document changes. -95 no such dictionary object. */
long PDF_Document_Get_Name_Of_Embedded_File(PDF_Document_S* document, uint64_t filespec_id,
                                            const unsigned char** name, uint64_t* length);
/* /Subtype as stored in name syntax (NULL without one) and /Params /ModDate
 * in seconds since 1970 UTC into *modified, left alone without a date.
 * -95 no such object, -500 no stream, -61 an unreadable date. */
long PDF_Document_Get_FileStream_Parameter(PDF_Document_S* document, uint64_t stream_id,
                                           const char** mime, uint64_t* mime_length,
                                           int64_t* modified);
/* The decoded data of a stream or of a file specification's stream, owned by
 * the document. -500 no such stream, filter errors. */
long PDF_Document_Get_FileStream_Data(PDF_Document_S* document, uint64_t id,
                                      const unsigned char** data, uint64_t* length);
/* The stream's data becomes `length` bytes read now, unfiltered; a numeric
 * /Params /Size follows it, /CheckSum goes. -95, -11 fewer bytes delivered. */
long PDF_Document_Replace_Stream(PDF_Document_S* document, uint64_t stream_id, uint64_t length,
                                 PDF_Callback_Read read, void* read_user);
/* Embeds an invoice XML (ZUGFeRD 1.0 or Factur-X) under its profile's name
 * ("ZUGFeRD-invoice.xml" or "factur-x.xml"), text/xml, AFRelationship
 * Alternative, in the catalog's /AF, and announces it in the XMP metadata.
 * -252 XML malformed or with entity declarations, -251 invalid issue date or
 * unknown profile. */
long PDF_Document_Embed_Zugferd(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                                uint64_t length, uint64_t* filespec_id);

/* ---- Writing ---------------------------------------------------------------- */

#define PDF_ERR_NO_WRITE_CALLBACK (-11L) /* no write callback */
#define PDF_ERR_NO_FIRST_PAGE (-303L)    /* no catalog, or a document without a page */

/*
 * Writes the whole document through `write` at offsets from 0: a header, every
 * live object at its place, one classic cross-reference table and one trailer.
 * Object and cross-reference streams of the input are written as plain
 * objects. Before placing anything the writer applies the document's write
 * switches (properties 110 private data, 200 compression, 201 decoding, 100
 * and 101 encryption): streams of the document are decoded and Flate-compressed
 * in the document itself, which stays usable afterwards. A write with
 * encryption off holds no encryption, whatever an earlier write or the input
 * held; missing passwords of an encrypted write are empty, which, like RC4
 * itself, protects nothing. Nothing is sent before the header, so a failure
 * before it leaves the output untouched; a failure while writing leaves a
 * partial output.
 * With property 202 set the file is linearised: the first page, what it uses
 * and the hint tables come first, so a viewer can show that page before the
 * rest arrives; the document is left as it was before the write.
 * -1 dead handle, -11 no callback (reported), -240 while an encrypted file is
 * not decrypted, -303 no first page, -9 short write, and the reading errors of
 * objects and stream data; linearised, also -75 a page tree whose Count does
 * not match its pages and -302 a file that would reach 4 GiB.
 */
#define PDF_ERR_LINEARISATION (-302L) /* a linearised file would reach 4 GiB */
long PDF_Document_Export_Document(PDF_Document_S* document, PDF_Callback_Write write,
                                  void* write_user);

/* ---- Pages ----------------------------------------------------------------- */

/*
 * Pages are addressed by their 0-based index in the page tree. Rectangles are
 * x1 y1 x2 y2 in a length unit: 0 inches, 1, 2 and 3 the value divided by
 * 25.5, 2.55 and 0.0255 to give inches; inches become page units by x 72 /
 * user unit. A page's user unit u makes one of its units u / 72 inch.
 * Every entry answers -500 for a null or dead handle, -240 while an encrypted
 * file is not decrypted, -70 when the document has no catalog, -25 for a page
 * index past the last page, and -7 when the allocator refused a request.
 */
#define PDF_ERR_NO_RECTANGLE (-22L)     /* no rectangle, or a coordinate not finite */
#define PDF_ERR_LENGTH_UNIT (-31L)      /* length unit code above 3 */
#define PDF_ERR_PAGE_TOO_LARGE (-35L)   /* page width or height above 14400 units */
#define PDF_ERR_USER_UNIT (-36L)        /* user unit outside 1 to 75000 */
#define PDF_ERR_NO_CATALOG (-72L)       /* the document has no catalog */
#define PDF_ERR_NO_PAGE_TREE (-75L)     /* the catalog has no usable page tree */
#define PDF_ERR_THREAD (-77L)           /* a thread without first bead, a bead without N or V */
#define PDF_ERR_OBJECT_NOT_FOUND (-95L) /* an object ID names no object of the document */

/* What PDF_Document_Get_Page_Properties delivers about a page. */
typedef struct PDF_Page_Properties_S {
    double width; /* inches, positive */
    double height;
    double rect[4]; /* x1 y1 x2 y2 of the page area; all 0 without a usable MediaBox */
    double userUnit;
    uint64_t imageCount; /* image XObjects of the page's resources */
    uint64_t formCount;  /* form XObjects */
    uint64_t fontCount;
    uint8_t rotation; /* 0..3 quarter turns clockwise, 4 for another angle */
    uint64_t metadataId;
    uint64_t thumbnailId;
    uint8_t changeable; /* 1 all content streams rewritable, 0 none, 2 mixed */
} PDF_Page_Properties_S;

/*
 * Adds an empty page with the rectangle (four doubles) in `unit` and user
 * unit `user_unit`, so that it becomes page `position` (a position past the
 * end appends). `ignored` is not read. Checks, in this order: -22 no
 * rectangle, -36 user unit outside 1..75000, -31 unit, -35 the page wider or
 * higher than 14400 units; then -70, -75. A user unit above 1 makes the
 * document PDF 1.6 at least.
 */
long PDF_Document_Add_Page(PDF_Document_S* document, const double* rectangle, int8_t unit,
                           uint64_t position, void* ignored, double user_unit);

/* Deletes the page and what leads to it: an OpenAction going there, named
 * destinations, its beads in article threads (the others relinked). */
long PDF_Document_Delete_Page(PDF_Document_S* document, uint64_t index);

/* Moves page `from` so that it becomes page `to`. -72, -75, -25. */
long PDF_Document_Move_Page(PDF_Document_S* document, uint64_t from, uint64_t to);

/*
 * Copies page `source_index` of `source` with everything it refers to into
 * the document as page `position`. The source's inherited page attributes
 * are pushed down into its pages first (the source changes that way). Link
 * annotations of the copy no longer jump within a document; its optional
 * content groups are listed in this document with the state they start in
 * at the source; its associated files join the embedded files. The
 * document's version rises to the source's. -500 for a null or dead handle
 * of either; -72 either without catalog, -75 the source without page tree.
 */
long PDF_Document_Copy_Page(PDF_Document_S* document, uint64_t position, PDF_Document_S* source,
                            uint64_t source_index);

/* Fills *properties; *page_id (when given) receives the page object's ID. */
long PDF_Document_Get_Page_Properties(PDF_Document_S* document, uint64_t index,
                                      PDF_Page_Properties_S* properties, uint64_t* page_id);

/* Paints the image object (its ID) in the rectangle, given in `unit` and
 * converted with the page's user unit, turned about the rectangle's centre
 * by `rotation` thousandths of a degree. -22, -31, -95 for an ID that names
 * no object. */
long PDF_Page_Place_Image(PDF_Document_S* document, uint64_t index, uint64_t image_id,
                          const double* rectangle, int8_t unit, uint64_t rotation);

/* From *resource_index on, the next position among the page's images (its
 * own image resources, then those inside its forms) holding the image, and
 * how often the content paints it there. -91 when there is none further,
 * -95 for an ID that names no object. */
long PDF_Page_Get_Image_Index(PDF_Document_S* document, uint64_t index, uint64_t image_id,
                              uint64_t* resource_index, uint64_t* paint_count);

/* How many image paints the page's content makes (through its forms too). */
long PDF_Page_Get_Painted_Images_Count(PDF_Document_S* document, uint64_t index, uint64_t* count);

/* ---- Outlines and links ------------------------------------------------- */

/* Statuses of the outline and link operations. */
#define PDF_ERR_OUTLINE_ITEM (-14L)       /* single item: kind above 2, no title, text too long */
#define PDF_ERR_OUTLINE_MALFORMED (-87L)  /* a root, parent or item that is no dictionary */
#define PDF_ERR_OUTLINE_MISSING (-91L)    /* an item, title or destination element missing */
#define PDF_ERR_OUTLINE_KIND (-96L)       /* a title, colour or page of the wrong kind */
#define PDF_ERR_OUTLINE_NAMED_DEST (-99L) /* a named destination (export); mode not 1 or 2 */
#define PDF_ERR_OUTLINE_XML (-252L)       /* outline or link XML refused */
#define PDF_ERR_OUTLINE_ENTRY (-255L)     /* C not of three, a file specification without name */
#define PDF_ERR_LINK_NO_PAGE (-76L)       /* no page at a link's location */
#define PDF_ERR_LINK_NO_TARGET (-86L)     /* no target page for an internal link */

/* One outline item for PDF_Document_Add_Outline. Texts are UTF-8, at most 512 bytes. */
typedef struct PDF_Outline_Item_S {
    uint64_t kind;     /* 0 page of this document, 1 page of another file, 2 URI */
    const char* title; /* required */
    uint64_t colour;   /* 0xRRGGBB, always written as C */
    uint8_t bold;
    uint8_t italic;
    int64_t destinationPage;     /* 0-based; negative for none */
    uint64_t zoom;               /* 0 retain, 1 Fit, 2 FitH, 3 FitV; others retain */
    const char* destinationFile; /* kind 1; may be NULL */
    uint8_t newWindow;           /* kind 1 */
    const char* uri;             /* kind 2; may be NULL */
} PDF_Outline_Item_S;

/*
 * Appends the outline of `source` to this document's outline (or makes it
 * this document's outline); every destination goes to the page at the
 * source page's index plus `page_offset`, items without such a page are
 * dropped (parents with kept children stay as containers). -500 null or dead
 * handle, -240 either locked, -72 no catalog or page tree, -87 malformed outline.
 */
long PDF_Document_Copy_Outlines(PDF_Document_S* document, PDF_Document_S* source,
                                int64_t page_offset);
/*
 * Reads outline XML through `read` (from offset 0) and appends its items;
 * page numbers of the XML plus `page_offset`. `mode` 1 starts a new outline,
 * 2 appends to the current one (a document without outlines always starts
 * one); another mode with an outline: -99. Items whose page does not exist
 * are skipped with their children. -252 refused XML (items made before stay).
 */
long PDF_Document_Add_Outlines(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                               int64_t page_offset, long mode);
/* One item, appended as the last top-level item; modes as above. -14 as described. */
long PDF_Document_Add_Outline(PDF_Document_S* document, const PDF_Outline_Item_S* item, long mode);
/*
 * Writes the outline as outline XML through `write` from offset 0. -500 no
 * outline, -99 an item with a named destination, -91/-96/-255 malformed
 * items, -9 a short write (what was written stays).
 */
long PDF_Document_Write_Outlines(PDF_Document_S* document, PDF_Callback_Write write,
                                 void* write_user);
/* Gives an outline root without Count the number of its visible items. */
long PDF_Document_Fix_Missing_Outlines_Count(PDF_Document_S* document);
/*
 * Reads link-annotation XML through `read` and adds each link to its page;
 * page numbers plus `page_base`. -252 refused XML, -76 no page at a
 * location, -86 no target page (links made before stay).
 */
long PDF_Document_Add_Annotations(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                                  int64_t page_base);

/* ---- Page content records ------------------------------------------------ */

#define PDF_ERR_TOO_MANY_RESULTS (-15L) /* more results than the caller's array holds */

/* One run of visible text for PDF_Page_Place_Text: words in one font, each at
 * its own position. */
typedef struct PDF_Page_Text_Item_S {
    uint64_t wordCount;
    /* Unit of the positions: 0 inches, 1 value / 25.5 inches, 2 value / 2.55,
     * 3 value / 0.0255; each then times 72 / user unit. Above 3: -31. */
    unsigned char unit;
    const double* positions;     /* wordCount (x, y) pairs, baseline start */
    const char* const* words;    /* wordCount NUL-terminated byte strings */
    uint64_t fontId;             /* the font object's ID */
    double fontSize;             /* written divided by the user unit */
    double characterSpacing;     /* Tc */
    double wordSpacing;          /* Tw */
    double horizontalScaling;    /* Tz */
    double textRise;             /* Ts */
    double leading;              /* TL */
    unsigned char renderMode;    /* Tr */
    uint64_t colourSpace;        /* 1 grey, 2 RGB, 3 CMYK are written */
    const unsigned char* colour; /* one byte per component; null is black */
    uint64_t rotation;           /* thousandths of a degree, counter-clockwise */
} PDF_Page_Text_Item_S;

/* An image XObject's dictionary as a record. */
typedef struct PDF_Image_Properties_S {
    uint64_t width;
    uint64_t height;
    uint64_t bitsPerComponent;    /* 1 for an image mask; 0: not given (JPX only) */
    uint64_t colorSpace;          /* colour-space code, 50 without ColorSpace */
    uint64_t colorSpaceObjectId;  /* CalGray/CalRGB array object or ICC profile stream; 0 none */
    unsigned char invertedDecode; /* each Decode pair is (maximum, 0) */
    unsigned char interpolate;
    unsigned char imageMask;
    unsigned char hasOptionalContent; /* set by reading only */
    uint64_t maskObjectId;            /* written as Mask when that image is a stencil, else SMask */
    unsigned char colorKeyMask;       /* Mask is an array; set by reading only */
    uint64_t optionalContentObjectId; /* written as OC; reading leaves 0 */
    uint64_t metadataObjectId;
    double decodeMaximum; /* upper end of each component's decode range; 1.0 by default */
} PDF_Image_Properties_S;

/* What an image (or another) stream holds beside its dictionary. */
typedef struct PDF_Stream_Properties_S {
    uint64_t dataLength; /* as stored (still encoded) */
    uint64_t filterCount;
    uint64_t referencing; /* references to the object */
} PDF_Stream_Properties_S;

/* Where an image is painted on a page: its bounding box in inches (user
 * space scaled by user unit / 72). 32 bytes. */
typedef struct PDF_Image_Box_S {
    double x1, y1, x2, y2;
} PDF_Image_Box_S;

/* One image paint of a page's content: the image's position among the image
 * XObjects of the resources it is painted from (the page's, or a form's),
 * the matrix in force (image space to the page's user space), and whether
 * optional content hides it. 64 bytes. */
typedef struct PDF_Page_Painted_Image_S {
    uint64_t imageIndex;
    double matrix[6]; /* a b c d e f */
    unsigned char hidden;
} PDF_Page_Painted_Image_S;

/* Shows the text items on the page in a new content stream, their fonts
 * added to the page's resources. A count of 0 does nothing; null items with
 * a count -11; a font ID that names no object -95; -31 a unit above 3. */
long PDF_Page_Place_Text(PDF_Document_S* document, uint64_t index,
                         const PDF_Page_Text_Item_S* items, uint64_t count);

/* The n-th image of the page (its own image resources, then those inside
 * its forms): its object ID, properties, stream usage and, when paint_count
 * is given, how often the content paints it. -25 no such image. */
long PDF_Page_Get_Image_Properties(PDF_Document_S* document, uint64_t index, uint64_t n,
                                   uint64_t* image_id, PDF_Image_Properties_S* properties,
                                   PDF_Stream_Properties_S* usage, uint64_t* paint_count);

/* The boxes where the n-th image (numbered as above) is painted: at most
 * `capacity` into `boxes`, their number in *count. -15 when there are more,
 * -25 no such image. */
long PDF_Page_Get_Image_Layout(PDF_Document_S* document, uint64_t index, uint64_t n,
                               PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count);

/* The image paints of the page's content in order (through its forms too):
 * at most `capacity` into `entries`, their number in *count; -15 when there
 * are more. PDF_Page_Get_Painted_Images_Count gives the number needed. */
long PDF_Page_Get_Painted_Images(PDF_Document_S* document, uint64_t index,
                                 PDF_Page_Painted_Image_S* entries, uint64_t capacity,
                                 uint64_t* count);

/* *flag = 1 when the content shows text, else 0. */
long PDF_Page_Has_Text(PDF_Document_S* document, uint64_t index, int* flag);

/* *flag = 1 when the content paints raster images and nothing else, else 0. */
long PDF_Page_Consists_Of_Raster_Images(PDF_Document_S* document, uint64_t index, int* flag);

/* The image object with that ID becomes the page's thumbnail; 0 removes the
 * thumbnail. -95 for an ID that names no object. */
long PDF_Page_Set_Thumbnail(PDF_Document_S* document, uint64_t index, uint64_t image_id);

/* ---- Invisible OCR text, tagging and alternative text --------------------- */

#define PDF_ERR_HIDDEN_TEXT_FORMAT (-250L)    /* the text layer could not be formatted */
#define PDF_ERR_HIDDEN_TEXT_XML (-252L)       /* malformed OCR XML, or a step out of order */
#define PDF_ERR_HIDDEN_TEXT_NO_PAGE (-253L)   /* the OCR XML lacks the page asked for */
#define PDF_ERR_HIDDEN_TEXT_NAMESPACE (-254L) /* the OCR XML has no accepted namespace */
#define PDF_ERR_HIDDEN_TEXT_MISSING \
    (-255L) /* a page size, line position or character box is missing */

/*
 * Lays an invisible text layer over page `index` from OCR XML delivered by
 * `read` (0-based page `xml_page` of the XML): every word and blank covers
 * the box the XML gives it. With the low 8 bits of `embed_fonts` non-zero the
 * text uses an embedded Helvetica-design font (plus its Latin Extended-A form),
 * else non-embedded standard Type1 fonts; characters beyond Latin Extended-A
 * use an embedded CID font. With `apply_rotation` non-zero the layer is turned
 * by the XML page's rotation. On a tagged document each paragraph becomes
 * marked content with a structure element. -25 no such page, -75 no page
 * tree, -38 a position too large for a PDF 1.4 file, -240 while locked.
 */
long PDF_Page_Add_Hidden_Text(PDF_Document_S* document, uint64_t index, PDF_Callback_Read read,
                              void* read_user, uint64_t xml_page, unsigned long embed_fonts,
                              int apply_rotation);
/* The catalog gets MarkInfo Marked true and a structure tree; hidden text
 * added from now on is tagged. -72 no catalog. */
long PDF_Document_Add_Tagging(PDF_Document_S* document);
/* Hidden text added from now on is not tagged; the catalog stays as it is. */
long PDF_Document_Ignore_Tagging(PDF_Document_S* document);
/* The alternative text of figures in the structure tree, given in `encoding`
 * 0 PDFDocEncoding, 1 UTF-8 (-304 when malformed; cut at a NUL byte), any
 * other UTF-16BE. A null text or length 0 removes it. */
long PDF_Document_Set_Image_Alt_Text(PDF_Document_S* document, const unsigned char* text,
                                     size_t length, long encoding);

/* On every page, text shown in a font its resources lack is dropped. The
 * pages' own failures are not reported. -70, -75. */
long PDF_Document_Fix_Usage_Of_Missing_Font_Resources(PDF_Document_S* document);

/* ---- Images, streams, ICC profiles, optional content and fonts ------------- */

/* One stage of a stream's Filter with its DecodeParms. `filter` codes: 0 other,
 * 1 none, 2 ASCIIHex, 3 ASCII85, 10 LZW, 11 Flate, 12 RunLength, 13
 * CCITTFax, 14 JBIG2, 15 DCT, 16 JPX, 50 Crypt. The field order is fixed. */
typedef struct PDF_Filter_S {
    uint8_t filter;
    uint8_t predictor;
    uint8_t colors;
    uint8_t bitsPerComponent;
    uint8_t earlyChange;
    int64_t k;
    uint8_t endOfLine;
    uint8_t endOfBlock;
    uint8_t encodedByteAlign;
    uint64_t columns;
    uint64_t rows;
    uint8_t blackIs1;
    uint64_t damagedRowsBeforeError;
    uint64_t jbig2Globals;  /* ID of the JBIG2Globals stream object; 0 none */
    uint8_t colorTransform; /* 255: not given */
} PDF_Filter_S;

/* Colour-space codes of an image description (PDF_Colorspace_Type). */
#define PDF_COLORSPACE_DEVICE_GRAY (1u)
#define PDF_COLORSPACE_DEVICE_RGB (2u)
#define PDF_COLORSPACE_DEVICE_CMYK (3u)
#define PDF_COLORSPACE_CAL_GRAY (10u)
#define PDF_COLORSPACE_CAL_RGB (11u)
#define PDF_COLORSPACE_ICC_BASED (13u)
#define PDF_COLORSPACE_NONE (50u) /* no ColorSpace entry (read only) */

/* Image descriptions and stream records (declared again: the definitions
 * stand with the page image entries). */
typedef struct PDF_Image_Properties_S PDF_Image_Properties_S;
typedef struct PDF_Stream_Properties_S PDF_Stream_Properties_S;

/* Usage bits of PDF_Object_Usage_S.usage. */
#define PDF_OBJECT_USAGE_THUMBNAIL (1u)
#define PDF_OBJECT_USAGE_MASK (2u)

typedef struct PDF_Object_Usage_S {
    uint64_t referencing; /* objects referring to it */
    uint64_t pages;       /* pages using it */
    uint32_t usage;       /* PDF_OBJECT_USAGE_* given by the objects of the document */
} PDF_Object_Usage_S;

/* A font program's descriptor; zero leaves out stretch, weight, leading, x
 * height, stem h and the three widths. The field order is fixed. */
typedef struct PDF_Font_Descriptor_S {
    const char* family; /* FontFamily, or NULL */
    uint8_t stretch;    /* 0 none, 1 UltraCondensed ... 5 Normal ... 9 UltraExpanded */
    uint32_t weight;
    uint32_t flags;
    double bbox[4]; /* llx, lly, urx, ury */
    double italicAngle;
    double ascent;
    double descent;
    double leading;
    double capHeight;
    double xHeight;
    double stemV;
    double stemH;
    double avgWidth;
    double maxWidth;
    double missingWidth;
    const unsigned char* fontProgram; /* embedded as the font file, or NULL */
    uint64_t programLength;
} PDF_Font_Descriptor_S;

/* Font types: 1 Type0 (composite), 2 Type1, 3 MMType1, 4 Type3, 5 TrueType,
 * 6 CIDFontType0, 7 CIDFontType2, 8 Type1 with a compact program, 9
 * CIDFontType0 with a compact program. Encodings: 0 none, 1 WinAnsiEncoding,
 * 2 MacRomanEncoding, 3 MacExpertEncoding, 4 Identity-H. The field order is
 * fixed. */
typedef struct PDF_Font_Spec_S {
    uint8_t fontType;
    uint8_t encoding;
    const char* baseFont;
    uint32_t firstChar;
    uint32_t lastChar;
    const uint32_t* widths; /* lastChar - firstChar + 1 widths in 1/1000 em, or NULL */
    /* Type0 only: the descendant's CIDToGIDMap bytes as encoded by the filters. */
    const unsigned char* extraData;
    uint64_t extraLength;
    const PDF_Filter_S* extraFilters;
    uint64_t extraFilterCount;
    const PDF_Font_Descriptor_S* descriptor; /* NULL for none */
    uint64_t toUnicode;                      /* ID of a ToUnicode stream object, 0 for none */
} PDF_Font_Spec_S;

#define PDF_ERR_IMAGE_COUNT (-25L)        /* no image at that position; an ICC ID not found */
#define PDF_ERR_NOT_AN_IMAGE (-78L)       /* the ID names no image XObject */
#define PDF_ERR_ICC_ALTERNATE_CODE (-28L) /* alternate colour code other than 0..3, 50 */
#define PDF_ERR_NO_TO_UNICODE (-226L)     /* the ToUnicode ID names no object */

/*
 * Images are addressed by position n (image XObjects counted from 0 in object
 * order) or by object ID. Every entry answers -500 for a null or dead handle
 * or a missing argument, -240 while an encrypted file is not decrypted and -7
 * when the allocator refused a request.
 */
/* The n-th image's description, stream record and ID (cleared first). -25. */
long PDF_Document_Get_Image_Properties(PDF_Document_S* document, uint64_t n,
                                       PDF_Image_Properties_S* properties,
                                       PDF_Stream_Properties_S* usage, uint64_t* image_id);
/* -95 for an ID naming no object, -93 for an object that is no image. */
long PDF_Document_Get_Image_Properties_From_ID(PDF_Document_S* document, uint64_t image_id,
                                               PDF_Image_Properties_S* properties,
                                               PDF_Stream_Properties_S* usage);
/* The Decode values, or (0, 1) pairs without Decode; -15 when more than
 * `capacity` values. -95. */
long PDF_Document_Get_Image_Decode_Array(PDF_Document_S* document, uint64_t image_id,
                                         double* values, uint64_t capacity);
/* An Indexed image's base colour space, its ICC profile ID, highest index and
 * palette (-15 when longer than `capacity`). -95. */
long PDF_Document_Get_Image_Indexed_Colors(PDF_Document_S* document, uint64_t image_id,
                                           int32_t* base_colorspace, uint64_t* base_icc_id,
                                           int64_t* highest_index, unsigned char* palette,
                                           uint64_t capacity);
/* The n-th image's filters into `filters`, which must hold the filter count
 * (see PDF_Stream_Properties_S). -25. */
long PDF_Document_Get_Image_Filters(PDF_Document_S* document, uint64_t n, PDF_Filter_S* filters);
/* The n-th image's data as stored; `buffer` must hold its dataLength. -25. */
long PDF_Document_Get_Image_Stream(PDF_Document_S* document, uint64_t n, unsigned char* buffer);
/* The profile's component count and colour kind from its header, and its
 * Metadata ID. -25 for an ID naming no object, -82 not a valid profile. */
long PDF_Document_Get_ICC_Properties(PDF_Document_S* document, uint64_t icc_id,
                                     uint32_t* components, int32_t* colour_kind,
                                     uint64_t* metadata_id);
/*
 * Adds an image XObject from the description and data already encoded by
 * `filters`; an equal image already in the document is answered instead. The
 * header rises to 1.4, to 1.5 for more than 8 bits per component or a JPX
 * filter; it is never lowered. On failure *image_id is 0 and nothing is added.
 */
long PDF_Document_Add_Image(PDF_Document_S* document, const PDF_Image_Properties_S* properties,
                            const unsigned char* data, uint64_t length, const PDF_Filter_S* filters,
                            uint64_t filter_count, uint64_t* image_id);
/* An ICCBased profile stream with N `components` (1, 3 or 4; else -22), the
 * Alternate of `alternate` (0 or 50 none, 1 DeviceGray, 2 DeviceRGB, 3
 * DeviceCMYK; else -28) and Metadata (an ID naming no object is left out);
 * an equal profile already in the document is answered instead. */
long PDF_Document_Add_ICC_Profile(PDF_Document_S* document, const unsigned char* profile,
                                  uint64_t length, uint32_t components, int32_t alternate,
                                  uint64_t metadata_id, const PDF_Filter_S* filters,
                                  uint64_t filter_count, uint64_t* icc_id);
/* The image's colour space becomes [/ICCBased profile]. -95 either ID. */
long PDF_Document_Apply_ICC_Profile(PDF_Document_S* document, uint64_t image_id, uint64_t icc_id);
/* Rewrites the image in place. A CalGray or CalRGB colour space without an
 * object takes the old image's; when the image-mask flag changes, images
 * masked by this one have their mask set anew. -78 not an image. */
long PDF_Document_Replace_Image(PDF_Document_S* document, uint64_t image_id,
                                const PDF_Image_Properties_S* properties, const unsigned char* data,
                                uint64_t length, const PDF_Filter_S* filters,
                                uint64_t filter_count);
/* Every form and page painting the image paints the `count` images instead. */
long PDF_Document_Replace_Image_By_Multiple(PDF_Document_S* document, uint64_t image_id,
                                            const uint64_t* image_ids, uint64_t count);
/* The ID of an object holding the image's colour space (made when it was
 * inline). -78 not an image. */
long PDF_Document_Get_Image_Colorspace(PDF_Document_S* document, uint64_t image_id,
                                       uint64_t* colorspace_id);
/* The target image takes the source's OC. -78 either not an image. */
long PDF_Document_Copy_Image_Optional_Content_Setting(PDF_Document_S* document, uint64_t source_id,
                                                      uint64_t target_id);
/* *usage is cleared first. -95. */
long PDF_Document_Get_Object_Usage(PDF_Document_S* document, uint64_t object_id,
                                   PDF_Object_Usage_S* usage);
/* Stream entries: a file specification's ID stands for its embedded file. -95. */
long PDF_Document_Get_Stream_Properties(PDF_Document_S* document, uint64_t object_id,
                                        PDF_Stream_Properties_S* properties);
/* `filters` must hold the stream's filter count. */
long PDF_Document_Get_Stream_Filters(PDF_Document_S* document, uint64_t object_id,
                                     PDF_Filter_S* filters);
/* Removes the stream's LZW and Flate stages in place. */
long PDF_Document_Uncompress_Stream(PDF_Document_S* document, uint64_t object_id);
/* The data as stored; `buffer` must hold its dataLength. */
long PDF_Document_Get_Stream(PDF_Document_S* document, uint64_t object_id, unsigned char* buffer);
/* The group named `name` (NUL-terminated, compared byte for byte), or a new
 * one listed in the catalog, OFF at start when the low 8 bits of `off` are
 * non-zero. */
long PDF_Document_Add_Optional_Content_Group(PDF_Document_S* document, const char* name, int off,
                                             uint64_t* group_id);
/* A membership dictionary over `count` groups (an ID naming no object gives
 * a null entry) with the policy of the low 8 bits of `policy`: 0 AllOn, 1
 * AnyOn, 2 AnyOff, 3 AllOff (else -22); an equal one is answered instead. */
long PDF_Document_Add_Optional_Content_Dictionary(PDF_Document_S* document, int policy,
                                                  const uint64_t* group_ids, uint64_t count,
                                                  uint64_t* dictionary_id);
/*
 * A font object; an equal font already in the document is answered instead.
 * A Type0 font gets a CIDFontType2 descendant (CIDSystemInfo Adobe Identity
 * 0) carrying the description's widths, descriptor and CIDToGIDMap data. A
 * descriptor's program is embedded as FontFile (type 2), FontFile2 (type 7)
 * or FontFile3 (types 6 and 8); other types with a program give -500.
 * `font_id` is the first word of the caller's record, cleared first. -226 a
 * ToUnicode ID naming no object; -220 type, -223 encoding out of range.
 */
long PDF_Document_Add_Font(PDF_Document_S* document, const PDF_Font_Spec_S* font,
                           uint64_t* font_id);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_PDF_PDF_H */
