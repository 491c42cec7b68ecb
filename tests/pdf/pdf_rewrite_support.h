// A whole file rewritten inside the test process as `paperon pdf rewrite`
// writes it through the library's public functions: opened at the command's
// repair level, an encrypted file decrypted with the password given (the
// empty one by default), written plainly or linearised, never encrypted.
// Starting the sanitized command per file costs over a second of CPU, which a
// sweep over a corpus cannot afford.
#pragma once

#include <pdf/pdf.h>

#include <string>
#include <utility>

#include "pdf_open_support.h"

namespace pdftest {

struct Rewritten {
    long status = 0;       // the first failure, else the export's status
    std::string bytes;     // the file written, when status is not negative
    std::string sentence;  // the last error the library told, "" when none
};

inline Rewritten RewriteInProcess(const std::string& input, const std::string& password,
                                  bool linear) {
    constexpr int8_t kCommandRepairLevel = 4;
    Rewritten out;
    OpenedDocument opened(input, kCommandRepairLevel);
    PDF_Document_S* document = opened.document;
    out.status = opened.status;
    PDF_Document_Structure_S structure{};
    if (out.status >= 0) out.status = PDF_Document_Get_Structure(document, &structure);
    if (out.status >= 0 && structure.encrypted)
        out.status = PDF_Document_Decrypt(
            document, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    for (auto [property, value] :
         {std::pair{PDF_PROPERTY_DECODE, 0ul}, std::pair{PDF_PROPERTY_LEAVE_STREAMS, 0ul},
          std::pair{PDF_PROPERTY_LINEARISE, linear ? 1ul : 0ul},
          std::pair{PDF_PROPERTY_ENCRYPTION, 0ul}})
        if (out.status >= 0) out.status = PDF_Document_Set_Property(document, property, value);
    if (out.status >= 0) {
        ByteSink sink;
        out.status = PDF_Document_Export_Document(document, WriteBytes, &sink);
        if (out.status >= 0) out.bytes = sink.text();
    }
    for (const Message& message : opened.log.messages)
        if (message.severity != PDF_SEVERITY_WARNING) out.sentence = message.text;
    return out;
}

}  // namespace pdftest
