// The compression record's life: defaults, deletion, copying, resolutions,
// PDF/A conformance, the ICC profile, the export sink and the mask callback.
#include "pipeline/props_record.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "mrc/boxes.h"
#include "runtime/memory_helpers.h"

namespace {

using Record = JPM_Props_Compress_S;

// The value-initialised record leaves every field not assigned here at zero or null, the box
// pointer included, so a new layer owns nothing. A factor of 0 is allowed and is what the
// thumbnail and preview start with.
JPM_Layer_Props_S NewLayer(long coder, long output, uint64_t factor, long quality,
                           JPM_Memory_S* memory) {
    JPM_Layer_Props_S layer{};
    layer.coder = coder;
    layer.colourspace = JPM_COLOURSPACE_UNSET;
    layer.segmentation_output = output;
    layer.reduction = factor;
    layer.quality = quality;
    layer.quality_given = 1;
    layer.memory = memory;
    return layer;
}

// The two masks have no quality: T.6 or JBIG2 at full size.
JPM_Layer_Props_S NewMaskLayer(long output, JPM_Memory_S* memory) {
    // The factor of 1 keeps the mask at full size. The quality of 100 only fills the argument,
    // since quality_given is cleared again below.
    JPM_Layer_Props_S layer = NewLayer(JPM_CODER_T6_MMR, output, 1, 100, memory);
    layer.colourspace = JPM_COLOURSPACE_BITONAL;
    layer.quality_given = 0;
    layer.jbig2_symbol_matching = 1;
    layer.jbig2_lossy = 0;
    return layer;
}

// 300 dpi: 300 / 254 x 10^4 pixels per metre.
constexpr JPM_DPM_Resolution kDefaultCapture = {300, 254, 4, 300, 254, 4};

// Width, height, sample bits, the coder slots and the other owned pointers are not touched here,
// so they depend on AllocRecord handing over a cleared record. Delete reads those pointers and
// would otherwise free garbage.
void FillDefaults(Record& r, JPM_Memory_S* memory) {
    r.colourspace = JPM_COLOURSPACE_UNSET;
    r.capture_resolution = kDefaultCapture;
    r.big_endian = static_cast<unsigned char>(JPM_Misc_Is_Native_Big_Endian());
    r.thumbnail = NewLayer(JPM_CODER_JPEG2000, JPM_SEGMENTATION_OUTPUT_THUMBNAIL, 0, 60, memory);
    r.preview = NewLayer(JPM_CODER_JPEG2000, JPM_SEGMENTATION_OUTPUT_PREVIEW, 0, 60, memory);
    r.mask = NewMaskLayer(JPM_SEGMENTATION_OUTPUT_MASK, memory);
    r.background = NewLayer(JPM_CODER_JPEG2000, JPM_SEGMENTATION_OUTPUT_BACKGROUND, 3, 35, memory);
    r.foreground = NewLayer(JPM_CODER_JPEG2000, JPM_SEGMENTATION_OUTPUT_FOREGROUND, 3, 15, memory);
    r.second_mask = NewMaskLayer(JPM_SEGMENTATION_OUTPUT_MASK_COPY_2, memory);
    r.threshold = 256;
    r.segmentation_mode = 2;
    // Stored inverted: 100 - 50 happens to read back as the same 50 through property 61.
    r.inverted_sensitivity = 50;
    r.recode_coder = JPM_CODER_JPEG2000;
    r.recode_quality = 50;
    // 1 makes the quality above count rather than the target size, the same state
    // StoreRecodeQuality leaves behind.
    r.recode_quality_mode = 1;
    r.recode_treatment = 20;
    r.recode_option = 10;
    r.user_unit = 1;
}

// OwnsAnything and Copy walk the layers through this list. A layer added to the record but not
// here could have its box shared by a copy, and its memory pointer would be overwritten with the
// source's.
JPM_Layer_Props_S Record::*const kLayers[] = {
    &Record::thumbnail,  &Record::preview,    &Record::mask,
    &Record::background, &Record::foreground, &Record::second_mask,
};

// Only pointers the record has to release count. The mask callback and its parameter belong to the
// caller and may be shared freely.
bool OwnsAnything(const Record& r) {
    if (r.icc_profile != nullptr || r.export_sink != nullptr) return true;
    for (JPM_Coder_S* coder : r.coders)
        if (coder != nullptr) return true;
    for (auto layer : kLayers)
        if ((r.*layer).box != nullptr) return true;
    return false;
}

// The exponents are left out on purpose: 0 is a valid exponent (10^0 = 1), while a zero numerator
// or denominator gives no usable resolution.
bool HasZeroField(const JPM_DPM_Resolution& r) {
    return r.vertical_numerator == 0 || r.vertical_denominator == 0 ||
           r.horizontal_numerator == 0 || r.horizontal_denominator == 0;
}

}  // namespace

// A null record pointer is a successful no-op. When memory runs out, *record is null, which Delete
// accepts.
long JPM_Props_Compress_New(JPM_Props_Compress_S** record, JPM_Memory_S* memory) {
    if (record == nullptr) return 0;
    *record = mrc::AllocRecord<Record>(memory);
    if (*record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    FillDefaults(**record, memory);
    return 0;
}

// A failure to free the profile, the boxes or the sink returns early with the record still
// allocated, so the caller keeps its pointer. A coder failure does not stop the work; it is
// remembered and returned once the record itself is gone.
long JPM_Props_Compress_Delete(JPM_Props_Compress_S** record, JPM_Memory_S* memory) {
    if (record == nullptr || *record == nullptr) return 0;
    Record& r = **record;
    if (long status = mrc::FreeAndClear(memory, &r.icc_profile)) return status;
    r.icc_length = 0;
    // Every coder is finished and freed even when an earlier one failed.
    long coderStatus = 0;
    // The loop variable is a reference to the slot, so JPM_Coder_Delete works on the record's own
    // pointer and not on a copy of it.
    for (JPM_Coder_S*& coder : r.coders) {
        long status = JPM_Coder_Delete(&coder, memory);
        if (coderStatus == 0) coderStatus = status;
    }
    // Boxes no page record took over die with the record.
    if (long status = JPM_PDF_Props_Compress_Free_Codestreams(&r, memory)) return status;
    if (long status = JPM_Write_Data_Delete(&r.export_sink, memory)) return status;
    long status = mrc::FreeAndClear(memory, record);
    return coderStatus != 0 ? coderStatus : status;
}

// A source that owns a profile, a sink, a coder or a box leaves the target unchanged and still
// returns 0, so a zero status does not prove that a copy took place.
long JPM_Props_Compress_Copy(JPM_Props_Compress_S* target, const JPM_Props_Compress_S* source) {
    if (target == nullptr || source == nullptr || target == source) return 0;
    // Sharing what a record owns would free it twice.
    if (OwnsAnything(*source)) return 0;
    // Each layer carries the memory object it was created with. The assignment below would replace
    // the target's with the source's, so they are saved first and put back afterwards.
    JPM_Memory_S* memories[std::size(kLayers)];
    for (size_t i = 0; i < std::size(kLayers); ++i) memories[i] = (target->*kLayers[i]).memory;
    *target = *source;
    for (size_t i = 0; i < std::size(kLayers); ++i) (target->*kLayers[i]).memory = memories[i];
    return 0;
}

// The zero test comes before the kind test, so a bad resolution of an unknown kind reports
// JPM_ERROR_RESOLUTION_ZERO. The record changes only when both pass.
long JPM_Props_Compress_Resolution_Set(JPM_Props_Compress_S* record,
                                       const JPM_DPM_Resolution* resolution, long kind) {
    if (record == nullptr || resolution == nullptr) return 0;
    if (HasZeroField(*resolution)) return JPM_ERROR_RESOLUTION_ZERO;
    if (kind == JPM_RESOLUTION_CAPTURE)
        record->capture_resolution = *resolution;
    else if (kind == JPM_RESOLUTION_DISPLAY)
        record->display_resolution = *resolution;
    else
        return JPM_ERROR_RESOLUTION_KIND;
    return 0;
}

// Codes 1 and 2 are the PDF/A-1 levels; the higher codes do not bring the restrictions of part 1.
int JPM_PDF_Handle_Is_PdfA1(long conformance) { return conformance == 1 || conformance == 2; }

// Settings made earlier are brought into line here; later ones are refused by the guard in
// JPM_Props_Compress_Set, which reads the conformance stored at the end. The code itself is stored
// without a range check.
long JPM_Props_Compress_Set_PDF_A_Conform(JPM_Props_Compress_S* record, long conformance) {
    if (record == nullptr) return 0;
    if (JPM_PDF_Handle_Is_PdfA1(conformance)) {
        // PDF/A-1 knows neither JPEG 2000 nor optional content nor user units.
        for (long* coder :
             {&record->thumbnail.coder, &record->preview.coder, &record->background.coder,
              &record->foreground.coder, &record->recode_coder})
            if (*coder == JPM_CODER_JPEG2000) *coder = JPM_CODER_JPEG;
        // The mask is bitonal, so it falls back to JBIG2 and not to JPEG as the image layers do.
        if (record->mask.coder == JPM_CODER_JPEG2000) record->mask.coder = JPM_CODER_JBIG2;
        record->oc_background = 0;
        record->oc_text_colour = 0;
        record->user_unit = 0;
    }
    record->pdfa_conformance = conformance;
    return 0;
}

long JPM_Props_Compress_Get_PDF_A_Conform(const JPM_Props_Compress_S* record) {
    return record == nullptr ? 0 : record->pdfa_conformance;
}

// Only the level is cleared. Coders already switched to JPEG or JBIG2, and the cleared optional
// content and user unit, stay as they are until set again.
long JPM_Props_Compress_Unset_PDF_A_Conform(JPM_Props_Compress_S* record) {
    if (record != nullptr) record->pdfa_conformance = 0;
    return 0;
}

// The old sink is deleted before the new one is made, so if the new one fails the old one is
// already gone.
long JPM_Props_Compress_Set_Export_Fax(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                       JPM_Callback_Write callback, void* param) {
    if (record == nullptr) return 0;
    if (long status = JPM_Write_Data_Delete(&record->export_sink, memory)) return status;
    return JPM_Write_Data_New(&record->export_sink, memory, callback, param);
}

long JPM_Props_Compress_Set_Mask_Callback(JPM_Props_Compress_S* record, JPM_Callback_Line callback,
                                          void* param) {
    if (record == nullptr) return 0;
    record->mask_callback = callback;
    record->mask_callback_param = param;
    return 0;
}

// The bytes are copied, so the caller keeps its buffer. The checks and the copy come before the
// old profile is released, so a refused profile or a lack of memory leaves the record as it was.
long JPM_Props_Compress_Set_ICC(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                const unsigned char* data, uint64_t length) {
    if (record == nullptr) return 0;
    if (data == nullptr) return JPM_ERROR_NO_PROFILE;
    int restricted = 0, channels = 0;
    if (long status = JPM_ICC_Check(nullptr, data, length, 1, &restricted, &channels))
        return status;
    // The segmentation reads one or three samples a pixel; a CMYK or n-colour
    // page would be read as the wrong pixels.
    if (channels != 1 && channels != 3) return JPM_ERROR_ICC_PROFILE;
    auto* copy = mrc::AllocArray<unsigned char>(memory, length);
    if (copy == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, data, static_cast<size_t>(length));
    // If the old profile cannot be freed, the new copy is dropped so that it does not leak; the
    // first failure is the one returned.
    if (long status = mrc::FreeAndClear(memory, &record->icc_profile)) {
        mrc::FreeAndClear(memory, &copy);
        return status;
    }
    // These four fields change together: SegmentationColourspace picks grey or sRGB from
    // components when the colour space is ICC. This is the way to get that colour space, as
    // property 12 refuses it.
    record->icc_profile = copy;
    record->icc_length = length;
    record->colourspace = JPM_COLOURSPACE_ICC;
    record->components = static_cast<uint16_t>(channels);
    return 0;
}
