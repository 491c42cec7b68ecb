// PDF/A checks of image XObjects.
#include "pdfa/pdf_pdfa_image.h"

#include <iterator>

#include "document/pdf_catalog.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "graphics/pdf_optional_content.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_colour.h"
#include "pdfa/pdf_pdfa_key_table.h"
#include "pdfa/pdf_pdfa_stream.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// Judges an image XObject and the mask images it names, repairing in place what the fix bits
// permit. Validate is the hub: it checks the stream, walks the dictionary through kImageTable,
// looks for required keys, and then makes the checks that need several entries at once. CheckMask
// and CheckSoftMask lead back into Validate for the image they refer to, with a Chain that stops
// loops. Walk carries the image and its surroundings to the helpers, while Entries adds the state
// of one dictionary walk. During that walk a soft mask may be replaced by a Mask entry.
constexpr const char* kLabel = "Image Dictionary";
constexpr const char* kNotAllowed = "Not allowed.";

// Masks and soft masks name further images, which may name further images;
// a file can make that chain loop or run long. Real chains are two deep.
constexpr int kMaxChain = 8;

// The images being validated, innermost first: an image met again on its own
// chain is a loop.
struct Chain {
    PDF_Object_S* image;
    const Chain* outer;
    // Counts from 1 at the image the outside caller asked about.
    int depth;
    bool softMask;  // validated as another image's SMask: its DeviceGray is no page colour
};

// Compares object pointers from the innermost link outwards, so an image that names itself is
// found on the first step. A mask shared by two separate images is no loop, because a link is on
// the chain only while its own Validate call runs.
bool OnChain(const Chain* chain, PDF_Object_S* image) {
    for (; chain; chain = chain->outer)
        if (chain->image == image) return true;
    return false;
}

struct Walk {
    PDF_Object_S* image;
    PDF_Dictionary_S* dictionary;
    PDF_Object_S* catalog;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    // Points into the stack frame of the running Validate call, so it must not be kept beyond that
    // call.
    const Chain* chain;
    PDF_Message_S* sink;

    // True when at least one of the given bits is set; it does not ask for all of them.
    bool Fix(uint16_t bits) const { return (context->fixFlags & bits) != 0; }
};

long Validate(PDF_Object_S* image, PDF_Object_S* catalog, PDF_File_S* file,
              PDF_PdfA_Context_S* context, const Chain* outer, bool softMask, uint8_t* imageMask);

// The entries of one image dictionary's walk.
struct Entries {
    const Walk& walk;
    bool skipMovedMask = false;  // a Mask moved to the end is not examined again
};

// The cast holds because Validate hands its Entries object to the key walk as owner. A walk over
// kImageTable with an owner of another type would break the handlers.
const Walk& WalkOf(const PdfAEntry& entry) { return static_cast<Entries*>(entry.walk.owner)->walk; }

long CheckBitsPerComponent(PdfAEntry& entry) {
    // The cast relies on the rule for this key asking for an integer value, so the rule and this
    // handler must be changed together.
    double bits = static_cast<PDF_Number_S*>(entry.found)->value;
    if (bits == 1 || bits == 2 || bits == 4 || bits == 8) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(), false, kLabel,
                                                        "Valid values are 1, 2, 4 and 8");
    return PDF_ERR_IMAGE_ENTRY;
}

// The image an entry refers to when it is an image XObject with a stream.
PDF_Object_S* ReferencedImage(PDF_Data_Object_S* value) {
    // A non-null result promises that the object's data is a stream. MakeStencil and IsImageMask
    // fetch the dictionary of that stream without testing for null, so these conditions must not
    // be loosened alone.
    PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
    if (!target || PDF_Object__Type(target) != PDF_OBJECT_IMAGE ||
        PDF_Data_Object__Type_Follow(PDF_Object__Get_Data(target)) != PDF_DATA_STREAM)
        return nullptr;
    return target;
}

// Also used when the chain is merely too long, so this message does not prove that the images
// really form a loop.
long RefusedLoop(const Walk& walk, const PDF_Name_S* key) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, walk.sink, false, kLabel, "Refers to an image that already contains this entry.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

// Validates a mask or soft-mask image on this image's chain.
long ValidateNested(const Walk& walk, const PDF_Name_S* key, PDF_Object_S* nested, bool softMask,
                    uint8_t* imageMask) {
    // The outermost image has depth 1, so a chain may hold eight images: the one at depth 7 may
    // still name another, the one at depth 8 may not. The test comes before the recursion, which
    // would otherwise not end on a loop.
    if (OnChain(walk.chain, nested) || walk.chain->depth >= kMaxChain)
        return RefusedLoop(walk, key);
    return Validate(nested, walk.catalog, walk.file, walk.context, walk.chain, softMask, imageMask);
}

long CheckMask(PdfAEntry& entry) {
    Entries& entries = *static_cast<Entries*>(entry.walk.owner);
    // The Mask a soft mask became, met again as the last entry.
    if (entries.skipMovedMask &&
        entry.walk.index + 1 == PDF_Dictionary__Number_Of_Entries(entry.walk.dictionary))
        return PDF_OK;
    const Walk& walk = entries.walk;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    // An array is a colour key mask, which is refused outright; no fix bit removes it.
    if (kind == PDF_DATA_ARRAY) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, walk.sink, false, kLabel, "Validation of Color Key Masking not supported.");
        return PDF_ERR_ARGUMENT;
    }
    if (kind != PDF_DATA_STREAM) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, walk.sink, false, kLabel, "Must have stream or array type value.");
        return PDF_ERR_IMAGE_ENTRY;
    }
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, walk.sink, false, kLabel,
                                                           nullptr))
        return PDF_ERR_IMAGE_ENTRY;
    // Must start at 0, because Validate can succeed without writing the flag, as it does for an
    // image with a colour space. Such an image then counts as no stencil mask and is refused
    // below.
    uint8_t isMask = 0;
    long status =
        ValidateNested(walk, key, PDF_Data_Object__Get_Referenced_Object(value), false, &isMask);
    if (status != PDF_OK) return status;
    if (isMask) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, walk.sink, false, kLabel, "Refered image XObject must have entry ImageMask set true.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

// An array of an even, non-zero number of numbers within the level's range.
const char* DecodeFault(const Walk& walk, PDF_Data_Object_S* value) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    if (!array) return "Array expected.";
    uint64_t count = PDF_Array__Number_Of_Elements(array);
    // Decode holds pairs of a minimum and a maximum, so [0 1] has a valid length while an empty
    // array or [0 1 0] has not. Whether the number of pairs suits the colour space is not examined
    // here.
    if (count == 0 || count % 2 != 0) return "Invalid number of array components.";
    // The range depends on the conformance level: 40000 is refused at level 1 but lies within the
    // 32-bit range used otherwise.
    double limit = PdfAIsLevel1(walk.context) ? 32767.0 : 2147483647.0;
    double lowest = PdfAIsLevel1(walk.context) ? -32767.0 : -2147483648.0;
    for (uint64_t i = 0; i < count; ++i) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_NUMBER));
        if (!number || number->value < lowest || number->value > limit)
            return "Valid number expected in array.";
    }
    return nullptr;
}

// The level-2 OC entry: a group or membership dictionary that passes its own check.
long CheckOptionalContent(PdfAEntry& entry) {
    const Walk& walk = WalkOf(entry);
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
    // Stays false on each path that does not end in a successful group or membership check,
    // including a value that is no dictionary. All of those paths share the final error, so the
    // code returned by the nested check is not passed on.
    bool valid = false;
    if (dictionary) {
        bool warning = walk.Fix(PDF_PDFA_FIX_INVALID);
        auto* type = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(dictionary, "Type"), PDF_DATA_NAME));
        if (!type)
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, walk.sink, warning, kLabel,
                                                                "Entry 'Type' is missing.");
        else if (PDF_Name__Compare(type, "OCG") == 0)
            valid = PDF_OCG__PdfA_Validate_And_Fix(dictionary, walk.file, walk.context) == PDF_OK;
        else if (PDF_Name__Compare(type, "OCMD") == 0)
            valid = PDF_OCMD__PdfA_Validate_And_Fix(dictionary, walk.file, walk.context) == PDF_OK;
        else
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, walk.sink, warning, kLabel, "OC dictionary type is neither 'OCG' nor 'OCMD'.");
    }
    if (valid) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, walk.sink, false, kLabel,
                                                        "Cannot fix optional content corruption.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

// Reports with no repair offered and returns the matching code, so callers can end their check in
// one statement.
long Illegal(const Walk& walk, const PDF_Name_S* key, const char* detail) {
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, walk.sink, false, kLabel, detail);
    return PDF_ERR_PDFA_ILLEGAL_ENTRY;
}

// A level-1 soft mask made a stencil mask in place: ImageMask true, Decode
// inverted (a soft mask's 1 is opaque, a stencil mask paints where it reads 0),
// no colour space, no Interpolate.
long MakeStencil(const Walk& walk, const PDF_Name_S* key, PDF_Object_S* mask) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(mask), PDF_DATA_STREAM));
    PDF_Dictionary_S* dictionary = PDF_Stream__Dictionary(stream);
    auto* bits = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "BitsPerComponent"), PDF_DATA_NUMBER));
    // A stencil mask has one bit per sample, so a soft mask with 8 bits of shading can't become
    // one. A missing BitsPerComponent is refused as well, since the depth is then unknown.
    if (!bits || bits->value != 1)
        return Illegal(walk, key, "SMask image is not bitonal, can not convert to Mask.");
    // The conversion changes the mask object itself, so every user of it is affected. When
    // something else refers to it too, the page tree is searched for direct use as a picture,
    // which would change its look. Without a catalog that search is left out.
    if (PDF_Object__Num_Referencings(mask) > 1 && walk.catalog) {
        bool used = false;
        PDF_Object_S* root = PDF_Catalog__Get_Page_Tree_Object(walk.catalog);
        if (root) {
            long status = PDF_Page_Tree__Image_Usage(root, mask, &used);
            if (status != PDF_OK) return status;
        }
        if (used)
            return Illegal(walk, key,
                           "SMask image is also used as direct image, can not convert to Mask.");
    }
    // The first failure ends the sequence and the steps already done are not undone, so the caller
    // must treat an error as final and not try the conversion again on the same mask.
    long status = PDF_Dictionary__Add_Boolean(dictionary, walk.file, "ImageMask", true);
    if (status == PDF_OK) status = PDF_Image__Invert(mask, walk.file);
    if (status == PDF_OK)
        status =
            PDF_Dictionary__Delete_Entry(dictionary, walk.file, "ColorSpace", PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status =
            PDF_Dictionary__Delete_Entry(dictionary, walk.file, "Interpolate", PDF_DELETE_RELEASE);
    return status;
}

// Needs an image whose data is a stream; callers establish that first. A missing ImageMask, or one
// that is not a boolean, counts as false.
bool IsImageMask(PDF_Object_S* image) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(image), PDF_DATA_STREAM));
    auto* flag = static_cast<PDF_Boolean_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(PDF_Stream__Dictionary(stream), "ImageMask"), PDF_DATA_BOOLEAN));
    return flag && PDF_Boolean__Get(flag);
}

// SMask replaced by Mask naming the same (stencil) image. *index is where
// the walk goes on; *skipMovedMask is set when a Mask stood in the
// dictionary before, so that the one appended now is not examined again.
long ConvertToMask(const Walk& walk, const PDF_Name_S* key, PDF_Object_S* mask, uint64_t* index,
                   bool* skipMovedMask) {
    // Positions are taken before anything is deleted or added, because both steps below change the
    // order of the entries.
    uint64_t count = PDF_Dictionary__Number_Of_Entries(walk.dictionary);
    bool hadMask = false, maskBefore = false;
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Name_S* name = nullptr;
        PDF_Data_Object_S* value = nullptr;
        if (PDF_Dictionary__Get_Entry(walk.dictionary, i, &name, &value) != PDF_OK) continue;
        if (PDF_Name__Compare(name, "Mask") == 0) {
            hadMask = true;
            maskBefore = i < *index;
        }
    }
    PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(key, walk.sink, PDF_ERR_PDFA_ILLEGAL_ENTRY,
                                                      kLabel, "Changed to Mask entry.");
    // SMask is deleted before the reference is added, so the dictionary never names the image
    // under both keys. The pointer to the mask object was fetched earlier and does not depend on
    // the deleted entry.
    long status =
        PDF_Dictionary__Delete_Entry(walk.dictionary, walk.file, "SMask", PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Reference(walk.dictionary, walk.file, "Mask", mask);
    if (status != PDF_OK) return status;
    // Takes the shift of an earlier Mask into account. With Width, Mask, SMask, Height the walk
    // stands at 2; once SMask is gone and Mask has moved to the end, the order is Width, Height,
    // Mask. Height is now at 1, so staying at 2 would skip it.
    if (maskBefore) --*index;
    *skipMovedMask = hadMask;
    return PDF_OK;
}

// At level 1 a soft mask is forbidden, so it is made a stencil mask, validated and renamed to
// Mask, or the check fails. At later levels a true soft mask stays if it meets the conditions
// below, and only an image with ImageMask set is renamed.
long CheckSoftMask(PdfAEntry& entry) {
    Entries& entries = *static_cast<Entries*>(entry.walk.owner);
    const Walk& walk = entries.walk;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    bool level1 = PdfAIsLevel1(walk.context);
    bool fix = walk.Fix(PDF_PDFA_FIX_SOFT_MASKS);
    if (level1) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(
            key, walk.sink, fix, kLabel,
            "Soft masks are prohibited in PDF/A conforming documents.");
        if (!fix) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, walk.sink, false, kLabel,
                                                           nullptr))
        return PDF_ERR_IMAGE_ENTRY;
    PDF_Object_S* mask = ReferencedImage(value);
    if (!mask) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, walk.sink, false, kLabel, "Soft mask does not refer to image XObject.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    // ValidateNested makes the same test, but at level 1 MakeStencil would by then have altered
    // the mask. Refusing here keeps an image on a loop unchanged.
    if (OnChain(walk.chain, mask) || walk.chain->depth >= kMaxChain) return RefusedLoop(walk, key);
    uint8_t maskFlag = 0;
    if (level1) {
        // Two images may share one soft mask. When the second is reached, the mask already has
        // ImageMask set, so the conversion is skipped; running it again would invert the samples
        // back.
        if (!IsImageMask(mask)) {
            long status = MakeStencil(walk, key, mask);
            if (status != PDF_OK) return status;
        }
        long status = ValidateNested(walk, key, mask, true, &maskFlag);
        if (status != PDF_OK) return status;
        if (!maskFlag) return Illegal(walk, key, "can not convert to Mask.");
    } else {
        // The nested check runs before the entries are read below, so those tests see the
        // dictionary after its own repairs.
        long status = ValidateNested(walk, key, mask, true, &maskFlag);
        if (status != PDF_OK) return status;
        if (!maskFlag) {
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Object__Get_Data(mask), PDF_DATA_STREAM));
            PDF_Dictionary_S* dictionary = PDF_Stream__Dictionary(stream);
            auto* space = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Dictionary__Get_Value(dictionary, "ColorSpace"), PDF_DATA_NAME));
            // Only the plain name DeviceGray is accepted. A colour space given as an array yields
            // no name and is refused, even if it has one component.
            if (!space || PDF_Name__Compare(space, "DeviceGray") != 0)
                return Illegal(walk, key, "Soft mask color space is not DeviceGray.");
            if (PDF_Dictionary__Contains_Entry(dictionary, "Mask"))
                return Illegal(walk, key, "Soft mask must not contain Mask entry.");
            if (PDF_Dictionary__Contains_Entry(dictionary, "SMask"))
                return Illegal(walk, key, "Soft mask must not contain SMask entry.");
            // CheckMatte lets this key pass while the mask is validated, so it has to be caught
            // here, by the image that names the mask.
            if (PDF_Dictionary__Contains_Entry(dictionary, "Matte")) {
                PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
                    "Matte", walk.sink, false, kLabel, "Preblended soft masks not yet supported.");
                return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
            }
            return PDF_OK;
        }
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, walk.sink, fix, kLabel,
                                                          "ImageMask not allowed as Soft mask.");
        if (!fix) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    // Tells the key walk that the entry under examination no longer exists. ConvertToMask sets the
    // index where the walk must resume, so both belong together.
    entry.verdict = PdfAVerdict::Gone;
    return ConvertToMask(walk, key, mask, &entry.walk.index, &entries.skipMovedMask);
}

// An entry PDF/A does not allow; `bits` remove it.
long IllegalEntry(PdfAEntry& entry, uint16_t bits) {
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, entry.walk.sink(),
                                                      entry.walk.may(bits), kLabel, kNotAllowed);
    entry.verdict = PdfAVerdict::Invalid;
    entry.removeBits = bits;
    entry.removeCode = PDF_ERR_PDFA_ILLEGAL_ENTRY;
    return PDF_OK;
}

constexpr uint16_t kIllegalOrOptional = PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL;

long RemovableIllegal(PdfAEntry& entry) { return IllegalEntry(entry, kIllegalOrOptional); }

// In a stream dictionary these keys describe data held in an outside file. Unlike for
// RemovableIllegal, the bit for optional entries is not enough to remove them.
long ExternalData(PdfAEntry& entry) { return IllegalEntry(entry, PDF_PDFA_FIX_ILLEGAL); }

// A soft mask's Matte is judged by the image that names it.
long CheckMatte(PdfAEntry& entry) {
    // The chain's innermost link tells in which role the image is being validated. The same image
    // is judged differently when drawn directly, where Matte is treated as an undefined key.
    return WalkOf(entry).chain->softMask ? PDF_OK : PdfAUndefinedEntry(entry);
}

long CheckDecode(PdfAEntry& entry) {
    const char* fault = DecodeFault(WalkOf(entry), entry.value);
    if (!fault) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        entry.key, entry.walk.sink(), entry.walk.may(PDF_PDFA_FIX_INVALID), kLabel, fault);
    // Sets no removal bits or code of its own, unlike CheckInterpolate, which replaces them
    // because a true value is illegal and not malformed.
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

long CheckInterpolate(PdfAEntry& entry) {
    // An explicit false has the same meaning as a missing entry, so it may stay.
    if (!PDF_Boolean__Get(static_cast<PDF_Boolean_S*>(entry.found))) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, entry.walk.sink(),
                                                      entry.walk.may(kIllegalOrOptional), kLabel,
                                                      "Must be absent or false.");
    entry.verdict = PdfAVerdict::Invalid;
    entry.removeBits = kIllegalOrOptional;
    entry.removeCode = PDF_ERR_PDFA_ILLEGAL_ENTRY;
    return PDF_OK;
}

// Image metadata cannot be judged; the removal bits let it go unreported.
long CheckMetadata(PdfAEntry& entry) {
    // With a removal bit set nothing is reported; without one the whole image check fails, because
    // the return value is an error and not a verdict.
    if (entry.walk.may(PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_OPTIONAL)) {
        entry.verdict = PdfAVerdict::Quiet;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(entry.key, entry.walk.sink(), false,
                                                          kLabel, "Image meta data not supported.");
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

constexpr const char* kXObject[] = {"XObject", nullptr};
constexpr const char* kImage[] = {"Image", nullptr};

// Keys the stream check or the colour-space check judges.
constexpr PdfAKeyRule JudgedElsewhere(const char* key) { return {.key = key}; }

// One row for each key an image dictionary may hold, except OC, which has two rows split by level:
// level 1 treats it as illegal, later levels check its content. A row without a handler or value
// type still matters, since it keeps the key from being taken for an undefined one.
const PdfAKeyRule kImageRules[] = {
    {.key = "Type",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_IMAGE_ENTRY,
     .names = kXObject,
     .detail = "Value must be 'XObject'"},
    {.key = "Subtype",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_IMAGE_ENTRY,
     .names = kImage,
     .detail = "Value must be 'Image'"},
    {.key = "Width", .value = PdfAValue::Integer, .failCode = PDF_ERR_IMAGE_ENTRY},
    {.key = "Height", .value = PdfAValue::Integer, .failCode = PDF_ERR_IMAGE_ENTRY},
    JudgedElsewhere("ColorSpace"),
    {.key = "BitsPerComponent",
     .value = PdfAValue::Integer,
     .failCode = PDF_ERR_IMAGE_ENTRY,
     .then = CheckBitsPerComponent},
    {.key = "ImageMask", .value = PdfAValue::Boolean, .failCode = PDF_ERR_IMAGE_ENTRY},
    {.key = "Mask", .then = CheckMask},
    {.key = "SMask", .then = CheckSoftMask},
    {.key = "Matte", .then = CheckMatte},
    JudgedElsewhere("Length"),
    JudgedElsewhere("Filter"),
    JudgedElsewhere("DecodeParms"),
    {.key = "Decode", .then = CheckDecode},
    {.key = "Interpolate",
     .value = PdfAValue::Boolean,
     .warnBits = PDF_PDFA_FIX_INVALID,
     .then = CheckInterpolate},
    {.key = "Metadata", .then = CheckMetadata},
    {.key = "Alternates", .then = RemovableIllegal},
    {.key = "OPI", .then = RemovableIllegal},
    {.key = "OC", .then = RemovableIllegal, .levels = PdfALevels::Level1},
    {.key = "OC", .then = CheckOptionalContent, .levels = PdfALevels::Level2Up},
    {.key = "F", .then = ExternalData},
    {.key = "FFilter", .then = ExternalData},
    {.key = "FDecodeParms", .then = ExternalData},
};

// These bits and codes apply to the table as a whole; handlers that need others write them into
// the entry.
const PdfAKeyTable kImageTable{.label = kLabel,
                               .rules = kImageRules,
                               .ruleCount = std::size(kImageRules),
                               .invalidBits = PDF_PDFA_FIX_INVALID,
                               .invalidCode = PDF_ERR_PDFA_INVALID_ENTRY,
                               .undefinedBits = PDF_PDFA_FIX_UNDEFINED,
                               .undefinedCode = PDF_ERR_PDFA_UNDEFINED_ENTRY};

// Only Subtype carries a name that can be added, since its value is known beforehand. Width and
// Height can't be made up.
const PdfARequiredKey kImageRequired[] = {
    {.key = "Subtype", .addName = "Image"},
    {.key = "Width"},
    {.key = "Height"},
};

long Missing(const Walk& walk, const char* key) {
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, walk.sink, false, kLabel, nullptr);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

// Runs after the key walk and looks at combinations only: entries that are valid in an ordinary
// image but not beside ImageMask true.
long CheckImageMask(const Walk& walk) {
    PDF_Dictionary_S* dictionary = walk.dictionary;
    if (PDF_Dictionary__Contains_Entry(dictionary, "ColorSpace")) {
        bool fix = walk.Fix(PDF_PDFA_FIX_ILLEGAL);
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("ColorSpace", walk.sink, fix, kLabel,
                                                             "Not allowed for image masks.");
        if (!fix) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2("ColorSpace", walk.sink,
                                                              PDF_ERR_PDFA_CORRUPTED_ENTRY, kLabel);
        long status =
            PDF_Dictionary__Delete_Entry(dictionary, walk.file, "ColorSpace", PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    auto* bits = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "BitsPerComponent"), PDF_DATA_NUMBER));
    // A missing BitsPerComponent is accepted, because the depth of an image mask is 1 by
    // definition.
    if (bits && bits->value != 1) {
        bool fix = walk.Fix(PDF_PDFA_FIX_SOFT_MASKS);
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("BitsPerComponent", walk.sink, fix,
                                                             kLabel, "Must be 1 for image masks.");
        if (!fix) return PDF_ERR_PDFA_INVALID_ENTRY;
        long status = PDF_Dictionary__Add_Number(dictionary, walk.file, "BitsPerComponent", 0, 1);
        if (status != PDF_OK) return status;
    }
    if (PDF_Dictionary__Contains_Entry(dictionary, "Mask")) {
        bool fix = walk.Fix(PDF_PDFA_FIX_ILLEGAL);
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Mask", walk.sink, fix, kLabel,
                                                             "Not allowed for image masks.");
        if (!fix) return PDF_ERR_PDFA_ILLEGAL_ENTRY;
        long status =
            PDF_Dictionary__Delete_Entry(dictionary, walk.file, "Mask", PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    PDF_Data_Object_S* decodeValue = PDF_Dictionary__Get_Value(dictionary, "Decode");
    // Without Decode the default [0 1] applies, so there is nothing to judge.
    if (!decodeValue) return PDF_OK;
    auto* decode = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(decodeValue, PDF_DATA_ARRAY));
    if (!decode || PDF_Array__Number_Of_Elements(decode) != 2) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Decode", walk.sink, false, kLabel, "Invalid number of decode array elements.");
        return PDF_ERR_IMAGE_ENTRY;
    }
    // The start value -1 fits neither accepted pair, so an element that is not a number makes the
    // test fail: [0 /X] ends as 0 and -1. Only [0 1] and [1 0] pass.
    double pair[2] = {-1, -1};
    for (uint64_t i = 0; i < 2; ++i) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(decode, i), PDF_DATA_NUMBER));
        if (number) pair[i] = number->value;
    }
    bool plain = pair[0] == 0 && pair[1] == 1;
    bool inverted = pair[0] == 1 && pair[1] == 0;
    if (plain || inverted) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
        "Decode", walk.sink, false, kLabel, "Illegal decode array values for Mask Image.");
    return PDF_ERR_IMAGE_ENTRY;
}

// Reached by image masks and by JPX images without a ColorSpace entry. It matches the sample depth
// to what the filter delivers and, on success, reports whether the image is a stencil mask.
long CheckFilter(const Walk& walk, uint8_t filterId, uint8_t* imageMask) {
    auto* bitsValue = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(walk.dictionary, "BitsPerComponent"), PDF_DATA_NUMBER));
    // A missing depth counts as 1. A mask compressed with CCITTFax or JBIG2 therefore passes
    // without the entry, while a DCT mask fails, since 1 is not 8.
    double bits = bitsValue ? bitsValue->value : 1;
    const char* fault = nullptr;
    switch (filterId) {
        case PDF_FILTER_NONE:
        case PDF_FILTER_ASCII_HEX:
        case PDF_FILTER_ASCII85:
        case PDF_FILTER_FLATE:
        case PDF_FILTER_RUN_LENGTH:
            break;
        case PDF_FILTER_CCITT_FAX:
        case PDF_FILTER_JBIG2:
            if (bits != 1) fault = "Value must be 1 for filter CCITTFaxDecode or JBIG2Decode.";
            break;
        case PDF_FILTER_DCT:
            if (bits != 8) fault = "Value must be 8 for filter DCTDecode.";
            break;
        case PDF_FILTER_JPX:
            if (bits < 1 || bits > 38)
                fault = "Value must be in the range of 1..38 for filter JPXDecode.";
            break;
        // The accepted filters are listed by name, so an id that is not listed is refused and a
        // new filter needs its own case.
        default:
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Filter", walk.sink, false, kLabel,
                                                                 "Illegal filter specified.");
            return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    if (fault) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("BitsPerComponent", walk.sink, false,
                                                             kLabel, fault);
        return PDF_ERR_IMAGE_ENTRY;
    }
    *imageMask = IsImageMask(walk.image) ? 1 : 0;
    return PDF_OK;
}

long CheckColourSpace(const Walk& walk, bool softMask) {
    int32_t code = 0;
    uint32_t components = 0;
    long status = PDF_Image__PdfA_Validate_And_Fix__ColorSpace(
        PDF_Dictionary__Get_Value(walk.dictionary, "ColorSpace"), "ColorSpace", kLabel, walk.file,
        walk.context, &code, &components);
    // A soft mask's gray is opacity and not colour on the page, so it leaves before the marks are
    // set.
    if (status != PDF_OK || softMask) return status;
    // The seen marks share one word with the repair permissions. They are added with OR so that
    // the permissions stay as they were for the images that follow.
    if (code == PDF_CS_DEVICE_GRAY) walk.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_GRAY;
    if (code == PDF_CS_DEVICE_RGB) walk.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_RGB;
    return PDF_OK;
}

// Calls itself through the Mask and SMask handlers. The output flag is written only by
// CheckFilter, so a caller must set it beforehand.
long Validate(PDF_Object_S* image, PDF_Object_S* catalog, PDF_File_S* file,
              PDF_PdfA_Context_S* context, const Chain* outer, bool softMask, uint8_t* imageMask) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(image), PDF_DATA_STREAM));
    PDF_Dictionary_S* dictionary = stream ? PDF_Stream__Dictionary(stream) : nullptr;
    if (!dictionary) return PDF_ERR_IMAGE_ENTRY;
    uint8_t filterId = PDF_FILTER_NONE;
    // Has to come first: a damaged stream ends the check here, and the filter id it delivers
    // decides below which entries are required.
    long status = PDF_Stream__PdfA_Validate_And_Fix(stream, file, context, &filterId);
    if (status != PDF_OK) return status;

    // The link, the walk and the entries live on this stack frame and refer to each other, so they
    // must be built in this order and serve this one call.
    Chain chain{image, outer, outer ? outer->depth + 1 : 1, softMask};
    Walk walk{image, dictionary, catalog, file, context, &chain, file->message};
    Entries entries{walk};
    PdfAKeyWalk entryWalk{kImageTable, dictionary, file, context, &entries};
    status = PdfAWalkKeys(entryWalk);
    if (status == PDF_OK)
        status = PdfACheckRequiredKeys(entryWalk, kImageRequired, std::size(kImageRequired));
    if (status != PDF_OK) return status;

    // Read after the walk, because repairs there may have removed or changed entries. A value
    // fetched earlier could describe a dictionary that no longer exists.
    bool mask = IsImageMask(image);
    bool hasColourSpace = PDF_Dictionary__Contains_Entry(dictionary, "ColorSpace");
    // JPEG 2000 data carries its own colour space and depth, so JPX images may omit both entries.
    // For a mask the depth is fixed and a colour space is not allowed.
    if (!mask && filterId != PDF_FILTER_JPX) {
        if (!hasColourSpace) return Missing(walk, "ColorSpace");
        if (!PDF_Dictionary__Contains_Entry(dictionary, "BitsPerComponent"))
            return Missing(walk, "BitsPerComponent");
    }
    if (!mask && hasColourSpace) return CheckColourSpace(walk, softMask);
    if (mask) {
        status = CheckImageMask(walk);
        if (status != PDF_OK) return status;
    }
    return CheckFilter(walk, filterId, imageMask);
}

}  // namespace

long PDF_Image__PdfA_Validate_And_Fix(PDF_Object_S* image, PDF_Object_S* catalog, PDF_File_S* file,
                                      PDF_PdfA_Context_S* context, uint8_t* imageMask) {
    // The catalog is not tested because it may be null; MakeStencil then goes without its search
    // of the page tree. The outer link is null as well, which makes this image the start of the
    // chain.
    if (!image || !file || !context || !imageMask) return PDF_ERR_ARGUMENT;
    return Validate(image, catalog, file, context, nullptr, false, imageMask);
}
