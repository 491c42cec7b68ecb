// Helpers the page tree files share; not for other layers.
#pragma once

#include "document/pdf_page_tree.h"

struct PDF_Array_Element_S;

// Nodes one walk enters in all: a tree of a million nodes holds millions of
// pages, while a few nodes each listing the next twice would otherwise cost
// 2^depth steps.
inline constexpr uint64_t kPdfPageTreeMaxVisits = uint64_t{1} << 20;

// The nodes on the path of one walk. Its own record, not the objects'
// followed-reference flags: reference walks below clear those flags.
class PdfPageTreePath {
  public:
    // False (nothing entered) when the node is on the path already (a Kids
    // cycle), the path is kPdfPageTreeMaxDepth deep or the walk has entered
    // its share of nodes.
    bool enter(PDF_Object_S* node) {
        if (depth_ == kPdfPageTreeMaxDepth || visits_ == kPdfPageTreeMaxVisits) return false;
        for (size_t i = 0; i < depth_; ++i)
            if (nodes_[i] == node) return false;
        nodes_[depth_++] = node;
        ++visits_;
        return true;
    }
    void leave() { --depth_; }
    // Whether the node is on the path now.
    bool holds(const PDF_Object_S* node) const {
        for (size_t i = 0; i < depth_; ++i)
            if (nodes_[i] == node) return true;
        return false;
    }

  private:
    PDF_Object_S* nodes_[kPdfPageTreeMaxDepth] = {};
    size_t depth_ = 0;
    uint64_t visits_ = 0;
};

// The node's dictionary (its value, not a reference to one); null otherwise.
PDF_Dictionary_S* PdfPageTreeDictionary(PDF_Object_S* object);
// Kids (followed) of a node that is not a page; null when there is none.
PDF_Array_S* PdfPageTreeKids(PDF_Object_S* node);
// A node: kind 16, or a plain dictionary holding Kids (a node without Type).
bool PdfPageTreeIsNode(PDF_Object_S* object);
// PDF_Page_Tree__Get_Page by a walk from `node`, without the page index.
PDF_Object_S* PdfPageTreeWalkToPage(PDF_Object_S* node, uint64_t index);
// The object a Kids element refers to; null for direct values and dangling references.
PDF_Object_S* PdfPageTreeKid(PDF_Array_Element_S* element);
