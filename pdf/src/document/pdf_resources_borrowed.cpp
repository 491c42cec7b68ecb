// Uses of resource names by the content that may draw on a page's resources:
// the page's own content and every form XObject, tiling pattern and Type 3
// glyph that content draws, at any depth. A form without Resources of its
// own, or with only some, takes what it misses from the page, so a name it
// uses must stay.
//
// One walk serves every name of a dictionary: forms in files are shared
// along very many paths (each naming dozens of the others), so each content
// is scanned once and each resource dictionary read once per walk. A form,
// pattern or font is entered once a content drawn so far names it; one that
// nothing drawn names is never drawn, and neither are the names it uses.
#include <cstring>

#include "content/pdf_content_editing.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_pointer_set.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_grow_array.h"
#include "support/pdf_memory.h"

namespace {

bool NameIs(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The hash (FNV-1a) of what the name means, #xx escapes read as one byte as
// every comparison of names reads them; never 0.
uint64_t NameHash(const char* text, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = bytes[i];
        if (byte == '#' && i + 2 < length && HexDigit(bytes[i + 1]) >= 0 &&
            HexDigit(bytes[i + 2]) >= 0) {
            byte = static_cast<unsigned char>(HexDigit(bytes[i + 1]) * 16 + HexDigit(bytes[i + 2]));
            i += 2;
        }
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash | 2;
}

uint64_t KeyHash(const PDF_Name_S* key) { return NameHash(PDF_Name__Get(key), key->length); }

// The names the contents drawn so far use, as hashes in a pointer set: a
// collision only keeps an entry that could have gone.
class UsedNames {
  public:
    explicit UsedNames(PDF_Memory_S* memory) : set_(memory) {}
    long Add(uint64_t hash) {
        bool added = false;
        return set_.Insert(AsPointer(hash), &added);
    }
    bool Contains(uint64_t hash) const { return all_ || set_.Contains(AsPointer(hash)); }
    // A content that cannot be read may use any name.
    void AddAll() { all_ = true; }
    bool All() const { return all_; }

  private:
    static const void* AsPointer(uint64_t hash) {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(hash));
    }
    PdfPointerSet set_;
    bool all_ = false;
};

// A form, pattern or Type 3 font some resources name, waiting for a content
// to name it.
struct Named {
    uint64_t hash;
    PDF_Data_Object_S* value;
    bool entered;
};

class Walk {
  public:
    explicit Walk(PDF_Memory_S* memory) : used_(memory), seen_(memory), named_(memory) {}

    long Run(PDF_Dictionary_S* resources, PDF_Data_Object_S* contents) {
        long status = Scan(contents);
        if (status == PDF_OK) status = Expand(resources);
        // Entering one may name another listed before it: until none is new.
        for (bool entered = true; status == PDF_OK && entered && !used_.All();) {
            entered = false;
            for (size_t i = 0; status == PDF_OK && i < named_.size(); ++i) {
                if (named_[i].entered || !used_.Contains(named_[i].hash)) continue;
                named_[i].entered = entered = true;
                status = Enter(named_[i].value);
            }
        }
        return status;
    }
    bool Uses(const PDF_Name_S* key) const { return used_.Contains(KeyHash(key)); }

  private:
    long Scan(PDF_Data_Object_S* content) {
        if (!content || used_.All()) return PDF_OK;
        status_ = PDF_OK;
        if (PdfContentForEachName(content, Mark, this) < 0) used_.AddAll();
        return status_;
    }
    static void Mark(const char* text, size_t length, void* user) {
        auto* walk = static_cast<Walk*>(user);
        if (walk->status_ == PDF_OK) walk->status_ = walk->used_.Add(NameHash(text, length));
    }

    // Lists what the resources name that may draw: forms, tiling patterns,
    // Type 3 fonts. Each dictionary once.
    long Expand(PDF_Dictionary_S* resources) {
        if (!resources) return PDF_OK;
        bool added = false;
        long status = seen_.Insert(resources, &added);
        if (status != PDF_OK || !added) return status;
        status = EachEntry(resources, "XObject", [](PDF_Data_Object_S* value) {
            PDF_Stream_S* stream = PdfStreamOf(value);
            return stream && NameIs(PDF_Stream__Get_Value(stream, "Subtype"), "Form");
        });
        if (status == PDF_OK)
            status = EachEntry(resources, "Pattern", [](PDF_Data_Object_S* value) {
                return PdfStreamOf(value) != nullptr;
            });
        if (status == PDF_OK)
            status = EachEntry(resources, "Font", [](PDF_Data_Object_S* value) {
                PDF_Dictionary_S* font = PdfDictionaryOf(value);
                return font && NameIs(PDF_Dictionary__Get_Value(font, "Subtype"), "Type3");
            });
        return status;
    }
    template <typename Draws>
    long EachEntry(PDF_Dictionary_S* resources, const char* key, Draws draws) {
        PDF_Dictionary_S* entries = PdfDictionaryOf(PDF_Dictionary__Get_Value(resources, key));
        for (PDF_Dictionary_Entry_S* e = entries ? entries->first : nullptr; e; e = e->next) {
            if (!draws(e->value)) continue;
            long status = named_.Push(Named{KeyHash(e->key), e->value, false});
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }

    // A named form or pattern: its content; a Type 3 font: its glyphs (which
    // share the font's resources). Then what its own resources name. An
    // object met before under another name is not read again.
    long Enter(PDF_Data_Object_S* value) {
        if (PDF_Object_S* object = PdfResourcesEntryTarget(value)) {
            bool added = false;
            long status = seen_.Insert(object, &added);
            if (status != PDF_OK || !added) return status;
        }
        PDF_Data_Object_S* content = PDF_Data_Object__Follow_References(value);
        long status = PdfStreamOf(content) ? Scan(content) : ScanGlyphs(content);
        return status == PDF_OK ? Expand(ResourcesOf(content)) : status;
    }
    long ScanGlyphs(PDF_Data_Object_S* font) {
        PDF_Dictionary_S* glyphs =
            PdfDictionaryOf(PDF_Dictionary__Get_Value(PdfDictionaryOf(font), "CharProcs"));
        for (PDF_Dictionary_Entry_S* e = glyphs ? glyphs->first : nullptr; e; e = e->next) {
            bool added = true;
            PDF_Object_S* glyph = PdfResourcesEntryTarget(e->value);
            long status = glyph ? seen_.Insert(glyph, &added) : PDF_OK;
            if (status == PDF_OK && added)
                status = Scan(PDF_Data_Object__Follow_References(e->value));
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    static PDF_Dictionary_S* ResourcesOf(PDF_Data_Object_S* value) {
        PDF_Stream_S* stream = PdfStreamOf(value);
        PDF_Dictionary_S* holder = stream ? PDF_Stream__Dictionary(stream) : PdfDictionaryOf(value);
        return PdfDictionaryOf(PDF_Dictionary__Get_Value(holder, "Resources"));
    }

    UsedNames used_;
    PdfPointerSet seen_;  // dictionaries expanded, objects entered
    PdfGrowArray<Named> named_;
    long status_ = PDF_OK;
};

}  // namespace

long PdfResourcesPruneUnused(PDF_Dictionary_S* resources, PDF_Dictionary_S* entries,
                             PDF_File_S* file, PDF_Data_Object_S* contents) {
    if (!resources || !entries || !file) return PDF_ERR_ARGUMENT;
    if (!entries->first) return PDF_OK;
    Walk walk(file->memory);
    long status = walk.Run(resources, contents);
    for (PDF_Dictionary_Entry_S* entry = entries->first; entry && status == PDF_OK;) {
        PDF_Dictionary_Entry_S* next = entry->next;
        if (!walk.Uses(entry->key))
            status = PDF_Dictionary__Delete_Entry(entries, file, PDF_Name__Get(entry->key),
                                                  PDF_DELETE_RELEASE);
        entry = next;
    }
    return status;
}
