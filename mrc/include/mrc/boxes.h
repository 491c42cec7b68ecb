/*
 * MRC engine: the box core.
 *
 * What it does
 *   Everything the engine reads or writes is stored in boxes of the JPEG 2000
 *   file format family (JP2, JPX, JPM): a box is one node of a tree that
 *   holds either data bytes or sub-boxes (a superbox), may carry links to
 *   other boxes, and may carry a parsed structure of the engine's upper half.
 *   The layer coders write each coded layer into a Contiguous Codestream box
 *   ('jp2c') with JPM_Box_Set_Data; the decoders read it back with
 *   JPM_Box_Get_Data.
 *
 * Boxes in memory and boxes in files
 *   JPM_Box_New_Create makes an empty box of a known type in memory.
 *   JPM_Box_New_Read binds a box lazily to bytes of a file reached through a
 *   read-data object: its header (LBox, TBox, XLBox when LBox is 1, all
 *   big-endian) is parsed on first use, its sub-boxes are read one at a time
 *   when a sub-box operation first needs them, and its data is read block by
 *   block through the box's cache (mrc/cache.h). The root pseudo-box (type
 *   0xFFFFFFFF) stands for a whole file: it has no header and is a superbox.
 *   Every operation that may read takes the file's read-data object; without
 *   it a box bound to a file cannot parse its header (-70).
 *
 * Header rules
 *   LBox 0 (or XLBox 0): the contents run to the end of the file (open-ended,
 *   content length 0). LBox 1: a 64-bit XLBox follows; XLBox of 2^33 or more
 *   is refused (-93), XLBox 1 to 15 too (-94). LBox 2 to 7: -90. LBox 8 or
 *   XLBox 16: an empty box (no data, no sub-boxes). Types outside the type
 *   tables are refused (-91), and the fixed-length types must have their
 *   lengths (-94). A failed parse leaves the box unparsed (type 0) so that
 *   the next operation parses again. Sub-boxes that run past the end of
 *   their superbox (-96) and nesting deeper than JPM_BOX_MAX_NESTING levels
 *   below the box first read (-96) are refused.
 *
 * Reading sub-boxes
 *   A superbox lists its sub-boxes from the file up to the end of its
 *   contents; a sub-box with LBox 0 is the last. An open-ended superbox (the
 *   root, or LBox 0) ends its list at the first header that cannot be read,
 *   without error: listing is tried again on the next sub-box operation
 *   until JPM_Box_Set_Added_All_Sub_Boxes declares the list complete. A
 *   failed read keeps the sub-boxes read so far.
 *
 * Ownership (reference counts are plain integers)
 *   A new box has one reference, owned by its creator, which ends it with
 *   JPM_Box_Delete. The sub-box list owns one reference per sub-box:
 *   JPM_Box_Insert_Sub_Box takes over the caller's reference on success;
 *   sub-boxes read from a file are owned by their parent alone;
 *   JPM_Box_Get_Sub_Box lends a sub-box without adding a reference. Each
 *   link holds one reference to its target. A 'pcol' box that loses a
 *   reference while others remain releases its sub-boxes (this breaks the
 *   reference cycles that links through page tables make) unless its
 *   preserve flag is set. The parsed structure passes to the box with
 *   JPM_Box_Set_Param and is released through the memory context with it.
 *   The box does not own its data reference or its read-data object.
 *
 * Per-type hooks
 *   The box core calls per-type services of the engine's upper half: the
 *   type tables, the length rule, the data size (all below), and update,
 *   link and altered hooks that the JPM box types supply. Types without a
 *   hook do nothing there. Hook statuses are passed on unchanged.
 *
 * Threading
 *   None. A box tree, its caches and the memory context are used by one
 *   thread at a time.
 *
 * Conventions
 *   Every function returns a `long` status (0 success) unless a result is
 *   named. A null box or a null out-parameter gives 0 without effect unless
 *   stated. Flags are 0 or 1.
 *
 * Status codes
 *   -5 index beyond the sub-box list; -70 short read of a header or of data,
 *   data asked of an empty box, or no read-data object for a box bound to a
 *   file; -71 fewer data bytes written than given; -72 memory exhausted (a
 *   failed growth keeps the old list or link array); -90, -91, -93, -94, -96
 *   the header and structure rules above; -500 JPM_Box_Get_Param without box
 *   or output, a null link target, or a header offset that does not fit;
 *   -1000 null result of a type classification; -1005 data written to a
 *   superbox; -92, -1008 and -1011 the field, output and sub-box helpers at
 *   the end. Cache statuses as in mrc/cache.h.
 */
#ifndef PAPERON_MRC_BOXES_H
#define PAPERON_MRC_BOXES_H

#include "mrc/cache.h"
#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_INDEX (-5L)                /* index beyond the sub-box list */
#define JPM_ERROR_BOX_LBOX (-90L)            /* LBox 2 to 7 */
#define JPM_ERROR_BOX_XLBOX_HIGH (-93L)      /* XLBox of 2^33 or more */
#define JPM_ERROR_BOX_LENGTH (-94L)          /* XLBox 1 to 15, or a length the type forbids */
#define JPM_ERROR_BOX_STRUCTURE (-96L)       /* sub-boxes past their superbox, nesting too deep */
#define JPM_ERROR_NULL_RESULT (-1000L)       /* null result of a type classification */
#define JPM_ERROR_BOX_SUPERBOX_DATA (-1005L) /* data written to a superbox */

/* Sub-box levels read from a file below the box the reading starts from.
 * JPM files nest about eight levels deep. */
#define JPM_BOX_MAX_NESTING 64u

/* A four-character box type ('jp2c' = JPM_BOX_TYPE('j', 'p', '2', 'c')). */
#define JPM_BOX_TYPE(a, b, c, d)                                               \
    ((uint64_t)(unsigned char)(a) << 24 | (uint64_t)(unsigned char)(b) << 16 | \
     (uint64_t)(unsigned char)(c) << 8 | (uint64_t)(unsigned char)(d))
#define JPM_BOX_TYPE_ROOT 0xFFFFFFFFu
#define JPM_BOX_TYPE_JP2C 0x6A703263u
#define JPM_BOX_TYPE_PCOL 0x70636F6Cu

/* Resolving states of JPM_Box_Get_Resolving. */
#define JPM_BOX_LINKS_NONE 0L     /* the type carries links but none is set up */
#define JPM_BOX_LINKS_PENDING 1L  /* some links are still unresolved */
#define JPM_BOX_LINKS_RESOLVED 2L /* no links, or all resolved */

typedef struct JPM_Box_S JPM_Box_S;

/* ------------------------------------------------------------------------ */
/* Lifetime. */

/*
 * Creates an empty, altered box of `type` with one reference, to be written
 * into the output file (*box is null first). The type must be known to
 * JPM_Box_Check_Super_Box (-91 otherwise); -72 on allocation failure.
 */
long JPM_Box_New_Create(JPM_Box_S** box, JPM_Memory_S* memory, uint64_t type);

/*
 * Binds a box to the file named by `reference` (null = the main file), its
 * header at `header_offset` (*box is null first). A root box stands for the
 * whole file from `header_offset` on. Nothing is read here. -72, or -500
 * when the contents' offset does not fit in 64 bits.
 */
long JPM_Box_New_Read(JPM_Box_S** box, JPM_Memory_S* memory, JPM_Data_Reference_S* reference,
                      uint64_t header_offset, int root);

/*
 * Drops one reference. While references remain *box is unchanged (a 'pcol'
 * box without preserve flag releases its sub-boxes). At the last it releases
 * the cache, the locations, the link targets, the sub-boxes and the parsed
 * structure, then the record, and sets *box to null; a failing release stops
 * the deletion at once and its status is returned.
 */
long JPM_Box_Delete(JPM_Box_S** box, JPM_Memory_S* memory);

long JPM_Box_Add_Ref(JPM_Box_S* box);
long JPM_Box_Get_Ref_Count(const JPM_Box_S* box, uint64_t* count);
long JPM_Box_Set_Preserve(JPM_Box_S* box);
long JPM_Box_Clear_Preserve(JPM_Box_S* box);

/* ------------------------------------------------------------------------ */
/* Header and flags. Each parses the header on demand; when that fails the
 * output is 0 and the failure is returned. */

long JPM_Box_Get_Type(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      uint64_t* type);
long JPM_Box_Is_Superbox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         int* flag);
long JPM_Box_Contains_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            int* flag);
/* 1 when the header used XLBox. */
long JPM_Box_Is_Extended(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         int* flag);
/* 1 unless the box is empty (LBox 8, or created and never written). */
long JPM_Box_Contains_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           int* flag);
/* The read location (contents' data reference, offset, length; 0 =
 * open-ended), owned by the box; null for a box created in memory. */
long JPM_Box_Get_Read_Location(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_Location_S** location);

/* The validated flag, kept for the upper half (no parsing). */
long JPM_Box_Set_Checked(JPM_Box_S* box, int flag);
long JPM_Box_Get_Checked(const JPM_Box_S* box, int* flag);
/* 1 when the box is written into the output file itself (no parsing). */
long JPM_Box_Get_Local_Output(const JPM_Box_S* box, int* flag);

/* Declares the sub-boxes listed so far complete: nothing more is read from
 * the file (the file writer calls it before an output may overwrite the
 * input). */
long JPM_Box_Set_Added_All_Sub_Boxes(JPM_Box_S* box);

/* ------------------------------------------------------------------------ */
/* Output location: where the file writer places the contents. */

/* All three outputs are required. The output location, else the read
 * location, else null, 0, 0. */
long JPM_Box_Get_Output_Location(const JPM_Box_S* box, JPM_Data_Reference_S** reference,
                                 uint64_t* offset, uint64_t* length);
/* Creates the output location on first use (-72) and overwrites it. */
long JPM_Box_Set_Output_Location(JPM_Box_S* box, JPM_Memory_S* memory,
                                 JPM_Data_Reference_S* reference, uint64_t offset, uint64_t length);

/* ------------------------------------------------------------------------ */
/* Data (a superbox has none). */

/*
 * Gives the box, and every sub-box already listed, a cache of `style` (1
 * memory, 2 `external` store) when it has none. The block size is the box's
 * data size when that is 1 to 2048 bytes, else 1024 (a style-2 cache takes
 * the store's). Sub-boxes not yet read are not read here.
 */
long JPM_Box_Set_Cache_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             long style, JPM_External_Cache_S* external);

/* Bytes held by the cache (0 without cache). */
long JPM_Box_Get_Cache_Size(const JPM_Box_S* box, uint64_t* size);

/*
 * Reads `length` data bytes at `offset` into `buffer`. Nothing happens (0)
 * for a null output or buffer or a zero length; otherwise *bytes_read is 0
 * first. A superbox reads nothing (0); an empty box gives -70; fewer bytes
 * than asked give -70 with *bytes_read holding the count. A style-1 cache is
 * made when the box has none.
 */
long JPM_Box_Get_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      uint64_t offset, uint64_t length, uint64_t* bytes_read,
                      unsigned char* buffer);

/*
 * Writes `length` bytes of `buffer` at data `offset` (beyond the end the
 * data grows), marking the box altered, non-empty and not validated. Same
 * argument rules as JPM_Box_Get_Data; -1005 for a superbox; fewer bytes
 * written than given give -71 with *bytes_written holding the count.
 */
long JPM_Box_Set_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      uint64_t offset, uint64_t length, uint64_t* bytes_written,
                      const unsigned char* buffer);

/*
 * Makes the data `n` bytes long after a structure was written back: a longer
 * read location is cut to n; data shorter than n gets a zero byte at n-1;
 * the cache is shrunk to n. n = 0 does nothing.
 */
long JPM_Box_Reduce_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t n);

/* ------------------------------------------------------------------------ */
/* Sub-boxes (superboxes only; other boxes have none). */

/* Reads every remaining sub-box, then gives the count (written in every
 * case). */
long JPM_Box_Get_Num_Sub_Boxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);

/* Lends sub-box `index` (*sub_box is null first); -5 when there is none. */
long JPM_Box_Get_Sub_Box(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t index, JPM_Box_S** sub_box);

/*
 * Inserts `box` at `index` (later ones move up) and takes over the caller's
 * reference; -5 when index > count (the caller keeps its reference). A
 * `superbox` that is no superbox is left unchanged (0). Marks the superbox
 * altered and not validated and calls its altered hook.
 */
long JPM_Box_Insert_Sub_Box(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_Box_S* box, uint64_t index);

/* Releases sub-box `index` and closes the gap; an index beyond the list does
 * nothing. Marks the superbox altered and calls its altered hook. */
long JPM_Box_Remove_Sub_Box(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t index);

/* Sets the local-output flag of the box and of every sub-box below it,
 * reading them first. */
long JPM_Box_Set_Local_Output(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              int flag);

/* 1 when the box is bound to a file, not all of its sub-boxes are read yet
 * and its read length is not 0. */
long JPM_Box_Is_Missing_Sub_Boxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  int* flag);

/* ------------------------------------------------------------------------ */
/* Links: boxes that point to other boxes. */

/* Grows the link array to `n` empty, unresolved links; it never shrinks.
 * -72 keeps the old array. */
long JPM_Box_Set_Number_Links(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t n);
long JPM_Box_Get_Number_Links(const JPM_Box_S* box, uint64_t* n);

/*
 * Points link `index` at `target`, which gains a reference; a previous
 * target loses one. Filling an empty link lowers the unresolved count; an
 * empty link when no link counts as unresolved (all were removed or set)
 * stores nothing. An index beyond the links does nothing; a null target is
 * refused (-500).
 */
long JPM_Box_Set_Link(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t index, JPM_Box_S* target);

/* The target of link `index` or null; nothing is written for an index
 * beyond the links. */
long JPM_Box_Get_Link(const JPM_Box_S* box, uint64_t index, JPM_Box_S** target);

/*
 * Empties link `index`. A held target loses the link's reference: *target
 * and *remaining receive it and its remaining reference count, or null and
 * 0 when that was its last reference. An empty link stops counting as
 * unresolved (null, 0). Both outputs are required. The link count stays.
 */
long JPM_Box_Remove_Link(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t index, JPM_Box_S** target,
                         uint64_t* remaining);

/* JPM_BOX_LINKS_NONE, _PENDING or _RESOLVED. */
long JPM_Box_Get_Resolving(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           long* state);

/* ------------------------------------------------------------------------ */
/* Parsed structure of the upper half; its first word is the upper half's
 * structure-changed flag. */

/* Takes ownership of `structure`; a different one held before is released
 * through the memory context. Returns the release's status. */
long JPM_Box_Set_Param(JPM_Box_S* box, JPM_Memory_S* memory, void* structure);
/* -500 for a null box or output. */
long JPM_Box_Get_Param(const JPM_Box_S* box, void** structure);

/* ------------------------------------------------------------------------ */
/* Per-type hooks. */

/* Parses the header and runs the type's update hook ('jP  ' only while the
 * box is altered); 0 for types without one. */
long JPM_Box_Update_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Parses the header and runs the type's links hook; 0 for types without one. */
long JPM_Box_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

/* ------------------------------------------------------------------------ */
/* Type tables and generic helpers the box core relies on. */

/* *flag = 1 for a superbox type, 0 for another known type; -91 (flag 0) for
 * an unknown type; -1000 without `flag`. */
long JPM_Box_Check_Super_Box(uint64_t type, int* flag);
/* *flag = 1 for the types that point to other boxes; -1000 without `flag`. */
long JPM_Box_Check_Contains_Link(uint64_t type, int* flag);
/*
 * The fixed-length rule of the type: 'ftyp' at least 8 and a multiple of 4,
 * 'jP  ' exactly 4, 'mhdr' more than 20, 'ppcl' exactly 18 (-94 otherwise).
 * An open-ended box (not empty, length 0) always passes; an empty box is
 * checked with length 0.
 */
long JPM_Box_Quick_Length_Check(uint64_t type, int empty, uint64_t length);
/* The type's name, zero-terminated, into `buffer` of at least 26 bytes
 * ("Unknown box" for an unknown type). */
long JPM_Format_Get_Type_String(uint64_t type, char* buffer);

/*
 * The number of data bytes: the larger of the read length and the bytes
 * held in the cache. A box bound to a file with open-ended contents gives 0
 * when `read_data` is given (its size is not known without reading to the
 * end); a superbox without read location counts its output length.
 */
long JPM_Box_Get_Data_Size(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t* size);
/* The content length of the read location (0 without one), parsing the
 * header on demand. */
long JPM_Box_Get_Read_Length(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* length);
/* Writes one data byte through JPM_Box_Set_Data. */
long JPM_Box_Set_UChar(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, unsigned char value);

/* ------------------------------------------------------------------------ */
/* Fields of a box's data, big-endian, read and written through
 * JPM_Box_Get_Data and JPM_Box_Set_Data with their statuses (-70 when the
 * data holds fewer bytes than a getter reads). A setter beyond the end grows
 * the data. A getter writes its output only on success. */

long JPM_Box_Get_UChar(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, unsigned char* value);
long JPM_Box_Get_UShort(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint16_t* value);
/* Four bytes, zero-extended. */
long JPM_Box_Get_ULong(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, uint64_t* value);
/* Eight bytes as two 32-bit words; -92 when the upper word is above 1 (values
 * are limited to 33 bits). */
long JPM_Box_Get_UInt64(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint64_t* value);
long JPM_Box_Set_UShort(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint16_t value);
/* The low 32 bits of `value`. */
long JPM_Box_Set_ULong(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, uint64_t value);
long JPM_Box_Set_UInt64(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint64_t value);

/* ------------------------------------------------------------------------ */
/* Where a box lies and how it is written out. */

#define JPM_ERROR_BOX_UINT64 (-92L)            /* a 64-bit field above 33 bits */
#define JPM_ERROR_BOX_OUTPUT_POSITION (-1008L) /* output position before the header fits */
#define JPM_ERROR_BOX_NO_SUCH_SUB_BOX (-1011L) /* no sub-box of the type to remove */

/* The header start of a box bound to a file: its data reference and the
 * offset 8 (16 with XLBox) before its data; -94 when the data starts too
 * early for that header. The root has no header: its offset is its data's.
 * A box made in memory gives null and 0. */
long JPM_Box_Get_Read_Offset(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             JPM_Data_Reference_S** reference, uint64_t* offset);

/*
 * Writes the header of a box that is output locally into the main output,
 * just before its output position P (the output location, else the read
 * location), for N data bytes: LBox N + 8 and the type at P - 8; LBox 0 when
 * N is 0 and the box holds data (it runs to the end of the file); LBox 8 for
 * an empty box. A box read with XLBox gets 16 bytes at P - 16: LBox 1, the
 * type, XLBox N + 16 (0 when it runs to the end). Nothing is written for a
 * box not output locally or whose location lies in another file. -1008 when
 * P is smaller than the header; -94 when the length does not fit its field;
 * -71 on a short write; -500 without `write_data`.
 */
long JPM_Box_Output_Header(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Write_Data_S* write_data);

/*
 * Copies the data of a box that is output locally, holds data, is no
 * superbox and lies in the main output to its output position, in pieces of
 * at most 1024 bytes read through its cache (other boxes: 0, nothing
 * written). With a known output length N exactly N bytes go: -70 when fewer
 * can be read. With N = 0 (to the end of the file) pieces go until a short
 * read, which ends the copy. A short write gives -71 either way; -500
 * without `write_data`.
 */
long JPM_Box_Output_Write_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_Write_Data_S* write_data);

/* The same reading without writing: pulls the data into the box's cache
 * before the file it came from is overwritten. -70 when a known length
 * cannot be read in full. */
long JPM_Box_Output_Read_Data(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

/*
 * The 14 bytes by which another box points at this one, from its output
 * location (else its read location) R, P, N: OFF (8 bytes) = P - 8, or P - 16
 * for a box read with XLBox; LEN (4 bytes) = N + 8 or N + 16, 0 when N is 0
 * and the box holds data; DR (2 bytes) = the index of R, 0 for the main file.
 * All big-endian. -1008 when P is smaller than the header; -94 when LEN does
 * not fit 32 bits; -500 when R has no index yet.
 */
long JPM_Box_Get_Pointer_Fields(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                unsigned char* fields);

/* ------------------------------------------------------------------------ */
/* Sub-boxes by type. */

/* The type argument of JPM_Box_Get_Sub_Box_Index that matches only 'uuid'
 * boxes holding the IPTC UUID. */
#define JPM_BOX_TYPE_UUID_IPTC 1u

/*
 * Creates an empty box of `type`, gives it a cache in `external` when one is
 * given, and inserts it as sub-box `index` of the superbox `box`, which owns
 * it; *new_box lends it. On failure the new box is freed and *new_box is
 * null. -500 when `box` is no superbox.
 */
long JPM_Box_Create_and_Add_Sub_Box(JPM_Box_S* box, JPM_Memory_S* memory,
                                    JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                    uint64_t index, uint64_t type, JPM_Box_S** new_box);

/* Removes the n-th (from 0) sub-box of `type`; -1011 when there are fewer. */
long JPM_Box_Remove_Sub_Box_Of_Type(JPM_Box_S* box, JPM_Memory_S* memory,
                                    JPM_Read_Data_S* read_data, uint64_t n, uint64_t type);

/* The index of the n-th (from 0) sub-box of `type` (JPM_BOX_TYPE_UUID_IPTC:
 * of the IPTC 'uuid' boxes); -500 when `box` is no superbox, -5 when there
 * are fewer. A failure to read a 'uuid' box's first bytes other than their
 * absence is returned. */
long JPM_Box_Get_Sub_Box_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t n, uint64_t type, uint64_t* index);

/* 1 when the first 16 data bytes are the IPTC UUID 33 C7 A4 D2 B8 1D 47 23
 * A0 BA F1 A3 E0 97 AD 38, else 0 (also when they cannot be read). Not a
 * status. */
long JPM_Box_Is_UUID_IPTC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_BOXES_H */
