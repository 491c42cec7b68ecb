// paperon pdf attachments IN [--password-file FILE | --password P]: the files
// embedded in a PDF, one line each: number, name, size in bytes, MIME type and
// modification date. An encrypted file needs its password (--password-file,
// --password or PAPERON_PDF_PASSWORD), which is never printed. Goes through
// the PDF library's public functions only; names and types come from the file
// and are printed with control bytes escaped.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"
#include "pdf_input.h"

namespace paperon::tools {
namespace {

// Parses the command line, settles the password, opens the PDF and asks the library for each
// embedded file by index, building one text line per file. Names pass through displayName, which
// undoes string escapes and converts to UTF-8, and MIME types through nameText; both results then
// go to PdfPrintable. The lines collect in one string that reaches standard output only after
// every attachment was read, so a failure midway prints no partial list. The password must be
// resolved before the file is opened, and repairs are reported after the reading.
constexpr const char* kUsage =
    "usage: paperon pdf attachments IN [--password-file FILE | --password P]\n"
    "  lists the files embedded in IN: a line 'N embedded files', then for each\n"
    "  'I: NAME' followed by tab-separated size in bytes, MIME type and modification\n"
    "  date (UTC); '-' where the file gives none.\n"
    "  --password-file FILE  opens an encrypted IN with the first line of FILE\n"
    "  --password P          the same with P (visible to other users in the process\n"
    "                        list); without either, PAPERON_PDF_PASSWORD when set\n";

int usage(const std::string& message) {
    std::cerr << "paperon pdf attachments: " << message << '\n' << kUsage;
    return kExitUsage;
}

// Appends one code point as one to four UTF-8 bytes: the lead byte takes the top bits and each
// following byte six more. U+00E9 becomes C3 A9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
void appendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | cp >> 6);
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | cp >> 12);
        *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | cp >> 18);
        *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Walks the text one sequence at a time, taking the number of continuation bytes from the lead
// byte. displayName uses the answer to choose between keeping the bytes and converting them one by
// one. Empty text passes.
bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // 9 marks a byte that cannot start a sequence, such as a stray continuation byte 0x80 or a
        // lead from 0xF8 up.
        size_t extra = lead < 0x80             ? 0
                       : (lead & 0xE0) == 0xC0 ? 1
                       : (lead & 0xF0) == 0xE0 ? 2
                       : (lead & 0xF8) == 0xF0 ? 3
                                               : 9;
        // The length test must come before the loop below, which reads up to text[i + extra]. A
        // lead byte C3 at the very end has size - i = 1 and extra = 1, so it is rejected as cut
        // off.
        if (extra == 9 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The name as stored (a literal string's content) as UTF-8 text.
std::string displayName(const unsigned char* stored, uint64_t length) {
    // The escapes are undone first and the encoding judged afterwards, because the byte order mark
    // and the UTF-16 units may themselves be written as escapes such as \376\377.
    std::string bytes;
    for (uint64_t i = 0; i < length; ++i) {
        unsigned char c = stored[i];
        // A backslash that is the last byte has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= length) {
            bytes += static_cast<char>(c);
            continue;
        }
        unsigned char next = stored[++i];
        // Pairs of an escape letter and the byte it stands for, so letters sit at even positions.
        // The parity test below keeps a raw tab (position 5) from being taken for an escape
        // letter.
        const char* simple = "n\nr\rt\tb\bf\f((\\\\))";
        const char* hit = std::strchr(simple, next);
        if (next >= '0' && next <= '7') {
            // One to three octal digits make a byte: \101 gives 65, 'A'. Three digits can exceed a
            // byte, so \777 (511) is cut to 255.
            int value = next - '0';
            for (int k = 0; k < 2 && i + 1 < length && stored[i + 1] >= '0' && stored[i + 1] <= '7';
                 ++k)
                value = value * 8 + (stored[++i] - '0');
            bytes += static_cast<char>(value & 0xFF);
        } else if (next == '\r' || next == '\n') {
            // An escaped line end continues the string on the next line and adds nothing; CR LF
            // counts as one line end.
            if (next == '\r' && i + 1 < length && stored[i + 1] == '\n') ++i;
        } else if (hit && (hit - simple) % 2 == 0) {
            bytes += hit[1];
        } else {
            // For an unknown escape the backslash is dropped and the character kept.
            bytes += static_cast<char>(next);
        }
    }
    std::string out;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // Big-endian UTF-16 after the two mark bytes. An odd byte left at the end is ignored.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = static_cast<unsigned char>(bytes[i]) << 8 |
                            static_cast<unsigned char>(bytes[i + 1]);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                uint32_t low = static_cast<unsigned char>(bytes[i + 2]) << 8 |
                               static_cast<unsigned char>(bytes[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + 0xF400
                    // + 0x200 = U+1F600. The extra step of 2 here plus the loop's own skips both
                    // units.
                    appendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            appendUtf8(&out, unit);
        }
        return out;
    }
    if (validUtf8(bytes)) return bytes;
    // Without a mark and not UTF-8, each byte is taken as the code point of the same number, so
    // the result is UTF-8 whatever the bytes were.
    for (unsigned char c : bytes) appendUtf8(&out, c);
    return out;
}

// A name in name syntax ("text#2Fxml") as its text ("text/xml").
std::string nameText(const char* name, uint64_t length) {
    std::string out;
    for (uint64_t i = 0; i < length; ++i) {
        // A '#' without two hex digits after it is copied unchanged. The bound i + 2 < length
        // still admits an escape that ends the name: in "#2F" it is 2 < 3.
        if (name[i] == '#' && i + 2 < length &&
            std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            out +=
                static_cast<char>(std::strtol(std::string(name + i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Seconds since 1970 as UTC, so 0 gives "1970-01-01 00:00:00 UTC". A time whose year does not fit
// std::tm yields "-".
std::string dateText(int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts)) return "-";
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// One attachment's line after "I: ".
std::string describe(PDF_Document_S* document, uint64_t filespec, uint64_t stream) {
    const unsigned char* stored = nullptr;
    uint64_t nameLength = 0;
    std::string line = "-";
    // A failed lookup here is not an error for the command: the field stays "-" and the other
    // columns are still filled.
    if (PDF_Document_Get_Name_Of_Embedded_File(document, filespec, &stored, &nameLength) == 0 &&
        stored)
        line = PdfPrintable(displayName(stored, nameLength));
    std::string size = "-", type = "-", date = "-";
    // With a stream ID of 0 there is nothing to query, and size, type and date all stay "-".
    if (stream) {
        const unsigned char* data = nullptr;
        uint64_t length = 0;
        if (PDF_Document_Get_FileStream_Data(document, stream, &data, &length) == 0)
            size = std::to_string(length);
        const char* mime = nullptr;
        uint64_t mimeLength = 0;
        // INT64_MIN stands for "no date", so that 0, a real moment in 1970, can still be printed.
        int64_t modified = INT64_MIN;
        if (PDF_Document_Get_FileStream_Parameter(document, stream, &mime, &mimeLength,
                                                  &modified) == 0) {
            // Decoding comes before PdfPrintable because "#09" turns into a tab, which would
            // otherwise reach the output raw and break the tab-separated columns.
            if (mime && mimeLength) type = PdfPrintable(nameText(mime, mimeLength));
            if (modified != INT64_MIN) date = dateText(modified);
        } else if (mime && mimeLength) {
            // A MIME type delivered although the call failed is still shown; the date is not used
            // then.
            type = PdfPrintable(nameText(mime, mimeLength));
        }
    }
    return line + '\t' + size + '\t' + type + '\t' + date;
}

}  // namespace

int runPdfAttachments(const Arguments& args) {
    std::string path;
    PdfPassword password;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
        if (a == "--password" || a == "--password-file") {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            (a == "--password" ? password.text : password.file) = args[++i];
            // Recorded apart from the text, so an empty --password still counts as given and still
            // conflicts with --password-file.
            if (a == "--password") password.given = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + PdfPrintable(a) + "'");
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("attachments takes one IN");
        }
    }
    if (path.empty()) return usage("attachments takes one IN");
    if (password.given && !password.file.empty())
        return usage("give --password or --password-file, not both");
    if (int code = password.resolve()) return code;
    PdfInput input;
    if (int code = input.open(path, 4, password, PdfLockedInput::kRefuse,
                              path + " is encrypted; give its password to list the attachments"))
        return code;
    PDF_Document_S* document = input.handle();
    long status = PDF_OK;
    uint64_t count = 0;
    status = PDF_Document_Get_Embedded_FileCount(document, &count);
    if (status < 0)
        return fail("cannot list the attachments of " + path + ": " + input.statusText(status));
    std::string out = std::to_string(count) + " embedded files\n";
    // The library counts attachments from 0, while the list and the messages count from 1.
    for (uint64_t n = 0; n < count; ++n) {
        uint64_t filespec = 0, stream = 0;
        status = PDF_Document_Get_Embedded_FileIDs(document, n, &filespec, &stream);
        if (status < 0)
            return fail("cannot read attachment " + std::to_string(n + 1) + " of " + path + ": " +
                        input.statusText(status));
        out += std::to_string(n + 1) + ": " + describe(document, filespec, stream) + '\n';
    }
    input.warnOfRepairs(path);
    std::cout << out;
    // Flushing before the stream is tested lets a failed write, such as to a full disk, show up in
    // the exit code.
    std::cout.flush();
    return std::cout ? kExitOk : fail("cannot write the list to standard output");
}

}  // namespace paperon::tools
