// Index of the pages below one page tree node (see the header).
#include "document/pdf_page_index.h"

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
        bool ok = true;
        uint64_t offset = 0;
        for (PDF_Array_Element_S* element = kids->first; element && ok && offset < span;
             element = element->next) {
            PDF_Object_S* kid = PdfPageTreeKid(element);
            if (!kid) continue;
            uint64_t here = PDF_Page_Tree__Number_Of_Pages(kid);
            uint64_t rest = span - offset;
            ok = List(kid, base + offset, here < rest ? here : rest);
            offset += here < rest ? here : rest;
        }
        path_.pop_back();
        return ok;
    }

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
};

// Every context is the context of a file record (PdfFileNewRecord).
PDF_File_S* FileOf(PDF_Object_S* node) { return static_cast<PDF_File_S*>(node->context); }

PdfPageIndex* Build(PdfPageIndex* index, PDF_Object_S* node, PDF_File_S* file) {
    index->node = node;
    index->missed = nullptr;
    index->pages.clear();
    Lister lister(index->pages);
    uint64_t pages = PDF_Page_Tree__Number_Of_Pages(node);
    // More pages than one listing may place: not even tried.
    index->listed = pages <= kMaxSteps && lister.List(node, 0, pages);
    if (!index->listed) std::vector<PDF_Object_S*>().swap(index->pages);
    // Reading the tree may itself parse objects; the epochs are taken after.
    index->shapeEpoch = file->shapeEpoch;
    index->keysEpoch = PdfObjectKeysEpoch(file);
    return index;
}

// The file's index over `node`, or null when the lookup should walk.
PdfPageIndex* Ready(PDF_Object_S* node) {
    PDF_File_S* file = node->context ? FileOf(node) : nullptr;
    if (!file) return nullptr;
    try {
        auto* index = static_cast<PdfPageIndex*>(file->pageIndex);
        if (!index) {
            index = new PdfPageIndex();
            file->pageIndex = index;
            file->releasePageIndex = PdfPageIndexRelease;
        }
        if (index->Describes(node, file)) return index->listed ? index : nullptr;
        // Another node than the one listed: listed only when asked twice in a
        // row, so that lookups below a subtree now and then cost nothing.
        if (index->node && node != index->node && index->missed != node) {
            index->missed = node;
            return nullptr;
        }
        Build(index, node, file);
        return index->listed ? index : nullptr;
    } catch (const std::bad_alloc&) {
        PdfPageIndexRelease(file->pageIndex);
        file->pageIndex = nullptr;
        return nullptr;
    }
}

}  // namespace

PDF_Object_S* PdfPageIndexGet(PDF_Object_S* node, uint64_t index) {
    if (!node) return nullptr;
    PdfPageIndex* pages = Ready(node);
    if (!pages) return PdfPageTreeWalkToPage(node, index);
    return index < pages->pages.size() ? pages->pages[index] : nullptr;
}

void PdfPageIndexRelease(void* index) { delete static_cast<PdfPageIndex*>(index); }
