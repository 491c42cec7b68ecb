// The property table of the compression record: for every id its accepted
// values, where Set stores it, what Get reads, and which of the two id lists
// (compression handle, recoding) accepts it. Set, Get and both list checks
// read this one table.
#include <climits>

#include "pipeline/props_record.h"

namespace {

using Record = JPM_Props_Compress_S;
using Layer = JPM_Layer_Props_S Record::*;

// The id lists a property belongs to.
constexpr unsigned kCompression = 1;
// The lists are bits, so one rule can belong to both, and a rule with 0 belongs to neither.
constexpr unsigned kRecoding = 2;

// One row of the table. Every rule needs a load, because Get calls it without a null test; check
// and store may be null.
struct PropertyRule {
    long id;
    unsigned lists;
    long (*check)(uint64_t value);                  // 0 or the refusal; null accepts anything
    void (*store)(Record& record, uint64_t value);  // null: read only
    uint64_t (*load)(const Record& record);
};

// ---- accepted values -------------------------------------------------------

template <uint64_t Low, uint64_t High>
long InRange(uint64_t value) {
    // Both bounds are included. A negative number converted to uint64_t by the caller becomes huge
    // and is refused by the upper bound.
    return value >= Low && value <= High ? 0 : JPM_ERROR_PROPERTY_VALUE;
}

long NonZero(uint64_t value) { return value != 0 ? 0 : JPM_ERROR_PROPERTY_VALUE; }

// Keeps a large value from being cut down to a valid coder id. Where long has 32 bits, 4294967296
// + 5 would turn into 5 in a plain cast; here it becomes -1 instead.
long AsId(uint64_t value) { return value <= LONG_MAX ? static_cast<long>(value) : -1; }

// 0 is accepted without asking whether a coder of that number is supported. An accepted non-zero
// value fits into a long, which the later cast in the store relies on.
long ImageCoder(uint64_t value) {
    return value == 0 || JPM_Misc_Supported_Image_Coder(AsId(value)) ? 0 : JPM_ERROR_CODER;
}

long MaskCoder(uint64_t value) {
    return value == 0 || JPM_Misc_Supported_Mask__Coder(AsId(value)) ? 0 : JPM_ERROR_CODER;
}

// The ICC-based space comes only with a profile (JPM_Props_Compress_Set_ICC).
long InputColourspace(uint64_t value) {
    // The ICC space gets its own error, so that a caller can tell a missing profile from a value
    // that is no colour space at all.
    switch (value) {
        case JPM_COLOURSPACE_BITONAL:
        case JPM_COLOURSPACE_GREY:
        case JPM_COLOURSPACE_SRGB:
        case JPM_COLOURSPACE_SYCC:
        case JPM_COLOURSPACE_CIELAB:
            return 0;
        case JPM_COLOURSPACE_ICC:
            return JPM_ERROR_ICC_AS_PROPERTY;
        default:
            return JPM_ERROR_PROPERTY_VALUE;
    }
}

long RecodeTreatment(uint64_t value) {
    return value == 10 || value == 20 || value == 30 ? 0 : JPM_ERROR_PROPERTY_VALUE;
}

long RecodeOption(uint64_t value) {
    return value == 10 || value == 20 ? 0 : JPM_ERROR_PROPERTY_VALUE;
}

// ---- stores and loads --------------------------------------------------------

template <uint64_t Record::*Field>
void Store(Record& record, uint64_t value) {
    // The field is a template argument, so each instance is a plain function that fits the table's
    // store pointer.
    record.*Field = value;
}
template <uint64_t Record::*Field>
uint64_t Load(const Record& record) {
    return record.*Field;
}

// The cast keeps only the low eight bits, so a rule using this needs a range check. The optional
// content and user unit rules stop at 2 and 1.
template <unsigned char Record::*Field>
void StoreByte(Record& record, uint64_t value) {
    record.*Field = static_cast<unsigned char>(value);
}
template <unsigned char Record::*Field>
uint64_t LoadByte(const Record& record) {
    return record.*Field;
}

// Depends on the rule's check to keep the value within long; the recode treatment, option and
// coder rules all do.
template <long Record::*Field>
void StoreLong(Record& record, uint64_t value) {
    record.*Field = static_cast<long>(value);
}
// A negative field would come out as a large unsigned number, and the caller gets it back by
// casting to long.
template <long Record::*Field>
uint64_t LoadLong(const Record& record) {
    return static_cast<uint64_t>(record.*Field);
}

template <Layer L>
void StoreCoder(Record& record, uint64_t value) {
    (record.*L).coder = static_cast<long>(value);
}
template <Layer L>
uint64_t LoadCoder(const Record& record) {
    return static_cast<uint64_t>((record.*L).coder);
}

// Stores 0 as given. The preview and thumbnail rules let 0 through, their default, while the
// background and foreground rules refuse it.
template <Layer L>
void StoreFactor(Record& record, uint64_t value) {
    (record.*L).reduction = value;
}
template <Layer L>
uint64_t LoadFactor(const Record& record) {
    return (record.*L).reduction;
}

// Setting a quality or a target size decides how the layer is coded.
template <Layer L>
void StoreQuality(Record& record, uint64_t value) {
    (record.*L).quality = static_cast<long>(value);
    (record.*L).quality_given = 1;
}
// Returns the stored quality even after a target size was set, since StoreSize leaves the quality
// itself in place.
template <Layer L>
uint64_t LoadQuality(const Record& record) {
    return static_cast<uint64_t>((record.*L).quality);
}

// The counterpart of StoreQuality: whichever of the two was called last decides. Setting 2053 and
// then 53 leaves the background with quality_given 0.
template <Layer L>
void StoreSize(Record& record, uint64_t value) {
    (record.*L).target_size = value;
    (record.*L).quality_given = 0;
}
template <Layer L>
uint64_t LoadSize(const Record& record) {
    return (record.*L).target_size;
}

// The component count follows the colour space, so the two cannot drift apart through Set.
// InputColourspace has already refused unknown values, so what is neither bitonal nor grey has
// three components.
void StoreColourspace(Record& record, uint64_t value) {
    record.colourspace = static_cast<long>(value);
    record.components = value == JPM_COLOURSPACE_BITONAL || value == JPM_COLOURSPACE_GREY ? 1 : 3;
}

// A sensitivity of 80 is stored as 20 and read back as 100 - 20 = 80. The rule's 0 to 100 range
// keeps the unsigned subtraction from wrapping.
void StoreSensitivity(Record& record, uint64_t value) { record.inverted_sensitivity = 100 - value; }
uint64_t LoadSensitivity(const Record& record) { return 100 - record.inverted_sensitivity; }

// The rule accepts any value, so it is reduced to 0 or 1 here; a bare cast to a byte would turn
// 256 into 0.
void StoreBigEndian(Record& record, uint64_t value) { record.big_endian = value != 0 ? 1 : 0; }

// Symbol matching and the lossy switch reach only the main mask. The second mask keeps the values
// NewMaskLayer gave it.
void StoreMatching(Record& record, uint64_t value) {
    record.mask.jbig2_symbol_matching = static_cast<unsigned long>(value);
}
uint64_t LoadMatching(const Record& record) { return record.mask.jbig2_symbol_matching; }
void StoreLossy(Record& record, uint64_t value) {
    record.mask.jbig2_lossy = static_cast<unsigned long>(value);
}
uint64_t LoadLossy(const Record& record) { return record.mask.jbig2_lossy; }

// Quality and target size work as a pair here too: the last one set fixes the mode that property
// 8500 reports.
void StoreRecodeQuality(Record& record, uint64_t value) {
    record.recode_quality = static_cast<long>(value);
    record.recode_quality_mode = 1;
}
void StoreRecodeSize(Record& record, uint64_t value) {
    record.recode_target_size = value;
    record.recode_quality_mode = 0;
}
uint64_t LoadRecodeQualityMode(const Record& record) {
    return static_cast<uint64_t>(record.recode_quality_mode);
}

// ---- values derived at the time of the call -----------------------------------

bool NoMask(const Record& record) { return record.segmentation_mode == 4; }

// Rounded up, so a partial last block still gets a pixel. With width 2480 and the default factor
// 3, 2480 / 3 is 826 with 2 left over, which gives 827.
uint64_t BackgroundWidth(const Record& r) {
    return mrc::pipeline::ReducedSize(r.width, r.background.reduction);
}
uint64_t BackgroundHeight(const Record& r) {
    return mrc::pipeline::ReducedSize(r.height, r.background.reduction);
}
// Segmentation mode 4 has neither foreground nor mask, so their sizes read 0. The background size
// does not depend on the mode.
uint64_t ForegroundWidth(const Record& r) {
    return NoMask(r) ? 0 : mrc::pipeline::ReducedSize(r.width, r.foreground.reduction);
}
uint64_t ForegroundHeight(const Record& r) {
    return NoMask(r) ? 0 : mrc::pipeline::ReducedSize(r.height, r.foreground.reduction);
}
uint64_t MaskWidth(const Record& r) { return NoMask(r) ? 0 : r.width; }
uint64_t MaskHeight(const Record& r) { return NoMask(r) ? 0 : r.height; }
// Can differ from property 12, which returns the colour space as stored: a bitonal page reads as
// grey here, and an ICC page as grey or sRGB by its component count.
uint64_t EffectiveColourspace(const Record& r) {
    return static_cast<uint64_t>(mrc::pipeline::SegmentationColourspace(r));
}

constexpr unsigned kBoth = kCompression | kRecoding;

// The search is linear and the first match wins, so the order is free but an id must appear only
// once. Rules without a store are the values worked out on each call, plus 8500. Recoding takes
// the layer qualities 2053 and 2057 but not the target sizes 53 and 57.
const PropertyRule kRules[] = {
    {10, kCompression, NonZero, Store<&Record::width>, Load<&Record::width>},
    {11, kCompression, NonZero, Store<&Record::height>, Load<&Record::height>},
    {12, kCompression, InputColourspace, StoreColourspace, LoadLong<&Record::colourspace>},
    {13, kCompression, InRange<1, 16>, Store<&Record::bits>, Load<&Record::bits>},
    {14, kCompression, nullptr, Store<&Record::is_signed>, Load<&Record::is_signed>},
    {15, kCompression, InRange<0, 360000>, Store<&Record::rotation>, Load<&Record::rotation>},
    {30, kCompression, nullptr, StoreBigEndian, LoadByte<&Record::big_endian>},
    {31, kCompression, nullptr, StoreFactor<&Record::preview>, LoadFactor<&Record::preview>},
    {32, kCompression, ImageCoder, StoreCoder<&Record::preview>, LoadCoder<&Record::preview>},
    {33, kCompression, nullptr, StoreSize<&Record::preview>, LoadSize<&Record::preview>},
    {2033, kCompression, InRange<0, 100>, StoreQuality<&Record::preview>,
     LoadQuality<&Record::preview>},
    {40, kCompression, nullptr, StoreFactor<&Record::thumbnail>, LoadFactor<&Record::thumbnail>},
    {41, kCompression, ImageCoder, StoreCoder<&Record::thumbnail>, LoadCoder<&Record::thumbnail>},
    {42, kCompression, nullptr, StoreSize<&Record::thumbnail>, LoadSize<&Record::thumbnail>},
    {2042, kCompression, InRange<0, 100>, StoreQuality<&Record::thumbnail>,
     LoadQuality<&Record::thumbnail>},
    {50, kBoth, MaskCoder, StoreCoder<&Record::mask>, LoadCoder<&Record::mask>},
    {51, kBoth, ImageCoder, StoreCoder<&Record::background>, LoadCoder<&Record::background>},
    {52, kBoth, NonZero, StoreFactor<&Record::background>, LoadFactor<&Record::background>},
    {53, kCompression, nullptr, StoreSize<&Record::background>, LoadSize<&Record::background>},
    {2053, kBoth, InRange<0, 100>, StoreQuality<&Record::background>,
     LoadQuality<&Record::background>},
    {55, kBoth, ImageCoder, StoreCoder<&Record::foreground>, LoadCoder<&Record::foreground>},
    {56, kBoth, NonZero, StoreFactor<&Record::foreground>, LoadFactor<&Record::foreground>},
    {57, kCompression, nullptr, StoreSize<&Record::foreground>, LoadSize<&Record::foreground>},
    {2057, kBoth, InRange<0, 100>, StoreQuality<&Record::foreground>,
     LoadQuality<&Record::foreground>},
    {59, kBoth, InRange<0, 256>, Store<&Record::threshold>, Load<&Record::threshold>},
    {60, kBoth, InRange<1, 4>, Store<&Record::segmentation_mode>, Load<&Record::segmentation_mode>},
    {61, kBoth, InRange<0, 100>, StoreSensitivity, LoadSensitivity},
    {3001, kBoth, InRange<0, 2>, StoreMatching, LoadMatching},
    {3002, kBoth, InRange<0, 1>, StoreLossy, LoadLossy},
    {6001, kBoth, nullptr, nullptr, BackgroundWidth},
    {6002, kBoth, nullptr, nullptr, BackgroundHeight},
    {6003, kBoth, nullptr, nullptr, ForegroundWidth},
    {6004, kBoth, nullptr, nullptr, ForegroundHeight},
    {6005, kBoth, nullptr, nullptr, MaskWidth},
    {6006, kBoth, nullptr, nullptr, MaskHeight},
    {6007, kBoth, nullptr, nullptr, EffectiveColourspace},
    {8003, kBoth, InRange<0, 2>, StoreByte<&Record::oc_background>,
     LoadByte<&Record::oc_background>},
    {8004, kBoth, InRange<0, 2>, StoreByte<&Record::oc_text_colour>,
     LoadByte<&Record::oc_text_colour>},
    {8005, kCompression, InRange<0, 1>, StoreByte<&Record::user_unit>,
     LoadByte<&Record::user_unit>},
    {8400, kRecoding, RecodeTreatment, StoreLong<&Record::recode_treatment>,
     LoadLong<&Record::recode_treatment>},
    {8401, kRecoding, RecodeOption, StoreLong<&Record::recode_option>,
     LoadLong<&Record::recode_option>},
    {8500, 0, nullptr, nullptr, LoadRecodeQualityMode},
    {8501, kRecoding, ImageCoder, StoreLong<&Record::recode_coder>,
     LoadLong<&Record::recode_coder>},
    {8502, kRecoding, InRange<0, 100>, StoreRecodeQuality, LoadLong<&Record::recode_quality>},
    {8503, kRecoding, nullptr, StoreRecodeSize, Load<&Record::recode_target_size>},
};

const PropertyRule* FindRule(long id) {
    for (const PropertyRule& rule : kRules)
        if (rule.id == id) return &rule;
    return nullptr;
}

// Looks only at the id, not at a value or at whether the id can be set: 6001 passes both lists
// although it is read only, and 8500 fails both although Get reads it.
long CheckList(long id, unsigned list) {
    const PropertyRule* rule = FindRule(id);
    return rule != nullptr && (rule->lists & list) != 0 ? 0 : JPM_ERROR_PROPERTY_ID;
}

// PDF/A-1 allows neither JPEG 2000 nor optional content nor a user unit.
long PdfA1Guard(long id, uint64_t value) {
    // Ids not named here pass, unknown ones too; the table lookup in Set deals with those.
    switch (id) {
        case JPM_COMPRESS_PROP_PREVIEW_CODER:
        case JPM_COMPRESS_PROP_THUMBNAIL_CODER:
        case JPM_COMPRESS_PROP_MASK_CODER:
        case JPM_COMPRESS_PROP_BACKGROUND_CODER:
        case JPM_COMPRESS_PROP_FOREGROUND_CODER:
        case JPM_COMPRESS_PROP_RECODE_CODER:
            // Only JPEG 2000 is refused at this point; any other coder value still has to pass the
            // rule's own check.
            return value == JPM_CODER_JPEG2000 ? JPM_ERROR_PDFA1_NOT_ALLOWED : 0;
        case JPM_COMPRESS_PROP_OC_BACKGROUND:
        case JPM_COMPRESS_PROP_OC_TEXT_COLOUR:
        case JPM_COMPRESS_PROP_USER_UNIT:
            return value != 0 ? JPM_ERROR_PDFA1_NOT_ALLOWED : 0;
        default:
            return 0;
    }
}

}  // namespace

// Set and Get do not look at the lists, so code that must limit a caller to one of them has to ask
// here first.
long JPM_Props_Compress_Check_Compression_Property(long id) { return CheckList(id, kCompression); }

long JPM_Props_Compress_Check_Recoding_Property(long id) { return CheckList(id, kRecoding); }

// The PDF/A-1 guard runs first, so its error takes precedence over the rule's own. The store comes
// last, so a refused value leaves the record unchanged.
long JPM_Props_Compress_Set(JPM_Props_Compress_S* record, long id, uint64_t value) {
    if (record == nullptr) return 0;
    if (JPM_PDF_Handle_Is_PdfA1(record->pdfa_conformance))
        if (long status = PdfA1Guard(id, value)) return status;
    const PropertyRule* rule = FindRule(id);
    // A read-only property gives the same error as an unknown id.
    if (rule == nullptr || rule->store == nullptr) return JPM_ERROR_PROPERTY_ID;
    if (rule->check != nullptr)
        if (long status = rule->check(value)) return status;
    rule->store(*record, value);
    return 0;
}

// With a null argument or an unknown id nothing is written to *value, and the null case still
// returns 0.
long JPM_Props_Compress_Get(const JPM_Props_Compress_S* record, long id, uint64_t* value) {
    if (record == nullptr || value == nullptr) return 0;
    const PropertyRule* rule = FindRule(id);
    if (rule == nullptr) return JPM_ERROR_PROPERTY_ID;
    *value = rule->load(*record);
    return 0;
}
