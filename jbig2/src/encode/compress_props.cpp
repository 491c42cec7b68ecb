/*
 * Creates, frees, reads and changes the compression settings of one page. A write passes three
 * gates in order: no stripe encoder yet, a rule for the key, and a value that rule accepts. Reads
 * skip the gates and go straight to the key-to-member switch, so they still work once coding has
 * begun. The stripe encoder and file are filled in by the encoder driver but are released here
 * together with the settings.
 */
#include "encode/compress_props.h"

namespace {

struct KeyRule {
    unsigned long key;
    unsigned long maximum;  // accepted: minimum..maximum
    unsigned long minimum;
    const char* refusal;
};

// Each key listed here also needs a case in field(), because the setter writes through that
// function's result without a null test. A maximum of ~0UL leaves only the lower limit in effect.
const KeyRule kRules[] = {
    {JB2_PROP_COMPRESS_WIDTH, ~0UL, 1, "Width must be larger than 0!"},
    {JB2_PROP_COMPRESS_HEIGHT, ~0UL, 1, "Height must be larger than 0!"},
    {JB2_PROP_COMPRESS_X_RESOLUTION, ~0UL, 1, "X Resolution must be larger than 0!"},
    {JB2_PROP_COMPRESS_Y_RESOLUTION, ~0UL, 1, "Y Resolution must be larger than 0!"},
    {JB2_PROP_COMPRESS_BITMAP_CODER, 0, 0, "Only MMR and Arithmetic bitmap coders supported!"},
    {JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 3, 0, "Generic template must be less than 4!"},
    {JB2_PROP_COMPRESS_TEXT_TEMPLATE, 3, 0, "Text template must be less than 4!"},
    {JB2_PROP_COMPRESS_SYMBOL_MATCHING, 2, 0, "Invalid symbol matching mode!"},
    {JB2_PROP_COMPRESS_MATCH_QUALITY, 10, 0,
     "Symbol matching quality must be less than or equal to 10!"},
    {JB2_PROP_COMPRESS_ENCODING_MODE, 1, 0, "Encoding mode must be set to 0 or 1!"},
};

const KeyRule* findRule(unsigned long key) {
    for (const KeyRule& rule : kRules)
        if (rule.key == key) return &rule;
    return nullptr;
}

bool accepted(const KeyRule& rule, unsigned long value) {
    // The coder is a choice between two named constants, not a range, so the bounds in its table
    // row are not consulted.
    if (rule.key == JB2_PROP_COMPRESS_BITMAP_CODER)
        return value == JB2_BITMAP_CODER_MMR || value == JB2_BITMAP_CODER_ARITHMETIC;
    // Both ends are inclusive: a generic template of 3 passes and 4 is refused, and a width of 0
    // fails the minimum of 1.
    return value >= rule.minimum && value <= rule.maximum;
}

// Setter and getter share this mapping so that both reach the same member. A key without a case
// yields null, which the getter turns into the unknown-property error.
unsigned long* field(JB2_Props_Compress_S* p, unsigned long key) {
    switch (key) {
        case JB2_PROP_COMPRESS_WIDTH:
            return &p->width;
        case JB2_PROP_COMPRESS_HEIGHT:
            return &p->height;
        case JB2_PROP_COMPRESS_X_RESOLUTION:
            return &p->xResolution;
        case JB2_PROP_COMPRESS_Y_RESOLUTION:
            return &p->yResolution;
        case JB2_PROP_COMPRESS_BITMAP_CODER:
            return &p->coder;
        case JB2_PROP_COMPRESS_GENERIC_TEMPLATE:
            return &p->genericTemplate;
        case JB2_PROP_COMPRESS_TEXT_TEMPLATE:
            return &p->textTemplate;
        case JB2_PROP_COMPRESS_SYMBOL_MATCHING:
            return &p->matching;
        case JB2_PROP_COMPRESS_MATCH_QUALITY:
            return &p->quality;
        case JB2_PROP_COMPRESS_ENCODING_MODE:
            return &p->lossy;
        default:
            return nullptr;
    }
}

}  // namespace

// Width, height and both resolutions stay 0 after creation; the caller has to set the two sizes,
// or the first row is refused. The defaults describe a lossless page: lossy is 0, which matches
// page flags of 0x51.
long JB2_Props_Compress_New(JB2_Props_Compress_S** props, JB2_Memory_S* memory,
                            JB2_Message_S* sink) {
    if (!props) return JB2_ERROR_INVALID_ARGUMENT;
    *props =
        static_cast<JB2_Props_Compress_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Props_Compress_S)));
    if (!*props) {
        JB2_REPORT_ERROR(sink, "Unable to allocate compression properties object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **props = JB2_Props_Compress_S{};
    (*props)->pageFlags = 0x51;
    (*props)->coder = JB2_BITMAP_CODER_ARITHMETIC;
    (*props)->matching = 1;
    (*props)->quality = 5;
    return JB2_OK;
}

long JB2_Props_Compress_Delete(JB2_Props_Compress_S** props, JB2_Memory_S* memory) {
    if (!props || !*props) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Props_Compress_S* p = *props;
    // The first failure is the one returned, yet the later releases still run, so one failing
    // member does not keep the others from being freed.
    long status = JB2_OK;
    if (p->stripe) status = JB2_Stripe_Encoder_Delete(&p->stripe, memory);
    if (p->file) {
        long s = JB2_File_Delete(&p->file, memory);
        if (status == JB2_OK) status = s;
    }
    long s = JB2_Memory_Release(memory, props);
    return status == JB2_OK ? s : status;
}

// Changing the encoding mode also rewrites the page flags, 1 giving 0x50 and 0 giving 0x51; the
// first-row check depends on that pairing.
long JB2_Props_Compress_Set(JB2_Props_Compress_S* p, unsigned long key, unsigned long value,
                            JB2_Message_S* sink) {
    if (!p) return JB2_ERROR_INVALID_ARGUMENT;
    // The page information segment is built from these values when the first row arrives, so a
    // later change would contradict what the file already holds.
    if (p->stripe) {
        JB2_REPORT_ERROR(sink, "Compression has started and properties cannot now be altered!");
        return JB2_ERROR_FROZEN;
    }
    const KeyRule* rule = findRule(key);
    if (!rule) {
        JB2_REPORT_ERROR(sink, "Invalid property key (%ld)!", static_cast<long>(key));
        return JB2_ERROR_UNKNOWN_PROPERTY;
    }
    if (!accepted(*rule, value)) {
        JB2_REPORT_ERROR(sink, "%s", rule->refusal);
        return JB2_ERROR_VALUE_REFUSED;
    }
    *field(p, key) = value;
    // Bit 0 of the page flags says "eventually lossless".
    if (key == JB2_PROP_COMPRESS_ENCODING_MODE) p->pageFlags = value ? 0x50 : 0x51;
    return JB2_OK;
}

long JB2_Props_Compress_Get(const JB2_Props_Compress_S* p, unsigned long key, unsigned long* value,
                            JB2_Message_S* sink) {
    if (!p || !value) return JB2_ERROR_INVALID_ARGUMENT;
    // The cast only makes the shared lookup usable on a const object; nothing is written through
    // the pointer.
    const unsigned long* f = field(const_cast<JB2_Props_Compress_S*>(p), key);
    if (!f) {
        JB2_REPORT_ERROR(sink, "Invalid property key (%ld)!", static_cast<long>(key));
        return JB2_ERROR_UNKNOWN_PROPERTY;
    }
    *value = *f;
    return JB2_OK;
}
