// Which of the objects written in a file the document holds: those its
// classic cross-reference tables mark in use, read from the last startxref
// back along the Prev links, a newer section's entry standing over an older
// one's. An object the tables mark free, do not list, or list at another
// offset (an older version an update replaced) stands outside the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace paperon::tools {

class PdfaHeldObjects {
  public:
    // Reads the tables of `bytes` (a whole file). The tables are not read, and
    // every object counts as held, when the chain reaches something that is
    // not a classic table (a cross-reference stream, a hybrid file's XRefStm,
    // a damaged section).
    explicit PdfaHeldObjects(const std::string& bytes);

    // Every object counts as held, whatever the tables say: for a file whose
    // tables the reader did not follow as written.
    void trustNothing() { known_ = false; }

    // Why the object numbered `number` whose "N G obj" starts at `offset`
    // stands outside the document, in words; empty when the document holds it.
    std::string outsideReason(uint64_t number, size_t offset) const;

  private:
    struct Entry {
        uint64_t offset = 0;
        uint64_t generation = 0;
        bool inUse = false;
    };

    // Reads the section at `offset` into entries_; its Prev, or 0 when it has
    // none; -1 when it is not a classic table.
    long long readSection(size_t offset);
    bool objectStartsAt(size_t offset, uint64_t number) const;

    const std::string& b_;
    std::map<uint64_t, Entry> entries_;
    bool known_ = false;
};

}  // namespace paperon::tools
