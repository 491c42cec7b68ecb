// Reading OCR XML for one page: the element handlers that turn paragraphs,
// lines and characters into the invisible text of pdf_hidden_text_content.cpp.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_xml_memory.h"
#include "objects/pdf_containers.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "text/pdf_hidden_text.h"

// This project's own host, followed by the schema paths.
const char* const g_pcHiddenTextNamespaces[PDF_HIDDEN_TEXT_NAMESPACE_COUNT] = {
    "http://www.paperon.example/FineReader_xml/FineReader6-schema-v1.xml",
    "http://www.paperon.example/FineReader_xml/FineReader8-schema-v2.xml",
    "http://www.paperon.example/FineReader_xml/FineReader10-schema-v1.xml",
};

namespace {

constexpr size_t kReadSize = 1024;

// [rotation][orientation]
const char* const kTyName[4][4] = {{"baseline", "t", "b", "baseline"},
                                   {"baseline", "l", "r", "baseline"},
                                   {"baseline", "r", "l", "baseline"},
                                   {"baseline", "b", "t", "baseline"}};
const char* const kTxName[4][4] = {{"l", "baseline", "baseline", "r"},
                                   {"b", "baseline", "baseline", "t"},
                                   {"t", "baseline", "baseline", "b"},
                                   {"r", "baseline", "baseline", "l"}};
const char* const kLeftName[4][4] = {
    {"l", "t", "b", "r"}, {"b", "l", "r", "t"}, {"t", "r", "l", "b"}, {"r", "b", "t", "l"}};
const char* const kRightName[4][4] = {
    {"r", "b", "t", "l"}, {"t", "r", "l", "b"}, {"b", "l", "r", "t"}, {"l", "t", "b", "r"}};
const char* const kTransferMatrix[4] = {"1 0 0 1 ", "0 -1 1 0 ", "0 1 -1 0 ", "-1 0 0 -1 "};

long Fail(PDF_Hidden_Text_S* ht, long status) {
    if (status != PDF_OK && ht->status == PDF_OK) ht->status = status;
    return ht->status;
}

const char* Attribute(const char** atts, const char* name) {
    for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        if (strcasecmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// A whole number of at most ten million (no page has more pixels); false when absent or not one.
bool ReadNumber(const char** atts, const char* name, double* out) {
    const char* text = Attribute(atts, name);
    if (!text) return false;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text) return false;
    if (value < -10000000LL || value > 10000000LL) return false;
    *out = static_cast<double>(value);
    return true;
}

int RotationIndex(const PDF_Hidden_Text_S* ht) {
    int r = ht->originalCoords ? ht->rotation : 0;
    return r >= 0 && r <= 3 ? r : 0;
}

// Pixels to text space.
double ToText(const PDF_Hidden_Text_S* ht, double pixels) {
    return 72.0 / ht->userUnit * (pixels / ht->resolution);
}

// Takes output back; a font selection in it is gone with it.
void CutTo(PDF_Hidden_Text_S* ht, size_t position) {
    if (position < ht->length) ht->length = position;
    ht->fontSelected = false;
}

bool InPage(const PDF_Hidden_Text_S* ht) {
    return ht->pageCounter == ht->pageToFormat && ht->inPage;
}

void startDocument(PDF_Hidden_Text_S* ht, const char** atts) {
    if (ht->pageCounter != 0) return;
    const char* ns = Attribute(atts, "xmlns");
    if (!ns) return;
    for (const char* accepted : g_pcHiddenTextNamespaces)
        if (strcasecmp(ns, accepted) == 0) ht->namespaceAccepted = true;
}

void StartPage(PDF_Hidden_Text_S* ht, const char** atts) {
    ++ht->pageCounter;
    if (ht->pageCounter != ht->pageToFormat) return;
    ht->inPage = true;
    ht->pageTextStarted = false;
    ht->fontSelected = false;
    ht->script = 0;
    ht->originalCoords = false;
    ht->rotation = 0;
    ht->orientation = 0;
    double width = 0, height = 0, resolution = 0;
    bool complete = ReadNumber(atts, "width", &width) && ReadNumber(atts, "height", &height) &&
                    ReadNumber(atts, "resolution", &resolution);
    // A resolution of 0 or below would divide every coordinate by it.
    if (!complete || resolution <= 0 || width < 0 || height < 0) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_MISSING);
        return;
    }
    ht->rotation = GetRotationFromAbbyyXmlAttribute(Attribute(atts, "rotation"));
    if (const char* oc = Attribute(atts, "originalCoords"))
        ht->originalCoords = strcasecmp(oc, "true") == 0 || std::atoi(oc) != 0;
    if (ht->originalCoords && (ht->rotation == 1 || ht->rotation == 2)) std::swap(width, height);
    ht->width = width;
    ht->height = height;
    ht->resolution = resolution;
    if (ht->taggingLevel >= 1) {
        if (ht->tagsReady) {
            PDF_Hidden_Text_ClearTagsArray(ht->memory, &ht->tags);
            ht->tagsReady = false;
        }
        if (PDF_Hidden_Text_InitializeTagsArray(ht->memory, &ht->tags) != PDF_OK) {
            Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
            return;
        }
        ht->tagsReady = true;
    }
}

void StartParagraphStyle(PDF_Hidden_Text_S* ht, const char** atts) {
    // Values by position: identifier, role and role level are the first,
    // fourth and fifth attributes; a shorter element is refused.
    size_t count = 0;
    while (atts && atts[2 * count] && atts[2 * count + 1]) ++count;
    if (count < 5 || !ht->stylesReady) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
        return;
    }
    if (PDF_Hidden_Text_InsertParagraphStyleEntry(ht->memory, &ht->styles, atts[1], atts[7],
                                                  atts[9]) != PDF_OK)
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
}

void StartBlock(PDF_Hidden_Text_S* ht, const char** atts) {
    if (ht->taggingLevel != 3) return;
    const char* type = Attribute(atts, "blockType");
    if (!type || strcasecmp(type, "Picture") != 0) return;
    double l = 0, t = 0, r = 0, b = 0;
    if (!ReadNumber(atts, "l", &l) || !ReadNumber(atts, "t", &t) || !ReadNumber(atts, "r", &r) ||
        !ReadNumber(atts, "b", &b)) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_MISSING);
        return;
    }
    PDF_Array_S* box = nullptr;
    long status = PDF_Array__New(&box, ht->file);
    const double values[4] = {l, ht->height - b, r, ht->height - t};
    for (double v : values)
        if (status == PDF_OK) status = PDF_Array__Add_Number(box, ht->file, 3, ToText(ht, v));
    if (status != PDF_OK) {
        if (box) PDF_Array__Delete(&box, ht->file, 0);
        Fail(ht, status);
        return;
    }
    Fail(ht, PDF_Hidden_Text_TagsArrayAddFigure(ht->file, nullptr, &ht->tags, box));
}

void StartParagraph(PDF_Hidden_Text_S* ht, const char** atts) {
    if (ht->paragraphOpen) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);  // paragraphs do not nest
        return;
    }
    ht->dropCapCount = 0;
    ht->dropCapActive = false;
    ht->firstLine = true;
    ht->linesWritten = 0;
    if (ht->paragraphStyle) PDF_Memory_Free(ht->memory, &ht->paragraphStyle);
    const char* count = Attribute(atts, "dropCapCharsCount");
    if (count) ht->dropCapCount = std::strtol(count, nullptr, 10);
    if (ht->dropCapCount < 0) ht->dropCapCount = 0;
    bool edges = ReadNumber(atts, "dropCap-l", &ht->dropCapLeft) &&
                 ReadNumber(atts, "dropCap-r", &ht->dropCapRight) &&
                 ReadNumber(atts, "dropCap-t", &ht->dropCapTop) &&
                 ReadNumber(atts, "dropCap-b", &ht->dropCapBottom);
    ht->dropCapActive = ht->dropCapCount != 0 && edges;
    if (const char* style = Attribute(atts, "style")) {
        size_t n = std::strlen(style);
        auto* copy = static_cast<char*>(PDF_Memory_Alloc(ht->memory, n + 1));
        if (!copy) {
            Fail(ht, PDF_ERR_OUT_OF_MEMORY);
            return;
        }
        std::memcpy(copy, style, n + 1);
        ht->paragraphStyle = copy;
    }
    if (PDF_Hidden_Text__InitializePageText(ht) != PDF_OK) return;
    ht->paragraphOpen = true;
    ht->paragraphStart = ht->length;
    if (PDF_Hidden_Text__Print(ht, "BT\n") != PDF_OK || ht->taggingLevel < 1) return;
    const char* tag = "/P";
    long status;
    if (ht->taggingLevel == 3 && ht->paragraphStyle)
        // A style without any style table is as unknown as one missing from it.
        status = ht->stylesReady ? PDF_Hidden_Text_TagsArrayAdd(ht->memory, &ht->styles, &ht->tags,
                                                                ht->paragraphStyle, &tag)
                                 : PDF_ERR_HIDDEN_TEXT_XML;
    else
        status = PDF_Hidden_Text_TagsArrayAddDummy(ht->memory, &ht->tags);
    if (status != PDF_OK) {
        Fail(ht, status);
        return;
    }
    bool artifact = PDF_Hidden_Text_IsArtifact(&ht->tags, ht->tags.count - 1);
    if (ht->taggingLevel == 1 || artifact)
        PDF_Hidden_Text__Print(ht, "%s BMC\n", tag);
    else
        PDF_Hidden_Text__Print(ht, "%s <</MCID %lld>> BDC\n", tag,
                               static_cast<long long>(ht->nextMcid));
}

void EndParagraph(PDF_Hidden_Text_S* ht) {
    if (!ht->paragraphOpen) return;
    PDF_Hidden_Text__EndWord(ht);
    ht->paragraphOpen = false;
    if (ht->status != PDF_OK) return;
    bool tagged = ht->taggingLevel >= 1 && ht->tagsReady && ht->tags.count > 0;
    if (ht->linesWritten == 0) {
        CutTo(ht, ht->paragraphStart);
        if (tagged) --ht->tags.count;
        return;
    }
    if (ht->taggingLevel >= 1) PDF_Hidden_Text__Print(ht, "EMC\n");
    if (ht->taggingLevel >= 2 && tagged) {
        if (PDF_Hidden_Text_IsArtifact(&ht->tags, ht->tags.count - 1))
            --ht->tags.count;
        else
            ++ht->nextMcid;
    }
    PDF_Hidden_Text__Print(ht, "ET\n");
}

void StartLine(PDF_Hidden_Text_S* ht, const char** atts) {
    if (!ht->paragraphOpen || ht->lineOpen) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
        return;
    }
    ht->lineStart = ht->length;
    ht->lineStartFlag = true;
    ht->lineHasCharacters = false;
    int r = RotationIndex(ht), o = ht->orientation;
    double y = 0, x = 0;
    if (!ReadNumber(atts, kTyName[r][o], &y) || !ReadNumber(atts, kTxName[r][o], &x)) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_MISSING);
        return;
    }
    if (ht->firstLine && ht->dropCapActive) {
        switch (o) {
            case 0:
                x = ht->dropCapLeft;
                break;
            case 1:
                y = ht->dropCapTop;
                break;
            case 2:
                y = ht->dropCapBottom;
                break;
            default:
                x = ht->dropCapRight;
                break;
        }
        ht->firstLine = false;
    }
    if (PDF_Hidden_Text__InitializePageText(ht) != PDF_OK) return;
    ht->lineOpen = true;
    ht->lineStart = ht->length;
    double tx = (o == 2 || ((o == 0 || o == 3) && (r == 0 || r == 2))) ? x : ht->width - x;
    double ty = ((o == 1 || o == 2) && (r == 2 || r == 3)) ? y : ht->height - y;
    tx = ToText(ht, tx);
    ty = ToText(ht, ty);
    ht->lineStartX = tx;
    if (PDF_Hidden_Text__Print(ht, "%s", kTransferMatrix[o]) == PDF_OK &&
        PDF_Hidden_Text__PrintNumber(ht, 3, tx) == PDF_OK &&
        PDF_Hidden_Text__PrintNumber(ht, 3, ty) == PDF_OK)
        PDF_Hidden_Text__Print(ht, "Tm\n");
}

void EndLine(PDF_Hidden_Text_S* ht) {
    if (!ht->lineOpen) return;
    ht->lineOpen = false;
    // A word left open outside a formatting element ends with its line.
    PDF_Hidden_Text__EndWord(ht);
    if (ht->status != PDF_OK) return;
    if (!ht->lineHasCharacters) {
        CutTo(ht, ht->lineStart);
        return;
    }
    ++ht->linesWritten;
    ht->character[0] = ' ';
    ht->characterLength = 1;
    ht->charLeft = ht->wordEnd;
    PDF_Hidden_Text__AddBlanc(ht, true);
}

void StartCharacter(PDF_Hidden_Text_S* ht, const char** atts) {
    if (!ht->lineOpen || ht->collect) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
        return;
    }
    if (PDF_Hidden_Text__InitializePageText(ht) != PDF_OK) return;
    // Characters outside any formatting element still need a font to be shown in.
    if (!ht->fontSelected && PdfHiddenTextSelectFont(ht) != PDF_OK) return;
    ht->lineHasCharacters = true;
    if (!ht->lineStartFlag) ht->previousRight = ht->charRight;
    ht->characterLength = 0;
    ht->charLeft = ht->charRight = 0;
    int r = RotationIndex(ht), o = ht->orientation;
    double left = 0, right = 0;
    if (!ReadNumber(atts, kLeftName[r][o], &left) || !ReadNumber(atts, kRightName[r][o], &right)) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_MISSING);
        return;
    }
    if (left == 0 && right == 0) left = right = ht->previousRight;
    ht->charLeft = left;
    ht->charRight = right;
    if (ht->dropCapActive && ht->dropCapCount == 0) {
        ht->previousRight = left;
        ht->wordEnd = left;
        if (PDF_Hidden_Text__EndWord(ht) != PDF_OK) return;
        ht->dropCapActive = false;
    }
    if (ht->dropCapCount > 0) --ht->dropCapCount;
    if (ht->lineStartFlag) ht->previousRight = left;
    ht->collect = true;
}

void EndCharacter(PDF_Hidden_Text_S* ht) {
    if (!ht->collect) return;
    ht->collect = false;
    if (ht->characterLength > 0 && ht->character[0] == ' ')
        PDF_Hidden_Text__AddBlanc(ht, false);
    else
        PDF_Hidden_Text__AddCharToWord(ht);
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* ht = static_cast<PDF_Hidden_Text_S*>(user);
    if (ht->status != PDF_OK || ht->pageCounter > ht->pageToFormat) return;
    if (!name || !atts) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
        return;
    }
    if (strcasecmp(name, "document") == 0 && ht->pageCounter == 0) {
        startDocument(ht, atts);
        return;
    }
    if (!ht->namespaceAccepted) {
        Fail(ht, PDF_ERR_HIDDEN_TEXT_NAMESPACE);
        return;
    }
    if (ht->taggingLevel == 3 && strcasecmp(name, "documentData") == 0) {
        if (ht->stylesReady) PDF_Hidden_Text_ClearParagraphStylesTable(ht->memory, &ht->styles);
        ht->stylesReady = false;
        if (PDF_Hidden_Text_InitializeParagraphStylesTable(ht->memory, &ht->styles) != PDF_OK)
            Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
        else
            ht->stylesReady = true;
        return;
    }
    if (ht->taggingLevel == 3 && strcasecmp(name, "paragraphStyle") == 0) {
        StartParagraphStyle(ht, atts);
        return;
    }
    if (strcasecmp(name, "page") == 0) {
        if (ht->inPage) {
            Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);  // pages do not nest
            return;
        }
        StartPage(ht, atts);
        return;
    }
    if (!InPage(ht)) return;
    if (strcasecmp(name, "text") == 0)
        ht->orientation = GetRotationFromAbbyyXmlAttribute(Attribute(atts, "orientation"));
    else if (strcasecmp(name, "block") == 0)
        StartBlock(ht, atts);
    else if (strcasecmp(name, "par") == 0)
        StartParagraph(ht, atts);
    else if (strcasecmp(name, "line") == 0)
        StartLine(ht, atts);
    else if (strcasecmp(name, "formatting") == 0)
        PDF_Hidden_Text__StartFormatting(ht, atts);
    else if (strcasecmp(name, "charParams") == 0)
        StartCharacter(ht, atts);
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
    auto* ht = static_cast<PDF_Hidden_Text_S*>(user);
    if (ht->status != PDF_OK || !name || !InPage(ht)) return;
    if (strcasecmp(name, "charParams") == 0)
        EndCharacter(ht);
    else if (strcasecmp(name, "line") == 0)
        EndLine(ht);
    else if (strcasecmp(name, "par") == 0)
        EndParagraph(ht);
    else if (strcasecmp(name, "formatting") == 0)
        PDF_Hidden_Text__EndWord(ht);
    else if (strcasecmp(name, "page") == 0) {
        ht->pageTextStarted = false;
        ht->inPage = false;
    }
}

void XMLCALL OnData(void* user, const XML_Char* data, int length) {
    auto* ht = static_cast<PDF_Hidden_Text_S*>(user);
    if (ht->status != PDF_OK || !ht->collect || !InPage(ht) || !data || length <= 0) return;
    if (data[0] == ' ' && ht->characterLength == 0) PDF_Hidden_Text__EndWord(ht);
    auto n = static_cast<size_t>(length);
    if (ht->characterLength + n <= PDF_HIDDEN_TEXT_CHAR_SIZE) {
        std::memcpy(ht->character + ht->characterLength, data, n);
        ht->characterLength += n;
    }
}

}  // namespace

int GetRotationFromAbbyyXmlAttribute(const char* value) {
    if (!value) return 0;
    if (strcasecmp(value, "RotatedClockwise") == 0) return 1;
    if (strcasecmp(value, "RotatedCounterclockwise") == 0) return 2;
    if (strcasecmp(value, "RotatedUpsidedown") == 0) return 3;
    return 0;
}

long PDF_Hidden_Text__New(PDF_Hidden_Text_S** out, PDF_File_S* file, PDF_Callback_Read read,
                          void* user) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!file || !file->memory) return PDF_ERR_ARGUMENT;
    if (!read) return PDF_ERR_HIDDEN_TEXT_NO_READ;
    auto* ht =
        static_cast<PDF_Hidden_Text_S*>(PDF_Memory_Alloc(file->memory, sizeof(PDF_Hidden_Text_S)));
    if (!ht) {
        if (file->message)
            PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR, "%s",
                            "Unable to allocate memory for hidden text object");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    std::memset(static_cast<void*>(ht), 0, sizeof *ht);
    ht->file = file;
    ht->memory = file->memory;
    ht->read = read;
    ht->readUser = user;
    ht->pageToFormat = 1;
    ht->userUnit = 1.0;
    ht->fontSize = 10;
    ht->renderMode = 3;
    ht->prefix = "F";
    ht->lineStartFlag = true;
    *out = ht;
    return PDF_OK;
}

long PDF_Hidden_Text__SetFormattingPage(PDF_Hidden_Text_S* ht, uint64_t page) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (page == 0) return PDF_ERR_HIDDEN_TEXT_PAGE_ZERO;
    ht->pageToFormat = page;
    return PDF_OK;
}

long PDF_Hidden_Text__SetTagging(PDF_Hidden_Text_S* ht, int level, int64_t firstMcid) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (level < 0 || level > 3) return PDF_ERR_HIDDEN_TEXT_LEVEL;
    ht->taggingLevel = level;
    ht->nextMcid = firstMcid;
    return PDF_OK;
}

long PDF_Hidden_Text__SetUserUnit(PDF_Hidden_Text_S* ht, double userUnit) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (!(userUnit >= 1.0 && userUnit <= 75000.0)) return PDF_ERR_HIDDEN_TEXT_USER_UNIT;
    ht->userUnit = userUnit;
    return PDF_OK;
}

long PDF_Hidden_Text__SetFixedFont(PDF_Hidden_Text_S* ht, const PDF_Font_Spec_S* font) {
    if (!ht || !font || ht->hasFixedFont) return PDF_ERR_ARGUMENT;
    for (const auto& family : ht->used)
        for (bool used : family)
            if (used) return PDF_ERR_ARGUMENT;
    ht->fixedFont = *font;
    ht->hasFixedFont = true;
    return PDF_OK;
}

long PDF_Hidden_Text__SetFontResourcePrefix(PDF_Hidden_Text_S* ht, const char* prefix) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (!prefix) return PDF_ERR_HIDDEN_TEXT_PAGE_ZERO;
    ht->prefix = prefix;
    return PDF_OK;
}

long PDF_Hidden_Text__SetFontRendering(PDF_Hidden_Text_S* ht, int mode) {
    if (!ht) return PDF_ERR_ARGUMENT;
    ht->renderMode = mode;
    return PDF_OK;
}

long PDF_Hidden_Text__Format(PDF_Hidden_Text_S* ht) {
    if (!ht) return PDF_ERR_ARGUMENT;
    // One run per context: a second would append to the first's content.
    if (ht->formatted) return PDF_ERR_ARGUMENT;
    ht->formatted = true;
    ht->pageCounter = 0;
    ht->status = PDF_OK;
    ht->wordOpen = false;
    ht->collect = false;
    ht->namespaceAccepted = false;
    std::memset(ht->used, 0, sizeof ht->used);
    ht->fixedUsed[0] = ht->fixedUsed[1] = false;
    XML_Parser parser = PDF_Expat_Parser_New(ht->memory);
    if (!parser) return Fail(ht, PDF_ERR_OUT_OF_MEMORY);
    XML_SetUserData(parser, ht);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnData);
    char piece[kReadSize];
    uint64_t offset = 0;
    bool parsed = true;
    while (ht->status == PDF_OK) {
        size_t n = ht->read(piece, 1, offset, kReadSize, 0, ht->readUser);
        if (n > kReadSize) {
            Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);  // more than was asked for
            break;
        }
        if (n == 0) break;
        offset += n;
        if (PDF_Expat_Parse(parser, ht->memory, piece, static_cast<int>(n), 0) != XML_STATUS_OK) {
            parsed = false;
            break;
        }
    }
    if (parsed && ht->status == PDF_OK &&
        PDF_Expat_Parse(parser, ht->memory, nullptr, 0, 1) != XML_STATUS_OK)
        parsed = false;
    if (!parsed && ht->status == PDF_OK) {
        bool memory = XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY;
        Fail(ht, memory ? PDF_ERR_OUT_OF_MEMORY : PDF_ERR_HIDDEN_TEXT_XML);
    }
    PDF_Expat_Parser_Delete(parser, ht->memory);
    if (ht->status == PDF_OK && ht->pageCounter < ht->pageToFormat)
        ht->status = PDF_ERR_HIDDEN_TEXT_NO_PAGE;
    return ht->status;
}

const unsigned char* PDF_Hidden_Text__GetWriteBuffer(const PDF_Hidden_Text_S* ht) {
    return ht ? ht->buffer : nullptr;
}

size_t PDF_Hidden_Text__GetWriteBufferPos(const PDF_Hidden_Text_S* ht) {
    return ht ? ht->length : 0;
}

uint64_t PDF_Hidden_Text__GetNumberOfTags(const PDF_Hidden_Text_S* ht) {
    return ht && ht->tagsReady ? ht->tags.count : 0;
}

PDF_Hidden_Text_Tags_S* PDF_Hidden_Text__GetTagsArray(PDF_Hidden_Text_S* ht) {
    return ht && ht->tagsReady ? &ht->tags : nullptr;
}

int PDF_Hidden_Text__GetRotation(const PDF_Hidden_Text_S* ht) { return ht ? ht->rotation : 0; }

long PDF_Hidden_Text__Delete(PDF_Hidden_Text_S** pht) {
    if (!pht || !*pht) return PDF_ERR_ARGUMENT;
    PDF_Hidden_Text_S* ht = *pht;
    PDF_Memory_S* memory = ht->memory;
    long first = PDF_OK;
    auto keep = [&](long status) {
        if (first == PDF_OK) first = status;
    };
    if (ht->buffer) keep(PDF_Memory_Free(memory, &ht->buffer));
    if (ht->paragraphStyle) keep(PDF_Memory_Free(memory, &ht->paragraphStyle));
    if (ht->stylesReady) keep(PDF_Hidden_Text_ClearParagraphStylesTable(memory, &ht->styles));
    if (ht->tagsReady) keep(PDF_Hidden_Text_ClearTagsArray(memory, &ht->tags));
    keep(PDF_Memory_Free(memory, &ht));
    *pht = nullptr;
    return first;
}
