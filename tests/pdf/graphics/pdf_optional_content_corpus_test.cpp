// Optional content of real files: every corpus file whose bytes name
// OCProperties is opened, its groups and membership dictionaries found as qpdf
// finds them, and its OCProperties checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_optional_content.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"
#include "pdf_open_support.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

// Collects the paths by searching the raw bytes for the key. A file that holds its catalog only
// inside a compressed object stream is not found this way and simply doesn't take part.
std::vector<std::filesystem::path> FilesNamingOptionalContent() {
    std::vector<std::filesystem::path> found;
    for (const char* corpus : {"pdf-corpus", "pdfa-corpus"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(paperon::test::testdata(corpus))) {
            if (entry.path().extension() != ".pdf") continue;
            auto bytes = paperon::test::readFile(entry.path());
            if (pdftest::Text(bytes).find("/OCProperties") != std::string::npos)
                found.push_back(entry.path());
        }
    }
    return found;
}

// Object number -> Name of every /Type /OCG object in qpdf's JSON, and the
// numbers of the /Type /OCMD objects.
struct QpdfOptionalContent {
    std::map<uint64_t, std::string> groups;
    std::set<uint64_t> memberships;
};

QpdfOptionalContent AskQpdf(const std::filesystem::path& path) {
    QpdfOptionalContent out;
    // The path stands in single quotes because corpus folders have spaces in their names, as in
    // "6.9 Optional content".
    auto json = paperon::test::runCommand(
        "qpdf --json=2 --json-key=qpdf --json-stream-data=none '" + path.string() + "'");
    EXPECT_EQ(0, json.exitCode) << json.output;
    // Line breaks and the indentation after them are removed, so that an object spread over many
    // lines becomes one run of text that the patterns below can match.
    std::string compact = std::regex_replace(json.output, std::regex("\n *"), "");
    // Group and membership dictionaries are flat, apart from an OCGs array.
    std::regex object(R"re("obj:(\d+) 0 R": \{"value": \{([^{}]*)\}\})re");
    // In qpdf's JSON the prefix u: marks a text string. Only names written that way are picked up,
    // without the prefix.
    std::regex name(R"re("/Name": "u:([^"]*)")re");
    for (std::sregex_iterator i(compact.begin(), compact.end(), object), end; i != end; ++i) {
        std::string value = (*i)[2];
        uint64_t number = std::stoull((*i)[1]);
        std::smatch found;
        // A group is recorded only when its name is found too. The test below lists a group
        // without a name as "(no name)", so such a file would show up as a difference between the
        // two maps.
        if (value.find(R"("/Type": "/OCG")") != std::string::npos &&
            std::regex_search(value, found, name))
            out.groups[number] = found[1];
        if (value.find(R"("/Type": "/OCMD")") != std::string::npos) out.memberships.insert(number);
    }
    return out;
}

// Follows references, since the catalog may hold OCProperties either directly or as a reference to
// another object.
PDF_Dictionary_S* DictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

TEST(OcCorpus, OptionalContentOfRealFilesIsReadAndChecked) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf (scripts/install-deps.sh) is needed";
    std::vector<std::filesystem::path> files = FilesNamingOptionalContent();
    // Without this, an empty or missing selection would let the loop run zero times and the test
    // pass with nothing checked.
    ASSERT_GE(files.size(), 2u) << "the PDF/A corpus holds files with optional content";
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        QpdfOptionalContent expected = AskQpdf(path);
        pdftest::OpenedDocument opened(pdftest::Text(paperon::test::readFile(path)), 0);
        ASSERT_STATUS_OK(opened.status);
        PDF_File_S* file = opened.File();
        std::vector<PDF_Object_S*> groups, memberships;
        std::map<uint64_t, std::string> names;
        // Walks every object of the main section's table and sorts it by the type the library
        // gives it, which is then held against what qpdf reports.
        PDF_Xref_S* table = file->mainSection->xref;
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table)) {
            if (PDF_Object__Type(o) == PDF_OBJECT_OCG) {
                groups.push_back(o);
                const char* name = PDF_OCG__Name(o);
                // A std::string can't be built from a null pointer, so a missing name gets a text
                // of its own.
                names[PDF_Object__Number(o)] = name ? name : "(no name)";
            }
            if (PDF_Object__Type(o) == PDF_OBJECT_OCMD) memberships.push_back(o);
        }
        EXPECT_EQ(expected.groups, names);
        // Only the number of membership dictionaries is compared, whereas groups are compared by
        // object number and name.
        EXPECT_EQ(expected.memberships.size(), memberships.size());

        // With every repair allowed, what is left passes the strict check.
        PDF_PdfA_Context_S strict{PDF_PDFA_2B, 0}, repairing{PDF_PDFA_2B, 0x63};
        // 0x63 combines the fix bits 0x01, 0x02, 0x20 and 0x40. The repairing run has to come
        // first, because it changes the dictionary in place and the strict run then sees the
        // result.
        for (PDF_Object_S* membership : memberships) {
            PDF_Dictionary_S* dictionary = DictionaryOf(PDF_Object__Get_Data(membership));
            EXPECT_STATUS_OK(PDF_OCMD__PdfA_Validate_And_Fix(dictionary, file, &repairing));
            EXPECT_STATUS_OK(PDF_OCMD__PdfA_Validate_And_Fix(dictionary, file, &strict));
        }
        PDF_Dictionary_S* catalog = DictionaryOf(
            PDF_Object__Get_Data(PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection)));
        PDF_Dictionary_S* properties =
            DictionaryOf(PDF_Dictionary__Get_Value(catalog, "OCProperties"));
        ASSERT_NE(nullptr, properties);
        // The membership checks above may have logged findings, which must not count against the
        // properties dictionary.
        opened.log.messages.clear();
        // The strict check runs before any repair so that it judges the file as stored. Its status
        // matters only for the files that are meant to pass; other files may fail here and are
        // repaired next.
        long status = PDF_OCProperties__PdfA_Validate_And_Fix(properties, file, &strict,
                                                              groups.data(), groups.size());
        // A file that passes the optional-content clause gives no finding.
        if (path.string().find("6.9 Optional content") != std::string::npos &&
            path.string().find("-pass-") != std::string::npos) {
            EXPECT_STATUS_OK(status);
            EXPECT_TRUE(opened.log.messages.empty());
        }
        EXPECT_STATUS_OK(PDF_OCProperties__PdfA_Validate_And_Fix(properties, file, &repairing,
                                                                 groups.data(), groups.size()));
        opened.log.messages.clear();
        // Checks the repaired dictionary once more without any fix bit: it must succeed and also
        // report nothing, so one repairing pass has to be enough.
        EXPECT_STATUS_OK(PDF_OCProperties__PdfA_Validate_And_Fix(properties, file, &strict,
                                                                 groups.data(), groups.size()));
        EXPECT_TRUE(opened.log.messages.empty());
    }
}

}  // namespace
