// Editing and examining a page's (or a form's) content as a whole. `contents`
// is always a Contents value: a stream, an indirect reference to one, or an
// array of them (nested arrays are walked with the library's depth bound).
//
// Editing works on the decoded bytes: existing content is wrapped in q ... Q
// before something is appended after it, so that what is added starts from the
// page's initial graphics state. Streams that cannot be rewritten (a filter
// other than Flate without predictor) are never touched: new streams take the
// added bytes instead and go back to the caller as the opening and closing
// streams, which the caller makes objects and puts in front of and behind the
// contents. On failure an operation frees the streams it made.
//
// The analyses use a byte scan (names, MCIDs, image boxes) or the parsed model
// of pdf_content_stream.h (text, raster-only pages, missing fonts). The walk
// over painted images needs the optional-content state of images and so lives
// a layer up, in graphics/pdf_content_analysis_images.h.
//
// Statuses: 0; -500 a required pointer or value missing; -80 contents that
// are neither stream nor array, or an array element that is no stream; -107 a
// stream that cannot be decoded; -38 a number outside the range it may be
// written in; -31 a text unit above 3; -227 a colour space text cannot use;
// -28 an unknown colour space; -15 more results than the caller's array holds;
// errors of the object and stream layers as they come.
#pragma once

#include "support/pdf_types.h"

struct PDF_Content_Stream_Instruction_S;

inline constexpr long PDF_ERR_TEXT_UNIT = -31;          // text position unit above 3
inline constexpr long PDF_ERR_COLOURSPACE = -28;        // colour space code unknown
inline constexpr long PDF_ERR_TEXT_COLOURSPACE = -227;  // colour space text cannot be shown in
inline constexpr long PDF_ERR_RESULTS_NO_ROOM = -15;    // more results than the array holds

// PDF_Page_Text_Item_S, PDF_Page_Painted_Image_S and PDF_Image_Box_S are public
// (pdf.h).

// ---- Streams of the contents (pdf_content_edit_streams.cpp) ----------------

// 1 when every stream can be rewritten, 0 when none can (also for an empty
// array or a value that is no content), 2 when an array mixes both.
int PDF_Content_Stream__Changeable(PDF_Data_Object_S* contents);
// Streams in the contents, arrays nested at any depth. -80 for any other value.
long PDF_Content_Stream__Count_Streams(PDF_Data_Object_S* contents, uint64_t* count);
// The first (or last) stream, descending into nested arrays by their first (or
// last) element, when it can be rewritten; else null.
PDF_Stream_S* PDF_Content_Stream__Get_Changeable_Stream(PDF_Data_Object_S* contents, bool last);
// The last stream when it can be rewritten; else, for an array, a new empty
// stream appended to it as a direct value. Null otherwise or on failure.
PDF_Stream_S* PDF_Content_Stream__Get_Last_Changeable_Stream(PDF_Data_Object_S* contents,
                                                             PDF_File_S* file);
// Adds a reference to `object` at the end (atEnd) or in front of the contents.
// An array takes it as it is. A Contents value that is a reference becomes, in
// place, an array holding the old reference and then the new one; a direct
// stream is first made an indirect object registered in the file. Any other
// value: nothing happens (0).
long PDF_Content_Stream__Add_Stream(PDF_Data_Object_S* contents, PDF_File_S* file,
                                    PDF_Object_S* object, bool atEnd);

// ---- Wrapping in a saved graphics state (pdf_content_edit_wrap.cpp) --------

// Whether the content of one stream must be wrapped before more is appended:
// -1 no stream or its data cannot be had, 0 no. Mode 1 tests how it ends
// (answers 1 when the last operator that matters paints or changes the matrix,
// 2 when nothing decides), mode 0 how it starts (2 when blank, 1 unless the
// first token is q), mode 2 both, the start only when the end is closed.
int PDF_Content_Stream__Check_Need_Encapsulate(PDF_Stream_S* stream, int mode);
// Wraps the existing content in "q" ... "Q" (each on a line of its own) unless
// it already is; see the file comment for the new streams.
long PDF_Content_Stream__Encapsulate_Grafics_State(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                   PDF_Stream_S** newOpening,
                                                   PDF_Stream_S** newClosing);
// As the wrap, but the closing "Q" goes in front of the caller's layer stream,
// which is to follow the contents.
long PDF_Content_Stream__Reset_GraphicState(PDF_Data_Object_S* contents, PDF_File_S* file,
                                            PDF_Stream_S** newOpening, PDF_Stream_S* layer);

// ---- Adding paint operations (pdf_content_edit_place.cpp, _text.cpp) -------

// Paints the image resource `name` so that, turned by `rotation` thousandths
// of a degree about its centre, its bounding box has its lower-left corner at
// (rect[0], rect[1]) and the unrotated image measures rect[2] - rect[0] by
// rect[3] - rect[1] (default user space). Matrix values have two decimals and
// must lie within -32767..32767 whatever the file's version (-38). No name: 0.
long PDF_Content_Stream__Place_Image(PDF_Data_Object_S* contents, PDF_File_S* file,
                                     const PDF_Name_S* name, const double rect[4], int64_t rotation,
                                     PDF_Stream_S** newOpening, PDF_Stream_S** newClosing);
// Shows `count` runs of text in one BT ... ET block, writing for each run only
// the text state and colour that differ from the run before. fontNames[i] is
// the resource name of items[i]'s font. Count 0: 0; missing items: -500.
long PDF_Content_Stream__Add_Text(PDF_Data_Object_S* contents, PDF_File_S* file,
                                  PDF_Name_S* const* fontNames, const PDF_Page_Text_Item_S* items,
                                  uint64_t count, PDF_Stream_S** newOpening, double userUnit,
                                  PDF_Stream_S** newClosing);
// After every "/first Do" in every stream inserts " /name Do" for each further
// name. A stream that cannot be decoded is reported (-107, as an error) and
// -107 returned; streams before it keep their insertions.
long PDF_Content_Stream__Add_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                    const PDF_Name_S* first, PDF_Name_S* const* further,
                                    uint64_t count);

// Wraps the contents and appends the bytes after them: to the new closing
// stream when the wrap made one, else to the last stream that can be
// rewritten, else to a further new stream handed back as the closing one.
long PdfContentAppendAfterWrap(PDF_Data_Object_S* contents, PDF_File_S* file,
                               const unsigned char* bytes, uint64_t length,
                               PDF_Stream_S** newOpening, PDF_Stream_S** newClosing);

// ---- Byte-scan analyses (pdf_content_analysis.cpp) -------------------------

// How often the name stands in the content (written in any spelling): summed
// over the streams of an array; -1 when a stream cannot be read; 0 for a value
// that is no content.
long PDF_Content_Stream__Get_Resource_Usage(PDF_Data_Object_S* contents, const PDF_Name_S* name);
// Calls each(text, length, user) for every name the content writes (the
// bytes after each slash, as written, #xx escapes kept), over the streams of
// an array; -1 when a stream cannot be read (names before it were given).
long PdfContentForEachName(PDF_Data_Object_S* contents,
                           void (*each)(const char* text, size_t length, void* user), void* user);
// The next free marked-content identifier: one more than the largest /MCID
// value of any stream (0 when none or all are negative). No contents: 0.
long PDF_Content_Stream__Get_Next_MCID(PDF_Data_Object_S* contents, int64_t* next);
// Offset just after the slash of the first name at or after `start` that is
// `name` once #xx escapes are decoded; 0 when there is none.
uint64_t PDF_Content_Stream__Find_Name(const unsigned char* bytes, uint64_t length,
                                       const char* name, uint64_t nameLength, uint64_t start);
// One box per use of the image's name: the unit square under the product of
// the cm matrices that stand between the last q before the use and the use,
// scaled by userUnit / 72. At most `capacity` boxes are written; *count is the
// number of uses (-15 when it exceeds the capacity).
long PDF_Content_Stream__Get_Image_Boxes(PDF_Data_Object_S* contents, const PDF_Name_S* name,
                                         PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count,
                                         double userUnit);
// Maps the *count boxes found inside the form named `formName` (at the front
// of `boxes`, in the form's space) onto this content: for each use k of the
// form, boxes[k * n + i] is box i under that use's matrix, scaled as above.
// *count becomes n times the uses; -15 when that exceeds the capacity.
long PDF_Content_Stream__Update_BoundingBoxes(PDF_Data_Object_S* contents,
                                              const PDF_Name_S* formName, PDF_Image_Box_S* boxes,
                                              uint64_t capacity, uint64_t* count, double userUnit);
// Maps the point in place: x' = a x + c y + e, y' = b x + d y + f.
void PDF_Content_Stream__Apply_Transfer_Matrix(const double matrix[6], double point[2]);
// The product N x M of two matrices (apply N first, then M), into `out`,
// which may be either operand.
void PdfContentMultiplyMatrix(const double n[6], const double m[6], double out[6]);

// ---- Parsed analyses (pdf_content_analysis_parsed.cpp) ---------------------

// The object the resources' XObject entry of that name refers to; null when
// the resources, the XObject dictionary or the entry is missing or the entry
// is no indirect reference.
PDF_Object_S* PdfContentFindXObject(PDF_Dictionary_S* resources, const char* name);
// The font object (kind 26) the resources' Font entry of that name refers to;
// null when absent, no indirect reference or no font.
PDF_Object_S* PdfContentFindFont(PDF_Dictionary_S* resources, const char* name);
// Whether the instruction's operator is one of the four that show text.
bool PdfContentShowsText(const PDF_Content_Stream_Instruction_S* instruction);

// Whether any instruction shows text (Tj, TJ, ' or ").
long PDF_Content_Stream__Has_Text(PDF_Data_Object_S* contents, PDF_File_S* file, bool* flag);
// Whether the content paints nothing but images: only cm and Do of image
// XObjects (names the resources lack are passed over).
long PDF_Content_Stream__Consists_Of_Raster_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                   PDF_Dictionary_S* resources, bool* flag);
// Deletes every Tf whose font the resources lack, with the text shown after it
// up to the next Tf or ET, and rewrites the stream when anything went. The
// value must be one stream (-80 otherwise, and for a Tf without a name).
long PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(PDF_Data_Object_S* stream,
                                                             PDF_File_S* file,
                                                             PDF_Dictionary_S* resources);
