// Uses of resource names by the content that may draw on a page's resources:
// the page's own content and every form XObject, tiling pattern and Type 3
// glyph its resources reach. A form without Resources of its own, or with
// only some, takes what it misses from the page, so a name it uses must stay.
//
// One walk serves every name of a dictionary: forms in files are shared
// along very many paths (each naming dozens of the others), so each content
// is scanned once and each resource dictionary expanded once per walk.
#include <algorithm>
#include <cstring>

#include "content/pdf_content_editing.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_name_text.h"
#include "objects/pdf_object.h"
#include "objects/pdf_object_list.h"
#include "objects/pdf_pointer_set.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

bool NameIs(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

// The entries that may go, by decoded name, each marked once a content uses it.
class Candidates {
  public:
    struct Row {
        const unsigned char* text;
        size_t length;
        PDF_Dictionary_Entry_S* entry;
        bool used;
    };

    explicit Candidates(PDF_Memory_S* memory) : memory_(memory) {}
    ~Candidates() {
        if (rows_) PDF_Memory_Free(memory_, &rows_);
        if (texts_) PDF_Memory_Free(memory_, &texts_);
    }
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    long Build(PDF_Dictionary_S* entries) {
        size_t bytes = 0;
        for (PDF_Dictionary_Entry_S* e = entries->first; e; e = e->next, ++count_)
            bytes += e->key->length;
        if (count_ == 0) return PDF_OK;
        rows_ = static_cast<Row*>(PDF_Memory_Alloc(memory_, count_ * sizeof *rows_));
        texts_ = static_cast<unsigned char*>(PDF_Memory_Alloc(memory_, bytes + 1));
        if (!rows_ || !texts_) return PDF_ERR_OUT_OF_MEMORY;
        size_t i = 0, at = 0;
        for (PDF_Dictionary_Entry_S* e = entries->first; e; e = e->next, ++i) {
            size_t length = PdfNameDecode(PDF_Name__Get(e->key), e->key->length, texts_ + at);
            rows_[i] = Row{texts_ + at, length, e, false};
            at += length;
        }
        std::sort(rows_, rows_ + count_, Less);
        return PDF_OK;
    }
    // A name as written in content (#xx escapes kept).
    void MarkUsed(const char* text, size_t length) {
        unsigned char decoded[128];
        if (length > sizeof decoded) return MarkUsedLong(text, length);
        Row probe{decoded, PdfNameDecode(text, length, decoded), nullptr, false};
        for (Row* row = std::lower_bound(rows_, rows_ + count_, probe, Less);
             row != rows_ + count_ && !Less(probe, *row); ++row) {
            remaining_ -= !row->used;
            row->used = true;
        }
    }
    bool AllUsed() const { return remaining_ == 0; }
    void MarkAllUsed() {
        for (size_t i = 0; i < count_; ++i) rows_[i].used = true;
        remaining_ = 0;
    }
    size_t size() const { return count_; }
    const Row& operator[](size_t i) const { return rows_[i]; }
    void Start() { remaining_ = count_; }

  private:
    static bool Less(const Row& a, const Row& b) {
        int order = std::memcmp(a.text, b.text, std::min(a.length, b.length));
        return order != 0 ? order < 0 : a.length < b.length;
    }
    // Names this long are rare: compared one by one.
    void MarkUsedLong(const char* text, size_t length) {
        for (size_t i = 0; i < count_; ++i) {
            Row& row = rows_[i];
            if (row.used || !PdfNameTextsEqual(PDF_Name__Get(row.entry->key),
                                               row.entry->key->length, text, length))
                continue;
            row.used = true;
            --remaining_;
        }
    }

    PDF_Memory_S* memory_;
    Row* rows_ = nullptr;
    unsigned char* texts_ = nullptr;
    size_t count_ = 0;
    size_t remaining_ = 0;
};

// The walk from a page's resources to every content they reach. Forms,
// patterns and fonts reached again, and resource dictionaries met again, are
// not entered again; the objects to expand wait in a list, so long chains of
// forms take no stack.
class Walk {
  public:
    Walk(PDF_Memory_S* memory, Candidates* candidates)
        : candidates_(candidates), seen_(memory), pending_(memory) {}

    long Run(PDF_Dictionary_S* resources, PDF_Data_Object_S* contents) {
        candidates_->Start();
        Scan(contents);
        long status = Expand(resources, 0);
        while (status == PDF_OK && !Done() && pending_.size()) status = ExpandHeld(pending_.Pop());
        return status;
    }

  private:
    bool Done() const { return candidates_->AllUsed(); }

    static void Mark(const char* text, size_t length, void* user) {
        static_cast<Candidates*>(user)->MarkUsed(text, length);
    }
    // A content that cannot be read may use any name: all stay.
    void Scan(PDF_Data_Object_S* content) {
        if (Done() || !content) return;
        if (PdfContentForEachName(content, Mark, candidates_) < 0) candidates_->MarkAllUsed();
    }

    long Expand(PDF_Dictionary_S* resources, size_t depth) {
        if (!resources || Done()) return PDF_OK;
        bool added = false;
        long status = seen_.Insert(resources, &added);
        if (status != PDF_OK || !added) return status;
        status = EachEntry(resources, "XObject", [&](PDF_Data_Object_S* value) {
            PDF_Stream_S* stream = PdfStreamOf(value);
            if (!stream || !NameIs(PDF_Stream__Get_Value(stream, "Subtype"), "Form")) return PDF_OK;
            return Reach(value, depth);
        });
        if (status == PDF_OK)
            status = EachEntry(resources, "Pattern", [&](PDF_Data_Object_S* value) {
                return PdfStreamOf(value) ? Reach(value, depth) : PDF_OK;
            });
        if (status == PDF_OK)
            status = EachEntry(resources, "Font", [&](PDF_Data_Object_S* value) {
                PDF_Dictionary_S* font = PdfDictionaryOf(value);
                if (!font || !NameIs(PDF_Dictionary__Get_Value(font, "Subtype"), "Type3"))
                    return PDF_OK;
                return Reach(value, depth);
            });
        return status;
    }

    // A form or pattern stream, or a Type 3 font: its content (a font's
    // glyphs) now, its resources later. A direct value cannot be met again
    // and is expanded at once, as deep as values nest.
    long Reach(PDF_Data_Object_S* value, size_t depth) {
        PDF_Object_S* object = PdfResourcesEntryTarget(value);
        if (!object) return depth < kPdfMaxFormNesting ? ScanAndExpand(value, depth + 1) : PDF_OK;
        bool added = false;
        long status = seen_.Insert(object, &added);
        if (status != PDF_OK || !added) return status;
        status = ScanOwn(PDF_Data_Object__Follow_References(value));
        return status == PDF_OK ? pending_.Push(object) : status;
    }
    long ExpandHeld(PDF_Object_S* object) {
        return Expand(ResourcesOf(PDF_Object__Get_Data(object)), 0);
    }
    long ScanAndExpand(PDF_Data_Object_S* value, size_t depth) {
        long status = ScanOwn(value);
        return status == PDF_OK ? Expand(ResourcesOf(value), depth) : status;
    }
    // A stream's content, or each glyph of a Type 3 font (the glyphs share
    // the font's resources, so they need no expanding of their own).
    long ScanOwn(PDF_Data_Object_S* value) {
        if (PdfStreamOf(value)) {
            Scan(value);
            return PDF_OK;
        }
        PDF_Dictionary_S* glyphs =
            PdfDictionaryOf(PDF_Dictionary__Get_Value(PdfDictionaryOf(value), "CharProcs"));
        for (PDF_Dictionary_Entry_S* e = glyphs ? glyphs->first : nullptr; e && !Done();
             e = e->next) {
            PDF_Object_S* glyph = PdfResourcesEntryTarget(e->value);
            bool added = true;
            long status = glyph ? seen_.Insert(glyph, &added) : PDF_OK;
            if (status != PDF_OK) return status;
            if (added) Scan(PDF_Data_Object__Follow_References(e->value));
        }
        return PDF_OK;
    }
    static PDF_Dictionary_S* ResourcesOf(PDF_Data_Object_S* value) {
        PDF_Stream_S* stream = PdfStreamOf(value);
        PDF_Dictionary_S* holder = stream ? PDF_Stream__Dictionary(stream) : PdfDictionaryOf(value);
        return PdfDictionaryOf(PDF_Dictionary__Get_Value(holder, "Resources"));
    }

    template <typename Each>
    long EachEntry(PDF_Dictionary_S* resources, const char* key, Each each) {
        PDF_Dictionary_S* entries = PdfDictionaryOf(PDF_Dictionary__Get_Value(resources, key));
        for (PDF_Dictionary_Entry_S* e = entries ? entries->first : nullptr; e && !Done();
             e = e->next) {
            long status = each(e->value);
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }

    Candidates* candidates_;
    PdfPointerSet seen_;
    PdfObjectList pending_;
};

}  // namespace

long PdfResourcesPruneUnused(PDF_Dictionary_S* resources, PDF_Dictionary_S* entries,
                             PDF_File_S* file, PDF_Data_Object_S* contents) {
    if (!resources || !entries || !file) return PDF_ERR_ARGUMENT;
    Candidates candidates(file->memory);
    long status = candidates.Build(entries);
    if (status != PDF_OK || candidates.size() == 0) return status;
    Walk walk(file->memory, &candidates);
    status = walk.Run(resources, contents);
    for (size_t i = 0; i < candidates.size() && status == PDF_OK; ++i) {
        const Candidates::Row& row = candidates[i];
        if (!row.used)
            status = PDF_Dictionary__Delete_Entry(entries, file, PDF_Name__Get(row.entry->key),
                                                  PDF_DELETE_RELEASE);
    }
    return status;
}
