// Resource dictionaries: the Resources of a page, a page tree node or a form
// XObject, mapping the names a content stream uses to objects. Counting and
// listing the image and form XObjects (images nested inside forms too),
// finding XObjects and fonts by name, placing images and fonts under fresh
// names, re-pointing a name to another image, default colour spaces, and the
// moves that gather a page's objects into the first-page section of a
// linearised file.
//
// Only entries whose value is an indirect reference take part in listing and
// lookup; direct values are passed over. Images are numbered 0, 1, ... in the
// order of the XObject dictionary's entries, counting references to images
// (kind 21) only; forms likewise among references to forms (kind 22).
//
// Names handed out are the dictionary's own key objects: the caller must not
// free them, and they live as long as the entry.
//
// Walks into nested forms keep the forms of the path they are on and pass over
// a form already on it, go at most kPdfMaxFormNesting forms deep and enter at
// most kPdfMaxFormVisits forms in all, so a form that holds itself, directly
// or through others, ends, and so do forms shared many times over.
#pragma once

#include "support/pdf_types.h"

struct PDF_Image_Box_S;

// Statuses of this layer.
inline constexpr long PDF_ERR_RESOURCES_KIND = -79;        // XObject or Font is no dictionary
inline constexpr long PDF_ERR_RESOURCES_NO_NAME = -40;     // Im000 ... Im999 all taken
inline constexpr long PDF_ERR_RESOURCES_COLORSPACE = -28;  // default colour-space kind not 1..3

// Counting and listing
//
// Both counts set to 0 first. -500 null resources; 0 without XObject; -79 when
// XObject is not a dictionary (references followed) or an entry is unreadable.
long PDF_Resources__Number_Of_XObjects(PDF_Dictionary_S* resources, uint64_t* images,
                                       uint64_t* forms);
// Entries of the Font dictionary (0 without one); -500 null, -79 not a dictionary.
long PDF_Resources__Number_Of_Fonts(PDF_Dictionary_S* resources, uint64_t* count);
// The index-th image and its name. Null resources: 0 with both outputs null;
// -25 without XObject or with too few images; -79 XObject not a dictionary.
long PDF_Resources__Get_Image_Object(PDF_Dictionary_S* resources, uint64_t index,
                                     PDF_Object_S** image, PDF_Name_S** name);
// As above for forms.
long PDF_Resources__Get_Form_Object(PDF_Dictionary_S* resources, uint64_t index,
                                    PDF_Object_S** form, PDF_Name_S** name);
// Images inside the forms of these resources, numbered form by form in entry
// order, a form's own images before those of its nested forms. Returns the
// image, the name of the top-level form (in these resources) holding it and,
// when asked, the usage: how often that form's content paints the name
// holding the image, times the usage below for nested forms. `passed` (when
// given) adds up the images of the forms passed over. -500 null resources,
// image or name; -91 without XObject; -79 not a dictionary; -25 no such image.
long PDF_Resources__Get_Image_Object_From_XForms(PDF_Dictionary_S* resources, uint64_t index,
                                                 PDF_Object_S** image, uint64_t* usage,
                                                 PDF_Name_S** name, uint64_t* passed);
// The same walk; fills `boxes` with the rectangles (in the top-level form's
// space, unit 72: points, not inches) where the image is painted. *count is the
// capacity of `boxes` on entry and the number of boxes on return. -500 also for
// a null count.
long PDF_Resources__Get_Image_Boxes_From_XForms(PDF_Dictionary_S* resources, uint64_t index,
                                                PDF_Image_Box_S* boxes, uint64_t* count,
                                                PDF_Name_S** name, uint64_t* passed);
// The image's position; -91 (index = number of images) when not listed; -79
// without an XObject dictionary; -500 null arguments.
long PDF_Resources__Get_Image_Index(PDF_Dictionary_S* resources, PDF_Object_S* image,
                                    uint64_t* index);
// From position *index on, the next image whose file-wide ID (PDF_Object__ID)
// is `imageId`: its position and name. -91 with *index = number of images
// when none (also without XObject); -79 not a dictionary; -500 null arguments.
long PDF_Resources__Get_Next_Image_Index(PDF_Dictionary_S* resources, uint64_t imageId,
                                         uint64_t* index, PDF_Name_S** name);
// The same search among the images inside forms, positions numbered as for
// PDF_Resources__Get_Image_Object_From_XForms; usage as there (required).
long PDF_Resources__Get_Next_XForm_Image_Index(PDF_Dictionary_S* resources, uint64_t imageId,
                                               uint64_t* index, uint64_t* usage, PDF_Name_S** name);
// The first name whose reference points to the image; -91 none; -79 without an
// XObject dictionary; -500 null arguments.
long PDF_Resources__Get_Image_Name(PDF_Dictionary_S* resources, PDF_Object_S* image,
                                   PDF_Name_S** name);

// Lookup by name: null, never an error, when anything is missing.
PDF_Object_S* PDF_Resources__Find_XObject(PDF_Dictionary_S* resources, const PDF_Name_S* name);
PDF_Object_S* PDF_Resources__Find_Image_Object(PDF_Dictionary_S* resources, const PDF_Name_S* name);
PDF_Object_S* PDF_Resources__Find_Form_Object(PDF_Dictionary_S* resources, const PDF_Name_S* name);
PDF_Object_S* PDF_Resources__Find_Font_Object(PDF_Dictionary_S* resources, const PDF_Name_S* name);

// Changing resources
//
// Re-points the first XObject entry referring to `oldImage` at `newImage`
// (one referencing count moves with it) and returns its name. No XObject or no
// such entry: 0 and a null name. -500 null resources, old image or name.
long PDF_Resources__Replace_Image(PDF_Dictionary_S* resources, PDF_File_S* file,
                                  PDF_Object_S* oldImage, PDF_Object_S* newImage,
                                  PDF_Name_S** name);
// Adds XObject[name] = reference to the image under the first free name of
// Im001 ... Im999, Im000 (an empty XObject dictionary is made first when there
// is none). -40 when all are taken; -500 null arguments or XObject not a
// dictionary.
long PDF_Resources__Add_Image(PDF_Dictionary_S* resources, PDF_File_S* file, PDF_Object_S* image,
                              PDF_Name_S** name);
// For each font, the name of a Font entry already referring to it, else a new
// entry under the first free name of F001 ... F999 (-500 when none is free).
// Count 0: 0 at once. -500 null resources or arrays; -79 Font not a dictionary.
long PDF_Resources__Add_Fonts(PDF_Dictionary_S* resources, PDF_File_S* file,
                              PDF_Object_S* const* fonts, PDF_Name_S** names, uint64_t count);
// A new empty dictionary stored as the stream dictionary's Resources.
long PDF_Resources__Create_In_Stream(PDF_Dictionary_S** out, PDF_File_S* file,
                                     PDF_Stream_S* stream);
// Adds DefaultGray (kind 1), DefaultRGB (2) or DefaultCMYK (3) as
// [/ICCBased profile] under a direct ColorSpace dictionary, after giving the
// first form of XObject the same (recursively). An existing entry is kept.
// -28 kind out of range; -91 no object with that ID; -500 when ColorSpace is
// there but not a direct dictionary.
long PDF_Resources__Add_Default_Colorspace(PDF_Dictionary_S* resources, PDF_File_S* file, int kind,
                                           uint64_t profileId);

// Moves for the linearised file: objects go from `source` to `target`
// (sections), each at the counter's running position (0 without a counter),
// and are marked accessed. `ignoreMissing`: an object not in `source` is no
// error. `singlePage`: objects referenced more than once stay for a later pass.
// -500 for null value or file, and when the file's references are not linked.
long PDF_Resources__Move_Small_Objects(PDF_Data_Object_S* value, PDF_File_S* file,
                                       PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target,
                                       uint64_t* counter, bool ignoreMissing, bool singlePage);
long PDF_Resources__Move_XObjects(PDF_Data_Object_S* resources, PDF_Xref_Trailer_S* source,
                                  PDF_Xref_Trailer_S* target, uint64_t* counter, bool ignoreMissing,
                                  bool singlePage);
long PDF_Resources__Move_Font_Files(PDF_Data_Object_S* resources, PDF_File_S* file,
                                    PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target,
                                    uint64_t* counter, bool ignoreMissing, bool singlePage);

// Forms whose resources change
//
// Replaces the old image (file-wide ID) by the first new one in the form's
// XObject resources, adds the others under fresh names and makes the form's
// content paint them right after each paint of the old name. No new IDs, no
// Resources, or no entry naming the old image: 0, nothing changed. -500 null
// form, section or old ID; -81 form value not a stream; -91 a new ID names no
// object; -7.
long PDF_Form__Replace_Image(PDF_Object_S* form, PDF_Xref_Trailer_S* section, PDF_File_S* file,
                             uint64_t oldImageId, const uint64_t* newImageIds, uint64_t count);

// Shared by the resource sources.
//
// Deeper than any real document nests forms.
inline constexpr size_t kPdfMaxFormNesting = 100;
// Forms entered in one walk: a few forms each listing the next twice would
// otherwise take 2^depth steps.
inline constexpr uint64_t kPdfMaxFormVisits = 100000;

// The forms on the path of one walk. Its own record, not the objects'
// followed-reference flags: reference walks below clear those flags.
class PdfFormPath {
  public:
    // False (nothing entered) when the form is on the path already, the path
    // is full or the walk has entered its share of forms.
    bool enter(PDF_Object_S* form) {
        if (depth_ == kPdfMaxFormNesting || visits_ == kPdfMaxFormVisits) return false;
        for (size_t i = 0; i < depth_; ++i)
            if (forms_[i] == form) return false;
        forms_[depth_++] = form;
        ++visits_;
        return true;
    }
    void leave() { --depth_; }

  private:
    PDF_Object_S* forms_[kPdfMaxFormNesting] = {};
    size_t depth_ = 0;
    uint64_t visits_ = 0;
};

// Deletes the entries of `entries` (a sub-dictionary of `resources`) whose
// names neither `contents` (may be null) nor any content `resources` reaches
// ever uses: form XObjects, tiling patterns and Type 3 glyphs, which may take
// what they miss from these resources. Each content is read once however many
// paths reach it. A content that cannot be read keeps every entry. -500 null
// argument; -7.
long PdfResourcesPruneUnused(PDF_Dictionary_S* resources, PDF_Dictionary_S* entries,
                             PDF_File_S* file, PDF_Data_Object_S* contents);
// resources[key] as a dictionary (references followed): 0 with null when
// absent, -79 when it is something else.
long PdfResourcesSubDictionary(PDF_Dictionary_S* resources, const char* key,
                               PDF_Dictionary_S** out);
// The object an entry's value refers to when the value itself is an indirect
// reference; null for direct values and unresolvable references.
PDF_Object_S* PdfResourcesEntryTarget(PDF_Data_Object_S* value);
