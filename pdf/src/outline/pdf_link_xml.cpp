// Link annotations read from XML: internal, external (another file) and URI
// links, each added to the annotations of its page.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "document/pdf_page.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_xml_memory.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline.h"
#include "outline/pdf_outline_support.h"
#include "outline/pdf_outline_xml_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// LINK_NONE must stay 0, since the handlers test LinkKind's answer as true or false, and the link
// kinds must stay adjacent, since BuildAction checks them as a range.
enum : int { LINK_NONE = 0, LINK_INTERNAL = 1, LINK_EXTERNAL = 2, LINK_URI = 3 };

// One record serves the whole parse and is reused for each link. PdfOutlineParserNew gives Expat
// the address of head as user data, and the handlers cast that pointer back to LinkState, so head
// must remain the first member.
struct LinkState {
    PdfOutlineXmlHead head;
    PDF_File_S* file;
    PDF_Object_S* catalog;
    int64_t pageBase;
    int kind;
    bool rootSeen;
    int64_t page, l, t, r, b;
    int64_t destinationPage;
    char destinationFile[kPdfOutlineMaxText + 1];
    char uri[kPdfOutlineMaxText + 1];
    int zoom;  // 1 retain, 2 fit, 3 fitH, 4 fitV
    bool newWindow;
    int64_t borderWidth;
    char borderColour[8];
};

// Keeps the first failure and stops Expat for good, as XML_FALSE rules out resuming. Expat may
// still deliver a callback after the stop, which is why the handlers look at the status
// themselves.
void Fail(LinkState* state, long status = PDF_ERR_OUTLINE_XML) {
    if (state->head.status == PDF_OK) state->head.status = status;
    XML_StopParser(state->head.parser, XML_FALSE);
}

// Resets what a single link may set, so that a missing attribute takes its default and not the
// previous link's value. The head, page base, kind and rootSeen are left alone.
void ClearInfo(LinkState* state) {
    state->page = state->l = state->t = state->r = state->b = 0;
    state->destinationPage = -1;
    state->destinationFile[0] = state->uri[0] = 0;
    state->zoom = 1;
    state->newWindow = false;
    state->borderWidth = 0;
    state->borderColour[0] = 0;
}

// Leading whitespace and one sign taken, digits up to the first other byte
// (none: 0); beyond the range of a long the value stops at its bound.
int64_t ReadInteger(const char* text) {
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(value);
}

int LinkKind(const char* name) {
    if (std::strcmp(name, "linkAnnotationInternal") == 0) return LINK_INTERNAL;
    if (std::strcmp(name, "linkAnnotationExternal") == 0) return LINK_EXTERNAL;
    if (std::strcmp(name, "linkAnnotationURI") == 0) return LINK_URI;
    return LINK_NONE;
}

// An array that could not be filled completely is deleted here, so callers attach one only on
// PDF_OK.
long NumberArray(PDF_File_S* file, const double* values, int count, int digits, PDF_Array_S** out) {
    long status = PDF_Array__New(out, file);
    for (int i = 0; i < count && status == PDF_OK; ++i)
        status = PDF_Array__Add_Number(*out, file, digits, values[i]);
    if (status != PDF_OK && *out) PDF_Array__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

// Page numbers differ by kind: with a page base of 10 and destPage 2, an internal link looks up
// page 12 of this document and fails if there is none, while an external one passes on 2, as the
// base does not apply to another file.
long BuildAction(LinkState* state, PDF_Dictionary_S** out) {
    *out = nullptr;
    if (state->kind < LINK_INTERNAL || state->kind > LINK_URI) return PDF_ERR_ARGUMENT;
    PDF_Object_S* target = nullptr;
    if (state->kind == LINK_INTERNAL) {
        target = PdfOutlinePageAt(state->catalog, state->pageBase + state->destinationPage);
        if (!target) return PDF_ERR_LINK_NO_TARGET;
    }
    if (state->zoom < 1 || state->zoom > 4) return PDF_ERR_ARGUMENT;
    PdfOutlineAction spec{};
    spec.type = state->kind == LINK_INTERNAL   ? "GoTo"
                : state->kind == LINK_EXTERNAL ? "GoToR"
                                               : "URI";
    spec.withDestination = state->kind != LINK_URI;
    spec.page = target;
    spec.pageNumber = state->destinationPage;
    spec.zoom = state->zoom;
    spec.destinationFile = state->destinationFile;
    spec.newWindow = state->newWindow;
    spec.uri = state->uri;
    return PdfOutlineNewAction(state->file, spec, out);
}

// Works in a fixed order: page, registered dictionary, entries, action, and last the page's own
// list. A failure before that last step leaves the page's annotations as they were.
long CreateAnnotation(LinkState* state) {
    PDF_File_S* file = state->file;
    PDF_Object_S* page = PdfOutlinePageAt(state->catalog, state->pageBase + state->page);
    if (!page) return PDF_ERR_LINK_NO_PAGE;
    PDF_Page_Properties_S properties{};
    long status = PDF_Page__Get_Properties(page, file, &properties);
    if (status != PDF_OK) return status;
    // A user unit that is not positive counts as 1. A height of 11 gives 11 * 72 = 792, or 396
    // when the user unit is 2; border and rectangle are divided by the same unit.
    double unit = properties.userUnit > 0 ? properties.userUnit : 1.0;
    double height = properties.height * 72.0 / unit;

    PDF_Dictionary_S* annotation = nullptr;
    status = PDF_Dictionary__New(&annotation, file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = nullptr;
    status = PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, annotation, PDF_DATA_DICTIONARY,
                                        &object);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Name(annotation, file, "Type", "Annot");
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(annotation, file, "Subtype", "Link");
    if (status == PDF_OK) status = PDF_Dictionary__Add_Number(annotation, file, "F", 0, 4);
    PDF_Array_S* array = nullptr;
    if (status == PDF_OK) {
        // Written even for width 0, because without a Border entry PDF assumes a solid border one
        // unit wide.
        double border[3] = {0, 0, static_cast<double>(state->borderWidth) / unit};
        status = NumberArray(file, border, 3, 2, &array);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(annotation, file, "Border", PDF_DATA_ARRAY, array);
    }
    // An empty string means that no borderColor was given, and C is left out. Components are
    // scaled from 0..255 to 0..1, so 128 becomes about 0.502.
    if (status == PDF_OK && state->borderColour[0]) {
        unsigned parts[3];
        if (!PdfOutlineReadColour(state->borderColour, parts)) return PDF_ERR_ARGUMENT;
        double rgb[3] = {parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0};
        status = NumberArray(file, rgb, 3, 3, &array);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(annotation, file, "C", PDF_DATA_ARRAY, array);
    }
    if (status == PDF_OK) {
        // The XML measures t and b down from the top edge, PDF up from the bottom, so b comes
        // first as the lower edge. On a page 792 high with unit 1, t = 100 and b = 120 give 672
        // and 692.
        double rect[4] = {
            static_cast<double>(state->l) / unit, height - static_cast<double>(state->b) / unit,
            static_cast<double>(state->r) / unit, height - static_cast<double>(state->t) / unit};
        status = NumberArray(file, rect, 4, 2, &array);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(annotation, file, "Rect", PDF_DATA_ARRAY, array);
    }
    PDF_Dictionary_S* action = nullptr;
    if (status == PDF_OK) status = BuildAction(state, &action);
    if (status == PDF_OK)
        status = PdfDictionaryAddTyped(annotation, file, "A", PDF_DATA_DICTIONARY, action);
    if (status == PDF_OK) status = PDF_Page__Add_Annotation(page, file, object);
    return status;
}

// Destination page and zoom are refused on URI links, destFile and newWindow on all but external
// ones, and uri on all but URI links. Violations are gathered and reported once after the loop;
// unknown attributes are ignored.
void ReadDestination(LinkState* state, const XML_Char** attributes) {
    bool bad = false;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
        const char* key = a[0];
        const char* value = a[1];
        if (std::strcmp(key, "destPage") == 0) {
            bad |= state->kind == LINK_URI;
            state->destinationPage = ReadInteger(value);
        } else if (std::strcmp(key, "destZoom") == 0) {
            bad |= state->kind == LINK_URI;
            bad |= !PdfOutlineReadZoom(value, &state->zoom);
        } else if (std::strcmp(key, "destFile") == 0) {
            bad |=
                state->kind != LINK_EXTERNAL || !PdfOutlineCopyText(state->destinationFile, value);
        } else if (std::strcmp(key, "newWindow") == 0) {
            bad |= state->kind != LINK_EXTERNAL;
            bad |= !PdfOutlineReadFlag(value, &state->newWindow);
        } else if (std::strcmp(key, "uri") == 0) {
            bad |= state->kind != LINK_URI || !PdfOutlineCopyText(state->uri, value);
        }
    }
    if (bad) Fail(state);
}

// Two facts stand in for full nesting checks: the root must have been seen before a link starts,
// and a link must be open, with a kind other than LINK_NONE, before location or destination.
// Unknown elements are refused.
void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<LinkState*>(user);
    if (std::strcmp(name, "annotations") == 0) {
        if (state->rootSeen)
            Fail(state);
        else
            state->rootSeen = true;
        return;
    }
    if (state->head.status != PDF_OK) return;
    if (int kind = LinkKind(name)) {
        if (!state->rootSeen) {
            Fail(state);
            return;
        }
        ClearInfo(state);
        state->kind = kind;
        for (const XML_Char** a = attributes; a && a[0]; a += 2) {
            if (std::strcmp(a[0], "borderWidth") == 0) {
                state->borderWidth = ReadInteger(a[1]);
            } else if (std::strcmp(a[0], "borderColor") == 0) {
                if (a[1][0] != '#') {
                    Fail(state);
                    return;
                }
                // Takes '#' and at most six more characters, so "#FF0000AA" is kept as "#FF0000".
                // The last byte is set by hand because strncpy adds no terminator when it fills
                // its count.
                std::strncpy(state->borderColour, a[1], 7);
                state->borderColour[7] = 0;
            }
        }
        return;
    }
    if (std::strcmp(name, "location") == 0) {
        if (state->kind == LINK_NONE) {
            Fail(state);
            return;
        }
        for (const XML_Char** a = attributes; a && a[0]; a += 2) {
            int64_t value = ReadInteger(a[1]);
            if (std::strcmp(a[0], "page") == 0)
                state->page = value;
            else if (std::strcmp(a[0], "l") == 0)
                state->l = value;
            else if (std::strcmp(a[0], "t") == 0)
                state->t = value;
            else if (std::strcmp(a[0], "r") == 0)
                state->r = value;
            else if (std::strcmp(a[0], "b") == 0)
                state->b = value;
        }
        return;
    }
    if (std::strcmp(name, "destination") == 0) {
        if (state->kind == LINK_NONE) {
            Fail(state);
            return;
        }
        ReadDestination(state, attributes);
        return;
    }
    Fail(state);
}

// The annotation is made at the end tag because location and destination arrive as child elements.
// Resetting kind closes the link, so a stray location after it is refused.
void XMLCALL EndElement(void* user, const XML_Char* name) {
    auto* state = static_cast<LinkState*>(user);
    if (state->head.status != PDF_OK || !LinkKind(name)) return;
    long status = CreateAnnotation(state);
    if (status != PDF_OK) Fail(state, status);
    state->kind = LINK_NONE;
}

}  // namespace

// Annotations are added while the parse runs and nothing takes them back, so after a failure those
// of earlier links stay in the document.
long PDF_Annotation__Add_From_XML(PDF_Object_S* catalog, PDF_File_S* file, PDF_Callback_Read read,
                                  void* readUser, int64_t pageBase) {
    if (!catalog || !file || !read) return PDF_ERR_ARGUMENT;
    auto* state = PDF_Memory_New_Record<LinkState>(file->memory);
    if (!state) return PDF_ERR_OUT_OF_MEMORY;
    state->file = file;
    state->catalog = catalog;
    state->pageBase = pageBase;
    ClearInfo(state);
    if (!PdfOutlineParserNew(file->memory, &state->head, StartElement, EndElement)) {
        PDF_Memory_Delete_Record(file->memory, &state);
        return PDF_ERR_ARGUMENT;
    }
    PdfOutlineParse(&state->head, file->memory, read, readUser);
    // Copied out before the record is freed. The parser is deleted ahead of the record, whose
    // address it holds as user data.
    long status = state->head.status;
    PDF_Expat_Parser_Delete(state->head.parser, file->memory);
    PDF_Memory_Delete_Record(file->memory, &state);
    return status;
}
