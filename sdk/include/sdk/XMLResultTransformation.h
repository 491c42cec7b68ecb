// Writes an OCRResult as the hidden-text XML the PDF library's hidden-text
// import reads: UTF-8, no declaration, no indentation. Every character is
// kept (a surrogate pair becomes one element over both boxes), and every
// result gives a well-formed document: & < > are escaped, and what XML 1.0
// cannot hold (control characters other than tab, LF and CR, U+FFFE, U+FFFF
// and a surrogate half without its partner) becomes a blank.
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
