// The walk over the images a content paints, through the forms it paints.
#include "graphics/pdf_content_analysis_images.h"

#include <cstring>

#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_object_list.h"
#include "objects/pdf_pointer_set.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"
#include "streams/pdf_stream.h"

namespace {

// The matrix page content starts from, and the one a form gets when its Matrix cannot be used.
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The lengths are compared first, so "q" does not match a longer operator that begins with it, and
// the operator's text needs no terminating null.
bool IsOperator(const PDF_Content_Stream_Instruction_S* instruction, const char* text) {
    return instruction->op && instruction->op->length == std::strlen(text) &&
           std::memcmp(instruction->op->text, text, instruction->op->length) == 0;
}

// The six numbers of a cm, or false when its operands are otherwise.
bool CmOperands(const PDF_Content_Stream_Instruction_S* instruction, double n[6]) {
    // The count is checked before anything is stored, which keeps k within the six slots. After
    // false, n may be partly filled and must not be used.
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != 6) return false;
    int k = 0;
    for (auto* operand = instruction->operands; operand; operand = operand->next) {
        // Operands in a content stream are direct values, so no reference is followed here, unlike
        // in FormMatrix.
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type(operand->value, PDF_DATA_NUMBER));
        if (!number) return false;
        n[k++] = PDF_Number__Get_Floating(number);
    }
    return true;
}

const char* DoName(const PDF_Content_Stream_Instruction_S* instruction) {
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != 1) return nullptr;
    // Reading the first operand is sound only because the count above was exactly 1.
    auto* name = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(instruction->operands->value, PDF_DATA_NAME));
    return name ? PDF_Name__Get(name) : nullptr;
}

// Position of the image among the image XObjects of the resources (entries
// that refer to images, in dictionary order).
uint64_t ImageIndex(PDF_Dictionary_S* resources, PDF_Object_S* image) {
    auto* xobjects = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(resources, "XObject"), PDF_DATA_DICTIONARY));
    uint64_t index = 0, entries = PDF_Dictionary__Number_Of_Entries(xobjects);
    for (uint64_t i = 0; xobjects && i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(xobjects, i, &key, &value) != PDF_OK) continue;
        // Only references can lead to an image object; direct values are passed over without being
        // counted.
        if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) continue;
        PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
        // Compared before counting, so the result is the number of images ahead of this one. With
        // entries Im0, Fm0, Im1 the image Im1 gets 1, as the form does not count. An image listed
        // under two names gets the index of the first.
        if (object == image) return index;
        if (PDF_Object__Type(object) == PDF_OBJECT_IMAGE) ++index;
    }
    return index;
}

// The form's Matrix, the identity when absent or malformed.
void FormMatrix(PDF_Stream_S* form, double m[6]) {
    // Set first, so that each early return below leaves a usable matrix.
    std::memcpy(m, kIdentity, sizeof kIdentity);
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(form, "Matrix"), PDF_DATA_ARRAY));
    if (!array || PDF_Array__Number_Of_Elements(array) != 6) return;
    // Collected apart from m, so a bad element late in the array cannot leave m half replaced.
    double n[6];
    for (uint64_t i = 0; i < 6; ++i) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_NUMBER));
        if (!number) return;
        n[i] = PDF_Number__Get_Floating(number);
    }
    std::memcpy(m, n, sizeof n);
}

// The state of one counting or listing call, shared by all levels of the recursion. The sets and
// the list are locals of the entry functions and must outlive the walk.
struct Walk {
    PDF_File_S* file;
    // Null when the caller does not want hidden images told apart; they are then recorded as
    // visible.
    PDF_Object_S* catalog;
    PDF_Page_Painted_Image_S* records;  // null when only counting
    uint64_t capacity;
    // Images painted so far, which is also the index of the next free record.
    uint64_t count = 0;
    // The forms on the path being walked (a form on it is passed over), and
    // how many were entered in all: shared forms nested n deep could
    // otherwise be walked 2^n times.
    PDF_Object_S* path[kPdfMaxFormDepth] = {};
    uint64_t formsEntered = 0;
    // Forms known to paint no image, each with the nesting levels it was
    // walked whole with: reached again with no more levels left, it is
    // passed over. Forms shared along very many paths mostly paint none, and
    // each entry parses the form's content again.
    PdfPointerSet* barren = nullptr;
    bool cut = false;  // a form was passed over for a loop or the entry limit
    // Each form's content parsed once for the walk (the lists beside the
    // forms, the forms in order for freeing them).
    PdfPointerSet* parsed = nullptr;
    PdfObjectList* parsedForms = nullptr;
};

// The form's instructions, parsed on its first entry and kept for the walk.
long FormInstructions(Walk* walk, PDF_Object_S* form, PDF_Data_Object_S* value,
                      PDF_Content_Stream_Instructions_S** list) {
    uint64_t kept = 0;
    // The list belongs to the walk and is shared by every entry of the form, so callers must
    // neither change nor delete it.
    if (walk->parsed->Get(form, &kept)) {
        *list = reinterpret_cast<PDF_Content_Stream_Instructions_S*>(static_cast<uintptr_t>(kept));
        return PDF_OK;
    }
    long status = PDF_Content_Stream__Instructions_New(list, walk->file);
    if (status != PDF_OK) return status;
    status = PDF_Content_Stream__Parse_Streams(value, walk->file, *list);
    // The form is listed before its instructions are kept, because FreeParsed finds the lists only
    // through parsedForms.
    if (status == PDF_OK) status = walk->parsedForms->Push(form);
    if (status == PDF_OK)
        status = walk->parsed->Put(form, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(*list)));
    if (status != PDF_OK) {
        // Takes back the Push when the Put failed. After a failed parse the form was not pushed,
        // so the last element is checked first.
        if (walk->parsedForms->size() &&
            walk->parsedForms->At(walk->parsedForms->size() - 1) == form)
            walk->parsedForms->Pop();
        PDF_Content_Stream__Instructions_Delete(list, walk->file);
    }
    return status;
}

// Frees the lists FormInstructions kept.
long FreeParsed(Walk* walk) {
    // The set holds each list as a plain number and cannot free it, so both entry functions call
    // this after the walk, whether or not it succeeded.
    long status = PDF_OK;
    for (size_t i = 0; i < walk->parsedForms->size(); ++i) {
        uint64_t kept = 0;
        if (!walk->parsed->Get(walk->parsedForms->At(i), &kept)) continue;
        auto* list =
            reinterpret_cast<PDF_Content_Stream_Instructions_S*>(static_cast<uintptr_t>(kept));
        long freed = PDF_Content_Stream__Instructions_Delete(&list, walk->file);
        if (status == PDF_OK) status = freed;
    }
    return status;
}

// Declared early because the walk is recursive: instructions lead to Paint, then WalkForm and
// WalkFormOnce, and from there back to instructions. `depth` is the number of forms currently open
// around the content.
long WalkInstructions(Walk* walk, const PDF_Content_Stream_Instructions_S* list,
                      PDF_Dictionary_S* resources, const double outer[6], int depth);

// A painted form: its own paints under its Matrix and the current matrix.
long WalkFormOnce(Walk* walk, PDF_Object_S* form, const double ctm[6], int depth);

long WalkForm(Walk* walk, PDF_Object_S* form, const double ctm[6], int depth) {
    // Forms nested too deep are left out without an error. `cut` stays as it is, since the level
    // count kept in `barren` already accounts for this limit.
    if (depth >= kPdfMaxFormDepth) return PDF_OK;
    const uint64_t levels = static_cast<uint64_t>(kPdfMaxFormDepth - depth);
    uint64_t walked = 0;
    // A form found barren at depth 2 is skipped at depth 3, where fewer levels are left, but
    // walked again at depth 1, where one more level could reach an image.
    if (walk->barren->Get(form, &walked) && walked >= levels) return PDF_OK;
    // Cleared so that the flag tells about this form alone, and joined with the outer value
    // afterwards so that the enclosing forms learn of the cut too.
    bool outerCut = walk->cut;
    walk->cut = false;
    uint64_t before = walk->count;
    long status = WalkFormOnce(walk, form, ctm, depth);
    // A form that was cut may paint images when reached by another path, so it is not noted as
    // barren. Neither is one whose walk failed.
    if (status == PDF_OK && walk->count == before && !walk->cut)
        status = walk->barren->Put(form, levels);
    walk->cut = walk->cut || outerCut;
    return status;
}

long WalkFormOnce(Walk* walk, PDF_Object_S* form, const double ctm[6], int depth) {
    bool onPath = false;
    // Only the first `depth` slots are in use. When A paints B and B paints A, the second A
    // arrives at depth 2 and matches slot 0.
    for (int i = 0; i < depth && !onPath; ++i) onPath = walk->path[i] == form;
    if (onPath || walk->formsEntered >= kPdfMaxFormsWalked) {
        walk->cut = true;
        return PDF_OK;
    }
    PDF_Data_Object_S* value = PDF_Object__Get_Data(form);
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
    if (!stream) return PDF_OK;
    auto* resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Resources"), PDF_DATA_DICTIONARY));
    // A form without its own Resources paints nothing here; the resources of the content around it
    // are not used instead.
    if (!resources) return PDF_OK;
    double m[6];
    FormMatrix(stream, m);
    // The form's Matrix is the left factor, so it applies before the matrix in force at the Do.
    // The result overwrites an operand, here and for cm, so the multiplication has to allow that.
    PdfContentMultiplyMatrix(m, ctm, m);
    PDF_Content_Stream_Instructions_S* list = nullptr;
    long status = FormInstructions(walk, form, value, &list);
    if (status != PDF_OK) return status;
    // Within bounds because WalkForm has already turned away depths from kPdfMaxFormDepth on.
    walk->path[depth] = form;
    // Not taken back when the form ends, unlike its place on the path: it limits the work of the
    // whole walk, not the nesting.
    ++walk->formsEntered;
    status = WalkInstructions(walk, list, resources, m, depth + 1);
    // Cleared on failure as well. The same form may be painted again later, side by side with this
    // one, without counting as a loop.
    walk->path[depth] = nullptr;
    return status;
}

long Paint(Walk* walk, PDF_Dictionary_S* resources, const char* name, const double ctm[6],
           int depth) {
    PDF_Object_S* xobject = PdfContentFindXObject(resources, name);
    int32_t kind = PDF_Object__Type(xobject);
    if (kind == PDF_OBJECT_FORM) return WalkForm(walk, xobject, ctm, depth);
    // Names that lead to neither a form nor an image are passed over and do not stop the walk.
    if (kind != PDF_OBJECT_IMAGE) return PDF_OK;
    if (walk->records) {
        // A full array ends the whole walk; the records filled until then stay valid and count
        // equals capacity.
        if (walk->count >= walk->capacity) return PDF_ERR_RESULTS_NO_ROOM;
        PDF_Page_Painted_Image_S& record = walk->records[walk->count];
        // The index refers to the resources of the content that paints the image, which inside a
        // form are the form's own.
        record.imageIndex = ImageIndex(resources, xobject);
        std::memcpy(record.matrix, ctm, sizeof record.matrix);
        // Hidden images are flagged, not left out, so the counting and the listing call arrive at
        // the same number.
        record.hidden =
            walk->catalog && PDF_Image__Is_Optional_Content_Hidden(xobject, walk->catalog) ? 1 : 0;
    }
    ++walk->count;
    return PDF_OK;
}

// Pops every element of the stack.
void FreeStack(PDF_Content_Stream_Graphics_State_S** top, PDF_File_S* file) {
    while (*top) PDF_Content_Stream_Graphics_State_Reset(top, file);
}

// Follows only q, Q, cm and Do; other operators change nothing, so images written inline in the
// content are not counted.
long WalkInstructions(Walk* walk, const PDF_Content_Stream_Instructions_S* list,
                      PDF_Dictionary_S* resources, const double outer[6], int depth) {
    PDF_Content_Stream_Graphics_State_S* top = nullptr;
    long status = PDF_Content_Stream_Graphics_State_Push(&top, walk->file);
    // The base state carries the matrix the content starts under, so cm builds on the page's or
    // the form's placement.
    if (status == PDF_OK) std::memcpy(top->matrix, outer, sizeof top->matrix);
    for (auto* i = list->first; i && status == PDF_OK; i = i->next) {
        double n[6];
        if (IsOperator(i, "q")) {
            // After the base state was popped, a q starts again from the identity.
            bool restart = top == nullptr;
            status = PDF_Content_Stream_Graphics_State_Push(&top, walk->file);
            // The matrix restored is `outer`, which is the identity only for page content; in a
            // form it is the matrix the form started with.
            if (status == PDF_OK && restart) std::memcpy(top->matrix, outer, sizeof top->matrix);
        } else if (IsOperator(i, "Q")) {
            // A surplus Q pops the base state too and leaves top null, after which cm and Do are
            // ignored until the next q.
            status = PDF_Content_Stream_Graphics_State_Reset(&top, walk->file);
        } else if (!top) {
            continue;  // no matrix in force: nothing is placed
        } else if (IsOperator(i, "cm") && CmOperands(i, n)) {
            // The new matrix is the left factor: under a scale of 2, a cm that moves by 10 along x
            // gives a shift of 20.
            PdfContentMultiplyMatrix(n, top->matrix, top->matrix);
        } else if (IsOperator(i, "Do") && DoName(i)) {
            status = Paint(walk, resources, DoName(i), top->matrix, depth);
        }
    }
    // Content may end with more q than Q, and an error can stop the loop anywhere, so states can
    // still be on the stack.
    FreeStack(&top, walk->file);
    return status;
}

// Used for the outermost content only. Its list is walked once, so it is freed here and not kept
// with those of the forms.
long WalkContent(Walk* walk, PDF_Data_Object_S* contents, PDF_Dictionary_S* resources,
                 const double outer[6], int depth) {
    PDF_Content_Stream_Instructions_S* list = nullptr;
    long status = PDF_Content_Stream__Instructions_New(&list, walk->file);
    if (status != PDF_OK) return status;
    status = PDF_Content_Stream__Parse_Streams(contents, walk->file, list);
    if (status == PDF_OK) status = WalkInstructions(walk, list, resources, outer, depth);
    long freed = PDF_Content_Stream__Instructions_Delete(&list, walk->file);
    return status != PDF_OK ? status : freed;
}

}  // namespace

long PDF_Content_Stream__Get_Painted_Images_Count(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                  PDF_Dictionary_S* resources, uint64_t* count) {
    if (!contents || !file || !count) return PDF_ERR_ARGUMENT;
    PdfPointerSet barren(file->memory), parsed(file->memory);
    PdfObjectList parsedForms(file->memory);
    // Null records switch Paint to counting, where neither image indexes nor visibility are worked
    // out.
    Walk walk{file, nullptr, nullptr, 0};
    walk.barren = &barren;
    walk.parsed = &parsed;
    walk.parsedForms = &parsedForms;
    long status = WalkContent(&walk, contents, resources, kIdentity, 0);
    // Has to run while `parsed` and `parsedForms` still exist. The count is set even after an
    // error and then covers the images met before it.
    long freed = FreeParsed(&walk);
    if (status == PDF_OK) status = freed;
    *count = walk.count;
    return status;
}

long PDF_Content_Stream__Get_Painted_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                            PDF_Object_S* catalog, PDF_Dictionary_S* resources,
                                            PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                            uint64_t* count) {
    if (!contents || !file || !count || (capacity && !records)) return PDF_ERR_ARGUMENT;
    // Takes the place of a null array, which is allowed with capacity 0. Paint would take null as
    // counting only; this way the first image reports that there is no room.
    PDF_Page_Painted_Image_S none{};
    PdfPointerSet barren(file->memory), parsed(file->memory);
    PdfObjectList parsedForms(file->memory);
    Walk walk{file, catalog, records ? records : &none, capacity};
    walk.barren = &barren;
    walk.parsed = &parsed;
    walk.parsedForms = &parsedForms;
    long status = WalkContent(&walk, contents, resources, kIdentity, 0);
    // After PDF_ERR_RESULTS_NO_ROOM the count handed back is the number of records filled, not the
    // total, which only the counting call gives.
    long freed = FreeParsed(&walk);
    if (status == PDF_OK) status = freed;
    *count = walk.count;
    return status;
}
