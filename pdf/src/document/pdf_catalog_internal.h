// Helpers the catalog's source files share.
#pragma once

#include "document/pdf_catalog.h"
#include "support/pdf_types.h"

// The catalog's value as a dictionary (not followed: the catalog object holds
// it directly); null for a null catalog or another value.
PDF_Dictionary_S* PdfCatalogDictionary(PDF_Object_S* catalog);
// Tells that the file's catalog (null: none) is no dictionary, so `doing`
// cannot be done; returns `status`.
long PdfCatalogRefused(PDF_File_S* file, PDF_Object_S* catalog, const char* doing,
                       long status = PDF_ERR_CATALOG);
// The object a value refers to when the value itself is an indirect
// reference; null otherwise.
PDF_Object_S* PdfCatalogReferenced(PDF_Data_Object_S* value);
// dictionary[key] as a dictionary or array (references followed); when it is
// absent or of another kind, a new empty direct one replaces it.
long PdfCatalogTakeOrAddDictionary(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                                   PDF_Dictionary_S** out);
long PdfCatalogTakeOrAddArray(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                              PDF_Array_S** out);
