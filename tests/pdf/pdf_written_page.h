// A fixture for files of one page put together in the test and written through
// the section writer for the peers to read: the catalog is object 1, the page
// tree 2 and the page 3; the test adds what it checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace pdftest {

class WrittenPageTest : public PdfTest {
  protected:
    // Replaces the file's main section with a new one holding the catalog, the
    // page tree and the page. Call from SetUp through ASSERT_NO_FATAL_FAILURE.
    void StartFile(const std::string& catalogText, const std::string& pageText) {
        catalog = Parsed(catalogText);
        PDF_Xref_Trailer_S* section = nullptr;
        ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&section, file, catalog, true));
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Delete(&file->mainSection, file));
        file->mainSection = section;
        Register(catalog);
        Register(Parsed("<</Type/Pages/Kids[3 0 R]/Count 1>>"));
        page = Parsed(pageText);
        Register(page);
    }
    void TearDown() override {
        if (file && file->mainSection) PDF_Xref_Trailer__Delete(&file->mainSection, file);
        PdfTest::TearDown();
    }

    PDF_Dictionary_S* PageDictionary() { return static_cast<PDF_Dictionary_S*>(page->value->data); }
    // One dictionary of the page's resources ("XObject", "Font"); the page must hold it.
    PDF_Dictionary_S* PageResources(const char* category) {
        auto* resources = static_cast<PDF_Dictionary_S*>(
            PDF_Dictionary__Get_Value(PageDictionary(), "Resources")->data);
        return static_cast<PDF_Dictionary_S*>(PDF_Dictionary__Get_Value(resources, category)->data);
    }

    // The main section written behind a PDF 1.5 header, its references linked
    // (and, on ask, the objects they reach taken in); returns the file's bytes.
    std::string WriteSection(bool includeReferences) {
        PDF_Xref_Trailer_S* section = file->mainSection;
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Link_References(section, file));
        if (includeReferences) {
            EXPECT_STATUS_OK(PDF_Xref_Trailer__Include_References(section, file));
        }
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
        written = ByteSink{};
        written.bytes = Bytes("%PDF-1.5\n");
        uint64_t offset = written.bytes.size();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
        return written.text();
    }

    PDF_Object_S* catalog = nullptr;
    PDF_Object_S* page = nullptr;
};

}  // namespace pdftest
