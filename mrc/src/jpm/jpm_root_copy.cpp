// Pages taken over from other files: copied with all their boxes and a
// codestream per object, or inserted by reference through the Data
// Reference box.
#include <cstring>

#include "mrc/jpm.h"
#include "runtime/data_message.h"

namespace {

// Brings a page into a target file's root box, either as a deep copy or as a box read from another
// file through a data reference. Both ways first check that the collection's page table reaches
// the wanted position, then add a box at the end of the root and enter it in that table. If the
// file has an mhdr box, the coder bits of the page are merged into it last. The deep copy walks
// the source tree with CopySubBoxes, which carries one Copy record holding both sides and gathers
// the flag for the table entry on the way.
constexpr uint64_t kCopyPiece = 1024;
constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
constexpr uint64_t kLhdr = JPM_BOX_TYPE('l', 'h', 'd', 'r');
constexpr uint64_t kOhdr = JPM_BOX_TYPE('o', 'h', 'd', 'r');
// A box of one of these types anywhere in a copied page sets the metadata flag of its page table
// entry.
constexpr uint64_t kMetaTypes[] = {
    JPM_BOX_TYPE('u', 'u', 'i', 'd'),
    JPM_BOX_TYPE('u', 'i', 'n', 'f'),
    JPM_BOX_TYPE('x', 'm', 'l', ' '),
    JPM_BOX_TYPE('l', 'b', 'l', ' '),
};
// A plain box header: four bytes of length and four of type in front of the contents.
constexpr uint64_t kHeaderBytes = 8;

bool IsMetadata(uint64_t type) {
    for (uint64_t meta : kMetaTypes)
        if (meta == type) return true;
    return false;
}

// Both sides of a copy: the target file's context and the source's.
struct Copy {
    // These four belong to the target. Target boxes are used with this memory and read data,
    // source boxes with the source pair below; the two must not be mixed.
    JPM_Box_S* root;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
    JPM_External_Cache_S* external;
    JPM_Memory_S* sourceMemory;
    JPM_Read_Data_S* sourceReadData;
    // Starts as the page kind and collects bits while CopySubBoxes descends, which is why the
    // record is passed there by non-const reference.
    unsigned char flag;
};

// The source's data bytes into the target at the same offsets, a piece at a
// time. A box that runs to the end of its file (size 0) copies until a
// short piece.
long CopyContents(const Copy& c, JPM_Box_S* target, JPM_Box_S* source) {
    int hasData = 0;
    if (long status = JPM_Box_Contains_Data(source, c.sourceMemory, c.sourceReadData, &hasData))
        return status;
    // Without this early return an empty box could be taken for one that runs to the end of its
    // file, since a size of 0 stands for that below.
    if (hasData == 0) return 0;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(source, c.sourceMemory, c.sourceReadData, &size))
        return status;
    unsigned char piece[kCopyPiece];
    // With a size of 2500 the pieces are 1024, 1024 and 452 bytes, at offsets 0, 1024 and 2048.
    // With size 0 the loop condition stays true and only the breaks below end it.
    for (uint64_t at = 0; size == 0 || at < size;) {
        const uint64_t want =
            size == 0 ? kCopyPiece : (size - at < kCopyPiece ? size - at : kCopyPiece);
        uint64_t read = 0;
        long status =
            JPM_Box_Get_Data(source, c.sourceMemory, c.sourceReadData, at, want, &read, piece);
        // A short read is the expected end of an open-ended box, so its bytes are still written.
        // For a box of known size the same status is an error.
        if (status != 0 && !(size == 0 && status == JPM_ERROR_SHORT_READ)) return status;
        // Reached when an open-ended box holds an exact multiple of 1024 bytes: the read after the
        // last full piece brings nothing.
        if (read == 0) break;
        uint64_t written = 0;
        if (long failed = JPM_Box_Set_Data(target, c.memory, c.readData, at, read, &written, piece))
            return failed;
        // Fewer bytes taken than offered would leave a gap, because the next piece is written at
        // the source's offset.
        if (written != read) return JPM_ERROR_SHORT_WRITE;
        at += read;
        // An open-ended box of 1500 bytes ends here: 1024 bytes, then 476, which is less than was
        // asked for.
        if (read < want) break;
    }
    return 0;
}

// Copies the header field by field instead of as raw bytes, because its link to a codestream
// belongs to the source file and has to be set anew. All plain fields are read before the first
// one is written.
long CopyObjectHeader(Copy& c, JPM_Box_S* target, JPM_Box_S* source) {
    unsigned char objType = 0;
    unsigned char noCodestream = 0;
    uint64_t vertical = 0;
    uint64_t horizontal = 0;
    JPM_Memory_S* sm = c.sourceMemory;
    JPM_Read_Data_S* sr = c.sourceReadData;
    if (long status = JPM_Box_ohdr_Get_ObjType(source, sm, sr, &objType)) return status;
    if (long status = JPM_Box_ohdr_Get_NoCodestream(source, sm, sr, &noCodestream)) return status;
    if (long status = JPM_Box_ohdr_Get_OVoff(source, sm, sr, &vertical)) return status;
    if (long status = JPM_Box_ohdr_Get_OHoff(source, sm, sr, &horizontal)) return status;
    if (long status = JPM_Box_ohdr_Set_ObjType(target, c.memory, c.readData, objType))
        return status;
    if (long status = JPM_Box_ohdr_Set_NoCodestream(target, c.memory, c.readData, noCodestream))
        return status;
    if (long status = JPM_Box_ohdr_Set_OVoff(target, c.memory, c.readData, vertical)) return status;
    if (long status = JPM_Box_ohdr_Set_OHoff(target, c.memory, c.readData, horizontal))
        return status;
    // An object without a codestream is complete at this point; its link is not touched.
    if (noCodestream != 0) return 0;
    // Each object gets a codestream of its own, also where the source shared one.
    JPM_Box_S* codestream = nullptr;
    if (long status = JPM_Box_ohdr_Get_Codestream(source, sm, sr, &codestream)) return status;
    uint64_t type = 0;
    if (codestream != nullptr)
        if (long status = JPM_Box_Get_Type(codestream, sm, sr, &type)) return status;
    // Only a contiguous codestream box can be copied here. A missing target or one of another
    // type, such as a fragment table, stops the whole page copy.
    if (codestream == nullptr || type != JPM_BOX_TYPE_JP2C) return JPM_ERROR_LINK_TARGET;
    JPM_Box_S* copy = nullptr;
    // The new codestream goes into the file root, not under the page, and the object header then
    // points to it.
    if (long status = JPM_Box_file_Append_jp2c(c.root, c.memory, c.readData, c.external, &copy))
        return status;
    if (long status = CopyContents(c, copy, codestream)) return status;
    return JPM_Box_ohdr_Set_Codestream(target, c.memory, c.readData, copy);
}

// Rebuilds the children of a box in order: each is created with the source's type at the same
// index, then filled according to its kind. Superboxes recurse, object headers go through
// CopyObjectHeader, and other boxes are copied as bytes.
long CopySubBoxes(Copy& c, JPM_Box_S* target, JPM_Box_S* source, uint32_t depth) {
    // Bounds the recursion, so a deeply nested file cannot exhaust the stack. The page's own
    // children are at depth 0, and a depth equal to the limit still passes.
    if (depth > JPM_PAGE_MAX_DEPTH) return JPM_ERROR_BOX_STRUCTURE;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(source, c.sourceMemory, c.sourceReadData, &count))
        return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        uint64_t type = 0;
        int superbox = 0;
        if (long status = JPM_Box_Get_Sub_Box(source, c.sourceMemory, c.sourceReadData, i, &sub))
            return status;
        if (long status = JPM_Box_Get_Type(sub, c.sourceMemory, c.sourceReadData, &type))
            return status;
        if (long status = JPM_Box_Is_Superbox(sub, c.sourceMemory, c.sourceReadData, &superbox))
            return status;
        JPM_Box_S* made = nullptr;
        // Index i is the end of the list here, since boxes 0 to i - 1 were added in the earlier
        // rounds; this keeps the source's order.
        if (long status = JPM_Box_Create_and_Add_Sub_Box(target, c.memory, c.readData, c.external,
                                                         i, type, &made))
            return status;
        if (IsMetadata(type)) c.flag |= JPM_PAGT_FLAG_METADATA;
        if (type == kLhdr) {
            uint16_t id = 1;
            if (long status = JPM_Box_lhdr_Get_LObjID(sub, c.sourceMemory, c.sourceReadData, &id))
                return status;
            // A layout object with the number 0 marks the page as having a thumbnail.
            if (id == 0) c.flag |= JPM_PAGT_FLAG_THUMBNAIL;
        }
        long status = 0;
        if (superbox != 0)
            status = CopySubBoxes(c, made, sub, depth + 1);
        else if (type == kOhdr)
            status = CopyObjectHeader(c, made, sub);
        else
            status = CopyContents(c, made, sub);
        if (status != 0) return status;
    }
    return 0;
}

// Merges bits into the two mhdr fields without clearing bits already there: 1 combined with 2
// gives 3. Both fields are read before either is written, so a failed read leaves the box
// unchanged.
long AddCoderBits(JPM_Box_S* mhdr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  uint64_t maskBits, uint64_t imageBits) {
    uint64_t mc = 0;
    uint64_t ic = 0;
    if (long status = JPM_Box_mhdr_Get_MC(mhdr, memory, readData, &mc)) return status;
    if (long status = JPM_Box_mhdr_Get_IC(mhdr, memory, readData, &ic)) return status;
    if (long status = JPM_Box_mhdr_Set_MC(mhdr, memory, readData, mc | maskBits)) return status;
    return JPM_Box_mhdr_Set_IC(mhdr, memory, readData, ic | imageBits);
}

// The table entry whose URL text is `text`, or null.
long FindUrl(JPM_Data_Reference_Table_S* table, const char* text, JPM_Data_Reference_S** found) {
    *found = nullptr;
    // Entries are numbered from 1, so the last valid index equals the size.
    const uint16_t size = JPM_Data_Reference_Table_Get_Size(table);
    // The counter is wider than the 16-bit index on purpose. With 65535 entries a 16-bit counter
    // would wrap to 0 and the loop would not end.
    for (uint32_t i = 1; i <= size; ++i) {
        JPM_Data_Reference_S* entry = nullptr;
        if (long status =
                JPM_Data_Reference_Table_Get_Entry(table, static_cast<uint16_t>(i), &entry))
            return status;
        const char* location = JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(entry));
        // The comparison is byte for byte, so two spellings of one location count as different
        // entries. Entries without a location are passed over.
        if (location != nullptr && std::strcmp(location, text) == 0) {
            *found = entry;
            return 0;
        }
    }
    return 0;
}

// The page table of `collection`, which must reach `position` for a page to
// go in there.
long TableReaching(JPM_Box_S* collection, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                   uint64_t position, JPM_Box_S** table) {
    if (long status = JPM_Box_pcol_Get_pagt(collection, memory, readData, table)) return status;
    uint64_t entries = 0;
    if (long status = JPM_Box_pagt_Get_NE(*table, memory, readData, &entries)) return status;
    // A position equal to the number of entries is allowed and means appending. With 3 entries the
    // positions 0 to 3 pass and 4 is refused.
    return position > entries ? JPM_ERROR_INVALID_ARGUMENT : 0;
}

}  // namespace

// Copies the page with its sub-boxes and codestreams, then ties the copy to the target's
// collection and header. A null box, page or collection returns 0 with nothing done.
long JPM_Box_file_Copy_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_External_Cache_S* external, JPM_File_S* file, JPM_Box_S* collection,
                            uint64_t position, JPM_Box_S* page, JPM_Memory_S* source_memory,
                            JPM_Read_Data_S* source_read_data, JPM_File_S* /*source_file*/) {
    if (box == nullptr || page == nullptr || collection == nullptr) return 0;
    JPM_Box_S* table = nullptr;
    // Comes before anything is added, so a position out of reach leaves the target file as it was.
    if (long status = TableReaching(collection, memory, read_data, position, &table)) return status;
    // The number of sub-boxes serves as the index of the new page, which puts it behind the
    // existing top-level boxes.
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &count)) return status;
    JPM_Box_S* copy = nullptr;
    if (long status =
            JPM_Box_Create_and_Add_Sub_Box(box, memory, read_data, external, count, kPage, &copy))
        return status;
    Copy c{box, memory, read_data, external, source_memory, source_read_data, JPM_PAGT_KIND_PAGE};
    // Must run before the table entry is made: c.flag is complete only when all sub-boxes have
    // been visited.
    if (long status = CopySubBoxes(c, copy, page, 0)) return status;
    uint64_t maskBits = 0;
    uint64_t imageBits = 0;
    // Taken from the copy with the target's memory and read data, which works only now that its
    // objects are linked to their new codestreams.
    if (long status = JPM_Box_page_Get_Coder_Flags(copy, memory, read_data, &maskBits, &imageBits))
        return status;
    JPM_Box_S* locator = nullptr;
    if (long status = JPM_Box_page_Get_ppcl(copy, memory, read_data, &locator)) return status;
    // The locator was copied as plain bytes and so still holds the source's values. It is pointed
    // at the collection and position the page gets here.
    if (locator != nullptr) {
        if (long status = JPM_Box_ppcl_Set_PPC(locator, memory, read_data, collection))
            return status;
        if (long status = JPM_Box_ppcl_Set_PIx(locator, memory, read_data, position)) return status;
    }
    if (long status =
            JPM_Box_pagt_Insert_Entry(table, memory, read_data, file, position, copy, c.flag))
        return status;
    JPM_Box_S* mhdr = nullptr;
    if (long status = JPM_Box_file_Get_mhdr(box, memory, read_data, &mhdr)) return status;
    if (mhdr == nullptr) return 0;
    uint64_t np = 0;
    if (long status = JPM_Box_mhdr_Get_NP(mhdr, memory, read_data, &np)) return status;
    // A stored value of 0 stays 0; any other is raised by one, for example from 4 to 5.
    if (np != 0)
        if (long status = JPM_Box_mhdr_Set_NP(mhdr, memory, read_data, np + 1)) return status;
    return AddCoderBits(mhdr, memory, read_data, maskBits, imageBits);
}

// Adds a page without copying its contents: the new top-level box reads from the other file
// through an entry of the Data Reference table. The entry is found or made first, because the box
// is built on it. Null handles return 0 with nothing done.
long JPM_Box_file_Reference_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_External_Cache_S* /*external*/, JPM_File_S* file,
                                 JPM_Box_S* collection, uint64_t position, JPM_Box_S* page,
                                 JPM_Memory_S* source_memory, JPM_Read_Data_S* source_read_data,
                                 const char* location) {
    if (box == nullptr || page == nullptr || collection == nullptr) return 0;
    JPM_Box_S* table = nullptr;
    if (long status = TableReaching(collection, memory, read_data, position, &table)) return status;
    JPM_Box_S* dtbl = nullptr;
    if (long status = JPM_File_Get_Data_Reference_Box(file, memory, read_data, &dtbl))
        return status;
    if (dtbl == nullptr) return JPM_ERROR_SHORT_WRITE;
    JPM_Data_Reference_Table_S* references = nullptr;
    if (long status = JPM_Box_dtbl_Get_Table(dtbl, memory, read_data, &references)) return status;

    // Only a page that lies in a file can be reached there again.
    JPM_Location_S* read = nullptr;
    if (long status = JPM_Box_Get_Read_Location(page, source_memory, source_read_data, &read))
        return status;
    if (read == nullptr) return JPM_ERROR_REFERENCE_PAGE;
    JPM_Data_Reference_S* own = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Location_Get(read, &own, &offset, &length);
    // The contents must have a header in front of them. With a smaller offset the unsigned
    // subtraction further down would wrap to a huge value.
    if (offset < kHeaderBytes) return JPM_ERROR_REFERENCE_PAGE;
    uint64_t maskBits = 0;
    uint64_t imageBits = 0;
    // Read from the source page with the source's memory and read data, as no copy exists to ask.
    if (long status = JPM_Box_page_Get_Coder_Flags(page, source_memory, source_read_data, &maskBits,
                                                   &imageBits))
        return status;
    // A page that itself lies in a third file is named by that file's URL.
    const char* text =
        own != nullptr ? JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(own)) : location;
    // The caller's location cannot stand in here: it names the file the page was reached through,
    // while the offset belongs to the third file.
    if (text == nullptr && own != nullptr)
        return mrc::TellData(source_read_data, JPM_ERROR_INVALID_ARGUMENT,
                             "the page lies in another file named by a data reference without a "
                             "location");
    // For a page lying directly in the source file the caller has to supply the location.
    if (text == nullptr) return JPM_ERROR_INVALID_ARGUMENT;

    JPM_Data_Reference_S* reference = nullptr;
    if (long status = FindUrl(references, text, &reference)) return status;
    // An entry with the same URL is reused, so several pages from one file share a single
    // reference.
    if (reference == nullptr) {
        JPM_URL_S* url = nullptr;
        if (long status = JPM_URL_New(&url, memory, text)) return status;
        // Until this succeeds the URL is still held here and is deleted on failure. Afterwards
        // only the reference is deleted.
        if (long status = JPM_Data_Reference_New(&reference, memory, url)) {
            JPM_URL_Delete(&url, memory);
            return status;
        }
        // The box takes the reference over only when the append succeeds.
        if (long status = JPM_Box_dtbl_Append(dtbl, memory, read_data, reference)) {
            JPM_Data_Reference_Delete(&reference, memory);
            return status;
        }
    }
    JPM_Box_S* referenced = nullptr;
    // The read location points at the contents, the new box at its header: an offset of 520
    // becomes 512.
    if (long status = JPM_Box_New_Read(&referenced, memory, reference, offset - kHeaderBytes, 0))
        return status;
    uint64_t count = 0;
    // Both steps share one status, so that a failure of either goes through the single delete
    // below.
    long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &count);
    if (status == 0) status = JPM_Box_Insert_Sub_Box(box, memory, read_data, referenced, count);
    if (status != 0) {
        JPM_Box_Delete(&referenced, memory);
        return status;
    }
    // The root holds the box from here on, so later failures no longer delete it. The entry gets
    // the plain page kind, without metadata or thumbnail bits, because the sub-boxes are not
    // walked.
    if (long failed =
            JPM_Box_pagt_Insert_Entry(table, memory, read_data, file, position, referenced,
                                      static_cast<unsigned char>(JPM_PAGT_KIND_PAGE)))
        return failed;
    JPM_Box_S* mhdr = nullptr;
    if (long failed = JPM_Box_file_Get_mhdr(box, memory, read_data, &mhdr)) return failed;
    if (mhdr == nullptr) return 0;
    // Done for referenced pages only; the deep copy leaves this field as it is.
    if (long failed = JPM_Box_mhdr_Set_SC(mhdr, memory, read_data, 0)) return failed;
    return AddCoderBits(mhdr, memory, read_data, maskBits, imageBits);
}
