// Objects reached through our cross-reference reading, compressed ones from
// object streams included, equal qpdf's: a file is rebuilt from every in-use
// object we resolve (stream data copied as is, a fresh classic table) and
// qpdf's JSON of its objects must equal that of the original.
#include <map>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "pdf_xref_corpus.h"

using pdftest::PdfXrefCorpusTest;

namespace {

// The object part of qpdf's JSON: from the first object to the trailer, which
// the rebuild writes in its own form (a classic trailer for a stream's). qpdf
// also lists generations that a later update superseded; a reader holds only
// the newest entry of each number, so those are left out.
std::string Objects(const std::string& json) {
    size_t first = json.find("\"obj:");
    size_t trailer = json.find("\"trailer\"");
    if (first == std::string::npos || trailer == std::string::npos || trailer < first) return "";
    std::vector<std::pair<uint64_t, std::string>> objects;  // number, text
    const std::string key = "\n      \"obj:";
    for (size_t at = json.rfind('\n', first); at < trailer;) {
        size_t next = json.find(key, at + 1);
        if (next == std::string::npos || next > trailer) next = trailer;
        uint64_t number = std::strtoull(json.c_str() + at + key.size(), nullptr, 10);
        // Generations come in ascending order: a later block of the same number replaces the
        // earlier.
        if (!objects.empty() && objects.back().first == number) objects.pop_back();
        objects.emplace_back(number, json.substr(at, next - at));
        at = next;
    }
    std::string out;
    for (const auto& object : objects) out += object.second;
    return pdftest::NormaliseNumbers(out);
}

// The trailer's /Root reference as qpdf read it ("1 0 R"); qpdf opens no file without one.
std::string Root(const std::string& json) {
    size_t trailer = json.find("\"trailer\"");
    size_t root = trailer == std::string::npos ? trailer : json.find("\"/Root\": \"", trailer);
    if (root == std::string::npos) return "";
    size_t start = root + 10, end = json.find('"', start);
    return end == std::string::npos ? "" : json.substr(start, end - start);
}

bool Encrypted(const std::string& json) {
    size_t trailer = json.find("\"trailer\"");
    return trailer != std::string::npos && json.find("\"/Encrypt\"", trailer) != std::string::npos;
}

}  // namespace

class PdfXrefObjectsOracleTest : public PdfXrefCorpusTest {
  protected:
    static bool HasCompressed(const PDF_Xref_S* table) {
        for (auto* s = table->first; s; s = s->next)
            for (auto* e = s->firstEntry; e; e = e->next)
                if (e->type == PDF_XREF_COMPRESSED) return true;
        return false;
    }

    // Every 'n' and 'c' entry of the table resolved and written back as an
    // uncompressed object (null when refused); empty when one cannot be written.
    std::string Rebuild(PDF_Xref_S* table, const std::string& original, const std::string& root,
                        std::string* failure) {
        std::map<uint64_t, std::pair<uint64_t, std::string>> objects;  // number -> generation, text
        for (auto* s = table->first; s; s = s->next)
            for (auto* e = s->firstEntry; e; e = e->next) {
                if (e->type != PDF_XREF_IN_USE && e->type != PDF_XREF_COMPRESSED) continue;
                uint64_t number = PdfXrefEntryNumber(s, e);
                PDF_Object_S* object = PDF_Xref__Get_Object(table, number, 0);
                if (!object) {
                    // Refused (e.g. an object stream inside an object stream): qpdf reads it as
                    // null too.
                    objects[number] = {0, std::to_string(number) + " 0 obj\nnull\nendobj"};
                    continue;
                }
                written = pdftest::ByteSink{};
                uint64_t length = 0;
                if (PDF_Object__Write(object, file, output, 0, &length) != 0) {
                    *failure = "object " + std::to_string(number) + " not written";
                    return "";
                }
                objects[number] = {PDF_Object__Generation(object), written.text()};
            }
        std::string rebuilt = original.substr(0, original.find('\n') + 1);
        std::map<uint64_t, std::pair<size_t, uint64_t>> placed;
        for (const auto& [number, object] : objects) {
            placed[number] = {rebuilt.size(), object.first};
            rebuilt += object.second + "\n";
        }
        size_t xref = rebuilt.size();
        uint64_t size = objects.empty() ? 1 : objects.rbegin()->first + 1;
        rebuilt += pdftest::XrefSection(placed);
        rebuilt += "trailer\n<</Size " + std::to_string(size) + "/Root " + root +
                   ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return rebuilt;
    }
};

// The files of the show-xref comparison, which hold classic, incremental,
// hybrid, linearised, cross-reference-stream and object-stream files.
TEST_F(PdfXrefObjectsOracleTest, ObjectsReachedThroughOurCrossReferenceEqualQpdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    const std::string json = "{ qpdf --json=2 --json-key=qpdf --json-stream-data=none '";
    size_t compared = 0, withCompressed = 0;
    for (const auto& path : pdftest::XrefCorpusFiles()) {
        std::string name = path.filename().string();
        // The original's JSON as the same qpdf options gave it for the whole corpus.
        auto found = pdftest::CorpusQpdfJson().find(name);
        ASSERT_NE(found, pdftest::CorpusQpdfJson().end()) << name;
        const pdftest::QpdfJson& expected = found->second;
        if (expected.exitCode != 0 && expected.exitCode != 3)
            continue;  // damaged beyond qpdf's reading
        // Strings and streams of encrypted files read as ciphertext until decryption exists.
        if (Encrypted(expected.json)) continue;
        auto bytes = paperon::test::readFile(path);
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        std::string original(bytes.begin(), bytes.end());
        PDF_Xref_S* table = ReadSections(original);
        // Same files as the show-xref comparison: sections we cannot read go to the repair.
        if (!table) continue;
        auto view = paperon::test::runCommand("qpdf --show-xref '" + path.string() + "'");
        if (view.exitCode != 0) continue;
        if (HasCompressed(table)) ++withCompressed;  // before resolving turns 'c' entries into 'n'
        std::string failure;
        std::string rebuilt = Rebuild(table, original, Root(expected.json), &failure);
        ASSERT_FALSE(rebuilt.empty()) << name << ": " << failure;
        std::string out = dir.file("rebuilt-" + name);
        paperon::test::writeFile(out, std::vector<unsigned char>(rebuilt.begin(), rebuilt.end()));
        auto actual = paperon::test::runCommand(json + out + "' 2>/dev/null; }");
        std::string want = Objects(expected.json);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(want, Objects(actual.output)) << name;
        ++compared;
    }
    EXPECT_GT(compared, 30u);
    EXPECT_GT(withCompressed, 3u);
}
