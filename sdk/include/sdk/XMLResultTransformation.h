// Writes an OCRResult as the hidden-text XML the PDF library's hidden-text
// import reads: UTF-8, no declaration, no indentation. Every result gives a
// well-formed document: & < > are escaped, control characters other than
// tab, LF and CR become a blank, and code units from U+0800 up (surrogate
// halves included) become a blank as well, since the import reads only the
// one- and two-byte UTF-8 forms this writer was made for.
#pragma once

#include <sstream>
#include <string>

#include "sdk/OCRResult.h"

namespace Kelvane::Mobile {

class XMLResultTransformation : public OCRResultTransformation {
  public:
    XMLResultTransformation() = default;

    // Replaces the stream's text with one complete document for the result.
    void transform(OCRResult const& result) override;
    // Hands the written text over and leaves the stream empty.
    std::string detachStream();

  private:
    void initStream();
    void startDocument();
    void writePage(OCRResult const& result);
    void writeBlock(TextBlock const& block);
    void writeLine(TextLine const& line);
    void writeChar(TextChar const& character);
    void finishDocument();

    std::stringstream stream;
    bool attached = true;
};

}  // namespace Kelvane::Mobile
