/*
 * Takes the password options off a command line and later uses the result to decrypt a document
 * the engine has opened. Both functions share a PdfPassword: the first fills its text or file
 * name, the second reads its text, so a password file has to be resolved into text between the two
 * calls.
 */
#include "engine_password.h"

namespace paperon::tools {
namespace {

// The engine's statuses for the library's "not encrypted" and "neither the
// user nor the owner password".
constexpr long kNotEncrypted = -500;
constexpr long kWrongPassword = -371;

}  // namespace

const char* const kEnginePasswordHelp =
    "  --password-file FILE, --password P\n"
    "               opens an encrypted IN.pdf (first line of FILE; --password is\n"
    "               seen by other users in the process list; else\n"
    "               PAPERON_PDF_PASSWORD, else the empty password)\n";

bool TakePasswordOption(const Arguments& args, size_t* i, PdfPassword* password,
                        std::string* problem) {
    const std::string& a = args[*i];
    if (a != "--password" && a != "--password-file") return false;
    // The option is recognised, so the result is still true; *i stays where it was, and the caller
    // learns of the missing value from *problem alone.
    if (*i + 1 >= args.size()) {
        *problem = a + " needs a value";
        return true;
    }
    if (a == "--password")
        password->text = args[++*i], password->given = true;
    else
        password->file = args[++*i];
    // Tested after either option is stored, so both orders on the command line are caught.
    if (password->given && !password->file.empty())
        *problem = "give --password or --password-file, not both";
    return true;
}

int UnlockEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& path,
                         PdfPassword& password) {
    // Gives the engine a real address to go with length 0 when no password was given.
    static const unsigned char kEmpty[1] = {0};
    const auto* bytes =
        password.given ? reinterpret_cast<const unsigned char*>(password.text.data()) : kEmpty;
    const long status =
        JPM_PDF_Document_Decrypt(document, bytes, password.given ? password.text.size() : 0);
    password.forget();
    if (status == 0 || status == kNotEncrypted) return kExitOk;
    // Without a given password the empty one was tried, so this asks for a password instead of
    // calling one wrong.
    if (status == kWrongPassword && !password.given)
        return fail(path + " is encrypted: give its password with --password-file or --password");
    if (status == kWrongPassword) return fail("the password does not open " + path);
    return fail("cannot decrypt " + path + " (engine status " + std::to_string(status) + ")");
}

}  // namespace paperon::tools
