// The document catalog (an indirect object of kind 12 whose value is the
// catalog dictionary): the one place through which the library reads and
// changes the document-level entries.
//
// Nothing read from a file's catalog is trusted to have the type it should:
// every entry is checked before use, and action chains are walked with visit
// marks and a cap.
//
// Statuses: -72 no catalog dictionary, -500 null catalog or output (see each
// function), errors of the object library unchanged.
#pragma once

#include "support/pdf_types.h"

struct PDF_Page_Label_S;

inline constexpr long PDF_ERR_CATALOG = -72;            // no catalog (dictionary)
inline constexpr long PDF_ERR_CATALOG_ACTION = -89;     // action without name S, or a bad Next
inline constexpr long PDF_ERR_CATALOG_GOTO = -99;       // GoTo whose D is no array
inline constexpr long PDF_ERR_CATALOG_PROFILE = -106;   // predefined profile other than 0 or 1
inline constexpr long PDF_ERR_CATALOG_MARKINFO = -111;  // MarkInfo present but no dictionary

// Object kind of an output-intent dictionary.
inline constexpr int32_t kPdfObjectOutputIntent = 31;

// Page modes of PDF_Catalog__Get_Page_Mode.
enum : int {
    PDF_PAGE_MODE_NONE = 0,  // absent, not a direct name, or another name
    PDF_PAGE_MODE_USE_NONE = 1,
    PDF_PAGE_MODE_USE_OUTLINES = 2,
    PDF_PAGE_MODE_USE_THUMBS = 3,
    PDF_PAGE_MODE_FULL_SCREEN = 4,
    PDF_PAGE_MODE_USE_OC = 5,
};

// Creation and access
//
// << /Type /Catalog /Pages root >> as a new object of kind 12, not registered.
// -500 null out pointer; on failure *catalog stays null.
long PDF_Catalog__New(PDF_Object_S** catalog, PDF_File_S* file, PDF_Object_S* pageTreeRoot);
PDF_Object_S* PDF_Catalog__Get_Page_Tree_Object(PDF_Object_S* catalog);
// The page at a 0-based index, null when there is none.
PDF_Object_S* PDF_Catalog__Get_Page_Object(PDF_Object_S* catalog, uint64_t index);
int PDF_Catalog__Get_Page_Mode(PDF_Object_S* catalog);
// The targets of Outlines, Threads, StructTreeRoot when each is an indirect
// reference, else null.
PDF_Object_S* PDF_Catalog__Get_Outlines_Object(PDF_Object_S* catalog);
PDF_Object_S* PDF_Catalog__Get_Threads_Object(PDF_Object_S* catalog);
PDF_Object_S* PDF_Catalog__Get_StructTree(PDF_Object_S* catalog);
// Names as a dictionary, direct or referenced; null otherwise.
PDF_Dictionary_S* PDF_Catalog__Get_Names_Dictionary(PDF_Object_S* catalog);
// AcroForm and Lang with references followed; null when absent.
PDF_Data_Object_S* PDF_Catalog__Get_AcroForm_Data(PDF_Object_S* catalog);
PDF_Data_Object_S* PDF_Catalog__Get_Default_Language(PDF_Object_S* catalog);
// Lang becomes the NUL-terminated text as a literal string; a null catalog: 0.
long PDF_Catalog__Replace_Default_Language(PDF_File_S* file, PDF_Object_S* catalog,
                                           const char* text);
// The page shown first: page 0 without OpenAction; the page a destination
// array or the action chain names (page 0 when it names none); null when the
// chain is malformed.
PDF_Object_S* PDF_Catalog__Get_First_Displayed_Page_Object(PDF_Object_S* catalog);
// Forwarded to the page tree root: 0 and -500 for a null catalog.
uint64_t PDF_Catalog__Pages_Using_Object(PDF_Object_S* catalog, PDF_Object_S* object);
long PDF_Catalog__Replace_XObject(PDF_Object_S* catalog, PDF_File_S* file, uint64_t oldImageId,
                                  const uint64_t* newImageIds, uint64_t count);
// 1 when the value is a destination array whose first element refers to the
// page, or a GoTo action whose D is such an array (no references followed).
int PDF_Action_Destination__Goes_To_Page(PDF_Data_Object_S* value, PDF_Object_S* page);

// Page deletion: OpenAction, the page's Thumb B Dur Trans Annots AA Metadata,
// named destinations, outline items, beads and structure elements, then the
// page tree entry; the first failing step's status ends it. -25 no such page.
long PDF_Catalog__Delete_Page(PDF_Object_S* catalog, PDF_File_S* file, uint64_t index);

// Optional content
//
// Lists the group in OCGs, Order and exactly one of ON / OFF of the default
// configuration (named "Initial" when it has no Name). -500 null catalog.
long PDF_Catalog__Add_OCG(PDF_Object_S* catalog, PDF_Object_S* group, bool initiallyOff,
                          PDF_File_S* file);
// 1 when the OFF array of the default optional-content configuration
// (OCProperties D) refers to the group, through nested arrays and references;
// 0 otherwise, also for null arguments and a missing OCProperties, D or OFF.
int PDF_Catalog__Get_OCG_Initial_Off(PDF_Object_S* catalog, PDF_Object_S* group);
// Every object of kind 24 in the main section, in order, in a block from the
// file's allocator that the caller frees (null with count 0 when there is none).
long PdfCatalogGetOcgs(PDF_File_S* file, PDF_Object_S*** list, uint64_t* count);

// Output intents
//
// The first OutputIntents element that is a dictionary with S /GTS_PDFA1, and
// the object its DestOutputProfile refers to; both null (0) without one.
long PdfCatalogGetPdfaOutputIntent(PDF_Object_S* catalog, PDF_Dictionary_S** intent,
                                   PDF_Object_S** profile);
// Colour kind of the intent's profile (1 gray, 2 RGB, 3 CMYK) and its ID; 0 without.
long PDF_Catalog__Get_PdfA_Output_Intent(PDF_Object_S* catalog, void* ignored, int* colourKind,
                                         uint64_t* profileId);
// Predefined profile 0 sRGB, 1 gray; -106 otherwise. Other intents are kept
// after the new one.
long PDF_Catalog__Set_Predefined_PdfA_Output_Intent(PDF_Object_S* catalog, PDF_File_S* file,
                                                    int predefined);
// Deep copy of the source's PDF/A intent (profile included) into this
// document, first in OutputIntents; 0 and nothing changed when it has none.
long PDF_Catalog__Copy_PdfA_Output_Intent(PDF_Object_S* catalog, PDF_File_S* file,
                                          PDF_Object_S* sourceCatalog);
long PdfCatalogSetPdfaOutputIntent(PDF_Object_S* catalog, PDF_File_S* file,
                                   const unsigned char* profile, uint64_t profileLength,
                                   const char* description, uint64_t descriptionLength,
                                   int components, int colourKind, bool keep);
// A reference to the intent at position 0 of OutputIntents (emptied first
// unless `keep`).
long PdfCatalogSetOutputIntent(PDF_Object_S* catalog, PDF_Object_S* intent, PDF_File_S* file,
                               bool keep);
// Deletes every OutputIntents element whose S is the name.
long PdfCatalogRemoveOutputIntent(PDF_Object_S* catalog, PDF_File_S* file, const char* subtype);

// Files, portfolio, labels
//
// A file specification's (kind 20) F string as stored, NUL-terminated;
// null for another object or without a string F.
const char* PDF_Filespec__Get_Name(PDF_Object_S* filespec);
// The file specification under its F name in the EmbeddedFiles tree (-37
// when the name is there already).
long PDF_Catalog__Add_Embedded_File(PDF_Object_S* catalog, PDF_File_S* file,
                                    PDF_Object_S* filespec);
// Appends a reference to AF; -72 when AF is there but no array.
long PDF_Catalog__Add_Associated_File(PDF_Object_S* catalog, PDF_File_S* file,
                                      PDF_Object_S* filespec);
long PDF_Catalog__Add_Collection(PDF_Object_S* catalog, PDF_File_S* file, void* ignored);
// Count 0 removes PageLabels.
long PDF_Catalog__Add_Page_Labels(PDF_Object_S* catalog, PDF_File_S* file,
                                  const PDF_Page_Label_S* labels, uint64_t count);

// Tagging, metadata, private data
//
// Switches tagging on in the file first, then MarkInfo Marked true and an
// indirect StructTreeRoot. -111 MarkInfo present but no dictionary.
long PDF_Catalog__Add_Tagging(PDF_Object_S* catalog, PDF_File_S* file);
// A registered XMP metadata stream (kind 14) from the text (an empty packet
// for null text); the catalog is not touched.
long PDF_Catalog__Create_Metadata_Stream(PDF_Object_S* catalog, PDF_File_S* file, const char* text,
                                         uint64_t length, PDF_Object_S** object);
// Null removes Metadata.
long PDF_Catalog__Set_Metadata(PDF_Object_S* catalog, PDF_File_S* file, PDF_Object_S* metadata);
// Both of the above, then clears the file's recorded metadata error.
long PDF_Catalog__Create_And_Set_Metadata(PDF_Object_S* catalog, PDF_File_S* file, const char* text,
                                          uint64_t length, PDF_Object_S** object);
// Null while the file records a metadata error.
PDF_Object_S* PDF_Catalog__Get_Metadata(PDF_Object_S* catalog, PDF_File_S* file);
long PDF_Catalog__Remove_Private_Data(PDF_Object_S* catalog, PDF_File_S* file);

// Linearisation
//
// The catalog and the document-level objects the first page needs go from
// the main section into the first-page section, each once.
long PDF_Catalog__Move_For_Linearization(PDF_Object_S* catalog, PDF_Xref_Trailer_S* firstPage,
                                         PDF_Xref_Trailer_S* main);
// Re-places the remaining document-level objects in groups (threads, named
// destinations, form, others) from *counter on; each start may be null.
long PDF_Catalog__Move_Other_Objects(PDF_Object_S* catalog, PDF_Xref_Trailer_S* section,
                                     uint64_t* counter, uint64_t* threadStart,
                                     uint64_t* destinationStart, uint64_t* formStart,
                                     uint64_t* othersStart);
