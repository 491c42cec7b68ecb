// The page tree: inner nodes are objects of kind 16 holding a Pages
// dictionary (Type, Parent, Kids, Count and the inheritable Resources,
// MediaBox, CropBox, Rotate); the leaves are page objects (kind 17).
// Pages are numbered from 0 in document order.
//
// A node's Count is taken at its word for lookups, insertion and removal;
// the operations keep every Count on the path they change in step.
//
// Trees come from files: every walk keeps its own record of the nodes on its
// path (never the objects' followed-reference flags, which reference walks
// below clear), refuses a node met again and goes at most
// kPdfPageTreeMaxDepth nodes deep. A Count that claims more pages than the
// kids hold gives an error, never a step past the end of Kids.
//
// Statuses: -500 missing node or argument, -75 malformed node (no Kids
// array, a kid that is no reference to a node or page, a cycle, a tree too
// deep), -79 resources that are no dictionary, -91 page not found, -25 no
// page with that index, -7 allocation; statuses of the page and resource
// layers unchanged.
#pragma once

#include "support/pdf_types.h"

inline constexpr long PDF_ERR_PAGE_TREE = -75;

// Far deeper than any real tree (a balanced tree of 64 levels has no end of
// pages), shallow enough that the recursion stays small.
inline constexpr size_t kPdfPageTreeMaxDepth = 64;

// A new node: Type /Pages, Parent (a reference, only with a parent), Kids [],
// Count 0, as an unregistered object of kind 16, number 0.
long PDF_Page_Tree__New(PDF_Object_S** out, PDF_File_S* file, PDF_Object_S* parent);

// Makes the tree below `root` one the operations here walk: page dictionaries
// held directly in Kids become objects of their own, dictionaries without
// Type become nodes (with Kids) or pages, and each node's Count the number of
// pages found below it. Kids cycles and the walk bounds end the walk there.
long PDF_Page_Tree__Repair(PDF_Object_S* root, PDF_File_S* file);
// The same for the catalog's tree; a Pages entry that names a page is first
// pointed at the root of the tree the page hangs in.
long PDF_Page_Tree__Repair_Catalog(PDF_Dictionary_S* catalog, PDF_File_S* file);
// The file's catalog tree repaired once, where the repair level allows, by
// the first operation that needs pages (not at open: a file's objects are read
// as they are needed). A refused allocation gives -7 and leaves the repair to
// the next call, since the tree may then look smaller than it is.
long PdfFileRepairPageTree(PDF_File_S* file);

// 0 for null, 1 for a page, else the node's Count (0 when absent or no number).
uint64_t PDF_Page_Tree__Number_Of_Pages(PDF_Object_S* node);

// Inserts the page so that it becomes page `position` (clamped to the page
// count); a boundary position goes to the end of the preceding subtree, a
// node holding one page is treated as a page. The page's Parent is set.
long PDF_Page_Tree__Add_Page(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page,
                             uint64_t position);

// Removes the page with that index from its parent's Kids (the page object
// stays; its referencing count drops); a node left holding one page goes
// whole. -25 for an index at or past the page count, nothing changed.
long PDF_Page_Tree__Delete_Page(PDF_Object_S* node, PDF_File_S* file, uint64_t index);

// The page with that index; null for a null node, an index not below Count,
// a cycle or a malformed tree.
PDF_Object_S* PDF_Page_Tree__Get_Page(PDF_Object_S* node, uint64_t index);

// The page's index below the node, counting pages by walking the kids.
// -91 when the page is not below the node.
long PDF_Page_Tree__Number_Of_Page(PDF_Object_S* node, PDF_Object_S* page, uint64_t* number);

// Pages below the node whose resources (inherited ones too) or contents
// refer to the object with that file-wide ID.
uint64_t PDF_Page_Tree__Pages_Using_Object(PDF_Object_S* node, uint64_t objectId);

// *used = true when a node's resources list the image or a page's content
// paints it.
long PDF_Page_Tree__Image_Usage(PDF_Object_S* node, PDF_Object_S* image, bool* used);

// Replaces the image (file-wide ID) with newIds[0] in every resources
// dictionary of the tree that names it, adds newIds[1..count-1] next to it
// and makes every page that paints the old image paint the others where it
// painted the first. A page sharing its resources with others gets its own
// copy first, pruned of XObjects its content does not use. `names` is null
// at the root (the names found in an ancestor's resources below).
long PDF_Page_Tree__Replace_XObject(PDF_Object_S* node, PDF_File_S* file, uint64_t oldImageId,
                                    PDF_Name_S* const* names, const uint64_t* newImageIds,
                                    uint64_t count);

// Deletes from the resources' XObject dictionary every entry the page's
// Contents does not name. 0 without Contents or XObject.
long PDF_Page_Tree__Cleanup_Unused_Resources(PDF_Dictionary_S* page, PDF_Dictionary_S* resources,
                                             PDF_File_S* file);

// Pushes Resources, MediaBox, CropBox and Rotate down into every page that
// lacks them and deletes them from the nodes. A node's Rotate of 0 cancels
// the rotation handed down. Each value may be null.
long PDF_Page_Tree__Pass_Inheritables(PDF_Object_S* node, PDF_File_S* file,
                                      PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                      PDF_Data_Object_S* cropBox, PDF_Data_Object_S* rotate);

// Moves every node of the tree (not the pages) from `source` to `target`
// at the counter's running position, marks it accessed and counts it.
long PDF_Page_Tree__Move_Page_Tree(PDF_Object_S* node, PDF_Xref_Trailer_S* source,
                                   PDF_Xref_Trailer_S* target, uint64_t* counter);
