// Which objects a file's cross-reference tables hold, read from its bytes:
// the newest section's entry stands, free and unlisted objects and older
// versions stand outside, and tables that cannot be followed (a stream, a
// hybrid file, a loop of Prev links, counts past the file) leave every object
// held.
#include "paperon/pdfa_held_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "classic_pdf.h"

namespace pdfa_held_objects_test {

using paperon::tools::PdfaHeldObjects;

namespace {

const std::string kFile = pdftest::ClassicFile(
    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "(x)"});

size_t ObjectAt(const std::string& file, int number, size_t from = 0) {
    return file.find(std::to_string(number) + " 0 obj", from);
}

// kFile with an update giving object 3 a new version and freeing object 2.
std::string Updated() {
    const size_t previous = std::stoul(kFile.substr(kFile.rfind("startxref\n") + 10));
    std::string update = "3 0 obj\n(y)\nendobj\n";
    const size_t table = kFile.size() + update.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", kFile.size());
    update += "xref\n0 1\n0000000002 65535 f \n2 2\n0000000000 00001 f \n" + std::string(entry) +
              "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(previous) +
              " /ID [<01> (>>)] >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return kFile + update;
}

// kFile's trailer with `extra` in it.
std::string WithTrailer(const std::string& extra) {
    std::string file = kFile;
    file.insert(file.find("/Root 1 0 R") + 11, extra);
    return file;
}

TEST(PdfaHeldObjects, TheNewestSectionDecides) {
    const std::string updated = Updated();
    const struct {
        const char* what;
        int number;
        size_t offset;
        const char* reason;
    } rows[] = {
        {"in use in the only section", 1, ObjectAt(updated, 1), ""},
        {"freed by the update", 2, ObjectAt(updated, 2),
         "marked free in the cross-reference table"},
        {"the version the update replaced", 3, ObjectAt(updated, 3),
         "replaced by the object at offset "},
        {"the update's version", 3, ObjectAt(updated, 3, kFile.size()), ""},
        {"not listed", 9, ObjectAt(updated, 1), "not listed in the cross-reference table"},
    };
    PdfaHeldObjects held(updated);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(std::string::npos, row.offset);
        std::string reason = held.outsideReason(row.number, row.offset);
        EXPECT_EQ(0u, reason.find(row.reason)) << reason;
        EXPECT_EQ(std::string(row.reason).empty(), reason.empty()) << reason;
    }
    held.trustNothing();
    EXPECT_EQ("", held.outsideReason(2, ObjectAt(updated, 2)));
}

TEST(PdfaHeldObjects, TablesThatCannotBeFollowedHoldEveryObject) {
    const size_t table = kFile.rfind("\nxref\n") + 1;
    std::string counted = kFile;
    counted.replace(counted.find("0 4\n", table), 4, "0 99999999999\n");
    std::string streamed = kFile;
    streamed.replace(table, 4, "xre ");
    std::string unclosed = kFile;
    unclosed.replace(unclosed.rfind(">>"), 2, "  ");
    const struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"a hybrid file's XRefStm", WithTrailer(" /XRefStm 9")},
        {"a count past the end of the file", counted},
        {"startxref naming no classic table", streamed},
        {"no startxref", kFile.substr(0, kFile.rfind("startxref"))},
        {"a trailer that never closes", unclosed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PdfaHeldObjects held(row.bytes);
        EXPECT_EQ("", held.outsideReason(3, ObjectAt(row.bytes, 3)));
        EXPECT_EQ("", held.outsideReason(7, ObjectAt(row.bytes, 3)));
    }
    // A Prev link back to the same table is read once.
    const std::string looped = WithTrailer(" /Prev " + std::to_string(table));
    PdfaHeldObjects held(looped);
    EXPECT_EQ("", held.outsideReason(3, ObjectAt(looped, 3)));
    EXPECT_EQ("not listed in the cross-reference table",
              held.outsideReason(7, ObjectAt(looped, 3)));
}

}  // namespace

}  // namespace pdfa_held_objects_test
