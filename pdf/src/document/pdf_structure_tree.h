// The logical structure of tagged pages: adding a page's text blocks to the
// structure tree (a Div per page under the Document element, one element per
// block, one parent-tree entry per page), removing a deleted page's elements,
// and the PDF/A check of the structure tree root.
//
// Trees read from files are untrusted: every entry is checked for its kind,
// walks are capped in depth and carry visit marks, so cycles and deep nesting
// end with a status instead of a crash or a hang.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

struct PDF_Hidden_Text_Tags_S;
struct PDF_PdfA_Context_S;

inline constexpr long PDF_ERR_STRUCT_TREE = -112;         // malformed tree blocks the change
inline constexpr long PDF_ERR_STRUCT_TREE_KIDS = -99;     // parent tree with Kids, not Nums
inline constexpr long PDF_ERR_STRUCT_TREE_FLAG = -11;     // no place for the empty flag
inline constexpr long PDF_ERR_CATALOG_STRUCT_ROOT = -72;  // PDF/A: Type is not StructTreeRoot

// Object kind of a structure element.
inline constexpr int32_t kPdfObjectStructElem = 32;

// Adds one page: a Div (P the Document element, Pg the page) and below it one
// element per tag of the list's first `count` entries; tags with an ID get K
// [mcid] (counting up from `firstMcid`) and a place in the parent tree under
// `key`, merged with an existing entry of the same key. Elements are new
// registered objects. -500 null root, page or tags; -112 malformed tree;
// -99 parent tree of Kids; object-library failures unchanged. Elements linked
// before a failure stay in the tree.
long PDF_Struct_Tree__Add_Page(PDF_Object_S* root, PDF_File_S* file, int64_t key,
                               PDF_Object_S* page, int64_t firstMcid, uint64_t count,
                               const PDF_Hidden_Text_Tags_S* tags);
// The parent-tree key for a page without StructParents: last key of Nums plus
// one, 0 without ParentTree or with an empty Nums. -112 malformed, -99 Kids,
// -500 null argument. A malformed tree is told to `sink` when given.
long PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(PDF_Object_S* root, int64_t* key,
                                                            PDF_Message_S* sink = nullptr);
// Removes the page's elements from K and ParentTree; *empty tells whether K is
// gone (the catalog then drops StructTreeRoot). -500 null root or page, -11
// null flag.
long PDF_Struct_Tree_Dictionary__Delete_Page(PDF_Dictionary_S* root, PDF_File_S* file,
                                             PDF_Object_S* page, bool* empty);
// PDF/A check of the root (label "StructTreeRoot"), entry by entry: Type must
// be StructTreeRoot (-72); K an empty array passes, a non-empty K cannot be
// checked; ParentTree passes only as << /Nums [] >> or << /Nums [0 []] >>.
// Undefined entries are always removed; an invalid entry is removed with fix
// bit 0x40 (else -135), one that cannot be checked with 0x20 (else -142);
// 0x100 allows both. -500 null file, root or context.
long PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(PDF_Dictionary_S* root, PDF_File_S* file,
                                                       const PDF_PdfA_Context_S* context);
