// Helpers the page files share; not for other layers.
#pragma once

#include "support/pdf_types.h"

struct PDF_Page_Properties_S;

// Parent chains longer than this are refused (-76): real trees are shallow.
inline constexpr size_t kPdfPageMaxAncestors = 64;

// The page dictionary; null unless the object is a page (kind 17) holding one.
PDF_Dictionary_S* PdfPageDictionary(PDF_Object_S* page);
// Whether the walks that gather a page's objects for a linearised file stop
// at the object: at every page, in the page tree or not (a dictionary typed
// Page that is only marked-content properties too), as readers checking the
// file stop there. Page tree nodes and the catalog are entered.
bool PdfIsPageBoundary(PDF_Object_S* object);
// The value of the first dictionary from the page up its Parent chain that
// holds the key (null when none); -76 for a chain that loops or runs too deep.
long PdfPageFindInherited(PDF_Object_S* page, const char* key, PDF_Data_Object_S** value);
// The page's own Resources (which must be a dictionary, else -76) or the first
// dictionary-valued Resources up the chain; null when none.
long PdfPageResourcesInForce(PDF_Object_S* page, PDF_Dictionary_S** resources);
// Image, form and font counts of the resources into the properties.
long PdfPageCountResources(PDF_Dictionary_S* resources, PDF_Page_Properties_S* properties);
uint8_t PdfPageChangeable(PDF_Data_Object_S* contents);
// A new unregistered stream object (kind 9) holding a copy of the bytes.
long PdfPageNewStreamObject(PDF_Object_S** out, PDF_File_S* file, const unsigned char* bytes,
                            uint64_t length);
// Resources the page may change alone: its own dictionary (a copy when it
// inherits one or shares it with other pages, a new one when it has none),
// whose `key` entry, when held by a reference other pages share, is made a
// direct copy too.
long PdfPageOwnResources(PDF_Object_S* page, PDF_File_S* file, const char* key,
                         PDF_Dictionary_S** resources);
