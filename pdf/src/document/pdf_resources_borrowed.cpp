// Uses of a resource name by the content that may draw on a page's resources:
// the page's own content and every form XObject, tiling pattern and Type 3
// glyph its resources reach. A form without Resources of its own, or with
// only some, takes what it misses from the page, so a name it uses must stay.
#include "content/pdf_content_editing.h"
#include "document/pdf_resources.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"

namespace {

bool NameIs(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

struct Walk {
    const PDF_Name_S* name;
    PdfFormPath path;
    long uses = 0;  // -1 once a content cannot be read
    size_t depth = 0;
};

long UsesIn(PDF_Dictionary_S* resources, Walk* walk);

// One content stream that may borrow: its uses of the name, then what its
// own resources reach. `value` is the stream's value (references followed by
// the callees); `holder` the dictionary whose Resources apply to it.
void Visit(PDF_Data_Object_S* value, PDF_Dictionary_S* holder, Walk* walk) {
    PDF_Object_S* object = PdfResourcesEntryTarget(value);
    if (object && !walk->path.enter(object)) return;
    if (walk->depth < kPdfMaxFormNesting && walk->uses >= 0) {
        ++walk->depth;
        PDF_Data_Object_S* content = PDF_Data_Object__Follow_References(value);
        if (PdfStreamOf(content)) {
            long count = PDF_Content_Stream__Get_Resource_Usage(content, walk->name);
            walk->uses = count < 0 ? -1 : walk->uses + count;
        }
        if (walk->uses >= 0 && holder)
            UsesIn(PdfDictionaryOf(PDF_Dictionary__Get_Value(holder, "Resources")), walk);
        --walk->depth;
    }
    if (object) walk->path.leave();
}

template <typename Each>
void ForEachEntry(PDF_Dictionary_S* resources, const char* key, Each each) {
    PDF_Dictionary_S* entries = PdfDictionaryOf(PDF_Dictionary__Get_Value(resources, key));
    for (PDF_Dictionary_Entry_S* e = entries ? entries->first : nullptr; e; e = e->next)
        each(e->value);
}

long UsesIn(PDF_Dictionary_S* resources, Walk* walk) {
    if (!resources) return walk->uses;
    ForEachEntry(resources, "XObject", [&](PDF_Data_Object_S* value) {
        PDF_Stream_S* stream = PdfStreamOf(value);
        if (stream && NameIs(PDF_Stream__Get_Value(stream, "Subtype"), "Form"))
            Visit(value, PDF_Stream__Dictionary(stream), walk);
    });
    ForEachEntry(resources, "Pattern", [&](PDF_Data_Object_S* value) {
        if (PDF_Stream_S* stream = PdfStreamOf(value))
            Visit(value, PDF_Stream__Dictionary(stream), walk);
    });
    ForEachEntry(resources, "Font", [&](PDF_Data_Object_S* value) {
        PDF_Dictionary_S* font = PdfDictionaryOf(value);
        if (!font || !NameIs(PDF_Dictionary__Get_Value(font, "Subtype"), "Type3")) return;
        // The glyphs share the font's Resources; the font is the step on the path.
        PDF_Object_S* object = PdfResourcesEntryTarget(value);
        if (object && !walk->path.enter(object)) return;
        ForEachEntry(font, "CharProcs",
                     [&](PDF_Data_Object_S* glyph) { Visit(glyph, nullptr, walk); });
        if (walk->uses >= 0 && walk->depth < kPdfMaxFormNesting) {
            ++walk->depth;
            UsesIn(PdfDictionaryOf(PDF_Dictionary__Get_Value(font, "Resources")), walk);
            --walk->depth;
        }
        if (object) walk->path.leave();
    });
    return walk->uses;
}

}  // namespace

long PdfResourcesNameUsage(PDF_Dictionary_S* resources, PDF_Data_Object_S* contents,
                           const PDF_Name_S* name) {
    long own = contents ? PDF_Content_Stream__Get_Resource_Usage(contents, name) : 0;
    if (own != 0) return own;
    Walk walk{name, {}, 0, 0};
    return UsesIn(resources, &walk);
}
