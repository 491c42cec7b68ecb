// Page objects (kind 17, the value the page dictionary) and the operations on
// a page's entries and content.
//
// A page keeps a parsed record (`PDF_Page_Info_S`, in the object's `info`)
// from the first reader on. Every change to the dictionary that the record
// reflects either updates its field or drops it (`PDF_Page__Delete_Info`),
// so the next reader parses again. The record holds no blocks of its own.
//
// Inherited values (MediaBox, CropBox, Rotate, Resources) are looked up the
// Parent chain; chains come from files, so every walk stops at a node met
// before (-76) and at 64 levels.
//
// Statuses: -500 missing page or output, -76 no page dictionary (or a page
// value that is no usable page), errors of the object library unchanged.
#pragma once

#include "support/pdf_types.h"

struct PDF_Page_Text_Item_S;
struct PDF_Page_Painted_Image_S;
struct PDF_Image_Box_S;
struct PDF_Image_Properties_S;
struct PDF_Stream_Properties_S;

inline constexpr long PDF_ERR_PAGE = -76;                // no usable page dictionary or entry
inline constexpr long PDF_ERR_PAGE_ROTATION = -22;       // rotation code above 3
inline constexpr long PDF_ERR_PAGE_RESOURCE_KIND = -79;  // a resource entry of the wrong kind
inline constexpr long PDF_ERR_PAGE_NO_OBJECT = -95;      // an object ID names no object

// The record's leading fields, what callers receive, are the public
// PDF_Page_Properties_S (pdf.h).

struct PDF_Page_Info_S {
    PDF_Page_Properties_S properties;
    PDF_Dictionary_S* resources;  // in force (own or inherited), not owned; null when none
    PDF_Data_Object_S* contents;  // the Contents entry as held, not owned
};

// Creation and the record
//
// Type, MediaBox (3 decimals, the caller's order), Resources (taken over on
// success), Contents (a reference to `contents`, when given), UserUnit (10
// decimals, only when not 1). The object is not registered.
long PDF_Page__New(PDF_Object_S** page, PDF_File_S* file, double x1, double y1, double x2,
                   double y2, PDF_Data_Object_S* resources, PDF_Object_S* contents,
                   double userUnit);
long PDF_Page__Set_Parent(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* parent);
// The record, parsed when the page has none.
long PDF_Page__Get_Info(PDF_Object_S* page, PDF_File_S* file, PDF_Page_Info_S** info);
long PDF_Page__Get_Properties(PDF_Object_S* page, PDF_File_S* file,
                              PDF_Page_Properties_S* properties);
// Frees the record and detaches it (0 when there is none).
long PDF_Page__Delete_Info(PDF_Object_S* page, PDF_File_S* file);
// The page area from MediaBox and CropBox in force (ordered, intersected):
// -91 without MediaBox, -76 for an empty intersection; rect is zero then.
long PDF_Page__Get_Page_Rect(PDF_Object_S* page, double rect[4]);

// Entries
long PDF_Page__Get_User_Unit(PDF_Object_S* page, double* unit);
uint8_t PDF_Page__Get_Rotation(PDF_Object_S* page);
// Code 0 deletes Rotate, 1..3 store 90, 180, 270; -22 above.
long PDF_Page__Set_Rotation(PDF_Object_S* page, PDF_File_S* file, uint8_t code);
// The box array in force (the first dictionary up the Parent chain holding
// the key); null when that value is no array or no node holds the key.
PDF_Array_S* PDF_Page__Get_MediaBox(PDF_Object_S* page);
PDF_Array_S* PDF_Page__Get_CropBox(PDF_Object_S* page);
long PDF_Page__Set_Metadata(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* metadata);
PDF_Object_S* PDF_Page__Get_Metadata(PDF_Object_S* page);
long PDF_Page__Set_Thumbnail(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* thumbnail);
long PDF_Page__Set_StructParent(PDF_Object_S* page, PDF_File_S* file, int64_t number);
// -91 when StructParents is absent or no number.
long PDF_Page__Get_StructParent(PDF_Object_S* page, int64_t* number);
long PDF_Page__Add_Annotation(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* annotation);
long PDF_Page__Add_Associated_File(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* filespec);
PDF_Array_S* PDF_Page__Get_Associated_Files(PDF_Object_S* page);

// Bits of PDF_Page__Delete_Properties.
enum : uint32_t {
    PDF_PAGE_DELETE_THUMB = 0x1,
    PDF_PAGE_DELETE_CROPBOX = 0x4,
    PDF_PAGE_DELETE_BLEEDBOX = 0x8,
    PDF_PAGE_DELETE_TRIMBOX = 0x10,
    PDF_PAGE_DELETE_ARTBOX = 0x20,
    PDF_PAGE_DELETE_BOXCOLORINFO = 0x40,
    PDF_PAGE_DELETE_BEADS = 0x80,
    PDF_PAGE_DELETE_DUR = 0x100,
    PDF_PAGE_DELETE_TRANS = 0x200,
    PDF_PAGE_DELETE_ANNOTS = 0x400,  // Annots and AA
    PDF_PAGE_DELETE_METADATA = 0x800,
};
long PDF_Page__Delete_Properties(PDF_Object_S* page, PDF_File_S* file, uint32_t flags);
long PDF_Page__Remove_Private_Data(PDF_Object_S* page, PDF_File_S* file);
// When the target has no MediaBox: the source's page area as MediaBox.
long PDF_Page__Copy_Mediabox(PDF_Object_S* target, PDF_Object_S* source, PDF_File_S* file);
// 1 when the resources in force (for a page without record inherited only
// with `inherit`) or the contents refer to the object at any depth, else 0.
int PDF_Page__Uses_Object(PDF_Object_S* page, uint64_t objectId, bool inherit);

// Drops GoTo actions from the links and additional actions of a page copied
// out of its document (Dest of links deleted, GoTo steps cut out of chains).
long PDF_Page__Disable_Link_Annotations(PDF_Object_S* page, PDF_File_S* file);

// A new empty stream object, registered, as the page's Contents; *contents is
// the page's new Contents value.
long PDF_Dictionary__Create_Dict_Empty_Stream_Contents(PDF_Data_Object_S** contents,
                                                       PDF_Object_S* page, PDF_File_S* file);

// Resources
//
// Pushes inherited attributes down into a page that lacks them (each value may
// be null): a deep copy of the resources, pruned of XObject and Font entries
// the content never names; MediaBox, CropBox and Rotate as copies.
long PDF_Page__Copy_Inherited_Data(PDF_Object_S* page, PDF_File_S* file,
                                   PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                   PDF_Data_Object_S* cropBox, PDF_Data_Object_S* rotate);
// When the Resources object (`resourcesValue`, a reference) serves several
// pages, the page gets a direct copy of it (and of an XObject dictionary held
// by reference), returned in *out; the shared object is marked as split. For
// an object used once, *out is its dictionary when it was split before, else
// null. REQUIRES: the file's references are linked (counts complete).
long PDF_Page__Copy_Multiple_Referenced_Resources(PDF_Object_S* page, PDF_Dictionary_S* dictionary,
                                                  PDF_Dictionary_S** out, PDF_File_S* file,
                                                  PDF_Data_Object_S* resourcesValue);
// Adds the default colour space (kind 1 grey, 2 RGB, 3 CMYK) to the page's
// resources and to those of its annotations' appearance streams.
long PDF_Page__Set_Default_Colorspace(PDF_Object_S* page, PDF_File_S* file, int kind,
                                      uint64_t profileId);
// Whether the content paints the image under its name in the resources (the
// name lookup's error is returned).
long PDF_Page__Image_Usage(PDF_Object_S* page, PDF_Object_S* image, bool* used);

// Content
//
// Every edit first gives the page its own copy of each content stream other
// pages share, and of resources (or their XObject or Font dictionary) that
// other pages share or that the page inherits, so those pages stay as they
// were. REQUIRES: the file's references are linked (counts complete).
//
// Paints the image (file-wide ID; 0 does nothing) in the rectangle x1 y1 x2
// y2 of default user space, turned by `rotation` thousandths of a degree.
// -95 for an ID that names no object.
long PDF_Page__Place_Image(PDF_Object_S* page, PDF_File_S* file, uint64_t imageId,
                           const double rect[4], int64_t rotation);
// Shows the text items; count 0 does nothing, null items with a count -11,
// a font ID that names no object -95.
long PDF_Page__Place_Text(PDF_Object_S* page, PDF_File_S* file, const PDF_Page_Text_Item_S* items,
                          uint64_t count);

// A font the layer of PDF_Page__Add_Content_Stream names.
struct PDF_Page_Font_Entry_S {
    uint64_t fontId;
    char name[128];  // resource name, NUL-terminated
};
// Appends a finished layer that starts from the page's initial graphics state
// and is turned to the page's rotation plus `extraRotation` quarter turns
// (for a page turned by another angle the layer is only moved to the page's
// origin). The fonts are listed in the page's Font resources (-11 for an ID
// that names no object, -79 for a Font entry that is no dictionary). No
// bytes: nothing happens. -91/-76 when the page has no usable area.
long PDF_Page__Add_Content_Stream(PDF_Object_S* page, PDF_File_S* file, const unsigned char* bytes,
                                  uint64_t length, const PDF_Page_Font_Entry_S* fonts,
                                  uint64_t fontCount, uint8_t extraRotation);
long PDF_Page__Get_Next_MCID(PDF_Object_S* page, int64_t* next);
long PDF_Page__Has_Text(PDF_Object_S* page, PDF_File_S* file, bool* flag);
long PDF_Page__Consists_Of_Raster_Images(PDF_Object_S* page, PDF_File_S* file, bool* flag);
// A page without contents paints nothing (0).
long PDF_Page__Get_Painted_Images_Count(PDF_Object_S* page, PDF_File_S* file, uint64_t* count);
long PDF_Page__Get_Painted_Images(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* catalog,
                                  PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                  uint64_t* count);
// The index-th image of the page: its own image resources first, then those
// inside its forms. *paintCount (when asked) is how often the content paints
// it: uses of its name (or of the form holding it, times the form's own uses).
// -25 past the last.
long PDF_Page__Get_Image_Properties(PDF_Object_S* page, PDF_File_S* file, uint64_t index,
                                    uint64_t* imageId, PDF_Image_Properties_S* properties,
                                    PDF_Stream_Properties_S* extra, uint64_t* paintCount);
// From *index on, the next position holding the image (numbered as above);
// -91 when there is none.
long PDF_Page__Get_Image_Index(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S* image,
                               uint64_t* index, uint64_t* paintCount);
// Boxes (inches) where the index-th image is painted on the page; at most
// `capacity`, -15 when there are more.
long PDF_Page__Get_Image_Boxes(PDF_Object_S* page, PDF_File_S* file, uint64_t index,
                               PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count);
long PDF_Page__Get_Form(PDF_Object_S* page, PDF_File_S* file, uint64_t index, PDF_Object_S** form,
                        uint64_t* paintCount);
// Wherever the content paints names[0] it then paints names[1..count-1] too.
long PDF_Page__AddToReplaced_Image(PDF_Object_S* page, PDF_File_S* file, PDF_Name_S* const* names,
                                   uint64_t count);
// Drops text shown in fonts the resources lack (-80 for contents that are
// neither a stream nor an array).
long PDF_Page__Fix_Usage_Of_Missing_Font_Resources(PDF_Object_S* page, PDF_File_S* file);

// Linearised files
//
// The sections are the cross-reference sections objects move between; a
// counter, when given, is the running position each moved object takes in
// the target (numbering in place when source and target are one section) and
// grows by one per object moved. Moved objects are marked accessed
// (PDF_Object__Access), so no later move takes them again; pages and page
// tree nodes never move with another page's objects.
//
// Records in each object reached from the page's resources (in force) and
// contents how many of the listed pages reach it too (PDF_Object__Pages_Using_Me).
// Objects already counted keep their count, so calling it for every page of
// the list counts each object once. Pages and page tree nodes are not entered.
long PDF_Page__Calc_Usage_Of_Resources(PDF_Object_S* page, PDF_File_S* file, PDF_Object_S** pages,
                                       uint64_t count);
// Points each content stream reference of the page at an equal stream object
// found earlier in the main section. Mode 1 takes the first other equal
// object anywhere in the table that is still referenced and then drops what
// nothing refers to any more (which renumbers the table); other modes take an
// equal object of a lower ID only. A Contents reference to a stream becomes a
// one-element array first. -500 unless the file's references are linked.
long PDF_Page__Cleanup_Content_Streams(PDF_Object_S* page, PDF_File_S* file, int mode);
// Moves the page (unless `pagePlaced`), then `extra` with all it refers to,
// then what the page refers to: its other entries in order, Annots, B, the
// small objects of its resources, Contents, the resources' XObjects and font
// files. With `singlePage` objects more pages use stay for a later pass.
long PDF_Page__Move_Page_Objects(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                                 PDF_Xref_Trailer_S* target, PDF_Object_S* extra, uint64_t* counter,
                                 bool singlePage, bool pagePlaced);
// Everything the resources in force refer to.
long PDF_Page__Move_Resources(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                              PDF_Xref_Trailer_S* target, uint64_t* counter);
// The Thumb image with all it refers to (with `singlePage`, objects more pages
// use stay); *thumbnails (when given) grows by one when anything moved.
long PDF_Page__Move_Thumbnail(PDF_Object_S* page, PDF_File_S* file, PDF_Xref_Trailer_S* source,
                              PDF_Xref_Trailer_S* target, uint64_t* counter, uint64_t* thumbnails,
                              bool singlePage);
// The page object's number and its offset as the section chain records it.
long PDF_Page__Get_Hint_Data(PDF_Object_S* page, PDF_Xref_Trailer_S* section, uint64_t* number,
                             uint64_t* offset);
