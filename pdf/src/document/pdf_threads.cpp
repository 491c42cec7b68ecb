// Article threads: unlinking the beads of a deleted page.
//
// Each thread is checked whole before anything changes, so a malformed
// thread leaves every thread as it was. A ring is the beads reached from F
// along N up to the first bead met again: a ring that closes on F, or one
// that runs back into its middle, ends there all the same.
#include "document/pdf_threads.h"

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// The dictionary object an entry refers to; null for anything else.
PDF_Object_S* ReferencedDictionary(PDF_Dictionary_S* dictionary, const char* key) {
    PDF_Object_S* target =
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, key));
    return DictionaryOf(target) ? target : nullptr;
}

// The beads of one ring in order. Membership is the objects' walk mark,
// cleared again when the ring is released.
class Ring {
  public:
    explicit Ring(PDF_File_S* file) : file_(file) {}
    ~Ring() {
        for (size_t i = 0; i < count_; ++i) PDF_Object__Clear_Access(beads_[i]);
        if (beads_) PDF_Memory_Free(file_->memory, &beads_);
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Collects the ring from `first`; -77 for a bead without N or V naming a
    // dictionary object.
    long Collect(PDF_Object_S* first) {
        for (PDF_Object_S* bead = first; bead && !PDF_Object__Access(bead);) {
            PDF_Dictionary_S* dictionary = DictionaryOf(bead);
            PDF_Object_S* next = ReferencedDictionary(dictionary, "N");
            if (!next || !ReferencedDictionary(dictionary, "V"))
                return Fail("A bead of an article thread has no next or previous bead.");
            long status = Append(bead);
            if (status != PDF_OK) return status;
            bead = next;
        }
        return PDF_OK;
    }
    size_t count() const { return count_; }
    PDF_Object_S* operator[](size_t i) const { return beads_[i]; }

    long Fail(const char* text) {
        PDF_Message_Set(file_->message, PDF_ERR_THREAD, PDF_SEVERITY_ERROR, "%s", text);
        return PDF_ERR_THREAD;
    }

  private:
    long Append(PDF_Object_S* bead) {
        if (count_ == capacity_) {
            // A fresh block rather than a reallocation: a failed one would take
            // the list of marked beads with it.
            size_t grown = capacity_ ? capacity_ * 2 : 16;
            auto* block = static_cast<PDF_Object_S**>(
                PDF_Memory_Alloc(file_->memory, grown * sizeof *beads_));
            if (!block) return PDF_ERR_OUT_OF_MEMORY;
            for (size_t i = 0; i < count_; ++i) block[i] = beads_[i];
            if (beads_) PDF_Memory_Free(file_->memory, &beads_);
            beads_ = block;
            capacity_ = grown;
        }
        PDF_Object__Set_Access(bead);
        beads_[count_++] = bead;
        return PDF_OK;
    }

    PDF_File_S* file_;
    PDF_Object_S** beads_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// The thread dictionary object an element of Threads names; null for
// anything else (such elements are no threads and are passed over).
PDF_Object_S* ThreadOf(PDF_Array_Element_S* element) {
    PDF_Object_S* thread = PDF_Data_Object__Get_Referenced_Object(element->value);
    return DictionaryOf(thread) ? thread : nullptr;
}

long CheckThread(PDF_Object_S* thread, PDF_File_S* file) {
    Ring ring(file);
    PDF_Object_S* first = ReferencedDictionary(DictionaryOf(thread), "F");
    if (!first) return ring.Fail("An article thread has no first bead.");
    return ring.Collect(first);
}

long UnlinkBeads(PDF_Object_S* thread, PDF_File_S* file, PDF_Object_S* page) {
    Ring ring(file);
    long status = ring.Collect(ReferencedDictionary(DictionaryOf(thread), "F"));
    PDF_Object_S* current = ring.count() ? ring[0] : nullptr;
    for (size_t i = 0; status == PDF_OK && i < ring.count(); ++i) {
        PDF_Object_S* bead = ring[i];
        PDF_Dictionary_S* dictionary = DictionaryOf(bead);
        if (PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, "P")) !=
            page)
            continue;
        PDF_Object_S* next = ReferencedDictionary(dictionary, "N");
        PDF_Object_S* previous = ReferencedDictionary(dictionary, "V");
        if (bead == current) {
            status = PDF_Dictionary__Add_Reference(DictionaryOf(thread), file, "F", next);
            if (status == PDF_OK)
                status = PDF_Dictionary__Add_Reference(DictionaryOf(next), file, "T", thread);
            current = next;
        }
        if (status == PDF_OK)
            status = PDF_Dictionary__Add_Reference(DictionaryOf(previous), file, "N", next);
        if (status == PDF_OK)
            status = PDF_Dictionary__Add_Reference(DictionaryOf(next), file, "V", previous);
    }
    return status;
}

}  // namespace

long PDF_Threads__Delete_Page(PDF_Object_S* threads, PDF_File_S* file, PDF_Object_S* page) {
    if (!threads || !file) return PDF_ERR_ARGUMENT;
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(threads), PDF_DATA_ARRAY));
    if (!array) return PDF_OK;
    if (!page) return PDF_ERR_ARGUMENT;
    for (PDF_Array_Element_S* e = array->first; e; e = e->next)
        if (PDF_Object_S* thread = ThreadOf(e)) {
            long status = CheckThread(thread, file);
            if (status != PDF_OK) return status;
        }
    for (PDF_Array_Element_S* e = array->first; e; e = e->next)
        if (PDF_Object_S* thread = ThreadOf(e)) {
            long status = UnlinkBeads(thread, file, page);
            if (status != PDF_OK) return status;
        }
    return PDF_OK;
}
