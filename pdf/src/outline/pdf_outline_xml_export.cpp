// The outline tree written as outline XML through the caller's positional
// write callback.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "document/pdf_catalog.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline.h"
#include "outline/pdf_outline_support.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Retain doubles as the fallback: it makes WriteItem leave destZoom out, while the other three are
// written as fit, fitH and fitV.
enum class Zoom { Retain, Fit, FitH, FitV };

// One Writer is passed by reference through the whole recursion, because offset and item have to
// carry on from one outline item to the next. A copy would start writing over bytes already sent.
struct Writer {
    PDF_File_S* file;
    PDF_Object_S* catalog;
    PDF_Callback_Write write;
    void* user;
    // Position of the next byte. It moves on only by what the callback reports as taken, so
    // consecutive pieces join without gaps.
    uint64_t offset;
    uint64_t item = 0;  // number of the outline item being written, for messages

    // A callback that takes fewer bytes than it was given ends the export:
    // going on would leave a hole or a cut in the document.
    long Put(const char* text, size_t length) {
        // Empty pieces never reach the callback. Escaped counts on this, since two escaped
        // characters side by side leave an empty run between them.
        if (length == 0) return PDF_OK;
        size_t written = write(text, offset, length, user);
        // A callback that reports more than it was offered is treated as having taken exactly the
        // offered length, so offset cannot run ahead of the text.
        if (written > length) written = length;
        offset += written;
        return written == length ? PDF_OK : PDF_ERR_SHORT_WRITE;
    }
    long Put(const char* text) { return Put(text, std::strlen(text)); }

    // The loop includes depth itself, so depth 0 gives four spaces and depth 2 gives twelve.
    // Top-level items therefore sit one step inside the outlines element.
    long Indent(int depth) {
        for (int i = 0; i <= depth; ++i) {
            long status = Put("    ", 4);
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }

    // Attribute text: the four markup characters as entity references, tab,
    // line feed and carriage return as character references (a parser would
    // turn them into spaces), other control characters left out (XML cannot
    // hold them).
    long Escaped(const unsigned char* text, size_t length) {
        // Start of the bytes not yet written. Plain text goes out in runs rather than byte by
        // byte: for a<b, the < at index 1 sends "a" and then its entity, run becomes 2, and the
        // final Put sends "b".
        size_t run = 0;
        for (size_t i = 0; i < length; ++i) {
            const char* entity = nullptr;
            switch (text[i]) {
                case '&':
                    entity = "&amp;";
                    break;
                case '<':
                    entity = "&lt;";
                    break;
                case '>':
                    entity = "&gt;";
                    break;
                case '"':
                    entity = "&quot;";
                    break;
                case '\t':
                    entity = "&#9;";
                    break;
                case '\n':
                    entity = "&#10;";
                    break;
                case '\r':
                    entity = "&#13;";
                    break;
                default:
                    // An empty entity is not the same as a null one: it still flushes the run and
                    // steps over the byte, so the control character drops out. As the bytes are
                    // unsigned, the parts of multi-byte UTF-8 characters are above this limit and
                    // pass through unchanged.
                    if (text[i] < 0x20) entity = "";
                    break;
            }
            if (!entity) continue;
            long status = Put(reinterpret_cast<const char*>(text) + run, i - run);
            if (status == PDF_OK) status = Put(entity);
            if (status != PDF_OK) return status;
            run = i + 1;
        }
        return Put(reinterpret_cast<const char*>(text) + run, length - run);
    }

    // Only the value is escaped; the name goes out as given, so it must already be a valid XML
    // name. The first failing Put stops the pieces after it.
    long Attribute(const char* name, const unsigned char* value, size_t length) {
        long status = Put(" ");
        if (status == PDF_OK) status = Put(name);
        if (status == PDF_OK) status = Put("=\"");
        if (status == PDF_OK) status = Escaped(value, length);
        if (status == PDF_OK) status = Put("\"");
        return status;
    }
    long Attribute(const char* name, const char* value) {
        return Attribute(name, reinterpret_cast<const unsigned char*>(value), std::strlen(value));
    }
};

// A UTF-8 text held in the file's allocator, released with the record.
struct Text {
    PDF_File_S* file;
    unsigned char* bytes = nullptr;
    size_t length = 0;
    explicit Text(PDF_File_S* f) : file(f) {}
    ~Text() {
        if (bytes) PDF_Memory_Free(file->memory, &bytes);
    }
    // The destructor frees bytes, so a copy would lead to the same block being freed twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Frees the text of an earlier call first, so a record can be filled again. The converted text
    // belongs to this record and is freed through file->memory, which means the file has to
    // outlive it.
    long from(PDF_String_S* string) {
        if (bytes) PDF_Memory_Free(file->memory, &bytes);
        return PdfOutlineTextToUtf8(file, string, &bytes, &length);
    }
};

// What WriteItem has learned about one outline item before it writes any of it. The defaults
// describe a plain item with no target, and those that still hold at writing time mostly produce
// no attribute.
struct Item {
    const char* element = "outline";
    bool remote = false;
    bool uri = false;
    bool hasDestination = false;
    int64_t page = 0;
    Zoom zoom = Zoom::Retain;
    bool bold = false;
    bool italic = false;
    // Packed as red, green, blue from the high byte down. Zero stands for black as well as for a
    // missing entry, and neither is written.
    unsigned long colour = 0;
    bool closed = false;
    bool newWindow = false;
    bool hasChildren = false;
};

PDF_String_S* StringOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_String_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STRING));
}

// Fills page and zoom from an explicit destination array. A destination that is not an array, such
// as a name or a string, is refused as a named one. hasDestination is set only after the page is
// settled, so a failure never leaves a half-read destination marked as present.
long ReadDestination(Writer& w, PDF_Data_Object_S* value, Item* item) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_OUTLINE_NAMED_DEST;
    // The page and the view name are both required. Later elements, such as coordinates, are not
    // read.
    if (PDF_Array__Number_Of_Elements(array) < 2) return PDF_ERR_OUTLINE_MISSING;
    PDF_Data_Object_S* first = PDF_Array__Get_Data(array, 0);
    // The first element is looked at without following it, because its own type decides the
    // meaning: a number is taken as the page number directly, while a reference names a page
    // object whose place must be looked up in the page tree.
    switch (PDF_Data_Object__Type(first)) {
        case PDF_DATA_NUMBER:
            item->page = PDF_Number__Get_Integer(
                static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data(first)));
            break;
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* tree = PDF_Catalog__Get_Page_Tree_Object(w.catalog);
            if (!tree) return PDF_ERR_OUTLINE_MISSING;
            PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(first);
            if (!target) {
                const auto* reference =
                    static_cast<const PDF_Reference_S*>(PDF_Data_Object__Get_Data(first));
                PDF_Message_Set(
                    w.file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "Outline item %llu: its destination names object %llu, which the "
                    "file does not hold.",
                    static_cast<unsigned long long>(w.item),
                    static_cast<unsigned long long>(PDF_Reference__Get_ObjectNumber(reference)));
                return PDF_ERR_ARGUMENT;
            }
            uint64_t index = 0;
            long status = PDF_Page_Tree__Number_Of_Page(tree, target, &index);
            if (status != PDF_OK) return status;
            item->page = static_cast<int64_t>(index);
            break;
        }
        default:
            return PDF_ERR_OUTLINE_KIND;
    }
    item->hasDestination = true;
    // A second element that is not a name is no error; zoom just stays at Retain, as it does for
    // view names not listed below.
    auto* view = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, 1), PDF_DATA_NAME));
    item->zoom = Zoom::Retain;
    if (view) {
        // The bounding-box views are written as their page-box kin; FitR
        // (a rectangle) has no word in the vocabulary and reads as retain.
        if (PDF_Name__Compare(view, "Fit") == 0 || PDF_Name__Compare(view, "FitB") == 0)
            item->zoom = Zoom::Fit;
        else if (PDF_Name__Compare(view, "FitH") == 0 || PDF_Name__Compare(view, "FitBH") == 0)
            item->zoom = Zoom::FitH;
        else if (PDF_Name__Compare(view, "FitV") == 0 || PDF_Name__Compare(view, "FitBV") == 0)
            item->zoom = Zoom::FitV;
    }
    return PDF_OK;
}

// Turns three components into one 24-bit value. [1 0.5 0] scales to 255, 127.5 and 0, is cut to
// 255, 127 and 0, and gives 0xFF7F00. On failure the caller's colour is left untouched.
long ReadColour(PDF_Data_Object_S* value, unsigned long* colour) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    if (!array || PDF_Array__Number_Of_Elements(array) != 3) return PDF_ERR_OUTLINE_ENTRY;
    unsigned long parts[3];
    for (uint64_t i = 0; i < 3; ++i) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_NUMBER));
        if (!number) return PDF_ERR_OUTLINE_KIND;
        // Made an integer, held to one byte so that a stray value cannot
        // spill into its neighbour's bits.
        double scaled = PDF_Number__Get_Floating(number) * 255.0;
        // Written as a negated test so that a NaN also becomes 0; converting it to an integer
        // below would be undefined.
        if (!(scaled > 0)) scaled = 0;
        if (scaled > 255) scaled = 255;
        parts[i] = static_cast<unsigned long>(scaled);
    }
    *colour = (parts[0] << 16) + (parts[1] << 8) + parts[2];
    return PDF_OK;
}

// Declared ahead because WriteItem and WriteItems call each other, one level of nesting per round.
long WriteItems(Writer& w, PDF_Data_Object_S* firstValue, int depth);

// Works in two stages: first every entry is read into item, title and target, then the element is
// written. An entry that cannot be read therefore ends the export before any part of this item's
// tag is out.
long WriteItem(Writer& w, PDF_Dictionary_S* entries, int depth) {
    PDF_File_S* file = w.file;
    Item item;
    PDF_Data_Object_S* titleValue = PDF_Dictionary__Get_Value(entries, "Title");
    if (!titleValue) return PDF_ERR_OUTLINE_MISSING;
    PDF_String_S* titleString = StringOf(titleValue);
    if (!titleString) return PDF_ERR_OUTLINE_KIND;
    Text title(file), target(file);
    long status = title.from(titleString);
    if (status != PDF_OK) return status;

    // An action dictionary takes precedence: Dest is read only when A is absent or is not a
    // dictionary.
    auto* action = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(entries, "A"), PDF_DATA_DICTIONARY));
    if (action) {
        auto* kind = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(action, "S"), PDF_DATA_NAME));
        if (kind && PDF_Name__Compare(kind, "GoToR") == 0) {
            item.element = "outlineRemote";
            item.remote = true;
        } else if (kind && PDF_Name__Compare(kind, "URI") == 0) {
            item.element = "outlineURI";
            item.uri = true;
        }
        // A missing or non-string URI entry is accepted. target then stays empty and the attribute
        // is written as URI="".
        if (item.uri) {
            if (PDF_String_S* uri = StringOf(PDF_Dictionary__Get_Value(action, "URI")))
                status = target.from(uri);
        } else if (item.remote) {
            // The file specification may be a plain string or a dictionary. In a dictionary, the
            // first of the listed keys that holds a string wins.
            PDF_Data_Object_S* spec =
                PDF_Data_Object__Follow_References(PDF_Dictionary__Get_Value(action, "F"));
            PDF_String_S* name = StringOf(spec);
            if (!name) {
                auto* specEntries = static_cast<PDF_Dictionary_S*>(
                    PDF_Data_Object__Get_Data_Of_Type(spec, PDF_DATA_DICTIONARY));
                for (const char* key : {"F", "DOS", "Mac", "Unix"})
                    if (!name) name = StringOf(PDF_Dictionary__Get_Value(specEntries, key));
            }
            if (!name) return PDF_ERR_OUTLINE_ENTRY;
            status = target.from(name);
            // D is optional for a remote target; without it the item gets destFile but no
            // destPage.
            PDF_Data_Object_S* d = PDF_Dictionary__Get_Value(action, "D");
            if (status == PDF_OK && d) status = ReadDestination(w, d, &item);
            auto* window = static_cast<PDF_Boolean_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Dictionary__Get_Value(action, "NewWindow"), PDF_DATA_BOOLEAN));
            if (window) item.newWindow = PDF_Boolean__Get(window) != 0;
        } else {
            // Every other kind of action, including one with no readable S, is handled as a jump
            // within the document and so must have a D.
            PDF_Data_Object_S* d = PDF_Dictionary__Get_Value(action, "D");
            if (!d) {
                PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                                "Outline item %llu: its action is neither URI nor GoToR and has "
                                "no destination (D).",
                                static_cast<unsigned long long>(w.item));
                return PDF_ERR_ARGUMENT;
            }
            status = ReadDestination(w, d, &item);
        }
    } else if (PDF_Data_Object_S* dest = PDF_Dictionary__Get_Value(entries, "Dest")) {
        status = ReadDestination(w, dest, &item);
    }
    if (status != PDF_OK) return status;

    double flags = 0;
    // The range is tested before the cast because converting a double that does not fit in 32 bits
    // is undefined. Bit value 1 is italic and 2 is bold, so F 3 sets both.
    if (PdfOutlineNumber(entries, "F", &flags) && flags >= 0 && flags < 4294967296.0) {
        auto bits = static_cast<uint32_t>(flags);
        item.italic = bits & 1;
        item.bold = bits & 2;
    }
    if (PDF_Data_Object_S* c = PDF_Dictionary__Get_Value(entries, "C"))
        if ((status = ReadColour(c, &item.colour)) != PDF_OK) return status;
    double count = 0;
    // Only the sign matters: Count -3 marks the item closed, while 3, 0 or no Count leaves it
    // open.
    item.closed = PdfOutlineNumber(entries, "Count", &count) && count < 0;
    PDF_Data_Object_S* firstChild = PDF_Dictionary__Get_Value(entries, "First");
    item.hasChildren = firstChild != nullptr;

    status = w.Indent(depth);
    if (status == PDF_OK) status = w.Put("<");
    if (status == PDF_OK) status = w.Put(item.element);
    if (status == PDF_OK) status = w.Attribute("title", title.bytes, title.length);
    if (status == PDF_OK && item.bold) status = w.Attribute("bold", "true");
    if (status == PDF_OK && item.italic) status = w.Attribute("italic", "true");
    // The format pads to six digits, so pure blue, 255, becomes #0000FF. ReadColour holds each
    // part to one byte, so the text always fits the buffer.
    if (status == PDF_OK && item.colour != 0) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%06lX", item.colour);
        status = w.Attribute("color", colour);
    }
    if (status == PDF_OK && item.hasChildren && item.closed)
        status = w.Attribute("collapsed", "true");
    if (status == PDF_OK && item.remote) {
        status = w.Attribute("destFile", target.bytes, target.length);
        if (status == PDF_OK && item.newWindow) status = w.Attribute("newWindow", "true");
    }
    if (status == PDF_OK && item.uri)
        status =
            target.bytes ? w.Attribute("URI", target.bytes, target.length) : w.Attribute("URI", "");
    // Shared by local and remote targets. An item without any destination is still written, just
    // without destPage.
    if (status == PDF_OK && !item.uri && item.hasDestination) {
        char page[32];
        std::snprintf(page, sizeof page, "%" PRId64, item.page);
        status = w.Attribute("destPage", page);
        if (status == PDF_OK && item.zoom != Zoom::Retain)
            status = w.Attribute("destZoom", item.zoom == Zoom::Fit    ? "fit"
                                             : item.zoom == Zoom::FitH ? "fitH"
                                                                       : "fitV");
    }
    if (status != PDF_OK) return status;
    if (!item.hasChildren) return w.Put("/>\n");
    status = w.Put(">\n");
    // Children are written between the opening and closing tags, so the recursion here mirrors the
    // nesting of the XML.
    if (status == PDF_OK) status = WriteItems(w, firstChild, depth + 1);
    if (status == PDF_OK) status = w.Indent(depth);
    if (status == PDF_OK) status = w.Put("</");
    if (status == PDF_OK) status = w.Put(item.element);
    if (status == PDF_OK) status = w.Put(">\n");
    return status;
}

// One list, from the value of a First entry; an item met before ends it.
long WriteItems(Writer& w, PDF_Data_Object_S* firstValue, int depth) {
    // Checked before anything is read, which bounds the recursion. w.item still holds the parent
    // at this point, so that is the item the message names.
    if (depth > kPdfOutlineMaxDepth)
        return PdfOutlineTooDeep(w.file, w.item, "writing the outline as XML");
    for (PDF_Data_Object_S* value = firstValue; value;) {
        // Links must be references, because the mark and the number used below belong to the
        // referenced object.
        if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return PDF_ERR_OUTLINE_MISSING;
        PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
        PDF_Dictionary_S* entries = PdfOutlineDictionary(object);
        if (!entries) return PDF_ERR_OUTLINE_MISSING;
        // Ends the list as a success, so the enclosing elements still get closed. If item 5 leads
        // to 6 and 6 back to 5, both are written once and the walk stops.
        if (object->walkMark) return PDF_OK;
        // Set before WriteItem runs, so that a descendant linking back to this item is stopped
        // too.
        object->walkMark = true;
        w.item = PDF_Object__Number(object);
        long status = WriteItem(w, entries, depth);
        if (status != PDF_OK) return status;
        // Siblings are handled by this loop and only children recurse, so a long flat list does
        // not deepen the stack.
        value = PDF_Dictionary__Get_Value(entries, "Next");
    }
    return PDF_OK;
}

}  // namespace

// Writes the XML header, the opening outlines tag, the items from the root's First entry, and the
// closing tag, in that order from offset 0. A root without First yields an empty outlines element.
// After a failure, the bytes already handed to the callback stay there and the document is left
// unclosed.
long PDF_Outline__Write_To_XML(PDF_Object_S* root, PDF_Object_S* catalog, PDF_File_S* file,
                               PDF_Callback_Write write, void* writeUser) {
    PDF_Dictionary_S* entries = PdfOutlineDictionary(root);
    if (!root || !file || !write) return PDF_ERR_ARGUMENT;
    if (!entries) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "The outline root, object %llu, is not a dictionary.",
                        static_cast<unsigned long long>(PDF_Object__Number(root)));
        return PDF_ERR_ARGUMENT;
    }
    Writer w{file, catalog, write, writeUser, 0};
    long status = w.Put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n");
    if (status == PDF_OK)
        status = w.Put(
            "<outlines xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"kvPdfBookmarks.xsd\">\n");
    if (status == PDF_OK) {
        // The root is marked like an item, so a link back to it ends the list instead of writing
        // the root as an entry.
        root->walkMark = true;
        status = WriteItems(w, PDF_Dictionary__Get_Value(entries, "First"), 0);
        // Runs whether or not the walk succeeded, before status is looked at again. A mark left
        // behind would make a later export take that item as already met and cut its list short.
        PdfOutlineClearMarks(file);
        root->walkMark = false;
    }
    if (status == PDF_OK) status = w.Put("</outlines>\n");
    return status;
}
