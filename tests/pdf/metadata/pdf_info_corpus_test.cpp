// Over the corpus: for every file qpdf reads cleanly and whose trailer names an
// Info dictionary, the entries we read as UTF-8 equal the texts in qpdf's JSON.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pdf_open_support.h"

namespace {

const char* const kKeys[8] = {"Title",   "Author",   "Subject",      "Keywords",
                              "Creator", "Producer", "CreationDate", "ModDate"};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PutUtf8(uint32_t cp, std::string* out) {
    uint32_t count = 0;
    uint32_t packed = UnicodeToUtf8(cp, &count);
    for (uint32_t i = 0; i < count; ++i) *out += static_cast<char>(packed >> (8 * (count - 1 - i)));
}

// The JSON string starting after its opening quote at `at`, unescaped to UTF-8.
std::string JsonString(const std::string& json, size_t at) {
    std::string out;
    for (size_t i = at; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\') {
            out += json[i];
            continue;
        }
        char c = json[++i];
        if (c == 'u') {
            uint32_t unit = static_cast<uint32_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF && json.compare(i + 1, 2, "\\u") == 0) {
                uint32_t low =
                    static_cast<uint32_t>(std::stoul(json.substr(i + 3, 4), nullptr, 16));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            PutUtf8(unit, &out);
        } else {
            out += c == 'n'   ? '\n'
                   : c == 'r' ? '\r'
                   : c == 't' ? '\t'
                   : c == 'b' ? '\b'
                   : c == 'f' ? '\f'
                              : c;
        }
    }
    return out;
}

// The value of `key` inside the JSON block from `from` to `to` (raw, up to its end), or "".
std::string JsonValue(const std::string& json, const std::string& key, size_t from, size_t to) {
    size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos || at >= to) return "";
    at += key.size() + 4;
    return json[at] == '"' ? "\"" + JsonString(json, at + 1) : json.substr(at, 1);
}

}  // namespace

TEST(PdfInfoCorpus, InfoEntriesEqualQpdfJson) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    size_t compared = 0, entries = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        if (entry.path().extension() != ".pdf") continue;
        std::string bytes = ReadAll(entry.path());
        if (bytes.find("/Info") == std::string::npos) continue;  // no Info to compare, no qpdf run
        auto qpdf =
            paperon::test::runCommand("qpdf --json " + entry.path().string() + " 2>/dev/null");
        if (qpdf.exitCode != 0) continue;
        const std::string& json = qpdf.output;
        size_t trailer = json.find("\"trailer\": {");
        std::string info =
            trailer == std::string::npos ? "" : JsonValue(json, "/Info", trailer, json.size());
        if (info.size() < 2 || info[0] != '"') continue;  // no Info, or a direct one
        size_t object = json.find("\"obj:" + info.substr(1) + "\": {");
        if (object == std::string::npos) continue;
        size_t end = json.find("\n      }", object);

        pdftest::OpenedDocument opened(bytes, 4);
        const std::string name = entry.path().filename().string();
        // Encryption we do not read (AES, revision 6) is refused cleanly; opening is tested
        // elsewhere.
        if (opened.status == PDF_ERR_ENCRYPTION || opened.status == PDF_ERR_ENCRYPTION_REVISION)
            continue;
        ASSERT_EQ(0L, opened.status) << name;
        PDF_Info_Content_S content{};
        content.selection = 0xFF;
        long status =
            PDF_Document_Get_Info_Content_Lengths(opened.document, &content, PDF_INFO_UTF8);
        if (status == PDF_ERR_LOCKED)
            continue;  // qpdf decrypts with the empty password; we cannot yet
        ASSERT_EQ(0L, status) << name;
        std::string texts[8];
        for (int i = 0; i < 8; ++i) {
            texts[i].resize(static_cast<size_t>(content.entries[i].length));
            content.entries[i].text = reinterpret_cast<unsigned char*>(texts[i].data());
        }
        ASSERT_EQ(0L, PDF_Document_Get_Info_Content(opened.document, &content, PDF_INFO_UTF8))
            << name;
        ++compared;
        for (int i = 0; i < 8; ++i) {
            std::string theirs = JsonValue(json, std::string("/") + kKeys[i], object, end);
            if (theirs.compare(0, 3, "\"u:") == 0) {
                ++entries;
                EXPECT_EQ(theirs.substr(3), texts[i]) << name << " " << kKeys[i];
            } else if (theirs.empty() || theirs[0] != '"') {
                EXPECT_EQ("", texts[i]) << name << " " << kKeys[i] << ": no string in qpdf";
            }
            // "b:" marks bytes qpdf does not read as text; there is no text to compare.
        }
    }
    std::printf("%zu files compared with qpdf, %zu Info texts\n", compared, entries);
    EXPECT_GT(compared, 20u);
}
