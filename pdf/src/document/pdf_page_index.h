// The pages below one node of a file's page tree by index, found without
// walking the tree for each: one walk lists them all, and lookups then take
// constant time, so going through every page costs as much as the tree is big
// rather than its square.
//
// The index is a cache: every answer is the one PDF_Page_Tree__Get_Page's walk
// would give (Count taken at its word, kids without pages passed over, cycles
// and the depth bound ending that branch). It holds while the file's shape
// epoch (array elements added or removed, Kids, Count or Type entries set) and
// its key epoch (objects' kinds and values replaced) stand where they stood
// when it was built; any change makes the next lookup build it anew. A tree
// whose walk would take too long to list, or whose Counts claim far more pages
// than it holds, is not indexed: its lookups walk. The index lives on the
// heap, not through the file's allocator, so a refusal only means a walk.
//
// A node whose kids are its pages, one each (the tree this library makes),
// keeps its index through its own edits: a page inserted among its kids or
// removed from them is recorded, so a document built page by page, or emptied
// front first, is not listed again after each page.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

struct PdfPageIndex;

// The page with that index below `node`, as PDF_Page_Tree__Get_Page answers.
PDF_Object_S* PdfPageIndexGet(PDF_Object_S* node, uint64_t index);
// Releases the file's index (the file record's release call).
void PdfPageIndexRelease(void* index);

// One insertion or removal among a node's kids, told the index. Made before
// the edit; an edit it is not told of, or one that fails, leaves the index to
// be listed anew, as any other change does.
class PdfPageIndexEdit {
  public:
    // `list`: list the node now if its index does not stand (an append, which
    // walks every kid anyway), unless it was listed before and found not flat.
    PdfPageIndexEdit(PDF_Object_S* node, bool list);
    // Whether the index stands and the node's kids are exactly its Count
    // pages: index i is kid i then.
    bool Flat() const { return index_ != nullptr; }
    // After the edit: a page put before kid `at` (the end: the number of
    // kids), or kid `at` removed.
    void Inserted(uint64_t at, PDF_Object_S* page);
    void Removed(uint64_t at);

  private:
    bool Unchanged() const;
    void Stamp();

    PdfPageIndex* index_ = nullptr;  // null: not flat or not standing
    PDF_Object_S* node_ = nullptr;
    PDF_File_S* file_ = nullptr;
    uint64_t shapeEpoch_ = 0;  // the index's, when the edit began
    uint64_t keysEpoch_ = 0;
};
