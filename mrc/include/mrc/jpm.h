/*
 * MRC engine: JPM files (compound images of pages, layouts and objects).
 *
 * What it does
 *   The box types of a JPM file, read and written field by field in the data
 *   of box-core boxes (mrc/boxes.h), and the file object that holds a whole
 *   file as a box tree: it loads the tree lazily, turns pointer fields into
 *   links between boxes (in this file and in other files named by the Data
 *   Reference box), validates, lays out output positions and writes the file
 *   back.
 *
 * Conventions
 *   The first three arguments of a box function are the box, the memory
 *   context and the read-data object (null for boxes made in memory). A null
 *   box or a null result pointer gives 0 without effect unless stated. All
 *   multi-byte fields are big-endian; offsets are byte offsets in a box's
 *   data. Boxes with a parsed structure ('ftyp', 'mhdr', 'dtbl' and others)
 *   build it on first use: parsed from the data, or the type's defaults for
 *   a new box (then marked altered). Setters mark it altered only when the
 *   value changes; JPM_Box_Update_Data writes an altered structure back.
 *
 * Untrusted files
 *   Every length, pointer, count and nesting read from a file is checked
 *   against the data that holds it. Pointer fields that name another file
 *   (a Data Reference entry) reach the caller's read callback with the
 *   entry's URL text only when the file object was told to follow them
 *   (JPM_File_Set_Follow_References); by default such links stay empty.
 *
 * Threading
 *   None. A file object and its boxes are used by one thread at a time.
 *
 * Status codes (besides those of mrc.h and mrc/boxes.h)
 *   -4 value out of range; -5 index beyond the entries; -15 resolution kind
 *   other than 0 or 1; -38 File Type box without the 'jpm ' brand; -96
 *   structure missing or malformed (a Data Reference entry that is not a URL
 *   box); -98 link target that does not match (wrong type, no box starting
 *   at the offset); -99 signature box not valid; -103 resolution with a zero
 *   numerator or denominator; -110 Compound Image Header box without its page
 *   collection; -111 a file without any box to write.
 */
#ifndef PAPERON_MRC_JPM_H
#define PAPERON_MRC_JPM_H

#include "mrc/boxes.h"
#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JPM_File_S JPM_File_S;
typedef struct JPM_Box_Links_Local_S JPM_Box_Links_Local_S;
typedef struct JPM_Box_Links_Extern_S JPM_Box_Links_Extern_S;

#define JPM_ERROR_VALUE_RANGE (-4L)
#define JPM_ERROR_RESOLUTION_KIND (-15L)
#define JPM_ERROR_FTYP_BRAND (-38L)
#define JPM_ERROR_LINK_TARGET (-98L)
#define JPM_ERROR_SIGNATURE (-99L)
#define JPM_ERROR_RESOLUTION_ZERO (-103L)
#define JPM_ERROR_NO_PAGE_COLLECTION (-110L)
#define JPM_ERROR_FILE_EMPTY (-111L)

/* ======================================================================== */
/* File header boxes, resolution boxes and link registries. */

/* JPEG 2000 Signature box 'jP  ': the four bytes 0D 0A 87 0A. */
long JPM_Box_jP___Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Output (else read) location in the main file, 4 bytes, the signature: else
 * -99. Marks the box checked. */
long JPM_Box_jP___Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

/* File Type box 'ftyp': BR (brand), MinV, compatibility list. A new box is
 * 'jpm ', 0, {'jpm '}. */
long JPM_Box_ftyp_Get_BR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* brand);
long JPM_Box_ftyp_Get_MinV(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t* version);
/* The entries stay owned by the box and valid until it changes. */
long JPM_Box_ftyp_Get_CL(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* count, const uint64_t** entries);
long JPM_Box_ftyp_Set_BR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t brand);
long JPM_Box_ftyp_Set_MinV(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t version);
/* A count above 0 without entries does nothing. */
long JPM_Box_ftyp_Set_CL(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t count, const uint64_t* entries);
long JPM_Box_ftyp_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* -96 without a structure; -38 when neither BR nor an entry is 'jpm '. */
long JPM_Box_ftyp_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Id 76: brand flags ORed over BR and the list (1 'jpm ', 2 'jp2 ', 4
 * 'J2P0', 8 'J2P1', 16 'jpx '). Other ids write nothing. */
long JPM_Box_ftyp_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);

/* Compound Image Header box 'mhdr': NP, P, SC, pointer to the primary page
 * collection (link 0), MC and IC as 7-bit groups (least significant first,
 * bit 7 on every byte but the last; the reader uses four bytes at most), IPR
 * as the last byte. */
long JPM_Box_mhdr_Get_NP(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value);
long JPM_Box_mhdr_Get_P(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char* value);
long JPM_Box_mhdr_Get_SC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         unsigned char* value);
long JPM_Box_mhdr_Get_MC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value);
long JPM_Box_mhdr_Get_IC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value);
long JPM_Box_mhdr_Get_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* value);
long JPM_Box_mhdr_Set_NP(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value);
long JPM_Box_mhdr_Set_P(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char value);
long JPM_Box_mhdr_Set_SC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         unsigned char value);
/* MC and IC hold 28 bits at most (-4 beyond). */
long JPM_Box_mhdr_Set_MC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value);
long JPM_Box_mhdr_Set_IC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value);
long JPM_Box_mhdr_Set_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char value);
/* The primary page collection (link 0). */
long JPM_Box_mhdr_Set_MPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S* collection);
long JPM_Box_mhdr_Get_MPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S** collection);
long JPM_Box_mhdr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* -110 without link 0, -98 when the collection lies in another file. */
long JPM_Box_mhdr_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_mhdr_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data);
long JPM_Box_mhdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Ids 71 SC, 72 mask coder class, 73 image coder class, 74 P, 75 IPR. */
long JPM_Box_mhdr_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);

/* Data Reference box 'dtbl': NDR, then NDR complete URL boxes. The table
 * stays owned by the box. */
long JPM_Box_dtbl_Get_Table(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_Data_Reference_Table_S** table);
/* The box takes over `reference` (one without URL is ignored) and sets its
 * index to the new entry count. */
long JPM_Box_dtbl_Append(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         JPM_Data_Reference_S* reference);
/* Appends a copy with the same location text; `reference` gets its index. */
long JPM_Box_dtbl_Append_Copy(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_Data_Reference_S* reference);
long JPM_Box_dtbl_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_dtbl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_dtbl_Delete_Table(JPM_Box_S* box, JPM_Memory_S* memory);

/* Capture and display resolution boxes 'resc' / 'resd' (10 bytes). */
long JPM_Box_resx_Get(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      JPM_DPM_Resolution* record);
/* Numerators are divided by `divisor` (at least 1; a numerator below it
 * becomes 1). */
long JPM_Box_resx_Set(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                      const JPM_DPM_Resolution* record, uint64_t divisor);
long JPM_Box_resx_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Builds a 'res ' box as sub-box `index` of `superbox`: 'resc' from the
 * capture record (divided by `divisor`), 'resd' from a display record whose
 * numerators and denominators are all non-zero. */
long JPM_Box_Add_Resolution(JPM_Box_S* superbox, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_External_Cache_S* external, uint64_t index,
                            const JPM_DPM_Resolution* capture, const JPM_DPM_Resolution* display,
                            uint64_t divisor);
/* Kind 0 capture, 1 display (-15 otherwise); 0/1 x 10^0 when absent. */
long JPM_Box_res__Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* record, long kind);

/* Pending links into the same file, resolved once the tree is loaded. */
long JPM_Box_Links_Local_New(JPM_Box_Links_Local_S** registry, JPM_Memory_S* memory);
long JPM_Box_Links_Local_Delete(JPM_Box_Links_Local_S** registry, JPM_Memory_S* memory);
long JPM_Box_Links_Local_Add(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory,
                             JPM_Box_S* holder, uint64_t link, uint64_t offset, uint64_t type);
/* Links the pending pointers to the boxes of `box`'s tree whose headers start
 * at their offsets; -98 for an offset inside a box. */
long JPM_Box_Links_Local_Resolve(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* read_data, JPM_Box_S* box);
/* Number of links still pending. */
uint64_t JPM_Box_Links_Local_Get_Count(const JPM_Box_Links_Local_S* registry);

/* Boxes read from other files to resolve links (not owned). */
long JPM_Box_Links_Extern_New(JPM_Box_Links_Extern_S** registry, JPM_Memory_S* memory);
long JPM_Box_Links_Extern_Delete(JPM_Box_Links_Extern_S** registry, JPM_Memory_S* memory);
long JPM_Box_Links_Extern_Add(JPM_Box_Links_Extern_S* registry, JPM_Memory_S* memory,
                              JPM_Box_S* box);
long JPM_Box_Links_Extern_Resolve(JPM_Box_Links_Extern_S* registry, JPM_File_S* file,
                                  JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  JPM_Box_S* holder, uint64_t link, uint64_t offset,
                                  uint64_t length, JPM_Data_Reference_S* reference, uint64_t type);

/* ======================================================================== */
/* The hooks that the file object calls by type (Check, Add_Links,
 * Update_Data_References) are listed in the table of
 * src/jpm/jpm_file_hooks.cpp; the box core's hooks (Update, Update_Links,
 * Altered, Delete_Table) in src/boxes/box_hooks.cpp. */

/* ======================================================================== */
/* Image description boxes. */

/* ======================================================================== */
/* Object boxes and object bitmaps. */

/* ======================================================================== */
/* Page and layout boxes. */

/* ======================================================================== */
/* The file object. */

/* Property id of the decompression output form: 0 native colour, 1 bitonal
 * one bit per pixel, 2 grey eight bits per pixel. */
#define JPM_FILE_PROPERTY_OUTPUT_FORM 78L

/* A new file object with one reference and a root read lazily from the main
 * input. -72 on allocation failure. */
long JPM_File_New(JPM_File_S** file, JPM_Memory_S* memory);
long JPM_File_Add_Ref(JPM_File_S* file);
/* Drops one reference; at the last releases the boxes and the registries. */
long JPM_File_Delete(JPM_File_S** file, JPM_Memory_S* memory);
JPM_Box_S* JPM_File_Get_Dummy_Box(JPM_File_S* file);
long JPM_File_Set_Cache_Style(JPM_File_S* file, JPM_Read_Data_S* read_data, JPM_Memory_S* memory,
                              long style, JPM_External_Cache_S* external);

/*
 * Pointer fields naming another file are followed only when `flag` is 1
 * (default 0): then the entry's URL text reaches the read callback as the
 * location. Left off for files from untrusted sources, such links stay
 * empty and the pages behind them are not reached.
 */
long JPM_File_Set_Follow_References(JPM_File_S* file, int flag);

/* Loads, links and validates the tree and lays out the output positions;
 * *root lends the root box. */
long JPM_File_Read(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                   JPM_Box_S** root);
/* Writes the whole file; -111 for a file without boxes. */
long JPM_File_Write(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    JPM_Write_Data_S* write_data);
/* Loads sub-box `index` of `box` and its whole subtree, registering links. */
long JPM_File_Get_Single_Sub_Box(JPM_File_S* file, JPM_Box_S* box, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* read_data, uint64_t index);
/* The file's 'dtbl' box, made as sub-box 2 of the root when missing. */
long JPM_File_Get_Data_Reference_Box(JPM_File_S* file, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, JPM_Box_S** box);
/* The data reference a pointer field of `box` with DR `index` names (null =
 * the main file, or an index beyond the table). */
long JPM_File_Get_Data_Reference_Using_Box_and_Index(JPM_File_S* file, JPM_Memory_S* memory,
                                                     JPM_Read_Data_S* read_data, JPM_Box_S* box,
                                                     uint16_t index,
                                                     JPM_Data_Reference_S** reference);
long JPM_File_Get_Extern_Links(JPM_File_S* file, JPM_Memory_S* memory,
                               JPM_Box_Links_Extern_S** registry);
/* Registers pointer field `link` of `box` (OFF, LEN, DR) as a link to a box
 * of `type`. */
long JPM_File_Add_Link(JPM_File_S* file, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       JPM_Box_S* box, uint64_t link, uint64_t offset, uint64_t length,
                       uint16_t index, uint64_t type);
long JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(JPM_File_S* file, JPM_Box_S* box,
                                                              JPM_Memory_S* memory,
                                                              JPM_Read_Data_S* read_data);
long JPM_File_Delete_Unused_Codestreams(JPM_File_S* file, JPM_Memory_S* memory,
                                        JPM_Read_Data_S* read_data);
/* A new file of the header boxes and an empty page collection. */
long JPM_File_Create_With_No_Pages(JPM_File_S* source, JPM_Memory_S* memory, JPM_File_S** new_file);
/* Id 78: 0 to 2 (-4 beyond); other ids are ignored. */
long JPM_File_Set_Property(JPM_File_S* file, long id, uint64_t value);
long JPM_File_Get_Property(JPM_File_S* file, long id, uint64_t* value);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_JPM_H */
