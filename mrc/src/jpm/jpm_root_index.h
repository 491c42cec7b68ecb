// The index the file root keeps of its top-level boxes (its parsed
// structure): one block holding the record and its lists.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"

namespace mrc::jpm {

enum RootList : int {
    kRootMeta,  // 'uuid', 'uinf', 'xml ', 'lbl ', 'jp2i' in file order
    kRootSdat,
    kRootPcol,
    kRootPage,
    kRootMdat,
    kRootJp2c,
    kRootFtbl,
    kRootMisc,
    kRootLists
};

// Counters: 'uuid', 'uinf', 'xml ', 'lbl ', 'jp2i', then IPTC 'uuid' boxes.
enum RootMetaKind : int {
    kRootMetaUuid,
    kRootMetaUinf,
    kRootMetaXml,
    kRootMetaLbl,
    kRootMetaJp2i,
    kRootMetaIptc,
    kRootMetaKinds
};

struct RootIndex {
    uint64_t altered;  // first word: set by the altered hook
    uint64_t builtFor;
    uint64_t capacity;  // list entries of room behind the record
    JPM_Box_S* jp;
    JPM_Box_S* ftyp;
    JPM_Box_S* mhdr;
    JPM_Box_S* dtbl;
    JPM_Box_S* jp2h;
    uint64_t metaCount[kRootMetaKinds];
    uint64_t listCount[kRootLists];
    JPM_Box_S** list[kRootLists];
};

// The root's index, rebuilt when new, altered or when more top-level boxes
// were listed since; -500 for a box that is not a root.
long GetRootIndex(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  RootIndex** index);

}  // namespace mrc::jpm
