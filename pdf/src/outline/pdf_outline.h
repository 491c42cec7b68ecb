// The document outline (bookmarks): copying a tree between documents,
// pruning it when a page goes, repairing a missing Count, and exchanging it as
// outline XML; link annotations read from XML.
//
// Outline trees come from files: every walk along First and Next marks each
// item it meets (the objects' walk marks; the followed-reference flags belong
// to reference chains) and clears the marks of the file before it returns, so
// an item met again, through a cycle or a second parent, ends its list. Siblings
// are walked in a loop, so a long list never deepens the stack.
//
// The XML readers run Expat without external or parameter entities and refuse
// any entity declaration at once, so no document can expand beyond its bytes.
//
// Statuses: -500 missing argument or root, -72 no catalog or page tree, -87
// malformed outline, -91 item or title missing, -96 value of the wrong kind,
// -99 named destination, -255 malformed colour or file specification, -252
// XML refused, -14 bad single item, -9 short write, -76/-86 no page for a link.
#pragma once

#include "support/pdf_types.h"

// The statuses are the PDF_ERR_OUTLINE_* and PDF_ERR_LINK_* codes of pdf.h.

// Link selectors of PdfOutlineGetItem / PdfOutlineSetItem.
enum : int {
    PDF_OUTLINE_PREV = 1,
    PDF_OUTLINE_NEXT = 2,
    PDF_OUTLINE_FIRST = 3,
    PDF_OUTLINE_LAST = 4,
    PDF_OUTLINE_PARENT = 5,
    PDF_OUTLINE_TARGET = 6,  // PdfOutlineSetItem only, with no target: removes A and Dest
};

// The object the item's link refers to; null when the item is no dictionary,
// the entry is absent or no reference.
PDF_Object_S* PdfOutlineGetItem(PDF_Object_S* item, int link);
// Sets the link to a reference to `target`, or removes it (null target).
long PdfOutlineSetItem(PDF_Object_S* item, PDF_File_S* file, PDF_Object_S* target, int link);

// Appends the source outline (re-targeted to the target's pages at source
// index + offset) to the target's outline, or makes it the target's outline.
long PDF_Outline__Copy_And_Transfer(PDF_Object_S* sourceRoot, PDF_Object_S* sourcePageTree,
                                    PDF_File_S* sourceFile, PDF_File_S* targetFile,
                                    int64_t pageOffset);
// Removes the leaf items going to the page at every level; items with
// children lose A and Dest and stay.
long PDF_Outline__Delete_Page(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page);
long PDF_Outline__Fix_Missing_Count(PDF_Object_S* root, PDF_File_S* file);
// Visible items of the list starting at `first` (1 plus each non-negative
// Count); *open when some item is open.
long PdfOutlineCountList(PDF_Object_S* first, bool* open, int64_t* count);

// Outline XML
long PDF_Outline__Add_From_XML(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                               PDF_Callback_Read read, void* readUser, int64_t pageOffset);
long PDF_Outline__Add_Outline(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                              const PDF_Outline_Item_S* item);
long PDF_Outline__Write_To_XML(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                               PDF_Callback_Write write, void* writeUser);

// The catalog's outline entries. Mode 1 starts a new root, 2 appends to the
// current one (a document without outlines always gets a new one); another
// mode with a root: -99.
long PDF_Catalog__Add_Outlines(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Read read,
                               void* readUser, int64_t pageOffset, int mode);
long PDF_Catalog__Add_Outline(PDF_Object_S* catalog, PDF_File_S* file,
                              const PDF_Outline_Item_S* item, int mode);
long PDF_Catalog__Write_Outlines(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Write write,
                                 void* writeUser);
long PDF_Catalog__Fix_Missing_Outlines_Count(PDF_Object_S* catalog, PDF_File_S* file);

// Link annotations from XML, page numbers plus `pageBase`.
long PDF_Annotation__Add_From_XML(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Read read,
                                  void* readUser, int64_t pageBase);
