// Encrypted files against qpdf: files qpdf encrypts (RC4, revisions 2 and 3)
// and the RC4 files of the corpus unlock with the user or the owner password
// and read as qpdf reads them; files we encrypt open in qpdf with the right
// passwords and decrypt to the same content.
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "file/pdf_file_header.h"
#include "pdf_open_support.h"
#include "security/pdf_encryption.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;
using pdftest::OpenedDocument;

// The text ends in a newline that /Length counts, 43 bytes in all, so "endstream" starts its own
// line in SmallPdf and the comparisons below expect that last newline back.
const std::string kContent = "BT /F1 12 Tf 72 700 Td (secret text) Tj ET\n";

// One page with a content stream and an Info dictionary.
std::string SmallPdf() {
    // The position in the list is the object number the references rely on: 1 catalog, 2 page
    // tree, 3 page, 4 content, 5 Info. The title holds an octal escape (\351 is é) and escaped
    // parentheses, and the author is UTF-16 with a byte order mark, so Info strings need real
    // decoding.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "endstream",
        "<< /Title (Caf\\351 \\(draft\\)) /Author <FEFF20AC0041> >>",
    };
    return pdftest::ClassicFile(objects, " /Info 5 0 R");
}

// Reads the title in two calls: the first fills in the length, the second copies into a buffer of
// that size. For "Café (draft)" the length is 13, because é takes two bytes in UTF-8 and no
// terminator is counted.
std::string Title(PDF_Document_S* document, long* status) {
    PDF_Info_Content_S content{};
    content.selection = PDF_INFO_TITLE;
    *status = PDF_Document_Get_Info_Content_Lengths(document, &content, PDF_INFO_UTF8);
    // The error stays in *status, which is how the callers see PDF_ERR_LOCKED. An empty result
    // alone does not tell a failure from an empty title.
    if (*status < 0) return "";
    std::string title(static_cast<size_t>(content.entries[0].length), '\0');
    content.entries[0].text = reinterpret_cast<unsigned char*>(title.data());
    *status = PDF_Document_Get_Info_Content(document, &content, PDF_INFO_UTF8);
    return title;
}

// Output callback that ignores the offset, so it relies on the pieces arriving in order. Returning
// count reports that the whole piece was taken.
size_t Append(const void* buffer, uint64_t, size_t count, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), count);
    return count;
}

// The decoded data of a stream object as we print it.
std::string StreamData(PDF_Document_S* document, uint64_t number, long* status) {
    std::string text;
    *status = PDF_Document_Print_Object(document, number, PDF_PRINT_DECODED, Append, &text);
    // Searching for the end from the back keeps data that itself contains "endstream" whole. The
    // newline before the keyword is dropped as a separator, while a newline belonging to the data
    // stays. The 7 below is the length of "stream\n".
    size_t start = text.find("stream\n"), end = text.rfind("\nendstream");
    if (start == std::string::npos || end == std::string::npos) return "";
    return text.substr(start + 7, end - start - 7);
}

std::string Bytes(const std::filesystem::path& path) {
    std::vector<unsigned char> bytes = paperon::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The number of page 1's first content stream as qpdf lists it.
uint64_t ContentObject(const std::string& quotedPathAndPassword) {
    // The argument goes into the command line as it is, so the caller quotes the path and adds the
    // password option.
    auto pages = runCommand("qpdf --show-pages " + quotedPathAndPassword);
    size_t at = pages.output.find("content:\n");
    // The check cannot be an ASSERT, which needs a function returning void, so a miss is recorded
    // and 0 is returned.
    EXPECT_NE(std::string::npos, at) << pages.output;
    // The 9 skips "content:\n". stoull then skips the indentation and stops at the first
    // non-digit, so "4 0 R" gives 4.
    return at == std::string::npos ? 0 : std::stoull(pages.output.substr(at + 9));
}

// The length is passed explicitly, so an empty password is a valid argument; several corpus files
// unlock with one.
long Unlock(OpenedDocument& opened, const std::string& password) {
    return PDF_Document_Decrypt(
        opened.document, reinterpret_cast<const unsigned char*>(password.data()), password.size());
}

// Gives each test its own directory with a fresh unencrypted plain.pdf, from which Encrypted makes
// qpdf variants. The member plain holds the path of that file, not its bytes.
class PdfEncryptionOracle : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing qpdf shows up as
        // this one message.
        ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
        plain = dir.file("plain.pdf");
        std::string bytes = SmallPdf();
        paperon::test::writeFile(plain, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    // The options start with the key length, and "--" closes the encryption group before the file
    // names. The passwords are "user" and "owner", in that order. Current qpdf refuses to write
    // RC4 without --allow-weak-crypto. A failure is recorded but the path is still returned.
    std::string Encrypted(const std::string& name, const std::string& options) {
        std::string path = dir.file(name);
        auto result = runCommand("qpdf --allow-weak-crypto --encrypt user owner " + options +
                                 " -- " + plain + " " + path);
        EXPECT_EQ(0, result.exitCode) << result.output;
        return path;
    }
    paperon::test::ScopedTempDir dir;
    std::string plain;
};

}  // namespace

TEST_F(PdfEncryptionOracle, QpdfFilesUnlockWithUserOrOwnerPassword) {
    // The type is what our reader must report: 1 for a 40-bit key, 3 for a 128-bit one. The last
    // row matters because the permission bits are hashed into the key, so it unlocks only if they
    // are read correctly.
    const struct {
        const char* name;
        const char* options;
        unsigned long type;
    } rows[] = {
        {"r2.pdf", "40", 1},
        {"r3.pdf", "128 --use-aes=n", 3},
        {"r3-print.pdf", "128 --use-aes=n --print=none --modify=none", 3},
    };
    for (const auto& row : rows) {
        std::string path = Encrypted(row.name, row.options);
        std::string bytes = Bytes(path);
        // qpdf may renumber objects when it writes, so the number is asked for and not assumed to
        // be 4 as in SmallPdf.
        uint64_t content = ContentObject("'" + path + "' --password=user");
        // Each password gets a newly opened document, since an unlocked one answers further
        // attempts with PDF_ERR_ALREADY_DECRYPTED.
        for (const char* password : {"user", "owner"}) {
            OpenedDocument opened(bytes, 0);
            ASSERT_STATUS_OK(opened.status);
            EXPECT_EQ(row.type, opened.Structure().encryption_type);
            long status = 0;
            Title(opened.document, &status);
            EXPECT_EQ(PDF_ERR_LOCKED, status);
            EXPECT_EQ(PDF_ERR_WRONG_PASSWORD, Unlock(opened, "guess"));
            StreamData(opened.document, content, &status);
            EXPECT_EQ(PDF_ERR_LOCKED, status) << "a wrong password keeps the file locked";
            ASSERT_STATUS_OK(Unlock(opened, password)) << row.name << " with " << password;
            EXPECT_EQ(PDF_ERR_ALREADY_DECRYPTED, Unlock(opened, password));
            EXPECT_EQ("Caf\xC3\xA9 (draft)", Title(opened.document, &status)) << row.name;
            EXPECT_STATUS_OK(status);
            EXPECT_EQ(kContent, StreamData(opened.document, content, &status)) << row.name;
            EXPECT_STATUS_OK(status);
            // The owner password comes first, then the user password. This must succeed in both
            // passes, whichever of the two unlocked the file.
            EXPECT_STATUS_OK(PDF_Document_Verify_Owner_Password(
                opened.document, reinterpret_cast<const unsigned char*>("owner"), 5,
                reinterpret_cast<const unsigned char*>("user"), 4));
            EXPECT_EQ(PDF_ERR_WRONG_PASSWORD,
                      PDF_Document_Verify_Owner_Password(
                          opened.document, reinterpret_cast<const unsigned char*>("user"), 4,
                          reinterpret_cast<const unsigned char*>("user"), 4));
            // A rejected password must not leak into the log.
            for (const auto& m : opened.log.messages)
                EXPECT_EQ(std::string::npos, m.text.find("guess")) << m.text;
        }
    }
    OpenedDocument clear(SmallPdf(), 0);
    EXPECT_EQ(PDF_ERR_ARGUMENT, Unlock(clear, "user")) << "nothing to decrypt";
    // The state of the document decides here: the answer comes back even though both passwords are
    // null.
    EXPECT_EQ(PDF_ERR_ALREADY_DECRYPTED,
              PDF_Document_Verify_Owner_Password(clear.document, nullptr, 0, nullptr, 0));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Decrypt(nullptr, nullptr, 0));
}

// RC4 files of qpdf's own test suite: our first content stream of page 1 and
// Info title equal qpdf's.
TEST_F(PdfEncryptionOracle, CorpusRc4FilesReadAsQpdfReadsThem) {
    const struct {
        const char* name;
        const char* password;
    } rows[] = {
        {"enc-R2,V1.pdf", ""},
        {"enc-R2,V1,U=view,O=master.pdf", "view"},
        {"enc-R2,V1,U=view,O=master.pdf", "master"},
        {"enc-R3,V2.pdf", ""},
        {"enc-R3,V2,U=view,O=master.pdf", "view"},
        {"enc-R3,V2,U=view,O=master.pdf", "master"},
        {"bad-encryption-length.pdf", ""},
    };
    for (const auto& row : rows) {
        std::string path = paperon::test::testdata("pdf-corpus/" + std::string(row.name)).string();
        // The quotes protect the commas and equals signs in the names and keep an empty password
        // as an explicit value.
        std::string quoted = "'" + path + "' --password='" + row.password + "'";
        uint64_t content = ContentObject(quoted);
        auto expected = runCommand("qpdf --show-object=" + std::to_string(content) +
                                   " --filtered-stream-data " + quoted);
        ASSERT_EQ(0, expected.exitCode);

        OpenedDocument opened(Bytes(path), 2);
        ASSERT_STATUS_OK(opened.status) << row.name;
        ASSERT_STATUS_OK(Unlock(opened, row.password)) << row.name;
        long status = 0;
        EXPECT_EQ(expected.output, StreamData(opened.document, content, &status)) << row.name;
        EXPECT_STATUS_OK(status);
        auto json = runCommand("qpdf --json " + quoted);
        std::string title = Title(opened.document, &status);
        EXPECT_STATUS_OK(status);
        // An empty string is found in any text, so for a file without a title the search would
        // prove nothing.
        if (!title.empty()) {
            EXPECT_NE(std::string::npos, json.output.find(title)) << row.name << ": " << title;
        }
    }
}

// An object parsed while the file was locked (as a repair may do) is
// deciphered when the file is unlocked, not left enciphered.
TEST_F(PdfEncryptionOracle, ObjectsReadWhileLockedAreDecipheredAtUnlock) {
    std::string path = Encrypted("early.pdf", "128 --use-aes=n");
    auto trailer = runCommand("qpdf --password=user --show-object=trailer '" + path + "'");
    // The number is read from the trailer: in "/Info 5 0 R" the 6 skips "/Info " and stoull yields
    // 5.
    size_t at = trailer.output.find("/Info ");
    ASSERT_NE(std::string::npos, at) << trailer.output;
    uint64_t info = std::stoull(trailer.output.substr(at + 6));
    OpenedDocument opened(Bytes(path), 0);
    ASSERT_STATUS_OK(opened.status);
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, info);
    // Fetching the data before Unlock is the point of the test. Moved below it, the object would
    // first be read with the key in place and the case would go untested.
    ASSERT_NE(nullptr, PDF_Object__Get_Data(object));
    ASSERT_STATUS_OK(Unlock(opened, "user"));
    long status = 0;
    EXPECT_EQ("Caf\xC3\xA9 (draft)", Title(opened.document, &status));
    EXPECT_STATUS_OK(status);
}

// The refusal comes at opening, before a password is offered, and the log must name the scheme
// that was met.
TEST_F(PdfEncryptionOracle, AesAndCryptFilterFilesAreRefusedClearly) {
    const struct {
        const char* name;
        const char* message;
    } rows[] = {
        {"V4-aes.pdf", "AES encryption through crypt filters (V 4, R 4) is not supported"},
        {"enc-XI-R6,V5,O=master.pdf", "AES encryption (V 5) is not supported"},
        // RC4 through crypt filters: no AES is involved.
        {"V4.pdf", "Encryption through crypt filters (V 4, R 4) is not supported"},
    };
    for (const auto& row : rows) {
        OpenedDocument opened(Bytes(paperon::test::testdata("pdf-corpus/" + std::string(row.name))),
                              4);
        EXPECT_EQ(PDF_ERR_ENCRYPTION, opened.status) << row.name;
        EXPECT_TRUE(opened.Logged(row.message)) << row.name;
    }
}

// A document built here, encrypted by us with each type, written as one
// section; qpdf opens it with either password and reads the plain content.
TEST_F(PdfEncryptionOracle, FilesWeEncryptOpenInQpdf) {
    // The P column is the permissions below plus the reserved bits that must be set, as a signed
    // 32-bit number. Type 1: 0x14 with 0xFFFFFFC0 is 0xFFFFFFD4, or -44. Types 2 and 3: 0x114 with
    // 0xFFFFF0C0 is 0xFFFFF1D4, or -3628.
    const struct {
        uint64_t type;
        const char* revision;
        const char* p;
    } rows[] = {{1, "R = 2", "P = -44"}, {2, "R = 3", "P = -3628"}, {3, "R = 3", "P = -3628"}};
    for (const auto& row : rows) {
        std::string bytes;
        {
            OpenedDocument opened(SmallPdf(), 0);
            ASSERT_STATUS_OK(opened.status);
            PDF_File_S* file = opened.File();
            PDF_Xref_Trailer_S* section = file->mainSection;
            ASSERT_STATUS_OK(PDF_Xref_Trailer__Link_References(section, file));
            PDF_Dictionary_S* encrypt = nullptr;
            // Print and copy allowed (and 0x100 fill forms for the revision-3 types).
            uint64_t permissions = row.type == 1 ? 0x14 : 0x114;
            ASSERT_STATUS_OK(PDF_Encryption__Init_Encryption(
                file, row.type, reinterpret_cast<const unsigned char*>("user"), 4,
                reinterpret_cast<const unsigned char*>("owner"), 5, permissions, false, &encrypt));
            // The encryption dictionary becomes an indirect object in steps: wrapped as data, then
            // as an object, entered in the cross-reference table, and named by the section.
            PDF_Data_Object_S* value = nullptr;
            ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, encrypt));
            PDF_Object_S* object = nullptr;
            ASSERT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PDF_OBJECT_ENCRYPT));
            ASSERT_STATUS_OK(
                PDF_Xref__Add_Object(section->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
            ASSERT_STATUS_OK(PDF_Xref_Trailer__Set_Encryption_Dict(section, file, object));
            // Counting comes after the encryption object was added, so that it is included.
            ASSERT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
            pdftest::ByteSink written;
            PDF_Write_Data_S* sink = nullptr;
            ASSERT_STATUS_OK(
                PDF_Write_Data_New(&sink, file->memory, pdftest::WriteBytes, &written, nullptr));
            // The header goes straight into the buffer, so the first object starts at offset 9.
            // Offsets are computed before writing because the cross-reference table has to contain
            // them.
            written.bytes = pdftest::Bytes("%PDF-1.4\n");
            uint64_t offset = written.bytes.size();
            EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
            EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, sink));
            ASSERT_STATUS_OK(PDF_Write_Data_Delete(&sink, file->memory));
            bytes = written.text();
            // Writing enciphers only on the way out: the objects still hold plain text.
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(
                PDF_Object__Get_Data(PDF_Xref_Trailer__Get_Object(section, 4))));
            ASSERT_NE(nullptr, stream);
            EXPECT_EQ(kContent,
                      std::string(reinterpret_cast<char*>(stream->data), stream->dataLength));
        }
        // The first text comes from the content stream and the second from the title string, so
        // both kinds of data are checked. "draft" has no escaped characters that could hide it
        // from the search.
        EXPECT_EQ(std::string::npos, bytes.find("secret text")) << "type " << row.type;
        EXPECT_EQ(std::string::npos, bytes.find("draft"));
        std::string path = dir.file("ours-" + std::to_string(row.type) + ".pdf");
        paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));

        auto check = runCommand("qpdf --password=user --check '" + path + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        auto shown = runCommand("qpdf --show-encryption --password=user '" + path + "'");
        EXPECT_NE(std::string::npos, shown.output.find(row.revision)) << shown.output;
        EXPECT_NE(std::string::npos, shown.output.find(row.p)) << shown.output;
        EXPECT_NE(std::string::npos, shown.output.find("Supplied password is user password"))
            << shown.output;
        // The owner password too, in qpdf and in poppler.
        shown = runCommand("qpdf --show-encryption --password=owner '" + path + "'");
        EXPECT_NE(std::string::npos, shown.output.find("Supplied password is owner password"))
            << shown.output;
        // In these revisions the owner entry holds the user password enciphered under the owner's,
        // so qpdf can recover it only if we built that entry correctly.
        EXPECT_NE(std::string::npos, shown.output.find("User password = user")) << shown.output;
        auto owner = runCommand("pdfinfo -opw owner '" + path + "'");
        EXPECT_EQ(0, owner.exitCode) << owner.output;
        EXPECT_NE(0, runCommand("pdfinfo -opw wrong -upw wrong '" + path + "'").exitCode);
        // Object 4 can be named directly here because our writer keeps the numbers of SmallPdf.
        auto data = runCommand("qpdf --password=user --show-object=4 --filtered-stream-data '" +
                               path + "'");
        EXPECT_EQ(kContent, data.output);
        auto json = runCommand("qpdf --password=user --json '" + path + "'");
        EXPECT_NE(std::string::npos, json.output.find("\"/Title\": \"u:Caf\xC3\xA9 (draft)\""))
            << json.output;
        EXPECT_NE(0, runCommand("qpdf --password=wrong --check '" + path + "'").exitCode);

        // And it reads back through our own handler.
        OpenedDocument back(bytes, 0);
        ASSERT_STATUS_OK(back.status);
        ASSERT_STATUS_OK(Unlock(back, "user"));
        long status = 0;
        EXPECT_EQ("Caf\xC3\xA9 (draft)", Title(back.document, &status));
        EXPECT_EQ(kContent, StreamData(back.document, 4, &status));
    }
}
