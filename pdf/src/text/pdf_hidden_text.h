// The invisible text layer of a scanned page: OCR XML (pixel boxes per
// character) read for one page and turned into a content stream of invisible
// text whose words and blanks are scaled to cover exactly the boxes the OCR
// reported, with marked content for tagged documents.
//
// The XML comes from the caller and is untrusted: the parser loads no
// external or parameter entity and keeps its amplification limits, every
// word, character and number is bounded before it is written, and the first
// failure stops the run (the status is sticky).
//
// Threads: a context is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/pdf_types.h"
#include "text/pdf_font.h"
#include "text/pdf_tag_list.h"

// Statuses of this layer beyond those of pdf.h (-250, -252 to -255).
inline constexpr long PDF_ERR_HIDDEN_TEXT_PAGE_ZERO = -251;  // page 0 or null prefix
inline constexpr long PDF_ERR_HIDDEN_TEXT_LEVEL = -22;       // tagging level above 3
inline constexpr long PDF_ERR_HIDDEN_TEXT_USER_UNIT = -36;   // user unit outside 1..75000
inline constexpr long PDF_ERR_HIDDEN_TEXT_NO_READ = -4;      // no read callback
inline constexpr long PDF_ERR_HIDDEN_TEXT_WIDTHS = -220;     // width request out of range

// The accepted schema namespaces (whole URIs, compared without regard to case).
inline constexpr int PDF_HIDDEN_TEXT_NAMESPACE_COUNT = 3;
extern const char* const g_pcHiddenTextNamespaces[PDF_HIDDEN_TEXT_NAMESPACE_COUNT];

// Fonts of the layer: families 0 Times, 1 Helvetica, 2 Courier, 3..5 their
// Latin Extended-A companions, 6 the generic CID font; styles 0 regular,
// 1 italic, 2 bold, 3 bold italic.
inline constexpr int PDF_HIDDEN_TEXT_FAMILIES = 7;
inline constexpr int PDF_HIDDEN_TEXT_STYLES = 4;
inline constexpr int PDF_HIDDEN_TEXT_CID_FAMILY = 6;
inline constexpr int PDF_HIDDEN_TEXT_WIDTH_COUNT = 226;  // codes 30..255
// Widths of codes 30..255 in 1/1000 em: [3 families][4 styles][226].
extern const uint16_t g_usCharSize[3 * 4 * PDF_HIDDEN_TEXT_WIDTH_COUNT];

inline constexpr size_t PDF_HIDDEN_TEXT_WORD_SIZE = 1024;
inline constexpr size_t PDF_HIDDEN_TEXT_CHAR_SIZE = 8;

struct PDF_Hidden_Text_S {
    // source
    PDF_File_S* file;
    PDF_Memory_S* memory;
    PDF_Callback_Read read;
    void* readUser;
    long status;  // first failure; sticky
    // output
    unsigned char* buffer;
    size_t capacity;
    size_t length;
    // document
    bool namespaceAccepted;
    uint64_t pageCounter;
    uint64_t pageToFormat;  // 1-based
    bool formatted;
    bool inPage;  // inside the page to format
    // page
    double width, height, resolution;  // pixels, dots per inch
    bool originalCoords;
    int rotation;     // 0..3
    int orientation;  // 0..3
    double userUnit;
    bool pageTextStarted;
    // paragraph
    long dropCapCount;
    bool dropCapActive;
    double dropCapLeft, dropCapRight, dropCapTop, dropCapBottom;
    bool firstLine;
    uint64_t linesWritten;
    size_t paragraphStart;
    char* paragraphStyle;  // owned copy, or null
    bool paragraphOpen;
    // line
    size_t lineStart;
    bool lineHasCharacters;
    double lineStartX;  // text space
    bool lineOpen;
    // font state
    int family;
    int style;
    double fontSize;
    int script;  // 0 none, 1 superscript, 2 subscript
    bool smallCaps;
    int renderMode;
    const char* prefix;
    bool used[PDF_HIDDEN_TEXT_FAMILIES][PDF_HIDDEN_TEXT_STYLES];
    bool cidMode;
    bool fontSelected;  // a Tf was written on this page
    bool hasFixedFont;
    bool fixedUsed[2];  // number 0, number 4
    PDF_Font_Spec_S fixedFont;
    // word and character
    bool wordOpen;
    bool collect;
    unsigned char word[PDF_HIDDEN_TEXT_WORD_SIZE];
    size_t wordLength;
    double wordStart, wordEnd;
    unsigned char character[PDF_HIDDEN_TEXT_CHAR_SIZE];
    size_t characterLength;
    double charLeft, charRight;
    double previousRight;
    double previousCidWidth;
    bool lineStartFlag;
    // tagging
    int taggingLevel;
    int64_t nextMcid;
    bool stylesReady;
    bool tagsReady;
    PDF_Hidden_Text_Paragraph_Styles_S styles;
    PDF_Hidden_Text_Tags_S tags;
};

// Reader (pdf_hidden_text_reader.cpp)
long PDF_Hidden_Text__New(PDF_Hidden_Text_S** out, PDF_File_S* file, PDF_Callback_Read read,
                          void* user);
long PDF_Hidden_Text__SetFormattingPage(PDF_Hidden_Text_S* ht, uint64_t page);
long PDF_Hidden_Text__SetTagging(PDF_Hidden_Text_S* ht, int level, int64_t firstMcid);
long PDF_Hidden_Text__SetUserUnit(PDF_Hidden_Text_S* ht, double userUnit);
long PDF_Hidden_Text__SetFixedFont(PDF_Hidden_Text_S* ht, const PDF_Font_Spec_S* font);
long PDF_Hidden_Text__SetFontResourcePrefix(PDF_Hidden_Text_S* ht, const char* prefix);
long PDF_Hidden_Text__SetFontRendering(PDF_Hidden_Text_S* ht, int mode);
long PDF_Hidden_Text__Format(PDF_Hidden_Text_S* ht);
const unsigned char* PDF_Hidden_Text__GetWriteBuffer(const PDF_Hidden_Text_S* ht);
size_t PDF_Hidden_Text__GetWriteBufferPos(const PDF_Hidden_Text_S* ht);
uint64_t PDF_Hidden_Text__GetNumberOfTags(const PDF_Hidden_Text_S* ht);
PDF_Hidden_Text_Tags_S* PDF_Hidden_Text__GetTagsArray(PDF_Hidden_Text_S* ht);
int PDF_Hidden_Text__GetRotation(const PDF_Hidden_Text_S* ht);
long PDF_Hidden_Text__Delete(PDF_Hidden_Text_S** ht);
// 0..3 from a rotation word ("RotatedClockwise" 1, "RotatedCounterclockwise"
// 2, "RotatedUpsidedown" 3, without regard to case); 0 for anything else.
int GetRotationFromAbbyyXmlAttribute(const char* value);

// Content generation (pdf_hidden_text_content.cpp)
long PDF_Hidden_Text__AppendBuffer(PDF_Hidden_Text_S* ht, const void* bytes, size_t length);
long PDF_Hidden_Text__Print(PDF_Hidden_Text_S* ht, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
long PDF_Hidden_Text__PrintNumber(PDF_Hidden_Text_S* ht, int decimals, double value);
long PDF_Hidden_Text__InitializePageText(PDF_Hidden_Text_S* ht);
long PDF_Hidden_Text__StartFormatting(PDF_Hidden_Text_S* ht, const char** attributes);
// The current font again (Tf), for characters that no formatting element
// introduced on this page.
long PdfHiddenTextSelectFont(PDF_Hidden_Text_S* ht);
long PDF_Hidden_Text__AddCharToWord(PDF_Hidden_Text_S* ht);
long PDF_Hidden_Text__AddBlanc(PDF_Hidden_Text_S* ht, bool endOfLine);
long PDF_Hidden_Text__EndWord(PDF_Hidden_Text_S* ht);
int PDF_Hidden_Text__GetFontIsUsed(const PDF_Hidden_Text_S* ht, int family, int style);
int PDF_Hidden_Text__GetFixedFontIsUsed(const PDF_Hidden_Text_S* ht, bool extended);
size_t PDF_Hidden_Text__GetFontResourceName(const PDF_Hidden_Text_S* ht, int family, int style,
                                            char* buffer, size_t size);
size_t PDF_Hidden_Text__GetFixedFontResourceName(const PDF_Hidden_Text_S* ht, bool extended,
                                                 char* buffer, size_t size);
const char* PDF_Hidden_Text__GetFontBaseName(const PDF_Hidden_Text_S* ht, int family, int style);
long PDF_Hidden_Text__GetFontCharWidths(uint32_t* widths, int family, int style);
const char* PDF_Hidden_Text__GetFontFromResource(const char* number, int* family, int* style);
long PDF_Hidden_Text__GetStandardFontFromName(const PDF_Name_S* name, int* family, int* style);
// The cp1252 code of a character cp1252 places in 0x80..0x9F, else 0.
unsigned char PDF_Hidden_Text__UTF8toWinAnsi(const unsigned char* bytes, size_t length);
