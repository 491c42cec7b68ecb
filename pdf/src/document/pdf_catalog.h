// The document catalog (an indirect object of kind 12 whose value is the
// catalog dictionary): the one place through which the library reads and
// changes the document-level entries.
#pragma once

#include "support/pdf_types.h"

// 1 when the OFF array of the default optional-content configuration
// (OCProperties D) refers to the group, through nested arrays and references;
// 0 otherwise, also for null arguments and a missing OCProperties, D or OFF.
int PDF_Catalog__Get_OCG_Initial_Off(PDF_Object_S* catalog, PDF_Object_S* group);
