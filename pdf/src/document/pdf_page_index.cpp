// Index of the pages below one page tree node (see the header).
#include "document/pdf_page_index.h"

#include <cstddef>
#include <new>
#include <vector>

#include "document/pdf_page_tree.h"
#include "document/pdf_page_tree_internal.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"

namespace {

// Steps one listing may take (nodes entered, pages placed, holes left by
// Counts that claim more than their kids hold): each lookup's own walk is
// bounded too, so a tree past this is simply walked.
constexpr uint64_t kMaxSteps = uint64_t{1} << 24;

}  // namespace

struct PdfPageIndex {
    PDF_Object_S* node = nullptr;  // the node listed
    uint64_t shapeEpoch = 0;
    uint64_t keysEpoch = 0;
    bool listed = false;  // false: the walk was too long, lookups walk
    bool flat = false;    // the node's kids are its Count pages, one each
    std::vector<PDF_Object_S*> pages;
    // The node asked for last when it was not the one listed: asked again, it
    // is listed in its place.
    PDF_Object_S* missed = nullptr;

    bool Describes(PDF_Object_S* asked, const PDF_Context_S* context) const {
        return asked == node && shapeEpoch == context->shapeEpoch &&
               keysEpoch == PdfObjectKeysEpoch(context);
    }
};

namespace {

class Lister {
  public:
    explicit Lister(std::vector<PDF_Object_S*>& pages) : pages_(pages) {}

    // Places the pages the walk finds below `node` for the indexes
    // [base, base + limit), as PDF_Page_Tree__Get_Page's walk descends: a kid
    // holding `here` pages answers the next `here` indexes. False when the
    // listing grew past its bound.
    bool List(PDF_Object_S* node, uint64_t base, uint64_t limit) {
        if (limit == 0) return true;
        if (!Step()) return false;
        if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return Place(base, node);
        uint64_t span = PDF_Page_Tree__Number_Of_Pages(node);
        if (span > limit) span = limit;
        PDF_Array_S* kids = span ? PdfPageTreeKids(node) : nullptr;
        if (!kids || !Enter(node)) return true;
        bool top = path_.size() == 1;
        bool pagesOnly = true;
        uint64_t seen = 0;
        bool ok = true;
        uint64_t offset = 0;
        PDF_Array_Element_S* element = kids->first;
        for (; element && ok && offset < span; element = element->next) {
            PDF_Object_S* kid = PdfPageTreeKid(element);
            if (top) {
                ++seen;
                pagesOnly = pagesOnly && kid && PDF_Object__Type(kid) == PDF_OBJECT_PAGE;
            }
            if (!kid) continue;
            uint64_t here = PDF_Page_Tree__Number_Of_Pages(kid);
            uint64_t rest = span - offset;
            ok = List(kid, base + offset, here < rest ? here : rest);
            offset += here < rest ? here : rest;
        }
        // Every kid seen, each a page, as many as Count says.
        if (top) flat_ = ok && pagesOnly && !element && seen == span;
        path_.pop_back();
        return ok;
    }

    bool Flat() const { return flat_; }

  private:
    bool Step() { return ++steps_ <= kMaxSteps; }

    // As the lookup's own path: a node met again on the way down, or one level
    // too deep, answers nothing.
    bool Enter(PDF_Object_S* node) {
        if (path_.size() == kPdfPageTreeMaxDepth) return false;
        for (PDF_Object_S* on : path_)
            if (on == node) return false;
        path_.push_back(node);
        return true;
    }

    bool Place(uint64_t index, PDF_Object_S* page) {
        // Indexes no kid answers stay empty; a Count far above the pages
        // below it would leave too many of them.
        if (index >= pages_.size()) {
            if (index - pages_.size() > kMaxSteps - steps_) return false;
            steps_ += index - pages_.size();
            pages_.resize(index + 1, nullptr);
        }
        pages_[index] = page;
        return true;
    }

    std::vector<PDF_Object_S*>& pages_;
    std::vector<PDF_Object_S*> path_;
    uint64_t steps_ = 0;
    bool flat_ = false;
};

// Every context is the context of a file record (PdfFileNewRecord).
PDF_File_S* FileOf(PDF_Object_S* node) { return static_cast<PDF_File_S*>(node->context); }

// A node with no kid and a Count of 0 is flat too: a new document's root.
bool Empty(PDF_Object_S* node) {
    PDF_Array_S* kids = PDF_Object__Type(node) == PDF_OBJECT_PAGE ? nullptr : PdfPageTreeKids(node);
    return kids && !kids->first;
}

PdfPageIndex* Build(PdfPageIndex* index, PDF_Object_S* node, PDF_File_S* file) {
    index->node = node;
    index->missed = nullptr;
    index->pages.clear();
    Lister lister(index->pages);
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(node);
    // More pages than one listing may place: not even tried.
    index->listed = pages <= kMaxSteps && lister.List(node, 0, pages);
    index->flat = index->listed && (pages ? lister.Flat() : Empty(node));
    if (!index->listed) std::vector<PDF_Object_S*>().swap(index->pages);
    // Reading the tree may itself parse objects; the epochs are taken after.
    index->shapeEpoch = file->shapeEpoch;
    index->keysEpoch = PdfObjectKeysEpoch(file);
    return index;
}

// The file's index, listed over `node` now; null when memory ran out.
PdfPageIndex* ListNow(PDF_File_S* file, PDF_Object_S* node) {
    try {
        auto* index = static_cast<PdfPageIndex*>(file->pageIndex);
        if (!index) {
            index = new PdfPageIndex();
            file->pageIndex = index;
            file->releasePageIndex = PdfPageIndexRelease;
        }
        return Build(index, node, file);
    } catch (const std::bad_alloc&) {
        PdfPageIndexRelease(file->pageIndex);
        file->pageIndex = nullptr;
        return nullptr;
    }
}

// The file's index over `node`, or null when the lookup should walk.
PdfPageIndex* Ready(PDF_Object_S* node) {
    PDF_File_S* file = node->context ? FileOf(node) : nullptr;
    if (!file) return nullptr;
    auto* index = static_cast<PdfPageIndex*>(file->pageIndex);
    if (index && index->Describes(node, file)) return index->listed ? index : nullptr;
    // Another node than the one listed: listed only when asked twice in a
    // row, so that lookups below a subtree now and then cost nothing.
    if (index && index->node && node != index->node && index->missed != node) {
        index->missed = node;
        return nullptr;
    }
    index = ListNow(file, node);
    return index && index->listed ? index : nullptr;
}

}  // namespace

PDF_Object_S* PdfPageIndexGet(PDF_Object_S* node, uint64_t index) {
    if (!node) return nullptr;
    PdfPageIndex* pages = Ready(node);
    if (!pages) return PdfPageTreeWalkToPage(node, index);
    return index < pages->pages.size() ? pages->pages[index] : nullptr;
}

void PdfPageIndexRelease(void* index) { delete static_cast<PdfPageIndex*>(index); }

PdfPageIndexEdit::PdfPageIndexEdit(PDF_Object_S* node, bool list) {
    PDF_File_S* file = node && node->context ? FileOf(node) : nullptr;
    if (!file) return;
    auto* index = static_cast<PdfPageIndex*>(file->pageIndex);
    if (!index || !index->Describes(node, file)) {
        // A node found not flat when last listed is not listed for each
        // append: those walk only the kids of the nodes on their way.
        if (!list || (index && index->node == node && !index->flat)) return;
        index = ListNow(file, node);
    }
    if (!index || !index->flat) return;
    index_ = index;
    node_ = node;
    file_ = file;
    shapeEpoch_ = index->shapeEpoch;
    keysEpoch_ = index->keysEpoch;
}

// Nothing listed the tree again or dropped the index while the edit ran, and
// the edit changed the file's shape: an index still standing needs nothing.
bool PdfPageIndexEdit::Unchanged() const {
    return index_ && file_->pageIndex == index_ && index_->node == node_ &&
           index_->shapeEpoch == shapeEpoch_ && index_->keysEpoch == keysEpoch_ &&
           file_->shapeEpoch != shapeEpoch_;
}

// The edit is in the index: it describes the tree as it stands now, provided
// the node's Count agrees.
void PdfPageIndexEdit::Stamp() {
    if (PDF_Page_Tree__Number_Of_Pages(index_->node) != index_->pages.size()) return;
    index_->shapeEpoch = file_->shapeEpoch;
    index_->keysEpoch = PdfObjectKeysEpoch(file_);
}

void PdfPageIndexEdit::Inserted(uint64_t at, PDF_Object_S* page) {
    if (!Unchanged() || at > index_->pages.size() || index_->pages.size() >= kMaxSteps - 1 ||
        PDF_Object__Type(page) != PDF_OBJECT_PAGE)
        return;
    try {
        index_->pages.insert(index_->pages.begin() + static_cast<std::ptrdiff_t>(at), page);
    } catch (const std::bad_alloc&) {
        return;  // not stamped: listed again when next asked
    }
    Stamp();
}

void PdfPageIndexEdit::Removed(uint64_t at) {
    if (!Unchanged() || at >= index_->pages.size()) return;
    index_->pages.erase(index_->pages.begin() + static_cast<std::ptrdiff_t>(at));
    Stamp();
}
