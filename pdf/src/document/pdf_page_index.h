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
#pragma once

#include "support/pdf_types.h"

// The page with that index below `node`, as PDF_Page_Tree__Get_Page answers.
PDF_Object_S* PdfPageIndexGet(PDF_Object_S* node, uint64_t index);
// Releases the file's index (the file record's release call).
void PdfPageIndexRelease(void* index);
