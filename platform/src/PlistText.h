// Text forms of property-list leaves shared by the writer and the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace paperon::platform::plist_text {

// True when s is valid UTF-8 made only of characters XML 1.0 allows (tab, LF, CR, U+0020 up,
// no surrogates, no U+FFFE/U+FFFF). Otherwise false with the reason in *why.
bool isXmlText(const std::string& s, std::string* why);

// Base64 in lines of 76 characters joined by LF, as readers expect of data elements.
std::string encodeBase64(const std::vector<unsigned char>& bytes);
// Ignores XML whitespace; false on any other character outside the alphabet, on padding
// anywhere but at the end, or on a length that is not a whole number of quads.
bool decodeBase64(const std::string& text, std::vector<unsigned char>& bytes);

// "YYYY-MM-DDTHH:MM:SSZ" (UTC); false for years outside 1..9999.
bool formatDate(int64_t unixSeconds, std::string& text);
// The exact form above with a valid calendar date and time of day.
bool parseDate(const std::string& text, int64_t& unixSeconds);

}  // namespace paperon::platform::plist_text
