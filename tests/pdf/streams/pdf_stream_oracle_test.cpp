// qpdf as the oracle for stream data over the whole corpus: raw bytes as
// stored, and bytes after the Flate, LZW and predictor stages. qpdf runs twice
// per file (raw and decoded, streams written to files), in parallel, and its
// JSON is read here.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offsets of every "N G obj" header.
std::vector<size_t> Headers(const std::string& bytes) {
    std::vector<size_t> headers;
    for (size_t at = bytes.find(" obj"); at != std::string::npos; at = bytes.find(" obj", at + 1)) {
        size_t i = at;
        while (i > 0 && IsDigit(bytes[i - 1])) --i;
        if (i == at || i < 2 || bytes[i - 1] != ' ') continue;
        size_t start = i - 1;
        while (start > 0 && IsDigit(bytes[start - 1])) --start;
        if (start < i - 1) headers.push_back(start);
    }
    return headers;
}

// Only Flate and LZW stages: what our decoder fully undoes.
bool DecodableByUs(PDF_Stream_S* stream) {
    uint64_t count = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &count) != 0 || count > 8) return false;
    PDF_Filter_S d[8] = {};
    if (PDF_Stream__Get_Filters(stream, d) != 0) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (d[i].filter != PDF_FILTER_FLATE && d[i].filter != PDF_FILTER_LZW) return false;
    return true;
}

// Just enough JSON for qpdf's output: objects, arrays, strings and scalars.
struct Json {
    std::map<std::string, Json> members;
    std::vector<Json> items;
    std::string text;  // string contents, or the literal of a scalar
};

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}
    bool Parse(Json* out) {
        if (!Value(out, 0)) return false;
        Space();
        return at_ == text_.size();
    }

  private:
    void Space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool String(std::string* out) {
        if (text_[at_] != '"') return false;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\' && ++at_ < text_.size() && text_[at_] == 'u') {
                out->push_back('?');  // keys and file names we use never hold \u escapes
                at_ += 4;
                continue;
            }
            if (at_ < text_.size()) out->push_back(text_[at_]);
        }
        if (at_ >= text_.size()) return false;
        ++at_;
        return true;
    }
    bool Value(Json* out, int depth) {
        Space();
        if (at_ >= text_.size() || depth > 200) return false;
        char c = text_[at_];
        if (c == '"') return String(&out->text);
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++at_;
            Space();
            if (at_ < text_.size() && text_[at_] == close) return ++at_, true;
            for (;;) {
                Space();
                if (c == '{') {
                    std::string key;
                    if (at_ >= text_.size() || !String(&key)) return false;
                    Space();
                    if (at_ >= text_.size() || text_[at_++] != ':') return false;
                    if (!Value(&out->members[key], depth + 1)) return false;
                } else {
                    out->items.emplace_back();
                    if (!Value(&out->items.back(), depth + 1)) return false;
                }
                Space();
                if (at_ >= text_.size()) return false;
                if (text_[at_] == close) return ++at_, true;
                if (text_[at_++] != ',') return false;
            }
        }
        size_t start = at_;
        while (at_ < text_.size() && !std::strchr(",]} \t\r\n", text_[at_])) ++at_;
        out->text = text_.substr(start, at_ - start);
        return at_ > start;
    }

    const std::string& text_;
    size_t at_ = 0;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What qpdf says about one stream: its raw bytes, and its decoded bytes when
// qpdf undid every filter.
struct QpdfStream {
    std::string raw;
    bool decoded = false;
    std::string decodedBytes;
};

// qpdf's streams of one file keyed by (number, generation); empty when qpdf
// cannot open the file. Objects qpdf warned about are left out: qpdf repairs
// them (a Length that misses "endstream" is replaced by a search), while our
// reader takes the stored Length as it is.
struct QpdfFile {
    bool opened = false;
    bool encrypted = false;
    std::map<std::pair<uint64_t, uint64_t>, QpdfStream> streams;
};

// The stream objects of one qpdf JSON run: key -> (datafile, dictionary has Filter).
bool ReadRun(const std::filesystem::path& json,
             std::map<std::pair<uint64_t, uint64_t>, std::pair<std::string, bool>>* out,
             bool* encrypted) {
    std::string text = ReadText(json);
    Json root;
    if (text.empty() || !JsonReader(text).Parse(&root)) return false;
    *encrypted = root.members["encrypt"].members["encrypted"].text == "true";
    auto& qpdf = root.members["qpdf"];
    if (qpdf.items.size() < 2) return false;
    for (auto& [key, object] : qpdf.items[1].members) {
        unsigned long long number = 0, generation = 0;
        if (std::sscanf(key.c_str(), "obj:%llu %llu R", &number, &generation) != 2) continue;
        auto found = object.members.find("stream");
        if (found == object.members.end()) continue;
        bool filtered = found->second.members["dict"].members.count("/Filter") != 0;
        (*out)[{number, generation}] = {found->second.members["datafile"].text, filtered};
    }
    // qpdf names stream files by object number alone: "4 0" and "4 1" share one
    // file, so neither can be trusted.
    std::map<std::string, int> uses;
    for (auto& entry : *out) ++uses[entry.second.first];
    for (auto entry = out->begin(); entry != out->end();)
        entry = uses[entry->second.first] > 1 ? out->erase(entry) : std::next(entry);
    return true;
}

// Objects named in qpdf's warnings ("(object 5 0, offset 123)").
std::vector<std::pair<uint64_t, uint64_t>> WarnedObjects(const std::string& warnings) {
    std::vector<std::pair<uint64_t, uint64_t>> objects;
    for (size_t at = warnings.find("object "); at != std::string::npos;
         at = warnings.find("object ", at + 1)) {
        unsigned long long number = 0, generation = 0;
        if (std::sscanf(warnings.c_str() + at, "object %llu %llu", &number, &generation) == 2)
            objects.push_back({number, generation});
    }
    return objects;
}

QpdfFile LoadQpdf(const std::filesystem::path& stem) {
    QpdfFile result;
    std::map<std::pair<uint64_t, uint64_t>, std::pair<std::string, bool>> raw, decoded;
    bool encrypted = false;
    if (!ReadRun(stem.string() + ".raw.json", &raw, &encrypted) ||
        !ReadRun(stem.string() + ".dec.json", &decoded, &encrypted))
        return result;
    result.opened = true;
    result.encrypted = encrypted;
    for (auto& [key, entry] : raw) {
        QpdfStream& stream = result.streams[key];
        stream.raw = ReadText(entry.first);
        auto other = decoded.find(key);
        if (other != decoded.end() && !other->second.second) {
            stream.decoded = true;
            stream.decodedBytes = ReadText(other->second.first);
        }
    }
    for (auto key :
         WarnedObjects(ReadText(stem.string() + ".raw.err") + ReadText(stem.string() + ".dec.err")))
        result.streams.erase(key);
    return result;
}

// Runs qpdf over `paths`, several files at once, writing "<name>.raw.json",
// "<name>.dec.json", their stream files and warnings into `dir`.
void RunQpdf(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& dir) {
    {
        std::ofstream script(dir / "one.sh");
        script
            << "f=\"$1\"; s=\"$2/${f##*/}\"\n"
               "for level in none:raw generalized:dec; do\n"
               "  timeout 60 qpdf --json=2 --json-key=qpdf --json-key=encrypt "
               "--json-stream-data=file \\\n"
               "    --json-stream-prefix=\"$s.${level#*:}\" --decode-level=${level%:*} \"$f\" \\\n"
               "    > \"$s.${level#*:}.json\" 2> \"$s.${level#*:}.err\"\n"
               "done\n";
        std::ofstream list(dir / "list");
        for (const auto& path : paths) list << path.string() << "\n";
    }
    std::string d = dir.string();
    paperon::test::runCommand("xargs -d '\\n' -P 4 -I{} sh '" + d + "/one.sh' {} '" + d + "' < '" +
                              d + "/list'");
}

bool PredictorNot8Bit(PDF_Stream_S* stream) {
    uint64_t count = 0;
    PDF_Filter_S d[8] = {};
    if (PDF_Stream__Number_Of_Filters(stream, &count) != 0 || count > 8 ||
        PDF_Stream__Get_Filters(stream, d) != 0)
        return false;
    for (uint64_t i = 0; i < count; ++i)
        if (d[i].predictor != 1 && d[i].bitsPerComponent != 8) return true;
    return false;
}

// True for a lone Flate stage with a PNG predictor whose inflated rows start
// with a tag other than 0-4: qpdf takes such rows as unfiltered, we refuse them.
bool BadPngTag(PDF_Stream_S* stream, const std::string& stored) {
    uint64_t count = 0;
    PDF_Filter_S d[1] = {};
    if (PDF_Stream__Number_Of_Filters(stream, &count) != 0 || count != 1 ||
        PDF_Stream__Get_Filters(stream, d) != 0 || d[0].filter != PDF_FILTER_FLATE ||
        d[0].predictor < 10 || d[0].bitsPerComponent != 8)
        return false;
    std::string rows(stored.size() * 64 + (1 << 20), '\0');
    uLongf size = rows.size();
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                   reinterpret_cast<const Bytef*>(stored.data()), stored.size()) != Z_OK)
        return false;
    uint64_t stride = d[0].columns * d[0].colors + 1;
    for (uint64_t at = 0; at < size; at += stride)
        if (static_cast<unsigned char>(rows[at]) > 4) return true;
    return false;
}

// True when the first filter is Flate and zlib refuses the bytes as a complete
// zlib stream (bad checksum, no end marker), read as Python's zlib.decompress
// reads them: any inflate error or a missing end fails, bytes past the end do
// not. qpdf keeps what inflates from such data; our decoder refuses it.
bool DamagedFlate(PDF_Stream_S* stream, const std::string& raw) {
    uint64_t count = 0;
    PDF_Filter_S d[8] = {};
    if (PDF_Stream__Number_Of_Filters(stream, &count) != 0 || count == 0 || count > 8 ||
        PDF_Stream__Get_Filters(stream, d) != 0 || d[0].filter != PDF_FILTER_FLATE)
        return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    std::vector<Bytef> out(1 << 16);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    return status != Z_STREAM_END;
}

// The corpus split in shards so that CTest can check them side by side.
constexpr int kShards = 6;

std::vector<std::filesystem::path> CorpusShard(int shard) {
    std::vector<std::filesystem::path> all;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") all.push_back(entry.path());
    std::sort(all.begin(), all.end());
    std::vector<std::filesystem::path> mine;
    for (size_t i = static_cast<size_t>(shard); i < all.size(); i += kShards)
        mine.push_back(all[i]);
    return mine;
}

class StreamOracle : public PdfTest, public ::testing::WithParamInterface<int> {
  protected:
    // Reads every "N G obj" of `bytes` into the file's main section; returns
    // the last object read for each (number, generation).
    std::map<std::pair<uint64_t, uint64_t>, PDF_Object_S*> ReadObjects(const std::string& bytes) {
        EXPECT_EQ(0L, PDF_File__Delete(&file));
        EXPECT_EQ(0L, PdfFileNewRecord(&file, memory, sink));
        input.bytes = pdftest::Bytes(bytes);
        for (size_t header : Headers(pdftest::Text(input.bytes))) {
            PDF_Object_S* object = nullptr;
            if (PDF_Object__New_Read(&object, file, source, header) > 0) {
                EXPECT_EQ(0L, PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
            }
        }
        std::map<std::pair<uint64_t, uint64_t>, PDF_Object_S*> objects;
        for (size_t i = 0; i < file->mainSection->count; ++i) {
            PDF_Object_S* object = file->mainSection->objects[i];
            objects[{PDF_Object__Number(object), PDF_Object__Generation(object)}] = object;
        }
        return objects;
    }
};

}  // namespace

// Encrypted files are skipped: qpdf hands out decrypted bytes, and this
// library does not decrypt yet. Streams whose filters we do not undo (DCT,
// CCITT, JBIG2, JPX, ASCII, RunLength) are compared raw only.
TEST_P(StreamOracle, StreamBytesMatchQpdfRawAndDecoded) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    auto paths = CorpusShard(GetParam());
    ASSERT_FALSE(paths.empty());
    RunQpdf(paths, dir.path());
    size_t raw = 0, decoded = 0;
    for (const auto& path : paths) {
        std::string name = path.filename().string();
        QpdfFile expected = LoadQpdf(dir.path() / name);
        if (!expected.opened || expected.encrypted) continue;
        auto bytes = paperon::test::readFile(path);
        for (auto& [key, object] : ReadObjects(std::string(bytes.begin(), bytes.end()))) {
            auto oracle = expected.streams.find(key);
            if (oracle == expected.streams.end()) continue;
            auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
            std::string where =
                name + " object " + std::to_string(key.first) + " " + std::to_string(key.second);
            if (!stream) {
                ADD_FAILURE() << where << ": qpdf reads a stream, we do not";
                continue;
            }
            ASSERT_STATUS_OK(PdfStreamLoad(stream)) << where;
            EXPECT_EQ(oracle->second.raw,
                      std::string(reinterpret_cast<char*>(stream->data), stream->dataLength))
                << where;
            ++raw;
            if (!oracle->second.decoded || !DecodableByUs(stream)) continue;
            std::string stored(reinterpret_cast<char*>(stream->data), stream->dataLength);
            bool predictorNot8Bit = PredictorNot8Bit(stream);
            long status = PDF_Stream__Decompress(stream, true);
            if (status == PDF_ERR_FLATE_DATA && DamagedFlate(stream, stored)) continue;
            if (status == PDF_ERR_NO_COMPONENTS && predictorNot8Bit)
                continue;  // predictors are undone for 8-bit components only
            if (status == PDF_ERR_FILTER_MALFORMED && BadPngTag(stream, stored)) continue;
            ASSERT_STATUS_OK(status) << where;
            EXPECT_EQ(oracle->second.decodedBytes,
                      std::string(reinterpret_cast<char*>(stream->data), stream->dataLength))
                << where;
            ++decoded;
        }
    }
    EXPECT_GT(raw, 0u);
    EXPECT_GT(decoded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, StreamOracle, ::testing::Range(0, kShards));

TEST_F(PdfTest, TruncatedFilesNeverBreakTheReaders) {
    // Every prefix of a small file: each object read is written whole or
    // refused, each stream decodes or is refused, and the file record of each
    // prefix gives back every block it took.
    auto raw = paperon::test::readFile(paperon::test::testdata("pdf-corpus/minimal-9.pdf"));
    const std::string whole(raw.begin(), raw.end());
    ASSERT_STATUS_OK(PDF_File__Delete(&file));
    const size_t baseline = allocator.live.size();
    size_t decoded = 0;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        PdfFileSetRepairLevel(file, static_cast<int8_t>(cut % 5));
        input.bytes = pdftest::Bytes(whole.substr(0, cut));
        for (size_t header : Headers(whole.substr(0, cut))) {
            PDF_Object_S* object = nullptr;
            if (PDF_Object__New_Read(&object, file, source, header) > 0) {
                ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
            }
        }
        for (size_t i = 0; i < file->mainSection->count; ++i) {
            PDF_Object_S* object = file->mainSection->objects[i];
            written = pdftest::ByteSink{};
            uint64_t length = 0;
            long status = PDF_Object__Write(object, file, output, 0, &length);
            if (status == 0)
                EXPECT_EQ(written.bytes.size(), length) << cut;
            else
                EXPECT_LT(status, 0) << cut;
            auto* stream = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
            if (!stream) continue;
            status = PDF_Stream__Decompress(stream, true);
            EXPECT_LE(status, 0) << cut;
            decoded += status == 0;
        }
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        EXPECT_EQ(baseline, allocator.live.size()) << "blocks left by the prefix of " << cut;
    }
    EXPECT_GT(decoded, 0u);
    ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
}
