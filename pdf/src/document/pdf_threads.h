// Article threads: a thread dictionary's F names its first bead, and the
// beads form a ring through N (next) and V (previous); each bead's P is its
// page, and the first bead's T is the thread. -77 (PDF_ERR_THREAD): a thread
// without a first bead, or a bead without next or previous bead.
//
// Rings come from files: every walk stops at a bead met before, so a ring
// that never closes on its first bead ends too.
#pragma once

#include "support/pdf_types.h"

// Unlinks every bead of every thread in the array object that lies on the
// page: its neighbours are joined; when it was the first bead, the next one
// becomes the thread's F and gets T. A thread whose beads all lie on the page
// keeps its last bead. Elements of the array that name no dictionary are
// passed over. Every thread is checked before any changes. -500 without the array
// object or the page; nothing happens when its value is no array.
long PDF_Threads__Delete_Page(PDF_Object_S* threads, PDF_File_S* file, PDF_Object_S* page);
