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
#include "mrc/decoders.h"
#include "mrc/mrc.h"
#include "mrc/object_image.h"
#include "mrc/scale.h"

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
#define JPM_ERROR_BOX_RESOLUTION_ZERO (-103L) /* a resolution box with a zero term */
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
/* Image description boxes.
 *
 * 'ihdr' (14 bytes, fields in place): HEIGHT, WIDTH (32-bit), NC (16-bit),
 * BPC, C, UnkC, IPR (bytes). A depth byte holds depth - 1 in bits 0..6 and
 * the sign in bit 7 (0x07 is 8 bits, 0x87 signed 8 bits); 255 in 'ihdr' or
 * 'bcvl' sends the depths to the sibling 'bpcc' box, one byte a component.
 * 'colr': METH (1 enumerated, 2 restricted ICC), PREC, APPROX, then EnumCS
 * (METH 1) or the profile to the end of the data (METH 2); its parsed
 * structure is written back by JPM_Box_Update_Data. Data of one or two
 * bytes holds no structure: every query then fails with -102. 'bcvl': NC,
 * BPC, then NC 16-bit values. 'jp2h' and 'bclr' index their first sub-box
 * of each kind; the index follows every insertion and removal, also in a
 * box made in memory. Colour spaces are the JPM_COLOURSPACE_* ids. */

#define JPM_ERROR_BOX_COLR (-102L) /* colour specification not valid */
#define JPM_ERROR_BOX_IHDR (-104L) /* image header not valid */
/* A zero page size, too few base colour values, a mask neither bitonal nor grey. */
#define JPM_ERROR_BOX_VALUES (-105L)
#define JPM_ERROR_BOX_JP2H_MISSING (-106L) /* no 'jp2h', 'ihdr' or component where needed */
#define JPM_ERROR_BOX_BCLR_NO_BCVL (-133L) /* 'bclr' without 'bcvl' */
#define JPM_ERROR_BOX_BCLR_NO_COLR (-134L) /* 'bclr' without 'colr' */

/* The largest ICC profile read from a 'colr' box (16 MiB): a larger one is
 * refused with -18 before memory is taken for it, so a header that claims a
 * huge box cannot make the engine allocate what the file does not hold. */
#define JPM_COLR_MAX_PROFILE_BYTES 0x1000000ull

long JPM_Box_ihdr_Get_Height(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* height);
long JPM_Box_ihdr_Get_Width(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* width);
long JPM_Box_ihdr_Get_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t* nc);
long JPM_Box_ihdr_Get_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* bpc);
long JPM_Box_ihdr_Get_C(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char* c);
long JPM_Box_ihdr_Get_UnkC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* unkc);
long JPM_Box_ihdr_Get_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* ipr);
/* HEIGHT and WIDTH keep the low 32 bits. */
long JPM_Box_ihdr_Set_Height(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t height);
long JPM_Box_ihdr_Set_Width(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t width);
long JPM_Box_ihdr_Set_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t nc);
long JPM_Box_ihdr_Set_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char bpc);
long JPM_Box_ihdr_Set_C(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char c);
long JPM_Box_ihdr_Set_UnkC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char unkc);
long JPM_Box_ihdr_Set_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char ipr);
/* HEIGHT and WIDTH not 0, NC 1..16384 (else -104), every byte readable
 * (-70). Does not mark the box checked. */
long JPM_Box_ihdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

long JPM_Box_colr_Get_METH(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* meth);
long JPM_Box_colr_Get_PREC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char* prec);
long JPM_Box_colr_Get_APPROX(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             unsigned char* approx);
/* 255 in a new box; 0 unless METH is 1. */
long JPM_Box_colr_Get_EnumCS(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* enum_cs);
/* The data bytes after APPROX (from the data size once it holds three). */
long JPM_Box_colr_Get_Extra_Bytes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* extra_bytes);
long JPM_Box_colr_Set_METH(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char meth);
long JPM_Box_colr_Set_PREC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           unsigned char prec);
long JPM_Box_colr_Set_APPROX(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             unsigned char approx);
/* Also sets the extra bytes to 4. */
long JPM_Box_colr_Set_EnumCS(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t enum_cs);
/* An altered structure: METH, PREC, APPROX at 0..2; for METH 1 EnumCS at 3
 * and the data cut to 7 bytes (35 for CIELab that carries its seven
 * parameters); a profile behind offset 3 stays. */
long JPM_Box_colr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* METH 2 passes; METH 1 with EnumCS 0, 3, 16, 17 or 18 and 4 extra bytes, or
 * 14 with 4 or 32, passes; anything else -102. Not marked checked. */
long JPM_Box_colr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* METH 2: the profile's channel count (JPM_ICC_Check; -18 for a malformed or
 * too large profile); METH 1 with EnumCS 3, 14, 16, 18: 3; else 1. */
long JPM_Box_colr_Get_Number_Colour_Channels(JPM_Box_S* box, JPM_Memory_S* memory,
                                             JPM_Read_Data_S* read_data, long* count);
/* METH 2: 60; METH 1: JPM_Misc_EnumCS_To_Colourspace; other METH: 30. */
long JPM_Box_colr_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);

long JPM_Box_bcvl_Get_NC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t* nc);
long JPM_Box_bcvl_Get_BPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* bpc);
/* -5 when i is not below NC. */
long JPM_Box_bcvl_Get_Value(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t i, uint16_t* value);
/* NC, BPC and every value must be there (-70). */
long JPM_Box_bcvl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

/* The indexed sub-boxes of a 'jp2h' box, lent, or null. */
long JPM_Box_jp2h_Get_ihdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_bpcc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_colr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_pclr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_cmap(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_cdef(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Get_res_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_jp2h_Altered(JPM_Box_S* box);
/* Checks nothing. */
long JPM_Box_jp2h_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* NC of the 'ihdr' box (-106 without one). */
long JPM_Box_jp2h_Get_Num_Components(JPM_Box_S* box, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, uint16_t* count);
/* The signed depth of a component (-8 for signed 8-bit samples); -5 when
 * the component is not below NC, -70 when BPC 255 finds no 'bpcc' byte. */
long JPM_Box_jp2h_Get_Component_Depth(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, uint64_t component, long* depth);
/* No 'colr': 30. METH 2: 40 for a three-channel profile, else 30. METH 1:
 * EnumCS 0 20, 3 and 18 50, 14 70, 16 40, 17 20 at depth 1 and 30 otherwise,
 * others 30. Other METH: 30. */
long JPM_Box_jp2h_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);
/* From the 'res ' sub-box (kind 0 capture, 1 display); 0/1 x 10^0 without. */
long JPM_Box_jp2h_Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* resolution, long kind);

long JPM_Box_bclr_Get_bcvl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_bclr_Get_colr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_bclr_Get_bpcc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_bclr_Altered(JPM_Box_S* box);
/* NC of the 'bcvl' box (-133 without one). */
long JPM_Box_bclr_Get_Num_Components(JPM_Box_S* box, JPM_Memory_S* memory,
                                     JPM_Read_Data_S* read_data, uint16_t* count);
long JPM_Box_bclr_Get_Component_Depth(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, uint64_t component, long* depth);
/* As for 'jp2h', but EnumCS 3, 16 and 18 give 40. */
long JPM_Box_bclr_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);
/*
 * The base colour as 8-bit samples of `target` (30, 40 or 70) in base[0..2]
 * (only base[0] for grey). Samples: v at depth d becomes v (d 8),
 * ((v + 1) << (8 - d)) - 1 (d below 8, so a 1-bit 0 gives 127) or
 * v >> (d - 8); signed values are offset by 2^(d-1) first; a bilevel value 0
 * is white (FF). Grey goes to any target; sRGB, CIELab stay themselves;
 * sYCC goes to sRGB; an ICC profile of one or three channels goes through
 * the profile when it is restricted. Other pairs, and profiles of two or
 * more than three channels, leave `base` as the caller filled it.
 */
long JPM_Box_bclr_Get_Converted_Value(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, long target, unsigned char* base);
/* Without read data and sub-boxes 0 at once. Else -133 without 'bcvl', -134
 * without 'colr', -105 when NC is below the colour channels; then marks the
 * box checked. */
long JPM_Box_bclr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

/* ======================================================================== */
/* Object boxes and object bitmaps.
 *
 * 'ohdr' (24 bytes): ObjType (0 mask, 1 image, 2 image and mask in one
 * codestream), NoCodestream, OVoff, OHoff (32-bit), then the 14 pointer
 * bytes of its codestream, which is link 0 of the box. Data of another
 * length than 24 holds no structure (-96). 'objc' indexes its first 'ohdr',
 * 'bclr', 'scal' and 'jp2h', its metadata ('uuid', 'uinf', 'xml ', 'lbl ')
 * and the other sub-boxes. 'scal': s0..s3 (16-bit); the stored size of an
 * object is the layout's height * s1 / s0 by width * s3 / s2. */

#define JPM_ERROR_BOX_SCALE (-107L)        /* 'scal' with a zero s0 or s2 */
#define JPM_ERROR_BOX_OBJC_NO_OHDR (-129L) /* 'objc' without 'ohdr' */
#define JPM_ERROR_BOX_COLOURSPACES (-131L) /* sRGB and CIELab in one object or page */

/* The most pixels of one object bitmap (as many as one decode may give):
 * a scale box can blow a layout up 65535 times in each direction, so larger
 * bitmaps are refused with -72 before anything is allocated. */
#define JPM_OBJECT_MAX_PIXELS 0x100000000ull

long JPM_Box_ohdr_Get_ObjType(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              unsigned char* value);
long JPM_Box_ohdr_Get_NoCodestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                   unsigned char* value);
long JPM_Box_ohdr_Get_OVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value);
long JPM_Box_ohdr_Get_OHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value);
long JPM_Box_ohdr_Set_ObjType(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              unsigned char value);
long JPM_Box_ohdr_Set_NoCodestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                   unsigned char value);
/* The offsets keep their low 32 bits. */
long JPM_Box_ohdr_Set_OVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value);
long JPM_Box_ohdr_Set_OHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value);
/* Links `codestream` (which gains a reference) and sets NoCodestream 0. */
long JPM_Box_ohdr_Set_Codestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_Box_S* codestream);
/* Link 0, lent, or null. */
long JPM_Box_ohdr_Get_Codestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_Box_S** codestream);
long JPM_Box_ohdr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* 14 zero bytes at offset 10 without codestream, else its pointer fields. */
long JPM_Box_ohdr_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* With a codestream: one link slot, and for a box read from a file its
 * pointer registered with `file` as a link to a 'jp2c' box. */
long JPM_Box_ohdr_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data);
long JPM_Box_ohdr_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data);
/* -96 when the box holds no Object Header structure. Not marked checked. */
long JPM_Box_ohdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Creates an 'ohdr' as sub-box `index` of `object`: `object_type`, offsets
 * 0, linked to `codestream`. */
long JPM_Box_Add_Object_Header(JPM_Box_S* object, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_External_Cache_S* external, uint64_t index,
                               unsigned char object_type, JPM_Box_S* codestream);

long JPM_Box_objc_Get_ohdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_objc_Get_bclr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_objc_Get_scal(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_objc_Get_jp2h(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
/* Metadata counts, and the n-th box of the kind (-5 beyond the count). */
long JPM_Box_objc_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_objc_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_objc_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_objc_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_objc_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_objc_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_objc_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_objc_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
/* Every other sub-box (later 'ohdr', 'bclr', 'scal', 'jp2h' ones are not
 * listed anywhere). */
long JPM_Box_objc_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_objc_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub);
long JPM_Box_objc_Altered(JPM_Box_S* box);
/* Without read data and sub-boxes 0 at once; else -129 without 'ohdr', then
 * marks the box checked. */
long JPM_Box_objc_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* 1 without 'jp2h' or 'ihdr', else 1 for C = 1, 2, 3, 5, 7, 8 and 0 for any
 * other. */
long JPM_Box_objc_Compression_Supported(JPM_Box_S* box, JPM_Memory_S* memory,
                                        JPM_Read_Data_S* read_data, int* supported);
/* ORs the coder's mask bit (ObjType 0, 2) and image bit (ObjType 1, 2) into
 * the caller's words. */
long JPM_Box_objc_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags);
/* J of 'jp2h' (sYCC counted as sRGB) and B of 'bclr': 30 without either; the
 * one present; both: -131 for sRGB with CIELab, J when B is 20, B when J is
 * 20, J when B is 30, else B. */
long JPM_Box_objc_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);
/*
 * The object's bitmaps for a layout of `width` x `height` (after its 'scal'
 * box; -107 for a zero s0 or s2, -72 beyond JPM_OBJECT_MAX_PIXELS): an image
 * (ObjType 1, 2) in the object's colour space and base colour, a mask
 * (ObjType 0: grey or bitonal only, else -105; ObjType 2: bitonal or grey
 * after the depth of the codestream's last component, base byte 0). Pixel
 * rows exist only when the object has a codestream, which is then decoded
 * into them (JPM_Decode; -106 without 'jp2h' or 'ihdr', -31 for an
 * unsupported C). The caller owns what comes back, also on failure.
 */
long JPM_Box_objc_Create_Bitmaps(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t width, uint64_t height, JPM_Object_Image_S** mask,
                                 JPM_Object_Image_S** image);

/* ======================================================================== */
/* Page and layout boxes.
 *
 * 'phdr' (14 bytes): NLobj, PHeight, PWidth (32-bit), OR (1 + quarter turns),
 * PColour. 'lhdr' (19 bytes): LObjID, LHeight, LWidth, LVoff, LHoff (32-bit),
 * Style. 'ppcl' (18 bytes): pointer to its page collection (link 0), PIx;
 * data of another length holds no structure (-96). 'page' indexes one
 * 'phdr' (a second: -128 from every query), one 'ppcl' (a second: -124), its
 * first 'res ' and 'bclr', every 'lobj', the metadata ('uuid', 'uinf',
 * 'xml ', 'jp2i', 'lbl ', IPTC 'uuid' also counted apart) and the rest.
 * 'lobj' indexes its first 'lhdr', two objects (a third 'objc' goes to the
 * others), metadata and the rest. */

#define JPM_ERROR_BOX_SECOND_PPCL (-124L)  /* a second 'ppcl' in a page */
#define JPM_ERROR_BOX_SECOND_PHDR (-128L)  /* a second 'phdr' in a page */
#define JPM_ERROR_BOX_LOBJ_NO_LHDR (-132L) /* 'lobj' without 'lhdr' */

/* Sub-box levels the page-size walk descends below the page (-96 deeper);
 * a page is four levels deep. */
#define JPM_PAGE_MAX_DEPTH 100u

/* Property ids of JPM_Box_phdr_Get_Property, JPM_Box_page_Get_Property and
 * JPM_Box_lobj_Get_Property. */
#define JPM_PAGE_PROPERTY_WIDTH 10L  /* displayed width */
#define JPM_PAGE_PROPERTY_HEIGHT 11L /* displayed height */
#define JPM_PAGE_PROPERTY_COLOURSPACE 12L
#define JPM_PAGE_PROPERTY_BITS_PER_SAMPLE 13L /* 1 for a bitonal page, else 8 */
#define JPM_PAGE_PROPERTY_LAYOUT_OBJECTS 100L /* NLobj */
#define JPM_LAYOUT_PROPERTY_ID_ZERO 101L      /* 1 when LObjID is 0 or absent */
#define JPM_PAGE_PROPERTY_QUARTER_TURNS 104L
#define JPM_PAGE_PROPERTY_SIZE 105L   /* JPM_Box_page_Get_Size from 0 */
#define JPM_PAGE_PROPERTY_LABELS 120L /* 'lbl ' boxes */
#define JPM_PAGE_PROPERTY_XML 121L    /* 'xml ' boxes */
#define JPM_PAGE_PROPERTY_UUID 122L   /* 'uuid' boxes */
#define JPM_PAGE_PROPERTY_IPR 123L    /* 'jp2i' boxes */
#define JPM_PAGE_PROPERTY_IPTC 124L   /* IPTC 'uuid' boxes */

long JPM_Box_phdr_Get_NLobj(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint16_t* value);
long JPM_Box_phdr_Get_PHeight(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint64_t* value);
long JPM_Box_phdr_Get_PWidth(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* value);
long JPM_Box_phdr_Get_OR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t* value);
long JPM_Box_phdr_Get_PColour(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint16_t* value);
long JPM_Box_phdr_Set_NLobj(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint16_t value);
long JPM_Box_phdr_Set_PHeight(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint64_t value);
long JPM_Box_phdr_Set_PWidth(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t value);
long JPM_Box_phdr_Set_OR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint16_t value);
long JPM_Box_phdr_Set_PColour(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint16_t value);
/* OR becomes ((OR - 1 + turns) mod 4) + 1, OR 0 counting as 1; -4 for turns
 * outside 0..3. */
long JPM_Box_phdr_Rotate_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              long quarter_turns);
/* -105 for a zero PHeight or PWidth; every field readable (-70). */
long JPM_Box_phdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Ids 10, 11 (PWidth and PHeight swapped for OR 2 and 4), 100, 104; other
 * ids write nothing. */
long JPM_Box_phdr_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);

long JPM_Box_lhdr_Get_LObjID(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint16_t* value);
long JPM_Box_lhdr_Get_LHeight(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint64_t* value);
long JPM_Box_lhdr_Get_LWidth(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t* value);
long JPM_Box_lhdr_Get_LVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value);
long JPM_Box_lhdr_Get_LHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value);
long JPM_Box_lhdr_Get_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            unsigned char* value);
long JPM_Box_lhdr_Set_LObjID(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint16_t value);
long JPM_Box_lhdr_Set_LHeight(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              uint64_t value);
long JPM_Box_lhdr_Set_LWidth(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                             uint64_t value);
long JPM_Box_lhdr_Set_LVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value);
long JPM_Box_lhdr_Set_LHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value);
long JPM_Box_lhdr_Set_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            unsigned char value);
/* Every field readable (-70). Not marked checked. */
long JPM_Box_lhdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Creates an 'lhdr' as sub-box 0 of `layout`; -500 for a null layout or a
 * zero width or height. */
long JPM_Box_Add_Layout_Object_Header(JPM_Box_S* layout, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                      uint64_t width, uint64_t height, uint64_t horizontal_offset,
                                      uint64_t vertical_offset, uint16_t id, unsigned char style);

long JPM_Box_ppcl_Get_PIx(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          uint64_t* pix);
long JPM_Box_ppcl_Set_PIx(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          uint64_t pix);
/* The page collection (link 0, which gains a reference); lent by Get. */
long JPM_Box_ppcl_Set_PPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S* collection);
long JPM_Box_ppcl_Get_PPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S** collection);
long JPM_Box_ppcl_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_ppcl_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* One link slot; for a box read from a file its pointer registered with
 * `file` as a link to a 'pcol' box. */
long JPM_Box_ppcl_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data);
long JPM_Box_ppcl_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data);
/* -96 when the box holds no Primary Locator structure. Not marked checked. */
long JPM_Box_ppcl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);

long JPM_Box_lobj_Get_lhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
/* 0, 1 or 2 objects. */
long JPM_Box_lobj_Get_objc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_objc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub);
long JPM_Box_lobj_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_lobj_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_lobj_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_lobj_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_lobj_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_lobj_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub);
long JPM_Box_lobj_Altered(JPM_Box_S* box);
/* Without read data and sub-boxes 0 at once; else -132 without 'lhdr', then
 * marks the box checked. */
long JPM_Box_lobj_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* From 30, each object's colour space (20 counted as 30) replaces a 30;
 * sRGB meeting CIELab is -131. */
long JPM_Box_lobj_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);
long JPM_Box_lobj_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags);
/* The largest of LWidth and LHeight times s1/s0 and s3/s2 over the objects
 * Style asks for (two for Style 0, one for 1..3; fewer present: -5; -107
 * for a zero s0 or s2); 0 x 0 for Style above 3. */
long JPM_Box_lobj_Get_Unscaled_Width_Height(JPM_Box_S* box, JPM_Memory_S* memory,
                                            JPM_Read_Data_S* read_data, uint64_t* width,
                                            uint64_t* height);
/* Id 101; every other id gives 0. */
long JPM_Box_lobj_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);

long JPM_Box_page_Get_phdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_page_Get_ppcl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_page_Get_res_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_page_Get_bclr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_page_Get_lobj_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_lobj(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub);
long JPM_Box_page_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_page_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_page_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_page_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_page_Get_jp2i_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_jp2i(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_page_Get_iptc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_iptc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
/* Position of the n-th metadata box of a kind among all sub-boxes (-5 when
 * n is not below the count). */
long JPM_Box_page_Get_uuid_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_page_Get_xml__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_page_Get_lbl__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_page_Get_jp2i_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_page_Get_iptc_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_page_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_page_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub);
long JPM_Box_page_Altered(JPM_Box_S* box);
/* Checks nothing. */
long JPM_Box_page_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* The layout objects' colour spaces joined as in a layout object; nothing
 * is written without `memory`. */
long JPM_Box_page_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace);
/* From the 'resc' (kind 0) or 'resd' (kind 1) box of the page's 'res ' box;
 * 0/1 x 10^0 without. */
long JPM_Box_page_Get_Resolution(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_DPM_Resolution* resolution, long kind);
/* Every object's flags ORed in; a failing object ends the walk (what was
 * ORed in stays). */
long JPM_Box_page_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags);
/* Adds to *total 8 for each box of the page's tree plus its data size, and
 * for an 'ohdr' with a codestream (its links refreshed first) the
 * codestream's data size. A box met twice counts once; deeper than
 * JPM_PAGE_MAX_DEPTH: -96. */
long JPM_Box_page_Get_Size(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t* total);
/* Ids 12, 13, 105, 120..124; other ids write nothing. */
long JPM_Box_page_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);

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

/* ======================================================================== */
/* The file root, page collections and page tables.
 *
 * The root (the file object's dummy box) indexes its top-level boxes by
 * kind; a 'pcol' box indexes its Page Table and Primary Locator and its
 * metadata; a 'pagt' box holds NE entries of 15 bytes (OFF 8, LEN 4, DR 2,
 * Flag 1) that point at 'page' boxes (Flag bit 0 set) and further 'pcol'
 * boxes, here or in other files. Flag bits 0-2 are the kind (0 collection,
 * 1 page, 3 page with a thumbnail layout object), bit 3 a page with
 * metadata. A table read from a file is refused (-96) when NE needs more
 * bytes than the box holds or exceeds JPM_PAGE_TABLE_MAX_ENTRIES. */

#define JPM_ERROR_WRONG_BOX (-1L)         /* collection accessor on another type */
#define JPM_ERROR_REFERENCE_PAGE (-34L)   /* page without a usable read location */
#define JPM_ERROR_NO_PREVIEW (-61L)       /* preview property without 'jp2h' */
#define JPM_ERROR_COLLECTION_LOOP (-106L) /* a count came back before any page */
#define JPM_ERROR_SECOND_JP (-112L)       /* second 'jP  ' */
#define JPM_ERROR_NO_JP (-113L)           /* no 'jP  ' */
#define JPM_ERROR_SECOND_FTYP (-114L)     /* second 'ftyp' */
#define JPM_ERROR_NO_FTYP (-115L)         /* no 'ftyp' */
#define JPM_ERROR_SECOND_MHDR (-116L)     /* second 'mhdr' */
#define JPM_ERROR_NO_MHDR (-117L)         /* no 'mhdr' */
#define JPM_ERROR_SECOND_DTBL (-118L)     /* second 'dtbl' */
#define JPM_ERROR_NO_PAGT (-119L)         /* 'pcol' without 'pagt' */
#define JPM_ERROR_SECOND_PAGT (-120L)     /* second 'pagt' in a 'pcol' */
#define JPM_ERROR_SECOND_PPCL (-122L)     /* second 'ppcl' in a 'pcol' */

/* Entries a page table may hold (about 40 bytes of memory each). */
#define JPM_PAGE_TABLE_MAX_ENTRIES 0x100000u
/* Collections one page count may enter (shared collections are entered once
 * per path): beyond it the count fails with -96. */
#define JPM_COLLECTION_MAX_VISITS 100000u

/* Root properties (JPM_Box_file_Get_Property). */
#define JPM_ROOT_PROPERTY_HAS_PREVIEW 77L
#define JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE 80L
#define JPM_ROOT_PROPERTY_PREVIEW_WIDTH 81L
#define JPM_ROOT_PROPERTY_PREVIEW_HEIGHT 82L
#define JPM_ROOT_PROPERTY_PREVIEW_BITS 83L
#define JPM_ROOT_PROPERTY_LBL_COUNT 120L
#define JPM_ROOT_PROPERTY_XML_COUNT 121L
#define JPM_ROOT_PROPERTY_UUID_COUNT 122L
#define JPM_ROOT_PROPERTY_JP2I_COUNT 123L
#define JPM_ROOT_PROPERTY_IPTC_COUNT 124L

/* Page table entry kinds and flag bits. */
#define JPM_PAGT_KIND_MASK 7u
#define JPM_PAGT_KIND_COLLECTION 0u
#define JPM_PAGT_KIND_PAGE 1u
#define JPM_PAGT_KIND_PAGE_THUMBNAIL 3u
#define JPM_PAGT_FLAG_THUMBNAIL 2u
#define JPM_PAGT_FLAG_METADATA 8u

/* The single boxes of the root, lent, or null. The index is rebuilt after
 * any change of the top-level list: -112, -114, -116, -118 for a second
 * 'jP  ', 'ftyp', 'mhdr', 'dtbl'; -500 for a box that is not the root. */
long JPM_Box_file_Get_mhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_file_Get_ftyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_file_Get_dtbl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
/* The first 'jp2h'; later ones are ignored. */
long JPM_Box_file_Get_jp2h(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
/* Top-level lists in file order; Get gives -5 beyond the list ("misc": every
 * type not indexed otherwise). JPM_Box_file_Get_pcol gives -500 for a null
 * root or result. */
long JPM_Box_file_Get_page_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_pcol_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_pcol(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_jp2c_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_jp2c(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
/* Metadata of the root by kind (IPTC: 'uuid' boxes with the IPTC UUID, which
 * count as 'uuid' too): counts, the n-th box (-5 when n is not below the
 * count) and its position among the root's sub-boxes. */
long JPM_Box_file_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_jp2i_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_iptc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_file_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_jp2i(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_iptc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_file_Get_uuid_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_file_Get_xml__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_file_Get_lbl__Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_file_Get_jp2i_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
long JPM_Box_file_Get_iptc_Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t n, uint64_t* position);
/* Ids 77 (1 with a 'jp2h'), 80 preview colour space (sYCC as sRGB), 81
 * width, 82 height, 83 bits (1 bitonal, else 8) (80-83: -61 without
 * 'jp2h'), 120-124 counts of 'lbl ', 'xml ', 'uuid', 'jp2i', IPTC boxes.
 * Other ids leave the value alone. */
long JPM_Box_file_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value);
/* An empty root made in memory (no read data) passes unchecked; otherwise
 * the index must build and hold 'jP  ' (-113), 'ftyp' (-115) and 'mhdr'
 * (-117); then the root is marked checked. */
long JPM_Box_file_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_file_Altered(JPM_Box_S* box);
/* Header boxes of a new file, made as sub-box `index` of the root. */
long JPM_Box_file_Add_jP__(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index);
/* Brand 'jpm ', MinV 0, list 'jpm ' then 'jp2 ' (jp2 flag) or else 'jpx '
 * (jpx flag). */
long JPM_Box_file_Add_ftyp(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index, int jp2, int jpx);
/* NP 1, P 1, SC 1 and the given MC, IC, IPR; *mhdr lends it (may be null). */
long JPM_Box_file_Add_mhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_External_Cache_S* external, uint64_t index, uint64_t mc, uint64_t ic,
                           unsigned char ipr, JPM_Box_S** mhdr);
/* An empty 'jp2c' as the root's last sub-box, lent. */
long JPM_Box_file_Append_jp2c(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_External_Cache_S* external, JPM_Box_S** codestream);
/*
 * Copies `page` (of another file object, read through `source_memory` and
 * `source_read_data`) with all its boxes into this root and inserts it into
 * `collection`'s page table at `position`: every object with a codestream
 * gets a codestream box of its own. The entry Flag is 1, plus 2 for a
 * thumbnail layout object (LObjID 0) and 8 for metadata boxes. The
 * Compound Image Header's MC and IC gain the page's coder bits and its NP
 * one when not 0. -70/-71 on short copies; -98 for an object whose
 * codestream is not reachable. A failure leaves the boxes made so far in
 * the file but the page table unchanged.
 */
long JPM_Box_file_Copy_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_External_Cache_S* external, JPM_File_S* file, JPM_Box_S* collection,
                            uint64_t position, JPM_Box_S* page, JPM_Memory_S* source_memory,
                            JPM_Read_Data_S* source_read_data, JPM_File_S* source_file);
/*
 * Inserts `page` of another file by reference: the Data Reference box gets
 * one URL per source (`location`, or the page's own URL when it lies in a
 * third file), a box read lazily through it at the page's header is appended
 * to the root and inserted into `collection`'s table with Flag 1; SC becomes
 * 0 and MC, IC gain the page's coder bits. -34 for a page made in memory or
 * whose data starts before offset 8.
 */
long JPM_Box_file_Reference_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_External_Cache_S* external, JPM_File_S* file,
                                 JPM_Box_S* collection, uint64_t position, JPM_Box_S* page,
                                 JPM_Memory_S* source_memory, JPM_Read_Data_S* source_read_data,
                                 const char* location);

/* Page Collection box: accessors fail with -1 on another type; -120 / -122
 * for a second 'pagt' / 'ppcl'. */
long JPM_Box_pcol_Get_pagt(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_pcol_Get_ppcl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub);
long JPM_Box_pcol_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_pcol_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_pcol_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_pcol_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_pcol_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count);
long JPM_Box_pcol_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_pcol_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_pcol_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_pcol_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
long JPM_Box_pcol_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub);
/* The counting flag: 1 only while JPM_Box_pcol_Count_Pages walks through
 * the collection, which is how it finds a loop. */
long JPM_Box_pcol_Get_Count_Flag(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 int* flag);
long JPM_Box_pcol_Set_Count_Flag(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 int flag);
/* An empty collection made in memory passes unchecked; else -119 without
 * 'pagt', then marked checked. */
long JPM_Box_pcol_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_pcol_Altered(JPM_Box_S* box);
/*
 * Counts the pages (kinds 1 and 3) reachable from the collection through
 * nested collections, in this file and in files whose links are followed.
 * A walk that comes back to a collection on its own path sets *loop: with
 * no page counted yet it fails with -106, else the count becomes 0. More
 * than JPM_PAGE_MAX_DEPTH levels or JPM_COLLECTION_MAX_VISITS collections:
 * -96.
 */
long JPM_Box_pcol_Count_Pages(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_File_S* file, uint64_t* count, int* loop);

/* Page Table box: a null box or one of another type gives -500. */
long JPM_Box_pagt_Get_NE(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* count);
/* The target (lent) and Flag of entry i, linked on first access; a null box
 * and flag 0 for i not below NE or a target that cannot be reached (another
 * file whose references are not followed). */
long JPM_Box_pagt_Get_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_File_S* file, uint64_t i, JPM_Box_S** target, unsigned char* flag);
/* Inserts `target` as entry `position` (0..NE; -500 beyond). A target that
 * is not yet a top-level box of `file` becomes the root's last sub-box, and
 * the root takes over the caller's reference. */
long JPM_Box_pagt_Insert_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_File_S* file, uint64_t position, JPM_Box_S* target,
                               unsigned char flag);
/* Removes entry `position` (none beyond NE); a target nothing else holds
 * leaves the root. */
long JPM_Box_pagt_Remove_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_File_S* file, uint64_t position);
long JPM_Box_pagt_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_pagt_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
long JPM_Box_pagt_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data);
long JPM_Box_pagt_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data);
/* -96 when no structure can be built, else marked checked. */
long JPM_Box_pagt_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Frees the entries the structure holds (the box's release hook). */
long JPM_Box_pagt_Release(JPM_Box_S* box, JPM_Memory_S* memory);

/* ======================================================================== */
/* The preview of the first page: a file-level 'jp2h' box and its 'jp2c'. */

/* The most pixels of a preview (as many as one decode may give). */
#define JPM_PREVIEW_MAX_PIXELS JPM_DECODE_MAX_PIXELS

/*
 * Decodes the preview into a new image of the header's size and colour
 * space (YCC taken as sRGB). Compression types 1, 2, 3, 5 and 7 only (-31
 * otherwise); an ICC profile is kept for the decoder when it is restricted,
 * else the samples are taken as CIELab, sRGB or grey by its colour space.
 * -106 without 'ihdr', -72 beyond JPM_PREVIEW_MAX_PIXELS. On failure *image
 * is null and nothing stays allocated.
 */
long JPM_Preview_Decode(JPM_Object_Image_S** image, JPM_Memory_S* memory,
                        JPM_Read_Data_S* read_data, JPM_Box_S* jp2h, JPM_Box_S* codestream);
/*
 * Hands the image scaled by numerator / denominator (numerator x width /
 * denominator by numerator x height / denominator pixels) row by row to
 * `callback` as (line, 0, last component, row, 0, width, param); the last
 * component is 0 for a grey or bitonal image, else 2. A non-zero callback
 * result ends the call and is returned; -19 for a size of 0.
 */
long JPM_Preview_Scale(JPM_Object_Image_S* image, JPM_Scale_S* scaler, uint64_t numerator,
                       uint64_t denominator, JPM_Memory_S* memory, JPM_Callback_Line callback,
                       void* param);

/* ======================================================================== */
/* Layout decoders: one per 'lobj' box of the page being rendered.
 *
 * Style 0 takes the first mask object (ObjType 0) and the first image object
 * (ObjType 1), Style 1 the first ObjType 2 object as both, Style 2 only an
 * image, Style 3 only a mask. Render modes: 1 the image through the mask, 2
 * the mask alone in black, 3 nothing, 4 the mask alone in the page's base
 * colour. Objects are decoded on the first rendering that needs them and
 * kept; a failed decoding is recorded in the status word and tried again at
 * the next rendering, the object then drawn as if absent. */

typedef struct JPM_Layout_S JPM_Layout_S;

#define JPM_ERROR_NO_LAYOUT_BOX (-108L) /* decoder asked for without 'lobj' */

/* Status word bits. */
#define JPM_LAYOUT_MASK_PENDING 0x1ul
#define JPM_LAYOUT_MASK_SHORT 0x2ul       /* -70 */
#define JPM_LAYOUT_MASK_UNSUPPORTED 0x4ul /* -31 */
#define JPM_LAYOUT_MASK_FAILED 0x8ul      /* any other failure */
#define JPM_LAYOUT_IMAGE_PENDING 0x10000ul
#define JPM_LAYOUT_IMAGE_SHORT 0x20000ul
#define JPM_LAYOUT_IMAGE_UNSUPPORTED 0x40000ul
#define JPM_LAYOUT_IMAGE_FAILED 0x80000ul

/* Answers of JPM_Layout_Check_Bitonal_Unscaled. */
#define JPM_LAYOUT_MERGE 0
#define JPM_LAYOUT_COPY 1
#define JPM_LAYOUT_NOTHING 2

/* -108 for a null box; on failure *layout is null and nothing stays
 * allocated. Coder support: 3 once the objects the style asks for are all
 * found; else 1 when no object's compression is unsupported (and without
 * objects), 3 when every object's is, 2 otherwise. */
long JPM_Layout_New(JPM_Layout_S** layout, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    JPM_Box_S* lobj);
long JPM_Layout_Delete(JPM_Layout_S** layout, JPM_Memory_S* memory);
/* 1 to 4, else -4. */
long JPM_Layout_Set_Render_Mode(JPM_Layout_S* layout, long mode);
long JPM_Layout_Get_Render_Mode(JPM_Layout_S* layout, long* mode);
long JPM_Layout_Get_Status(JPM_Layout_S* layout, unsigned long* status);
long JPM_Layout_Get_Coder_Support(JPM_Layout_S* layout, long* value);
long JPM_Layout_Contains_Mask(JPM_Layout_S* layout, int* flag);
long JPM_Layout_Contains_Image(JPM_Layout_S* layout, int* flag);
long JPM_Layout_Get_LObjID(JPM_Layout_S* layout, uint16_t* id);
/* Decodes what the render mode needs; failures go to the status word. */
long JPM_Layout_Decode(JPM_Layout_S* layout, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/*
 * Fits the layout to a rendering of a page of `width` x `height` (PWidth,
 * PHeight) scaled by numerator / denominator and turned by `quarter_turns`,
 * for the output region {x0, x1, y0, y1} (exclusive ends); decodes what is
 * needed. A layout outside the region, the thumbnail (LObjID 0) and render
 * mode 3 stay inactive.
 */
long JPM_Layout_Merge_Initialise(JPM_Layout_S* layout, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* read_data, uint64_t width, uint64_t height,
                                 long colourspace, uint64_t numerator, uint64_t denominator,
                                 long quarter_turns, const uint64_t* region);
/* Fits the layout to a thumbnail of `width` x `height`. */
long JPM_Layout_Merge_Thumbnail_Initialise(JPM_Layout_S* layout, JPM_Memory_S* memory,
                                           JPM_Read_Data_S* read_data, uint64_t width,
                                           uint64_t height, long colourspace, long quarter_turns);
/*
 * Composes the layout onto output row `row` held in `line` (the region's
 * width, one sample a pixel for a grey page or with `grey` set, else three).
 * `base` is the page's base colour (three bytes, all three the one sample
 * of a one-sample line); *white is 1 while the line is the untouched white
 * base and is cleared once the layout draws.
 */
long JPM_Layout_Merge_Line(JPM_Layout_S* layout, unsigned char* line, uint64_t row,
                           long colourspace, const unsigned char* base, int* white, int grey);
long JPM_Layout_Check_Bitonal_Unscaled(JPM_Layout_S* layout, int* state);
/* Writes the mask bits of the row (1 = foreground) into the packed output
 * line where the layout lies; other rows and pixels are left alone. */
long JPM_Layout_Copy_Bitonal_Line(JPM_Layout_S* layout, unsigned char* line, uint64_t row);

/* ======================================================================== */
/* The page object: the current page of a file, its layout decoders, and
 * rendering.
 *
 * Document order: the pages reachable from the file's first top-level Page
 * Collection box, depth first through the entries of its Page Table; a
 * collection met again on its own path is not entered again (a collection
 * tree that loops holds no pages), and nesting deeper than
 * JPM_PAGE_MAX_COLLECTION_DEPTH ends the walk with -96. */

typedef struct JPM_Page_S JPM_Page_S;

#define JPM_PAGE_MAX_COLLECTION_DEPTH 64u
/* The most entries of one Page Table. */
#define JPM_PAGE_WALK_MAX_ENTRIES 0x1000000ull

#define JPM_ERROR_PAGE_PROPERTY (-3L) /* unknown layout property or PDF flag id */
#define JPM_ERROR_NO_SUCH_PAGE (-5L)
#define JPM_ERROR_PAGE_REGION (-19L)  /* region outside the scaled page, or empty */
#define JPM_ERROR_PAGE_SCALE (-35L)   /* the page smaller than one pixel */
#define JPM_ERROR_NO_THUMBNAIL (-60L) /* first layout object without LObjID 0 */
#define JPM_ERROR_NO_NEXT_PAGE (-62L)
#define JPM_ERROR_NO_PREVIOUS_PAGE (-63L)
#define JPM_ERROR_NO_PAGES (-106L)  /* a file without pages */
#define JPM_ERROR_ONLY_PAGE (-161L) /* removal of the only page */
#define JPM_ERROR_THUMBNAIL_NOT_FOUND (-17L)

/* Output forms of JPM_Page_Merge (the file's property 78). */
#define JPM_PAGE_FORM_COLOUR 0L
#define JPM_PAGE_FORM_BITONAL 1L
#define JPM_PAGE_FORM_GREY 2L

/* Layout properties of JPM_Page_Get_Layout_Property. */
#define JPM_LAYOUT_PROPERTY_CODER_SUPPORT 110L
#define JPM_LAYOUT_PROPERTY_RENDER_MODE 111L
#define JPM_LAYOUT_PROPERTY_STATUS 112L
#define JPM_LAYOUT_PROPERTY_HAS_MASK 113L
#define JPM_LAYOUT_PROPERTY_HAS_IMAGE 114L

/* Reads the file, takes its first Page Collection box (-5 without) and
 * makes page 0 current; -106 for a file without pages. */
long JPM_Page_New(JPM_Page_S** page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                  JPM_File_S* file);
long JPM_Page_Delete(JPM_Page_S** page, JPM_Memory_S* memory);
/* The number of pages in document order. */
long JPM_Page_Get_Count(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        JPM_File_S* file, uint64_t* count);
long JPM_Page_Set_To_Num(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         JPM_File_S* file, uint64_t n);
long JPM_Page_Set_To_Next(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_File_S* file);
long JPM_Page_Set_To_Previous(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_File_S* file);
uint64_t JPM_Page_Get_Current(const JPM_Page_S* page);
/* Removes page n from its Page Table (-161 for the only page, -5 for no
 * page n): the current page stays current (its number drops by one when n
 * came before it); removing the current page makes page n - 1 current (page
 * 0 for n = 0). Codestreams nothing refers to any more leave the file. */
long JPM_Page_Remove(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                     JPM_File_S* file, uint64_t n);
JPM_Box_S* JPM_Page_Get_Box(const JPM_Page_S* page);
/* The number of layout decoders of the current page (the thumbnail too). */
uint64_t JPM_Page_Get_Layout_Count(const JPM_Page_S* page);
/*
 * Renders `region` ({x0, x1, y0, y1} in output pixels after scale and
 * orientation; all zero: the whole page, written back) of the current page
 * scaled by numerator / denominator in `form` (JPM_PAGE_FORM_*), row by row
 * to `callback` (line, 0, last component, row - y0, 0, width, param):
 * three samples a pixel for a colour page in colour form, else one;
 * bitonal rows are packed (1 = black). -35 for a scale that leaves less than
 * a pixel, -19 for a region outside the page.
 */
long JPM_Page_Merge(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    uint64_t numerator, uint64_t denominator, uint64_t* region,
                    JPM_Callback_Line callback, void* param, long form);
/* Renders the thumbnail layout object (-60 without one) at its own size. */
long JPM_Page_Merge_Thumbnail(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_Callback_Line callback, void* param);
/* Removes the current page's thumbnail layout object from the page box (-60
 * without one, -17 when it is not a sub-box of the page) and lowers NLobj.
 * The page's layout decoders are released: make the page current again
 * before rendering it. */
long JPM_Page_Delete_Thumbnail(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* read_data);
/* Layouts are counted without the thumbnail: -5 beyond them; -3 for an
 * unknown id; -4 for a render mode outside 1 to 4. */
long JPM_Page_Get_Layout_Property(JPM_Page_S* page, uint64_t index, long id, uint64_t* value);
long JPM_Page_Set_Layout_Render_Mode(JPM_Page_S* page, uint64_t index, long mode);
/* Flags 8003 and 8004 (0 to 2, default 0) and 8005 (0 or 1, default 1);
 * -4 out of range, -3 another id. */
long JPM_Page_Set_PDF_Property(JPM_Page_S* page, long id, uint64_t value);
long JPM_Page_Get_PDF_Property(JPM_Page_S* page, long id, uint64_t* value);

/* ======================================================================== */
/* JPM output of a compressed page: the boxes that receive its layers.
 *
 * The record is one checked for the JPM output (JPM_Props_Compress_Check
 * with mode 1, mrc/compress_props.h). The codestream boxes made here become
 * the layers' boxes, so JPM_Props_Compress_Add_Codestreams codes the page
 * straight into the file. Each layer holds one reference of its own: once
 * the page is coded, drop it with JPM_Box_Delete and clear the layer's box
 * (the file keeps the box, so JPM_Box_Delete leaves the pointer set). */

struct JPM_Props_Compress_S;

/* The header boxes of `file`'s empty root: 'jP  ', 'ftyp' (with 'jp2 ' or
 * 'jpx ' as the record derived), 'mhdr' (the record's coder bits), with a
 * preview coder its 'jp2h' (and a resolution box divided by the preview
 * reduction), the page collection and its table, the preview's 'jp2c', and
 * an empty 'page' box, lent through *page. */
long JPM_Props_Compress_Add_Headers(struct JPM_Props_Compress_S* record, JPM_File_S* file,
                                    JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                    JPM_External_Cache_S* external, JPM_Box_S** page);
/* Fills `page`: its table entry (3 with a thumbnail, else 1), 'phdr' (the
 * record's layout count, size, OR 1, PColour 1), 'ppcl', 'res ', then one
 * layout per coded layer: thumbnail (id 0, style 2), background (id 1,
 * style 2), mask (next id; style 0 with the foreground, else 3). Each object
 * has 'ohdr', 'scal' (r, 1, r, 1 for reduction r) and 'jp2h': height and
 * width rounded up, 8-bit samples (1-bit for bitonal), bitonal JPEG 2000
 * declared grey (17), CIELab with its ranges, offsets and D50, an ICC
 * profile as method 2. The second mask gets a box outside the file. */
long JPM_Props_Compress_Add_Page(struct JPM_Props_Compress_S* record, JPM_File_S* file,
                                 JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_External_Cache_S* external, JPM_Box_S* page);
/* Appends the background and mask layouts to an existing page at the given
 * offsets, ids from the page's NLobj (plus 1 without layouts), and raises
 * NLobj by the layouts added; -500 for a page without 'phdr'. */
long JPM_Props_Compress_Add_Boxes(struct JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                  JPM_Box_S* page, JPM_Box_S* root, uint64_t horizontal_offset,
                                  uint64_t vertical_offset);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_JPM_H */
