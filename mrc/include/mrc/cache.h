/*
 * MRC engine: block caches and the external block store.
 *
 * What it does
 *   A block cache holds the data bytes of one box as a sparse array of
 *   fixed-size blocks. Blocks are loaded on demand from the box's bytes in
 *   its source file and changed in place by writes; the data is never held
 *   as one contiguous buffer. Data position p of a box is file position
 *   `source offset + p` of the source location (its data reference names the
 *   file; length 0 means the bytes run to the end of the file).
 *
 * Styles
 *   0  no blocks: reads go straight to the source, writes are refused (-16).
 *   1  blocks in memory, allocated through the memory context (zero-filled).
 *   2  blocks kept in an external block store: storage the caller supplies
 *      through a read and a write callback, addressed in slots of the store's
 *      block size. Freed slots are reused lowest first.
 *
 * Size and valid bytes
 *   The size is the high-water mark of the data held: positions 0 to size-1.
 *   Block i covers positions i*B to (i+1)*B-1 for block size B. The last
 *   block, (size-1)/B, holds (size-1) mod B + 1 bytes and is always loaded
 *   when size > 0; a loaded block below it is complete; an unloaded block
 *   below it holds nothing, so a read stops there. Writing at offset 2048 of
 *   an empty cache without source makes size 2058, yet reading at offset 0
 *   copies nothing.
 *
 * Source reads
 *   A request for n bytes at data position p asks the read wrapper for
 *   exactly those bytes, cut at the source location's length when it has
 *   one. Short reads and writes of the caller's callbacks are not errors:
 *   they end the transfer, and the byte count tells the caller.
 *
 * Ownership
 *   A cache does not own its external store: the store's creator keeps one
 *   reference and the store must outlive every cache made from it; caches do
 *   not add references. The store does not own its read and write wrappers
 *   either; they must outlive the store. Every slot in use belongs to exactly
 *   one cache block and is returned to the store when the block is released.
 *
 * Threading
 *   None; a cache and its store are used by one thread at a time.
 *
 * Status codes
 *   0 success; -16 write to a style-0 cache; -72 a block, the block table,
 *   the store's slot flags or its scratch block could not be allocated;
 *   -500 a style other than 0, 1 or 2, or a block-cache request that ends
 *   at or past 2^33 bytes (no box may be that long); -1006 a style-2 cache
 *   without a store. Null caches and null
 *   out-parameters give 0 without effect unless stated.
 */
#ifndef PAPERON_MRC_CACHE_H
#define PAPERON_MRC_CACHE_H

#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_CACHE_READ_ONLY (-16L)     /* write to a cache without blocks */
#define JPM_ERROR_CACHE_NO_EXTERNAL (-1006L) /* style-2 cache without external store */

#define JPM_CACHE_STYLE_DIRECT 0L
#define JPM_CACHE_STYLE_MEMORY 1L
#define JPM_CACHE_STYLE_EXTERNAL 2L

/* The default block size of caches and stores, in bytes. */
#define JPM_CACHE_DEFAULT_BLOCK_SIZE 1024u

typedef struct JPM_Cache_S JPM_Cache_S;
typedef struct JPM_External_Cache_S JPM_External_Cache_S;

/* ------------------------------------------------------------------------ */
/* Block cache. */

/*
 * Creates an empty cache (*cache is null first). `block_size` 0 means 1024.
 * Style 2 needs `external` (-1006 without) and takes the store's block size
 * instead of the given one. -72 on allocation failure, -500 for a style
 * other than 0, 1 and 2.
 */
long JPM_Cache_New(JPM_Cache_S** cache, JPM_Memory_S* memory, long style, uint64_t block_size,
                   JPM_External_Cache_S* external);

/*
 * Releases every loaded block (style 1) or returns every slot to the store
 * (style 2), the block table and the record; *cache becomes null. A failing
 * release is returned at once and stops the deletion.
 */
long JPM_Cache_Delete(JPM_Cache_S** cache, JPM_Memory_S* memory);

/*
 * Copies data positions offset .. offset+length-1 into `buffer`, loading
 * blocks from `source` through `read_data` as needed (both may be null: then
 * nothing is loaded). *bytes_read is set to 0 first and receives the number
 * of bytes copied, which is short when the data ends or a block on the way
 * holds nothing. Failures: -72, -500, or a store failure (with *bytes_read
 * holding what was copied before it).
 */
long JPM_Cache_Read(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
                    JPM_Read_Data_S* read_data, uint64_t offset, uint64_t length,
                    uint64_t* bytes_read, unsigned char* buffer);

/*
 * Stores `length` bytes of `buffer` at data positions offset onward, first
 * loading from the source the parts of the touched blocks not yet loaded;
 * writing beyond the end lengthens the data. *bytes_written is set to 0
 * first and receives the bytes stored (short when the store's write callback
 * takes fewer). -16 for style 0; -72, -500, or a store failure.
 */
long JPM_Cache_Write(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
                     JPM_Read_Data_S* read_data, uint64_t offset, uint64_t length,
                     uint64_t* bytes_written, const unsigned char* buffer);

/* The size in bytes (0 for null). */
uint64_t JPM_Cache_Get_Size(const JPM_Cache_S* cache);

/*
 * Shrinks the data to `new_size` bytes, releasing every block past the new
 * last one. When the block that would hold the new last byte is not loaded,
 * the size falls to the end of the highest loaded block below it (0 when
 * none). A size of 0, one not below the current size, or a style-0 cache
 * leaves the cache unchanged.
 */
long JPM_Cache_Resize(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t new_size);

/* The style (1 for a null cache). */
long JPM_Cache_Get_Style(const JPM_Cache_S* cache);

/* The external store, or null. */
JPM_External_Cache_S* JPM_Cache_Get_External(const JPM_Cache_S* cache);

/* ------------------------------------------------------------------------ */
/* External block store: slot k occupies bytes k*B to (k+1)*B-1 of the
 * caller's storage, read and written through the wrappers with the main-file
 * location (null location text). */

/*
 * Creates a store with one reference. A null output, read wrapper or write
 * wrapper creates nothing and returns 0. `block_size` 0 means 1024. -72 on
 * allocation failure (*store null).
 */
long JPM_External_Cache_New(JPM_External_Cache_S** store, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data, JPM_Write_Data_S* write_data,
                            uint64_t block_size);

/* Drops one reference; at the last releases the scratch block, the slot
 * flags and the record and sets *store to null. */
long JPM_External_Cache_Delete(JPM_External_Cache_S** store, JPM_Memory_S* memory);

long JPM_External_Cache_Add_Ref(JPM_External_Cache_S* store);

/* The block size (0 for null). */
uint64_t JPM_External_Cache_Get_Block_Size(const JPM_External_Cache_S* store);

/* The store's scratch block of one block size, allocated on first use; -72
 * and a null *block when that fails. The store keeps it. */
long JPM_External_Cache_Get_Memory_Block(JPM_External_Cache_S* store, JPM_Memory_S* memory,
                                         unsigned char** block);

/* Marks the lowest free slot in use and returns it in *slot. The slot flags
 * grow by 32 when all are in use (-72 when that fails). */
long JPM_External_Cache_Alloc_Block(JPM_External_Cache_S* store, JPM_Memory_S* memory,
                                    uint64_t* slot);

/* Frees a slot in use; anything else is ignored. Returns 0. */
long JPM_External_Cache_Free_Block(JPM_External_Cache_S* store, uint64_t slot);

/*
 * *bytes = what the read wrapper transfers of `length` bytes at storage
 * position slot*B + offset (0 when that position does not fit in 64 bits).
 * Nothing happens for length 0 or a null buffer or output. Returns 0.
 */
long JPM_External_Cache_Read_From_Block(JPM_External_Cache_S* store, uint64_t slot, uint64_t offset,
                                        uint64_t length, uint64_t* bytes, unsigned char* buffer);

/* The twin of JPM_External_Cache_Read_From_Block through the write wrapper. */
long JPM_External_Cache_Write_To_Block(JPM_External_Cache_S* store, JPM_Memory_S* memory,
                                       uint64_t slot, uint64_t offset, uint64_t length,
                                       uint64_t* bytes, const unsigned char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_CACHE_H */
