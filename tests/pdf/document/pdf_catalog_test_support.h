// Fixtures of the catalog tests: a catalog over a three-page tree, and an
// entry of an object written as PDF text.
#pragma once

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"

namespace pdftest {

// Catalog 1 (with `catalogExtra`), root 2, pages 3 to 5, then `more` from 6 on.
inline PageFile ThreePages(const std::string& catalogExtra,
                           const std::vector<std::string>& more = {},
                           const std::vector<std::string>& pages = {"", "", ""}) {
    std::vector<std::string> objects = PageTree("", pages, more);
    objects[0] = "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>";
    return PageFile(objects);
}

inline std::string EntryText(PageFile& file, uint64_t number, const char* key) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(file.Dictionary(number), key);
    return value ? file.Text(value) : "(absent)";
}

}  // namespace pdftest
