// Every corpus file opens or is cleanly refused at every repair level, with
// every block released; where qpdf reads a file without a warning, the object
// count and the trailer we open it with equal qpdf's JSON.
#include <filesystem>
#include <set>
#include <string>

#include "pdf_open_support.h"
#include "test_support.h"

using pdftest::OpenedDocument;

namespace {

// The "trailer" object of qpdf's JSON, or "" when there is none.
std::string QpdfTrailer(const std::string& json) {
    size_t at = json.find("\"trailer\": {");
    if (at == std::string::npos) return "";
    size_t end = json.find("\n      }", at);
    return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The value of `key` in qpdf's trailer on one line, arrays joined; "" when absent.
std::string QpdfEntry(const std::string& trailer, const std::string& key) {
    size_t at = trailer.find("\"/" + key + "\": ");
    if (at == std::string::npos) return "";
    at += key.size() + 5;
    if (trailer[at] != '[') return trailer.substr(at, trailer.find_first_of(",\n", at) - at);
    std::string joined = "[";
    size_t end = trailer.find(']', at);
    for (size_t q = trailer.find('"', at); q < end; q = trailer.find('"', q + 1)) {
        size_t close = trailer.find('"', q + 1);
        joined += (joined.size() > 1 ? ", " : " ") + trailer.substr(q, close + 1 - q);
        q = close;
    }
    return joined + " ]";
}

// Our entry in the same form; strings qpdf shows as text ("u:") are compared as bytes.
std::string OurEntry(OpenedDocument& opened, const std::string& key) {
    PDF_Data_Object_S* value =
        PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(opened.Trailer()), key.c_str());
    return value ? pdftest::JsonLike(value) : "";
}

// Numbers of the objects we hold whose value is not null (members of object streams resolved).
std::set<uint64_t> OurObjectNumbers(OpenedDocument& opened) {
    std::set<uint64_t> numbers;
    PDF_Xref_S* table = opened.File()->mainSection->xref;
    for (auto* s = table->first; s; s = s->next)
        for (auto* e = s->firstEntry; e; e = e->next) {
            if (e->type != PDF_XREF_IN_USE && e->type != PDF_XREF_COMPRESSED) continue;
            uint64_t number = PdfXrefEntryNumber(s, e);
            PDF_Data_Object_S* value = PDF_Object__Get_Data(PDF_Xref__Get_Object(table, number, 0));
            if (value && PDF_Data_Object__Type(value) != PDF_DATA_NULL) numbers.insert(number);
        }
    return numbers;
}

// Files whose objects we cannot hold as qpdf does, for reasons outside opening.
bool ObjectsDiffer(const std::string& name, OpenedDocument& opened) {
    // Until decryption exists, object streams of encrypted files cannot be decoded.
    if (opened.Structure().encrypted) return true;
    // Their cross-reference data gives object-stream indices that do not match
    // the numbers in the stream's header: we follow the index, qpdf the number.
    return name == "object-stream-self-ref.pdf" || name == "override-compressed-object.pdf";
}

std::string AsBytes(const std::string& qpdf) {
    std::string out;
    for (size_t q = qpdf.find("\"u:"); q != std::string::npos; q = qpdf.find("\"u:")) {
        size_t close = qpdf.find('"', q + 3);
        std::string hex;
        char pair[3];
        for (size_t i = q + 3; i < close; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(qpdf[i]));
            hex += pair;
        }
        out = qpdf.substr(0, q) + "\"b:" + hex + qpdf.substr(close);
        return AsBytes(out);
    }
    return qpdf;
}

}  // namespace

TEST(PdfOpenCorpus, EveryFileOpensOrIsRefusedAndAgreesWithQpdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    size_t files = 0, compared = 0, refusedEverywhere = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        if (entry.path().extension() != ".pdf") continue;
        std::string name = entry.path().filename().string();
        auto raw = paperon::test::readFile(entry.path());
        std::string bytes(raw.begin(), raw.end());
        auto found = pdftest::CorpusQpdfJson().find(name);
        ASSERT_NE(found, pdftest::CorpusQpdfJson().end()) << name;
        const pdftest::QpdfJson& qpdf = found->second;
        ++files;
        int8_t opensAt = -1;
        for (int8_t level = 0; level <= 4; ++level) {
            OpenedDocument opened(bytes, level);
            if (opened.status != 0) {
                EXPECT_LT(opened.status, 0) << name << " level " << int(level);
                EXPECT_EQ(nullptr, opened.document) << name;
                bool said = false;
                for (const auto& m : opened.log.messages) said |= m.severity == PDF_SEVERITY_ERROR;
                EXPECT_TRUE(said) << name << " level " << int(level) << ": refused ("
                                  << opened.status << ") without an error message";
                continue;
            }
            if (opensAt >= 0) continue;
            opensAt = level;
            // qpdf's exit code 0: read without reconstructing anything.
            if (qpdf.exitCode != 0) continue;
            std::string trailer = QpdfTrailer(qpdf.json);
            ASSERT_FALSE(trailer.empty()) << name;
            if (!ObjectsDiffer(name, opened)) {
                EXPECT_EQ(pdftest::QpdfObjectNumbers(qpdf.json), OurObjectNumbers(opened)) << name;
            }
            for (const char* key : {"Root", "Size", "Encrypt", "ID", "Info"})
                EXPECT_EQ(AsBytes(QpdfEntry(trailer, key)), OurEntry(opened, key))
                    << name << " /" << key;
            ++compared;
        }
        if (opensAt < 0) ++refusedEverywhere;
    }
    EXPECT_GT(files, 400u);
    EXPECT_GT(compared, 300u);
    std::printf("%zu files, %zu compared with qpdf, %zu refused at every level\n", files, compared,
                refusedEverywhere);
}
