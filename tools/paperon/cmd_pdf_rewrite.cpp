// paperon pdf rewrite IN OUT [--compress|--decompress] [--linearize] [PASSWORD]
//     [--encrypt rc4-40|rc4-128 [USER PASSWORD] [OWNER PASSWORD]]:
// reads IN and writes it whole as OUT through the PDF library's public
// functions: one classic cross-reference table, object streams dissolved.
// PASSWORD opens an encrypted IN as `paperon pdf info` takes it. OUT is
// written under a temporary name in its folder and renamed only once
// complete, so a failure never leaves a partial OUT nor replaces a good one.
// Passwords are secrets: never printed, and wiped from this process's copies.
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "pdf/pdf.h"
#include "pdf_input.h"
#include "pdf_lost_pages.h"
#include "pdf_output.h"

namespace paperon::tools {
namespace {

constexpr int kRepairLevel = 4;                   // as `paperon pdf info` opens files by default
constexpr unsigned long kAllPermissions = 0xF3C;  // print, modify, copy, annotate and the rest
constexpr unsigned long kRevision2Permissions = 0x3C;  // the bits revision 2 knows

const char* const kUsage =
    "usage: paperon pdf rewrite IN OUT [--compress | --decompress] [--linearize]\n"
    "           [--password-file FILE | --password P]\n"
    "           [--encrypt rc4-40|rc4-128\n"
    "            [--user-password-file FILE | --user-password U]\n"
    "            [--owner-password-file FILE | --owner-password O]]\n"
    "\n"
    "Writes the PDF file IN again as OUT: every object once, object and\n"
    "cross-reference streams dissolved into one classic cross-reference table.\n"
    "  (default)       streams without a filter are Flate-compressed, others kept\n"
    "                  as stored (JPEG and fax data too)\n"
    "  --compress      LZW and Flate streams are decoded first, then every stream\n"
    "                  left without a filter is Flate-compressed again\n"
    "  --decompress    LZW and Flate streams are written decoded, nothing compressed;\n"
    "                  one that would decode to more than 256 MiB is refused\n"
    "  --linearize     lays OUT out for viewing page by page while it loads: the\n"
    "                  first page and a hint stream first, the other pages after it\n"
    "  --password-file FILE, --password P\n"
    "                  opens an encrypted IN (first line of FILE; --password is seen\n"
    "                  by other users in the process list; else\n"
    "                  PAPERON_PDF_PASSWORD, else the empty password)\n"
    "  --encrypt rc4-40|rc4-128\n"
    "                  writes OUT encrypted with RC4 (40-bit revision 2, or 128-bit\n"
    "                  revision 3), every permission granted; without it OUT is not\n"
    "                  encrypted. RC4 of this kind protects nothing against a\n"
    "                  determined reader, and an empty user password (the default)\n"
    "                  lets anyone open the file.\n"
    "  --user-password-file FILE, --user-password U\n"
    "                  the password that opens OUT (first line of FILE;\n"
    "                  --user-password is seen in the process list; else\n"
    "                  PAPERON_PDF_USER_PASSWORD, else empty)\n"
    "  --owner-password-file FILE, --owner-password O\n"
    "                  the password that changes OUT's permissions (first line of\n"
    "                  FILE; else PAPERON_PDF_OWNER_PASSWORD, else empty)\n"
    "OUT is written under a temporary name in its folder and renamed only when\n"
    "complete.\n";

struct Options {
    std::string in, out;
    bool compress = false, decompress = false, linearize = false;
    PdfPassword password;                     // opens IN
    std::string encrypt;                      // "", "rc4-40" or "rc4-128"
    PdfPassword userPassword, ownerPassword;  // OUT's

    Options() {
        userPassword.variable = "PAPERON_PDF_USER_PASSWORD";
        ownerPassword.variable = "PAPERON_PDF_OWNER_PASSWORD";
    }
};

int usage(const std::string& message) {
    std::cerr << "paperon pdf rewrite: " << message << "\n" << kUsage;
    return kExitUsage;
}

int parse(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        auto value = [&](std::string* slot) {
            *slot = args[++i];
            return true;
        };
        if (a == "--compress")
            o->compress = true;
        else if (a == "--decompress")
            o->decompress = true;
        else if (a == "--linearize")
            o->linearize = true;
        else if (a == "--password" && hasValue)
            o->password.given = value(&o->password.text);
        else if (a == "--password-file" && hasValue)
            value(&o->password.file);
        else if (a == "--encrypt" && hasValue)
            value(&o->encrypt);
        else if (a == "--user-password" && hasValue)
            o->userPassword.given = value(&o->userPassword.text);
        else if (a == "--user-password-file" && hasValue)
            value(&o->userPassword.file);
        else if (a == "--owner-password" && hasValue)
            o->ownerPassword.given = value(&o->ownerPassword.text);
        else if (a == "--owner-password-file" && hasValue)
            value(&o->ownerPassword.file);
        else if (a == "--password" || a == "--password-file" || a == "--encrypt" ||
                 a == "--user-password" || a == "--owner-password" || a == "--user-password-file" ||
                 a == "--owner-password-file")
            return usage(a + " needs a value");
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option '" + PdfPrintable(a) + "'");
        else
            positional.push_back(a);
    }
    if (positional.size() != 2) return usage("rewrite takes IN and OUT");
    o->in = positional[0];
    o->out = positional[1];
    if (o->compress && o->decompress) return usage("give --compress or --decompress, not both");
    for (auto [password, name] :
         {std::pair{&o->password, "--password"}, std::pair{&o->userPassword, "--user-password"},
          std::pair{&o->ownerPassword, "--owner-password"}})
        if (password->given && !password->file.empty())
            return usage(std::string("give ") + name + " or " + name + "-file, not both");
    if (!o->encrypt.empty() && o->encrypt != "rc4-40" && o->encrypt != "rc4-128")
        return usage("--encrypt takes rc4-40 or rc4-128");
    if (o->encrypt.empty() && (o->userPassword.given || !o->userPassword.file.empty() ||
                               o->ownerPassword.given || !o->ownerPassword.file.empty()))
        return usage("the user and owner passwords go with --encrypt");
    return kExitOk;
}

// The write switches and the encryption, through the document's properties.
long configure(PDF_Document_S* document, const Options& o) {
    long status = PDF_Document_Set_Property(document, PDF_PROPERTY_DECODE,
                                            o.compress || o.decompress ? 1 : 0);
    if (status >= 0)
        status =
            PDF_Document_Set_Property(document, PDF_PROPERTY_LEAVE_STREAMS, o.decompress ? 1 : 0);
    if (status >= 0) status = PDF_Document_Set_Property(document, PDF_PROPERTY_KEEP_FILTERED, 1);
    if (status >= 0)
        status = PDF_Document_Set_Property(document, PDF_PROPERTY_LINEARISE, o.linearize ? 1 : 0);
    bool revision2 = o.encrypt == "rc4-40";
    unsigned long type = o.encrypt.empty() ? 0 : revision2 ? 1 : 3;
    if (status >= 0) status = PDF_Document_Set_Property(document, PDF_PROPERTY_ENCRYPTION, type);
    if (status < 0 || type == 0) return status;
    status = PDF_Document_Set_Property(document, PDF_PROPERTY_PERMISSIONS,
                                       revision2 ? kRevision2Permissions : kAllPermissions);
    const std::string& user = o.userPassword.text;
    const std::string& owner = o.ownerPassword.text;
    if (status >= 0)
        status = PDF_Document_Set_User_Password(
            document, reinterpret_cast<const unsigned char*>(user.data()), user.size());
    if (status >= 0)
        status = PDF_Document_Set_Owner_Password(
            document, reinterpret_cast<const unsigned char*>(owner.data()), owner.size());
    return status;
}

void warnAboutEncryption(const Options& o) {
    std::cerr << "paperon: warning: RC4 encryption protects nothing against a determined "
                 "reader; do not rely on it to keep "
              << o.out << " confidential\n";
    if (o.userPassword.text.empty())
        std::cerr << "paperon: warning: the user password is empty: anyone can open " << o.out
                  << '\n';
    if (o.ownerPassword.text.empty())
        std::cerr << "paperon: warning: the owner password is empty: anyone can change the "
                     "permissions of "
                  << o.out << '\n';
}

// Objects the input's tables list but its bytes lack are not written: which,
// and which pages (found before the write renumbers the objects) lose what
// they draw with them; "" when none is lacking.
std::string lostObjectsText(const PdfInput& document, const std::vector<uint64_t>& pages,
                            const Options& o) {
    const std::set<uint64_t>& lost = document.lostObjects();
    if (lost.empty()) return "";
    const std::vector<uint64_t> objects(lost.begin(), lost.end());
    const bool one = objects.size() == 1;
    const std::string them = one ? "it" : "them";
    std::string text = (one ? "object " : "objects ") + PdfNumberList(objects) +
                       " cannot be found in the file and " + (one ? "is" : "are") + " not in " +
                       o.out + "; ";
    if (pages.empty()) return text + "no page draws with " + them;
    if (pages.size() == 1)
        return text + "page " + PdfNumberList(pages) + " loses what it draws with " + them;
    return text + "pages " + PdfNumberList(pages) + " lose what they draw with " + them;
}

}  // namespace

int runPdfRewrite(const Arguments& args) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--help" || args[i] == "-h") return std::cout << kUsage, kExitOk;
    Options options;
    if (int code = parse(args, &options)) return code;
    if (int code = CheckInputsAndOutput("pdf rewrite", {options.in}, options.out)) return code;
    if (int code = options.password.resolve()) return code;
    if (!options.encrypt.empty()) {
        if (int code = options.userPassword.resolve()) return code;
        if (int code = options.ownerPassword.resolve()) return code;
    }
    // Without a password the empty one is tried: many files open with it.
    PdfInput document;
    if (int code =
            document.open(options.in, kRepairLevel, options.password, PdfLockedInput::kTryEmpty))
        return code;
    long status = configure(document.handle(), options);
    if (status < 0)
        return fail("cannot set up the writing of " + options.out + ": " +
                    document.statusText(status));
    if (!options.encrypt.empty()) warnAboutEncryption(options);
    const std::vector<uint64_t> losing =
        PdfPagesLosing(document.handle(), document.structure().size, document.lostObjects());
    int code = kExitOk;
    status = ExportPdfAtomically(document.handle(), options.out, &code);
    // The reason is mostly the input's: both files are named.
    if (status < 0)
        return fail("cannot write " + options.out + " from " + options.in + ": " +
                    document.statusText(status));
    // What a repair took or left is said, so an output that differs from the damaged input never
    // does so in silence; `pdf info` says "repaired: yes" of the same file.
    document.warnOfRepairs(options.in, lostObjectsText(document, losing, options));
    return code;
}

}  // namespace paperon::tools
