// Outline items built from outline XML, and single items from a caller's
// description.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

// Serves both as the kind of the item being built and as the reader's place in the XML: ROOT is
// directly inside the document element, NONE is outside it. OUTLINE, REMOTE and URI must stay
// consecutive, because PDF_Outline__Add_Outline adds 2 to the caller's kind.
enum PDF_Outline_Kind : int {
    PDF_OUTLINE_KIND_NONE = 0,
    PDF_OUTLINE_KIND_ROOT = 1,
    PDF_OUTLINE_KIND_OUTLINE = 2,
    PDF_OUTLINE_KIND_REMOTE = 3,
    PDF_OUTLINE_KIND_URI = 4,
};

// The values must match the codes PdfOutlineReadZoom writes, which are the position in its name
// table plus one: "fitH" is entry 2 and so gives 3.
enum PDF_Outline_Zoom : int {
    PDF_OUTLINE_ZOOM_RETAIN = 1,
    PDF_OUTLINE_ZOOM_FIT = 2,
    PDF_OUTLINE_ZOOM_FITH = 3,
    PDF_OUTLINE_ZOOM_FITV = 4,
};

// State shared by both entry points, the XML reader and the single item call. Each fills the value
// fields and lets CreateItem turn them into objects.
struct PDF_Outline_Builder_S {
    PdfOutlineXmlHead head;  // parser and status
    PDF_File_S* file;
    PDF_Object_S* catalog;
    // Added to the page of a local destination, not to a page number in another file.
    int64_t pageOffset;
    int kind;
    // Open item elements, skipped ones included; 1 means the innermost open item lies directly
    // under the document element.
    int64_t depth;
    // Open elements of a subtree left out because its top item names a page that does not exist; 0
    // while items are being made.
    int64_t skip;
    // The node the next item is hung under. CreateItem moves it down to the new item, EndElement
    // moves it back up.
    PDF_Object_S* parent;
    PDF_Object_S* root;
    bool rootSeen;
    int64_t destinationPage;  // -1 none
    char destinationFile[kPdfOutlineMaxText + 1];
    char uri[kPdfOutlineMaxText + 1];
    char title[kPdfOutlineMaxText + 1];
    int zoom;
    bool newWindow;
    // Room for "#", six digits and the closing NUL.
    char colourText[8];
    bool bold;
    bool italic;
    bool collapsed;
    bool parentCollapsed;
    // When set, red, green and blue hold the colour and colourText is not consulted.
    bool numericColour;
    unsigned red, green, blue;
};

// Keeps an error that is already recorded, so the first cause is the one reported. XML_FALSE makes
// the stop final: the parse cannot be resumed.
void Fail(PDF_Outline_Builder_S* state) {
    if (state->head.status == PDF_OK) state->head.status = PDF_ERR_OUTLINE_XML;
    XML_StopParser(state->head.parser, XML_FALSE);
}

// Clears what one element may leave behind, so a sibling without a title or colour does not
// inherit the previous one's. The collapsed flags are left alone, as StartElement handles them in
// its own order.
void ResetValues(PDF_Outline_Builder_S* state) {
    state->destinationPage = -1;
    state->destinationFile[0] = state->uri[0] = state->title[0] = 0;
    state->colourText[0] = 0;
    state->zoom = PDF_OUTLINE_ZOOM_RETAIN;
    state->newWindow = state->bold = state->italic = false;
    state->numericColour = false;
}

// Decimal digits only, 0 or more, within range.
bool ReadPage(const char* value, int64_t* page) {
    // An empty attribute would otherwise pass as page 0.
    if (!*value) return false;
    int64_t result = 0;
    for (const char* p = value; *p; ++p) {
        // A sign is refused too, so XML cannot produce -1, the mark for no destination.
        if (*p < '0' || *p > '9') return false;
        // Leaves room for one more digit of up to 9 before the multiplication. The largest value
        // that passes is 922337203685477579, which gives at most 9223372036854775799 and still
        // fits.
        if (result > (INT64_MAX - 9) / 10) return false;
        result = result * 10 + (*p - '0');
    }
    *page = result;
    return true;
}

// Builds the action of the item; *skip when its page does not exist.
long BuildAction(PDF_Outline_Builder_S* state, PDF_Dictionary_S** out, bool* skip) {
    *out = nullptr;
    *skip = false;
    PDF_Object_S* page = nullptr;
    // Page 0 is a real destination, hence the test against 0 rather than for a nonzero value. A
    // URI item drops any page it was given.
    bool withDestination = state->kind != PDF_OUTLINE_KIND_URI && state->destinationPage >= 0;
    // A local destination needs the page object itself. With destinationPage 3 and pageOffset 10
    // the page at index 13 is looked up. A remote one keeps its plain number, since the page is in
    // another file.
    if (withDestination && state->kind == PDF_OUTLINE_KIND_OUTLINE) {
        page = PdfOutlinePageAt(state->catalog, state->destinationPage + state->pageOffset);
        if (!page) {
            *skip = true;
            // A missing page is no error: the caller sees PDF_OK with *skip set and leaves out the
            // item and everything below it.
            return PDF_OK;
        }
    }
    PdfOutlineAction spec{};
    // This string also decides which further entries PdfOutlineNewAction writes, so the spellings
    // here and there must agree.
    spec.type = state->kind == PDF_OUTLINE_KIND_URI      ? "URI"
                : state->kind == PDF_OUTLINE_KIND_REMOTE ? "GoToR"
                                                         : "GoTo";
    spec.withDestination = withDestination;
    spec.page = page;
    spec.pageNumber = state->destinationPage;
    spec.zoom = state->zoom;
    spec.destinationFile = state->destinationFile;
    spec.newWindow = state->newWindow;
    spec.uri = state->uri;
    return PdfOutlineNewAction(state->file, spec, out);
}

// The node handed in counts as the top even if it has a Parent entry; any other node is the top
// when it has none.
bool IsRoot(const PDF_Outline_Builder_S* state, PDF_Object_S* node, PDF_Dictionary_S* entries) {
    return node == state->root || !PDF_Dictionary__Get_Value(entries, "Parent");
}

// Count upward from the new item's parent.
long CountUpward(PDF_Outline_Builder_S* state) {
    PDF_File_S* file = state->file;
    bool flag = state->parentCollapsed;
    PDF_Object_S* node = state->parent;
    // The bound ends the climb even when Parent entries form a loop; running out of steps is not
    // treated as an error.
    for (int steps = 0; node && steps <= kPdfOutlineMaxDepth + 1; ++steps) {
        PDF_Dictionary_S* entries = PdfOutlineDictionary(node);
        if (!entries) return PDF_ERR_OUTLINE_MALFORMED;
        double h = 0;
        bool has = PdfOutlineNumber(entries, "Count", &h);
        long status = PDF_OK;
        int64_t result = 0;
        if (has) {
            auto count = static_cast<int64_t>(h);
            // A negative Count marks a closed node and grows away from zero, so -3 becomes -4 and
            // 5 becomes 6. A Count of 0 has no sign to keep, so the flag picks -1 or 1.
            result = count < 0 ? count - 1 : count == 0 ? (flag ? -1 : 1) : count + 1;
            status = PdfOutlineSetInteger(entries, file, "Count", result);
        } else if (!IsRoot(state, node, entries)) {
            // The first child of an item that had no Count: one descendant, closed or open by the
            // flag.
            result = flag ? -1 : 1;
            status = PdfOutlineSetInteger(entries, file, "Count", result);
        } else {
            // A top node without Count gets none on account of a collapsed item.
            if (state->collapsed) return PDF_OK;
            bool open = false;
            int64_t total = 0;
            // The new item is already linked at this point, so the walk from First includes it.
            // The total is stored only when the list is reported open.
            status = PdfOutlineCountList(PdfOutlineReferenced(entries, "First"), &open, &total);
            if (status == PDF_OK && open)
                status = PdfOutlineSetInteger(entries, file, "Count", total);
            return status;
        }
        if (status != PDF_OK) return status;
        // Below a closed node the new item is not visible, so the totals further up do not change
        // and the climb can end there.
        if (result < 0 || IsRoot(state, node, entries)) return PDF_OK;
        // The flag applies to the direct parent alone; a higher node with Count 0 or none becomes
        // 1.
        flag = false;
        node = PdfOutlineReferenced(entries, "Parent");
    }
    return PDF_OK;
}

// Makes one item from the values in state and appends it as the last child of state->parent. The
// action comes first, then the registered dictionary, then its entries, then the links, and last
// the counts, which rely on the links.
long CreateItem(PDF_Outline_Builder_S* state) {
    PDF_File_S* file = state->file;
    // Inside a left-out subtree elements are merely counted, so that EndElement can tell when it
    // closes: the top sets 1, its child makes it 2, and their ends bring it back to 0.
    if (state->skip > 0) {
        ++state->skip;
        return PDF_OK;
    }
    PDF_Dictionary_S* parent = PdfOutlineDictionary(state->parent);
    // Checked before anything is made, so a bad parent leaves nothing behind.
    if (!parent) return PDF_ERR_OUTLINE_MALFORMED;
    PDF_Dictionary_S* action = nullptr;
    bool skip = false;
    long status = PDF_OK;
    // A local item without a page becomes a plain heading with no A entry. Remote and URI items
    // get an action even without a page.
    if (!(state->kind == PDF_OUTLINE_KIND_OUTLINE && state->destinationPage < 0)) {
        // Done before the item exists, so a page that cannot be found leaves no empty item in the
        // file.
        status = BuildAction(state, &action, &skip);
        if (status != PDF_OK) return status;
        if (skip) {
            state->skip = 1;
            return PDF_OK;
        }
    }
    PDF_Dictionary_S* entries = nullptr;
    status = PDF_Dictionary__New(&entries, file);
    if (status != PDF_OK) {
        // The action belongs to no dictionary yet, so it has to be released here.
        if (action) PDF_Dictionary__Delete(&action, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* item = nullptr;
    status =
        PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, entries, PDF_DATA_DICTIONARY, &item);
    if (status != PDF_OK) {
        if (action) PDF_Dictionary__Delete(&action, file, PDF_DELETE_RELEASE);
        return status;
    }
    // From here on the item is the file's; a failure leaves it unlinked.
    status = PDF_Dictionary__Add_Reference(entries, file, "Parent", state->parent);
    // False allows UTF-16, so a title may hold characters outside the single-byte set; the texts
    // of an action may not.
    if (status == PDF_OK) status = PdfOutlineAddText(entries, file, "Title", state->title, false);
    if (action) {
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(entries, file, "A", PDF_DATA_DICTIONARY, action);
        else
            PDF_Dictionary__Delete(&action, file, PDF_DELETE_RELEASE);
    }
    if (status == PDF_OK && (state->colourText[0] || state->numericColour)) {
        unsigned rgb[3] = {state->red, state->green, state->blue};
        // The digits of an XML colour are first checked here, so a bad one ends in
        // PDF_ERR_ARGUMENT rather than the general XML error. "#FF8000" gives 255, 128 and 0,
        // stored as 1, about 0.502 and 0.
        if (!state->numericColour && !PdfOutlineReadColour(state->colourText, rgb))
            status = PDF_ERR_ARGUMENT;
        PDF_Array_S* colour = nullptr;
        if (status == PDF_OK) status = PDF_Array__New(&colour, file);
        for (unsigned part : rgb)
            if (status == PDF_OK) status = PDF_Array__Add_Number(colour, file, 3, part / 255.0);
        if (status == PDF_OK)
            status = PdfDictionaryAddTyped(entries, file, "C", PDF_DATA_ARRAY, colour);
        else if (colour)
            PDF_Array__Delete(&colour, file, PDF_DELETE_RELEASE);
    }
    // PDF item flags: 1 is italic, 2 is bold, both give 3. Zero is the default and is not written.
    int flags = (state->italic ? 1 : 0) + (state->bold ? 2 : 0);
    if (status == PDF_OK && flags)
        status = PDF_Dictionary__Add_Number(entries, file, "F", 0, flags);
    if (status != PDF_OK) return status;

    // Read before the links change, because Last is about to name the new item.
    PDF_Object_S* last = PdfOutlineReferenced(parent, "Last");
    PDF_Dictionary_S* lastEntries = PdfOutlineDictionary(last);
    if (lastEntries) {
        // Appending touches three dictionaries: the parent's Last, the old last item's Next and
        // the new item's Prev.
        status = PdfOutlineSetReference(parent, file, "Last", item);
        if (status == PDF_OK) status = PdfOutlineSetReference(lastEntries, file, "Next", item);
        if (status == PDF_OK) status = PdfOutlineSetReference(entries, file, "Prev", last);
    } else {
        // With no usable last child the new item becomes both ends of the list.
        status = PdfOutlineSetReference(parent, file, "First", item);
        if (status == PDF_OK) status = PdfOutlineSetReference(parent, file, "Last", item);
    }
    if (status == PDF_OK) status = CountUpward(state);
    // Elements that follow now nest under this item until its end tag. Not moved on failure.
    if (status == PDF_OK) state->parent = item;
    return status;
}

void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<PDF_Outline_Builder_S*>(user);
    if (std::strcmp(name, "outlines") == 0) {
        // Refuses a second document element as well as one nested inside an item, since rootSeen
        // is not cleared again.
        if (state->rootSeen) {
            Fail(state);
            return;
        }
        state->rootSeen = true;
        state->kind = PDF_OUTLINE_KIND_ROOT;
        return;
    }
    int kind = std::strcmp(name, "outline") == 0         ? PDF_OUTLINE_KIND_OUTLINE
               : std::strcmp(name, "outlineRemote") == 0 ? PDF_OUTLINE_KIND_REMOTE
               : std::strcmp(name, "outlineURI") == 0    ? PDF_OUTLINE_KIND_URI
                                                         : PDF_OUTLINE_KIND_NONE;
    if (kind == PDF_OUTLINE_KIND_NONE) {
        Fail(state);
        state->kind = PDF_OUTLINE_KIND_NONE;
        return;
    }
    // Nothing more is made once an error is recorded.
    if (state->head.status != PDF_OK) return;
    if (!state->rootSeen) {
        // Refused; nothing is made for an item outside the document element.
        Fail(state);
        return;
    }
    ResetValues(state);
    // Has to come before the next line, which clears the flag for the new element's own attribute
    // to set.
    state->parentCollapsed = state->collapsed;
    state->collapsed = false;
    state->kind = kind;
    bool bad = false;
    // Expat passes names and values alternately, ended by a null name. A name not matched below is
    // ignored, while a bad value is noted and refused after the loop.
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
        const char* key = a[0];
        const char* value = a[1];
        if (std::strcmp(key, "title") == 0) {
            bad |= !PdfOutlineCopyText(state->title, value);
        } else if (std::strcmp(key, "color") == 0) {
            // Only the "#" is checked here. The copy keeps at most seven characters, and strncpy
            // adds no NUL when it fills them, so the next line does.
            if (value[0] != '#') bad = true;
            std::strncpy(state->colourText, value, 7);
            state->colourText[7] = 0;
        } else if (std::strcmp(key, "bold") == 0) {
            bad |= !PdfOutlineReadFlag(value, &state->bold);
        } else if (std::strcmp(key, "italic") == 0) {
            bad |= !PdfOutlineReadFlag(value, &state->italic);
        } else if (std::strcmp(key, "collapsed") == 0) {
            bad |= !PdfOutlineReadFlag(value, &state->collapsed);
        } else if (std::strcmp(key, "destPage") == 0) {
            bad |= !ReadPage(value, &state->destinationPage);
        } else if (std::strcmp(key, "destZoom") == 0) {
            bad |= !PdfOutlineReadZoom(value, &state->zoom);
        } else if (std::strcmp(key, "destFile") == 0) {
            // The kind is tested first, so an attribute on the wrong kind of element fails without
            // touching the buffer.
            bad |= kind != PDF_OUTLINE_KIND_REMOTE ||
                   !PdfOutlineCopyText(state->destinationFile, value);
        } else if (std::strcmp(key, "newWindow") == 0) {
            bad |= kind != PDF_OUTLINE_KIND_REMOTE || !PdfOutlineReadFlag(value, &state->newWindow);
        } else if (std::strcmp(key, "URI") == 0) {
            bad |= kind != PDF_OUTLINE_KIND_URI || !PdfOutlineCopyText(state->uri, value);
        }
    }
    if (bad) {
        Fail(state);
        return;
    }
    long status = CreateItem(state);
    if (status != PDF_OK) {
        // Keeps the exact cause, such as lack of memory, where Fail would record the general XML
        // error.
        state->head.status = status;
        XML_StopParser(state->head.parser, XML_FALSE);
        return;
    }
    // Skipped items count too, since EndElement takes one off for each end tag.
    ++state->depth;
}

void XMLCALL EndElement(void* user, const XML_Char*) {
    auto* state = static_cast<PDF_Outline_Builder_S*>(user);
    // Expat can still deliver the end of an empty element after it was stopped in that element's
    // start handler, so this guards the climb below.
    if (state->head.status != PDF_OK) return;
    switch (state->kind) {
        case PDF_OUTLINE_KIND_OUTLINE:
        case PDF_OUTLINE_KIND_REMOTE:
        case PDF_OUTLINE_KIND_URI: {
            // Read before the decrement. For an item B inside a top item A, B ends at depth 2 and
            // leaves OUTLINE; A ends at depth 1 and leaves ROOT.
            bool top = state->depth == 1;
            --state->depth;
            state->parentCollapsed = false;
            // OUTLINE stands here for an enclosing item of any of the three kinds, as they share
            // this case.
            state->kind = top ? PDF_OUTLINE_KIND_ROOT : PDF_OUTLINE_KIND_OUTLINE;
            // A skipped element did not become the parent, so there is nothing to climb back from.
            if (state->skip > 0) {
                --state->skip;
                return;
            }
            // The way up is read from the item's own Parent entry, which CreateItem wrote; no
            // separate stack is kept.
            PDF_Object_S* up = PdfOutlineReferenced(PdfOutlineDictionary(state->parent), "Parent");
            if (!up) {
                Fail(state);
                return;
            }
            state->parent = up;
            return;
        }
        case PDF_OUTLINE_KIND_ROOT:
            state->kind = PDF_OUTLINE_KIND_NONE;
            return;
        default:
            Fail(state);
            return;
    }
}

// Null passes as short enough, which lets the caller leave out the optional texts.
bool LongerThan(const char* text, size_t limit) { return text && std::strlen(text) > limit; }

}  // namespace

// Feeds the XML through StartElement and EndElement, which append items under root as they are
// read. Items finished before an error stay in the file.
long PDF_Outline__Add_From_XML(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                               PDF_Callback_Read read, void* readUser, int64_t pageOffset) {
    if (!root || !file || !read) return PDF_ERR_ARGUMENT;
    auto* state = PDF_Memory_New_Record<PDF_Outline_Builder_S>(file->memory);
    if (!state) return PDF_ERR_OUT_OF_MEMORY;
    state->file = file;
    state->catalog = catalog;
    state->pageOffset = pageOffset;
    state->parent = state->root = root;
    ResetValues(state);
    if (!PdfOutlineParserNew(file->memory, &state->head, StartElement, EndElement)) {
        PDF_Memory_Delete_Record(file->memory, &state);
        return PDF_ERR_ARGUMENT;
    }
    PdfOutlineParse(&state->head, file->memory, read, readUser);
    // Has to be taken before the record that holds it is deleted.
    long status = state->head.status;
    PDF_Expat_Parser_Delete(state->head.parser, file->memory);
    PDF_Memory_Delete_Record(file->memory, &state);
    return status;
}

// Appends a single item directly under root, using CreateItem without a parser. A local page that
// does not exist gives PDF_OK and no item, and no page offset is applied.
long PDF_Outline__Add_Outline(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                              const PDF_Outline_Item_S* item) {
    if (!root || !file || !item) return PDF_ERR_ARGUMENT;
    // The length limits are what keep the copies below inside their fixed buffers; only the title
    // is required.
    if (item->kind > 2 || !item->title || LongerThan(item->title, kPdfOutlineMaxText) ||
        LongerThan(item->destinationFile, kPdfOutlineMaxText) ||
        LongerThan(item->uri, kPdfOutlineMaxText))
        return PDF_ERR_OUTLINE_ITEM;
    auto* state = PDF_Memory_New_Record<PDF_Outline_Builder_S>(file->memory);
    if (!state) return PDF_ERR_OUT_OF_MEMORY;
    ResetValues(state);
    state->file = file;
    state->catalog = catalog;
    state->parent = state->root = root;
    state->rootSeen = true;
    // Maps the caller's 0, 1 and 2 to OUTLINE, REMOTE and URI.
    state->kind = static_cast<int>(item->kind) + 2;
    std::memcpy(state->title, item->title, std::strlen(item->title) + 1);
    if (item->destinationFile)
        std::memcpy(state->destinationFile, item->destinationFile,
                    std::strlen(item->destinationFile) + 1);
    if (item->uri) std::memcpy(state->uri, item->uri, std::strlen(item->uri) + 1);
    // Any negative page becomes -1, the one mark for no destination.
    state->destinationPage = item->destinationPage < 0 ? -1 : item->destinationPage;
    // The caller's codes are one lower than the internal ones; a value outside 1 to 3 means
    // retain.
    state->zoom = item->zoom == 1   ? PDF_OUTLINE_ZOOM_FIT
                  : item->zoom == 2 ? PDF_OUTLINE_ZOOM_FITH
                  : item->zoom == 3 ? PDF_OUTLINE_ZOOM_FITV
                                    : PDF_OUTLINE_ZOOM_RETAIN;
    state->newWindow = item->newWindow != 0;
    state->bold = item->bold != 0;
    state->italic = item->italic != 0;
    // The colour is a number here, so a C entry is written even for black.
    state->numericColour = true;
    // Red is in the high byte: 0xFF8000 gives 255, 128 and 0.
    state->red = static_cast<unsigned>((item->colour >> 16) & 0xFF);
    state->green = static_cast<unsigned>((item->colour >> 8) & 0xFF);
    state->blue = static_cast<unsigned>(item->colour & 0xFF);
    long status = CreateItem(state);
    PDF_Memory_Delete_Record(file->memory, &state);
    return status;
}
