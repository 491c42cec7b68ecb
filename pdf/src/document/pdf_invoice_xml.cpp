// Reading an invoice XML: a small state machine over the namespace-aware
// element names that keeps the profile identifier, the invoice number and the
// issue date.
#include <expat.h>

#include <cstring>
#include <string_view>

#include "document/pdf_invoice.h"
#include "metadata/pdf_xml_memory.h"

namespace {

constexpr std::string_view kZugferdNamespace = "urn:ferd:CrossIndustryDocument:invoice:1p0";
constexpr std::string_view kFacturXNamespace =
    "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

// Names of one syntax: root, document context, document header.
struct Syntax {
    std::string_view space;
    std::string_view root;
    std::string_view context;
    std::string_view header;
};
constexpr Syntax kSyntaxes[] = {
    {kZugferdNamespace, "CrossIndustryDocument", "SpecifiedExchangedDocumentContext",
     "HeaderExchangedDocument"},
    {kFacturXNamespace, "CrossIndustryInvoice", "ExchangedDocumentContext", "ExchangedDocument"},
};

// States: 0 skipping an element we do not read, 1 inside the root, 100 the
// document context, 110 its guideline parameter, 111 the parameter's ID, 200
// the document header, 210 its ID, 220 the issue date, 221 its DateTimeString.
enum State : int {
    kSkip = 0,
    kRoot = 1,
    kContext = 100,
    kGuideline = 110,
    kGuidelineId = 111,
    kHeader = 200,
    kHeaderId = 210,
    kIssueDate = 220,
    kDateString = 221,
};

struct Parse {
    XML_Parser parser = nullptr;
    PDF_Zugferd_Data_S* data = nullptr;
    const Syntax* syntax = nullptr;
    int state = -1;  // before the root
    int depth = 0;
    int savedState = 0;
    int savedDepth = 0;
    long status = PDF_OK;
    // The field the current text goes to and how much it holds.
    char* field = nullptr;
    size_t fieldLength = 0;
};

// "namespace<TAB>local" split; an element without namespace has only the local name.
void SplitName(const XML_Char* name, std::string_view* space, std::string_view* local) {
    std::string_view whole(name);
    size_t tab = whole.find('\t');
    *space = tab == std::string_view::npos ? std::string_view() : whole.substr(0, tab);
    *local = tab == std::string_view::npos ? whole : whole.substr(tab + 1);
}

void Fail(Parse* p) {
    if (p->status == PDF_OK) p->status = PDF_ERR_INVOICE_XML;
    XML_StopParser(p->parser, XML_FALSE);
}

void StartText(Parse* p, char* field) {
    p->field = field;
    p->fieldLength = 0;
    field[0] = 0;
}

int64_t FormatOf(const XML_Char** attributes) {
    for (size_t i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2) {
        std::string_view space, local;
        SplitName(attributes[i], &space, &local);
        if (local != "format") continue;
        int64_t value = 0;
        for (const char* c = attributes[i + 1]; *c >= '0' && *c <= '9'; ++c) {
            if (value > 100000000) break;  // no format code is that long
            value = value * 10 + (*c - '0');
        }
        return value;
    }
    return 0;
}

// The state an element opens in `state`, or kSkip.
int NextState(const Parse* p, int state, std::string_view space, std::string_view local) {
    switch (state) {
        case kRoot:
            if (space == p->syntax->space && local == p->syntax->context) return kContext;
            if (space == p->syntax->space && local == p->syntax->header) return kHeader;
            return kSkip;
        case kContext:
            return local == "GuidelineSpecifiedDocumentContextParameter" ? kGuideline : kSkip;
        case kGuideline:
            return local == "ID" ? kGuidelineId : kSkip;
        case kHeader:
            if (local == "ID") return kHeaderId;
            return local == "IssueDateTime" ? kIssueDate : kSkip;
        case kIssueDate:
            return local == "DateTimeString" ? kDateString : kSkip;
        default:
            return kSkip;
    }
}

void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* p = static_cast<Parse*>(user);
    if (p->status != PDF_OK) return;
    std::string_view space, local;
    SplitName(name, &space, &local);
    p->field = nullptr;
    if (p->state < 0) {
        for (const Syntax& syntax : kSyntaxes)
            if (space == syntax.space && local == syntax.root) p->syntax = &syntax;
        if (!p->syntax) return Fail(p);
        p->state = kRoot;
        p->depth = 1;
        return;
    }
    int depth = p->depth++;
    if (p->state == kSkip) return;
    int next = NextState(p, p->state, space, local);
    if (next == kSkip) {
        p->savedState = p->state;
        p->savedDepth = depth;
        p->state = kSkip;
        return;
    }
    p->state = next;
    if (next == kGuidelineId) StartText(p, p->data->guideline);
    if (next == kHeaderId) StartText(p, p->data->number);
    if (next == kDateString) {
        p->data->dateFormat = FormatOf(attributes);
        StartText(p, p->data->issueDate);
    }
}

// The state above `state` when the element that opened it ends; -1 when the
// ending element is not that one.
int EndState(const Parse* p, int state, std::string_view space, std::string_view local) {
    switch (state) {
        case kGuidelineId:
            return local == "ID" ? kGuideline : -1;
        case kGuideline:
            return local == "GuidelineSpecifiedDocumentContextParameter" ? kContext : -1;
        case kContext:
            return space == p->syntax->space && local == p->syntax->context ? kRoot : -1;
        case kHeaderId:
            return local == "ID" ? kHeader : -1;
        case kDateString:
            return local == "DateTimeString" ? kIssueDate : -1;
        case kIssueDate:
            return local == "IssueDateTime" ? kHeader : -1;
        case kHeader:
            return space == p->syntax->space && local == p->syntax->header ? kRoot : -1;
        default:
            return state;
    }
}

void XMLCALL EndElement(void* user, const XML_Char* name) {
    auto* p = static_cast<Parse*>(user);
    if (p->status != PDF_OK) return;
    p->field = nullptr;
    int depth = --p->depth;
    if (p->state == kSkip) {
        if (depth == p->savedDepth) p->state = p->savedState;
        return;
    }
    std::string_view space, local;
    SplitName(name, &space, &local);
    int above = EndState(p, p->state, space, local);
    if (above < 0) return Fail(p);
    p->state = above;
}

// Text of one element may come in several pieces (lines, entity references):
// they are joined, and the whole must stay below the field's size.
void XMLCALL CharacterData(void* user, const XML_Char* text, int length) {
    auto* p = static_cast<Parse*>(user);
    if (p->status != PDF_OK || !p->field || length <= 0) return;
    size_t size = static_cast<size_t>(length);
    if (size >= kPdfInvoiceFieldSize - p->fieldLength) return Fail(p);
    std::memcpy(p->field + p->fieldLength, text, size);
    p->fieldLength += size;
    p->field[p->fieldLength] = 0;
}

// An invoice needs no entities of its own; declaring one ends the parse before
// any expansion can run.
void XMLCALL EntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Fail(static_cast<Parse*>(user));
}

// Expat has no user word for its memory suite: the allocator is bound to the
// thread while a parser call runs.
thread_local PDF_Memory_S* tMemory = nullptr;
void* SuiteMalloc(size_t size) { return PDF_Expat_Callback__Malloc(size, tMemory); }
void* SuiteRealloc(void* block, size_t size) {
    return PDF_Expat_Callback__Realloc(block, size, tMemory);
}
void SuiteFree(void* block) { PDF_Expat_Callback__Free(block, tMemory); }
const XML_Memory_Handling_Suite kSuite = {SuiteMalloc, SuiteRealloc, SuiteFree};

struct Binding {
    PDF_Memory_S* saved;
    explicit Binding(PDF_Memory_S* memory) : saved(tMemory) { tMemory = memory; }
    ~Binding() { tMemory = saved; }
};

}  // namespace

long PDF_Zugferd__Parse_Xml(PDF_Memory_S* memory, const unsigned char* xml, size_t length,
                            PDF_Zugferd_Data_S* data) {
    if (!memory || !data || (!xml && length)) return PDF_ERR_ARGUMENT;
    std::memset(data, 0, sizeof *data);
    if (length > static_cast<size_t>(INT32_MAX)) return PDF_ERR_INVOICE_XML;
    Binding binding(memory);
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &kSuite, "\t");
    if (!parser) return PDF_ERR_ARGUMENT;
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    Parse parse;
    parse.parser = parser;
    parse.data = data;
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(parser, CharacterData);
    XML_SetEntityDeclHandler(parser, EntityDeclaration);
    XML_Status result =
        XML_Parse(parser, reinterpret_cast<const char*>(xml), static_cast<int>(length), XML_TRUE);
    if (result != XML_STATUS_OK && parse.status == PDF_OK) parse.status = PDF_ERR_INVOICE_XML;
    if (parse.status == PDF_OK && parse.state != kRoot) parse.status = PDF_ERR_INVOICE_XML;
    XML_ParserFree(parser);
    if (parse.status != PDF_OK) std::memset(data, 0, sizeof *data);
    return parse.status;
}

long PdfZugferdCheckDate(const PDF_Zugferd_Data_S* data) {
    if (!data) return PDF_ERR_ARGUMENT;
    size_t length = strnlen(data->issueDate, kPdfInvoiceFieldSize);
    bool lengthOk = false;
    if (data->dateFormat == 102)
        lengthOk = length == 8;
    else if (data->dateFormat == 610)
        lengthOk = length == 6;
    else if (data->dateFormat == 0)
        lengthOk = length == 8 || length == 6;
    if (!lengthOk) return PDF_ERR_INVOICE;
    for (size_t i = 0; i < length; ++i)
        if (data->issueDate[i] < '0' || data->issueDate[i] > '9') return PDF_ERR_INVOICE;
    return PDF_OK;
}
