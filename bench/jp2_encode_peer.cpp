/*
 * Connects OpenJPEG to byte vectors in memory and measures quality as PSNR. The stream callbacks
 * share one MemoryStream, whose position is the single cursor that reads, writes, skips and seeks
 * move. memoryStream attaches them to an OpenJPEG stream; psnrAgainst decodes through such a
 * stream and compares samples with the source planes. psnrAtSize works only on sizes and PSNR
 * values already collected.
 */
#include "jp2_encode_peer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jp2bench {

namespace {

OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    // Grows only when the write passes the end, so rewriting earlier bytes after a seek back keeps
    // the length; a gap left by a skip becomes zeros.
    if (m->bytes.size() < m->position + size) m->bytes.resize(m->position + size);
    std::memcpy(m->bytes.data() + m->position, buffer, size);
    m->position += size;
    return size;
}

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(size, m->bytes.size() - m->position);
    std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T n, void* user) {
    static_cast<MemoryStream*>(user)->position += static_cast<uint64_t>(n);
    return n;
}

OPJ_BOOL streamSeek(OPJ_OFF_T n, void* user) {
    static_cast<MemoryStream*>(user)->position = static_cast<uint64_t>(n);
    return OPJ_TRUE;
}

}  // namespace

opj_stream_t* memoryStream(MemoryStream* m, bool input) {
    opj_stream_t* s = opj_stream_create(1 << 20, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(s, m, nullptr);
    if (input) {
        opj_stream_set_user_data_length(s, m->bytes.size());
        opj_stream_set_read_function(s, streamRead);
    } else {
        opj_stream_set_write_function(s, streamWrite);
    }
    opj_stream_set_skip_function(s, streamSkip);
    opj_stream_set_seek_function(s, streamSeek);
    return s;
}

double psnrAgainst(const Image& img, const std::vector<unsigned char>& codestream) {
    MemoryStream m{codestream, 0};
    opj_stream_t* stream = memoryStream(&m, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_image_t* out = nullptr;
    bool ok = opj_setup_decoder(codec, &p) && opj_read_header(stream, codec, &out) &&
              opj_decode(codec, stream, out) && opj_end_decompress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    ok = ok && out && out->numcomps == img.components;
    // Must pass before the sums below, which index both images with the same i.
    for (unsigned c = 0; ok && c < img.components; ++c)
        ok = out->comps[c].w == img.width && out->comps[c].h == img.height;
    double sum = 0;
    for (unsigned c = 0; ok && c < img.components; ++c)
        for (uint64_t i = 0; i < img.planes[c].size(); ++i) {
            const double d = static_cast<double>(out->comps[c].data[i]) - img.planes[c][i];
            sum += d * d;
        }
    // Reading the header may have created the image even if decoding then failed, so this does not
    // depend on ok.
    if (out) opj_image_destroy(out);
    if (!ok) return NAN;
    if (sum == 0) return INFINITY;
    // The squared error is averaged over all components together; a mean of 1 gives about 48.13
    // dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(img.rawBytes())));
}

double psnrAtSize(const std::vector<SizePsnr>& runs, double size) {
    const SizePsnr* below = nullptr;
    const SizePsnr* above = nullptr;
    const SizePsnr* nearest = nullptr;
    for (const SizePsnr& p : runs) {
        if (p.size <= size && (!below || p.size > below->size)) below = &p;
        if (p.size >= size && (!above || p.size < above->size)) above = &p;
        if (!nearest || std::fabs(p.size - size) < std::fabs(nearest->size - size)) nearest = &p;
    }
    // A run exactly at size is both below and above; it fails this test, which avoids dividing by
    // log(1) = 0, and is returned as nearest.
    if (below && above && above->size > below->size) {
        // Runs of 100 bytes at 30 dB and 400 bytes at 36 dB give t = 0.5 at 200 bytes, so 33 dB.
        const double t = std::log(size / below->size) / std::log(above->size / below->size);
        return below->psnr + t * (above->psnr - below->psnr);
    }
    return nearest ? nearest->psnr : NAN;
}

}  // namespace jp2bench
