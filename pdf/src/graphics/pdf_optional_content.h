// Optional content: groups (OCG, object kind 24) that parts of a page belong
// to, membership dictionaries (OCMD, kind 25) that combine groups under a
// visibility policy, and the PDF/A checks of both and of the catalog's
// OCProperties dictionary with its configurations.
//
// Creation makes new indirect objects (number 0, generation 0) that are not yet
// registered in any cross-reference section; the file level registers them.
//
// The validators walk one dictionary's entries in order and report every
// finding through the file's message sink: a warning (11) when the fix bit of
// the context allows the repair, else an error (91). Allowed repairs are made
// in place and the walk goes on; the first finding that may not be repaired
// ends the validation with its code, and repairs made before it stay:
//   -133 unknown entry, -135 corrupted, -136 missing, -137 invalid and not
//   removable, -500 null dictionary or file, -7 out of memory.
// Fix bits read (PDF_PdfA_Context_S.fixFlags):
//   0x01 add a missing Type of a group or membership dictionary, a missing
//        Name of a configuration;
//   0x02 append groups that a configuration's Order leaves out;
//   0x20 remove unknown entries;
//   0x40 remove invalid entries and invalid elements of ON, OFF and Order
//        (and send type findings as warnings).
// Nothing read from the file is trusted: references are followed with cycle
// guards, nested Order arrays are bounded in depth and visited once, and a
// dictionary that refers back to one already being checked is refused rather
// than changed under the walk.
#pragma once

#include "support/pdf_types.h"

struct PDF_PdfA_Context_S;

#define PDF_ERR_OC_POLICY (-22L) /* visibility policy other than 0 to 3 */

// Visibility policies of PDF_OCMD__New; 1 writes no P (AnyOn is the default).
enum : long {
    PDF_OC_POLICY_ALL_ON = 0,
    PDF_OC_POLICY_ANY_ON = 1,
    PDF_OC_POLICY_ANY_OFF = 2,
    PDF_OC_POLICY_ALL_OFF = 3,
};

// A new group << /Type /OCG /Name (name) >>: the name's bytes up to its NUL as
// a literal string. -500 for a null output, file or name; -7 out of memory.
// On failure nothing stays allocated and *out is null.
long PDF_OCG__New(PDF_Object_S** out, PDF_File_S* file, const char* name);

// The group's Name as stored (a literal string's escapes and a hex string's
// digits are not decoded), NUL-terminated; the buffer belongs to the group.
// Null for a null object, a value that is not a direct dictionary, or a Name
// that is not a direct string.
const char* PDF_OCG__Name(PDF_Object_S* group);

// A new membership dictionary << /Type /OCMD /OCGs [refs] /P policy >> over
// `count` groups, referenced in the order given (each reference counts on its
// group). -500 for a null output, file or group array, or a null group in it;
// -22 for a policy outside 0 to 3; -7 out of memory.
long PDF_OCMD__New(PDF_Object_S** out, PDF_File_S* file, long policy, uint64_t count,
                   PDF_Object_S* const* groups);

// A group dictionary: Type must be /OCG, Name a non-empty string, nothing else.
long PDF_OCG__PdfA_Validate_And_Fix(PDF_Dictionary_S* group, PDF_File_S* file,
                                    const PDF_PdfA_Context_S* context);

// A membership dictionary: Type /OCMD, OCGs a group or an array of groups that
// pass the group check, P one of the four policy names, nothing else.
long PDF_OCMD__PdfA_Validate_And_Fix(PDF_Dictionary_S* membership, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context);

// The catalog's OCProperties: OCGs an array of references to groups that
// includes every group object in `groups` (the document's, `count` of them),
// D the default configuration, Configs further configurations, the Name of
// every configuration unique.
long PDF_OCProperties__PdfA_Validate_And_Fix(PDF_Dictionary_S* properties, PDF_File_S* file,
                                             const PDF_PdfA_Context_S* context,
                                             PDF_Object_S* const* groups, uint64_t count);

// One configuration dictionary; `isDefault` is set for D, clear for an entry of
// Configs (it picks the Name added when one is missing: "Initial View" or
// "Alternate View"). An Order array must list every group object in `groups`.
long PDF_OCCD__PdfA_Validate_And_Fix(PDF_Dictionary_S* configuration, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context, PDF_Object_S* const* groups,
                                     uint64_t count, bool isDefault);
