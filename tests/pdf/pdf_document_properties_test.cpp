// The document handle's property table, passwords, the page-tree check and
// the handle test of the entries, through the public interface.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"

namespace {

using pdftest::ByteSink;
using pdftest::CountingAllocator;
using pdftest::MessageLog;
using pdftest::OpenedDocument;
using pdftest::SecretSpotter;

// A started empty document, ended and checked on destruction.
struct EmptyDocument {
    // The document gets this address for both its alloc and its free calls. The destructor body
    // runs before the members go, so ending the document there still finds the allocator and the
    // log alive.
    CountingAllocator allocator;
    MessageLog log;
    // Null means there is nothing to end: before a start, or once a test has ended the document
    // itself through this same pointer.
    PDF_Document_S* document = nullptr;
    long status = 0;

    // Without messages only the callback is null; the address of the log is still passed as its
    // parameter. A test that sets a callback later must therefore also set its own parameter.
    explicit EmptyDocument(bool withMessages = true) {
        status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator, nullptr, nullptr,
                                    withMessages ? MessageLog::Callback : nullptr,
                                    reinterpret_cast<intptr_t>(&log), 0);
    }
    ~EmptyDocument() {
        if (document) {
            EXPECT_EQ(0L, PDF_Document_End(&document));
        }
        // Stands outside the null test, so the blocks are also counted after a failed start and
        // after a test that ended the document early.
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
    // Gives the tests the inner file record, so they can check settings that the public getters
    // refuse to read or answer differently from what was set.
    PDF_File_S* File() { return PdfDocumentFile(document); }
};

// Only casts the pointer, since the password entries take unsigned bytes. Nothing is copied, and
// the length is passed separately without the terminating NUL.
const unsigned char* Text(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Reading and writing each id of an empty document: what the table answers,
// and that the value read back is the document's as made (the write side
// only changes what a later write of the file does).
TEST(PdfDocumentProperties, TableOfIdsOnAnEmptyDocument) {
    // getStatus and getValue are expected twice, before and after the set. The row for 100 with 3
    // shows why: the set is accepted, yet the second read still gives 0. Ids such as 110 and 200
    // are the reverse of a read-only property: they accept a set but refuse a get.
    const struct {
        unsigned long id;
        long getStatus;
        unsigned long getValue;
        unsigned long setValue;
        long setStatus;
    } rows[] = {
        {1, 0, 4, 5, PDF_ERR_PROPERTY},
        {50, 0, 0, 1, PDF_ERR_PROPERTY},
        {60, 0, 0, 1, PDF_ERR_PROPERTY},
        {100, 0, 0, 3, 0},
        {100, 0, 0, 4, PDF_ERR_ENCRYPTION_TYPE},
        {101, 0, 0, 0xF3C, 0},
        {102, PDF_ERR_PROPERTY_RESERVED, 0, 1, PDF_ERR_PROPERTY_RESERVED},
        {110, PDF_ERR_PROPERTY, 0, 1, 0},
        {111, 0, 0, 9, PDF_ERR_VERSION_LIMIT},
        {111, 0, 0, 0, PDF_ERR_VERSION_LIMIT},
        {111, 0, 0, 0x100, PDF_ERR_VERSION_LIMIT},
        {200, PDF_ERR_PROPERTY, 0, 1, 0},
        {201, PDF_ERR_PROPERTY, 0, 1, 0},
        {202, PDF_ERR_PROPERTY, 0, 1, 0},
        {203, PDF_ERR_PROPERTY, 0, 1, 0},
        {0, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {2, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {51, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {112, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {204, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {250, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {302, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
        {ULONG_MAX, PDF_ERR_PROPERTY, 0, 0, PDF_ERR_PROPERTY},
    };
    for (const auto& row : rows) {
        // A new document for each row keeps an accepted set from changing what a later row reads.
        EmptyDocument empty;
        ASSERT_EQ(0L, empty.status);
        // A start value that no row expects. It proves that the get wrote its output, also when
        // refused: id 102 must return its error and still leave 0 here.
        unsigned long value = 12345;
        EXPECT_EQ(row.getStatus, PDF_Document_Get_Property(empty.document, row.id, &value))
            << "get " << row.id;
        EXPECT_EQ(row.getValue, value) << "get " << row.id;
        EXPECT_EQ(row.setStatus, PDF_Document_Set_Property(empty.document, row.id, row.setValue))
            << "set " << row.id << " to " << row.setValue;
        // Put back so that the second read cannot pass on what the first one left.
        value = 12345;
        EXPECT_EQ(row.getStatus, PDF_Document_Get_Property(empty.document, row.id, &value))
            << "get " << row.id << " after the set";
        EXPECT_EQ(row.getValue, value) << "get " << row.id << " after the set";
    }
}

// The write switches land in the file record the writer reads.
TEST(PdfDocumentProperties, WriteSwitchesReachTheFileRecord) {
    EmptyDocument empty;
    ASSERT_EQ(0L, empty.status);
    // Taken once and read after each set, so the test relies on the sets changing this record in
    // place.
    PDF_File_S* file = empty.File();
    // Compression is the one switch here that starts on; the six tested below it start off.
    EXPECT_TRUE(file->compress);
    EXPECT_FALSE(file->decode || file->linearise || file->removePrivateData ||
                 file->encryptOnWrite || file->keepFiltered);
    PDF_Document_S* d = empty.document;
    // The switches are tried with 3, 7 and 2 as well as 1, because any of these nonzero values has
    // to count as on.
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_KEEP_FILTERED, 3));
    EXPECT_TRUE(file->keepFiltered);
    // This property works the other way round from the rest: nonzero turns compress off, and 0
    // turns it back on.
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_LEAVE_STREAMS, 7));
    EXPECT_FALSE(file->compress);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_LEAVE_STREAMS, 0));
    EXPECT_TRUE(file->compress);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_DECODE, 2));
    EXPECT_TRUE(file->decode);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_LINEARISE, 1));
    EXPECT_TRUE(file->linearise);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_PRIVATE_DATA, 1));
    EXPECT_TRUE(file->removePrivateData);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_PRIVATE_DATA, 0));
    EXPECT_FALSE(file->removePrivateData);

    // One property drives two fields. 3 turns encryptOnWrite on and stores the type, while 0 turns
    // it off again.
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_ENCRYPTION, 3));
    EXPECT_TRUE(file->encryptOnWrite);
    EXPECT_EQ(3u, file->encryptionTypeToWrite);
    EXPECT_EQ(PDF_ERR_ENCRYPTION_TYPE, PDF_Document_Set_Property(d, PDF_PROPERTY_ENCRYPTION, 4));
    EXPECT_EQ(3u, file->encryptionTypeToWrite) << "a refused type leaves the old one";
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_ENCRYPTION, 0));
    EXPECT_FALSE(file->encryptOnWrite);
    // The value is kept for writing only: the table above sets the same 0xF3C through id 101 and
    // still reads 0 afterwards.
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_PERMISSIONS, 0xF3C));
    EXPECT_EQ(0xF3Cu, file->permissionsToWrite);

    // Only the low 8 bits of the version limit count.
    unsigned long limit = 0;
    // 0x104 is 260, far above the highest limit, but its low byte is 4 and so it is accepted and
    // read back as 4. By the same rule the table's 0x100 has a low byte of 0 and is refused.
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_VERSION_LIMIT, 0x104));
    EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_VERSION_LIMIT, &limit));
    EXPECT_EQ(4u, limit);
    // 9 is the first value past the upper end; 8, set below, is the last one accepted.
    EXPECT_EQ(PDF_ERR_VERSION_LIMIT, PDF_Document_Set_Property(d, PDF_PROPERTY_VERSION_LIMIT, 9));
    EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_VERSION_LIMIT, &limit));
    EXPECT_EQ(4u, limit) << "a refused limit leaves the old one";
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_VERSION_LIMIT, 8));
    EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_VERSION_LIMIT, &limit));
    EXPECT_EQ(8u, limit);
}

// A callback set on a handle started without one receives the later
// messages, with the parameter set through 301; setting 300 to 0 silences it.
TEST(PdfDocumentProperties, MessageCallbackSetLaterReceivesMessages) {
    EmptyDocument empty(false);
    ASSERT_EQ(0L, empty.status);
    // Declared after the document's holder and so destroyed before the document is ended. The
    // callback is set to 0 at the end of the test, so ending the document has no way to reach this
    // log.
    MessageLog later;
    PDF_Document_S* d = empty.document;
    // Property values are unsigned long, so passing a function or a log this way needs an unsigned
    // long as wide as a pointer, as on 64-bit Linux.
    auto callback = reinterpret_cast<unsigned long>(&MessageLog::Callback);
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_MESSAGE_CALLBACK, callback));
    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_MESSAGE_USER,
                                            reinterpret_cast<unsigned long>(&later)));
    unsigned long value = 0;
    EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_MESSAGE_CALLBACK, &value));
    EXPECT_EQ(callback, value);
    EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_MESSAGE_USER, &value));
    EXPECT_EQ(reinterpret_cast<unsigned long>(&later), value);

    // An export without a write callback is a simple way to raise one error: it is refused with a
    // known code and needs no output.
    EXPECT_EQ(PDF_ERR_NO_WRITE_CALLBACK, PDF_Document_Export_Document(d, nullptr, nullptr));
    ASSERT_EQ(1u, later.messages.size());
    EXPECT_EQ(PDF_ERR_NO_WRITE_CALLBACK, later.messages[0].code);
    EXPECT_EQ(PDF_SEVERITY_ERROR, later.messages[0].severity);

    EXPECT_EQ(0L, PDF_Document_Set_Property(d, PDF_PROPERTY_MESSAGE_CALLBACK, 0));
    // The status must come back as before; only the message is missing, so the count below stays
    // at 1.
    EXPECT_EQ(PDF_ERR_NO_WRITE_CALLBACK, PDF_Document_Export_Document(d, nullptr, nullptr));
    EXPECT_EQ(1u, later.messages.size());
}

// Passwords are cut at their first NUL, and the one replaced and the ones
// held at the end are wiped before their blocks go back.
TEST(PdfDocumentProperties, PasswordsAreCutAtNulAndWiped) {
    std::string secret = "Zq8#old-user";
    {
        EmptyDocument empty;
        ASSERT_EQ(0L, empty.status);
        // Set up before the first password is stored, so that it is in place for each block freed
        // from then on. It is declared after the document's holder and is therefore destroyed
        // while the allocator still exists.
        SecretSpotter spotter(empty.allocator, secret);
        PDF_Document_S* d = empty.document;
        // The length passed is 4, but the NUL at index 2 ends the password, so "ab" is stored and
        // the 'c' is dropped.
        const unsigned char withNul[] = {'a', 'b', 0, 'c'};
        EXPECT_EQ(0L, PDF_Document_Set_User_Password(d, withNul, 4));
        EXPECT_EQ(std::string("ab"), empty.File()->userPassword);
        EXPECT_EQ(0L, PDF_Document_Set_User_Password(d, Text(secret.c_str()), secret.size()));
        EXPECT_EQ(secret, empty.File()->userPassword);
        // Replacing the secret gives its block back, so the spotter is asked right away, before
        // other calls can blur which one freed it.
        EXPECT_EQ(0L, PDF_Document_Set_User_Password(d, Text("new"), 3));
        EXPECT_FALSE(spotter.seen) << "the replaced password was freed unwiped";
        // The length rules, not the end of the text: 5 bytes of the secret give "Zq8#o".
        EXPECT_EQ(0L, PDF_Document_Set_Owner_Password(d, Text(secret.c_str()), 5));
        EXPECT_EQ(secret.substr(0, 5), empty.File()->ownerPassword);
        EXPECT_EQ(0L, PDF_Document_Set_Owner_Password(d, Text(secret.c_str()), secret.size()));
        // A null pointer with a nonzero length is refused as an argument error.
        EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Set_Owner_Password(d, nullptr, 3));
        // Now both the user and the owner password hold the full secret, so ending the document
        // has two blocks to wipe.
        EXPECT_EQ(0L, PDF_Document_Set_User_Password(d, Text(secret.c_str()), secret.size()));
        // Ended by hand because the spotter has to be read after the last blocks are freed. The
        // pointer is null afterwards, and the destructor of the holder then skips its own end.
        EXPECT_EQ(0L, PDF_Document_End(&empty.document));
        EXPECT_FALSE(spotter.seen) << "a password was freed unwiped at the end";
        // Even the first five characters of the secret must not turn up in a message, which also
        // catches a shortened copy.
        for (const auto& m : empty.log.messages)
            EXPECT_EQ(std::string::npos, m.text.find(secret.substr(0, 5))) << m.text;
    }
}

// The twelve entries that test the tag answer -1 for a null handle and for
// one whose tag was overwritten, and touch nothing.
TEST(PdfDocumentProperties, TagTestedEntriesRefuseDeadHandles) {
    EmptyDocument empty;
    ASSERT_EQ(0L, empty.status);
    // The tag is the first eight bytes of the handle, so the test can overwrite it without knowing
    // the rest of the structure.
    auto* tag = reinterpret_cast<uint64_t*>(empty.document);
    const uint64_t saved = *tag;
    // The null round leaves the real tag as it was. The second round uses the live document with a
    // different tag, so the refusals there can come only from the tag and not from a missing
    // object.
    for (PDF_Document_S* handle : {static_cast<PDF_Document_S*>(nullptr), empty.document}) {
        *tag = handle ? 0x70646667 : saved;
        size_t blocks = empty.allocator.live.size();
        unsigned long value = 7;
        // The end entry takes the address of a handle; the copy keeps the loop's own handle
        // unchanged for the calls that follow.
        PDF_Document_S* copy = handle;
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&copy));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Decrypt(handle, Text("x"), 1));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE,
                  PDF_Document_Verify_Owner_Password(handle, Text("x"), 1, Text("y"), 1));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Set_User_Password(handle, Text("x"), 1));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Set_Owner_Password(handle, Text("x"), 1));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Property(handle, 1, &value));
        // A refused get still writes its output: the 7 from above has become 0.
        EXPECT_EQ(0u, value);
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Set_Property(handle, 200, 1));
        ByteSink sink;
        EXPECT_EQ(PDF_ERR_BAD_HANDLE,
                  PDF_Document_Export_Document(handle, pdftest::WriteBytes, &sink));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Fix(handle));
        // The same number of live blocks as before the calls: the refused entries neither kept a
        // new block nor released one of the document's.
        EXPECT_EQ(blocks, empty.allocator.live.size());
    }
    *tag = saved;
    EXPECT_TRUE(empty.File()->compress) << "nothing was set through the dead handle";
    // On a good handle a missing output pointer is an argument error, not a bad handle.
    unsigned long* none = nullptr;
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Property(empty.document, 1, none));
}

// A file as read: version, pages, images and the version limit the header set.
TEST(PdfDocumentProperties, ReadFileAnswersItsOwnFigures) {
    // One pixel of 8-bit gray needs exactly one byte, which is why the length is 1 and the data is
    // the single byte 0x80.
    std::string image =
        "<</Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
        "/BitsPerComponent 8/Length 1>>\nstream\n\x80\nendstream";
    // The pages are objects 3 and 4 and the images 5 and 6. No page refers to the images, so the
    // count of 2 expected below shows that images are counted as objects of the file, not through
    // the pages.
    std::string pdf = pdftest::ClassicFile(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", image, image});
    // Eight bytes replace eight, so the offsets in the cross-reference table stay right.
    pdf.replace(0, 8, "%PDF-1.6");
    OpenedDocument opened(pdf, 0);
    ASSERT_EQ(0L, opened.status);
    const struct {
        unsigned long id;
        unsigned long value;
    } rows[] = {{1, 6}, {50, 2}, {60, 2}, {100, 0}, {101, 0}, {111, 6}};
    for (const auto& row : rows) {
        unsigned long value = 99;
        EXPECT_EQ(0L, PDF_Document_Get_Property(opened.document, row.id, &value)) << row.id;
        EXPECT_EQ(row.value, value) << row.id;
    }
    EXPECT_EQ(0L, PDF_Document_Fix(opened.document));
}

// Catalogs without a usable page tree, and a file without a catalog.
TEST(PdfDocumentProperties, FixAndPageCountWithoutPageTree) {
    // The rows cover a missing /Pages, a number, a reference to an array, a reference to an object
    // that does not exist, and a file without a catalog. The last row shows that an empty tree is
    // valid: no pages, but status 0.
    const struct {
        std::vector<std::string> objects;
        long status;
    } rows[] = {
        {{"<</Type/Catalog>>"}, PDF_ERR_NO_PAGE_TREE},
        {{"<</Type/Catalog/Pages 5>>"}, PDF_ERR_NO_PAGE_TREE},
        {{"<</Type/Catalog/Pages 2 0 R>>", "[1 2 3]"}, PDF_ERR_NO_PAGE_TREE},
        {{"<</Type/Catalog/Pages 9 0 R>>"}, PDF_ERR_NO_PAGE_TREE},
        {{"[/NoCatalog]"}, PDF_ERR_NO_CATALOG},
        {{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}, 0},
    };
    for (const auto& row : rows) {
        OpenedDocument opened(pdftest::ClassicFile(row.objects), 0);
        // These files still open without error; the fault shows only when the page tree is needed.
        // The fix and the page count must then give the same status.
        ASSERT_EQ(0L, opened.status) << row.objects[0];
        EXPECT_EQ(row.status, PDF_Document_Fix(opened.document)) << row.objects[0];
        unsigned long pages = 99;
        EXPECT_EQ(row.status,
                  PDF_Document_Get_Property(opened.document, PDF_PROPERTY_PAGES, &pages))
            << row.objects[0];
        EXPECT_EQ(0u, pages);
    }
}

}  // namespace

namespace {

// A number qpdf's JSON gives after `"key": `.
long long JsonNumber(const std::string& json, const std::string& key) {
    // Finds the first match only, so the caller asks for JSON narrowed to one key.
    size_t at = json.find("\"" + key + "\": ");
    // A value that cannot be mistaken for a real one, since /P is often negative and 0 or -1 would
    // not stand out.
    if (at == std::string::npos) return LLONG_MIN;
    // The 4 stands for the two quotes, the colon and the space. For P the number starts 5
    // characters after the match, and stoll stops by itself at the first character that is not
    // part of it.
    return std::stoll(json.substr(at + key.size() + 4));
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches would count too: "aa" is found twice in
    // "aaa". The pattern used below cannot overlap itself.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

// RC4 files of qpdf's suite through the public entries: type and permissions
// as qpdf reads them; version, pages and images refused (-240, value 0) until
// the file is decrypted, then as qpdf counts them; a second decryption -243;
// /Encrypt gone from the trailer.
TEST(PdfDocumentProperties, EncryptedCorpusFilesAreLockedUntilDecrypted) {
    // The expected figures come from the tool itself, so without it there is nothing to compare
    // with.
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    // Going by the file names, the second row opens with the owner password and the fourth with
    // the user password, so both ways in are tried. The others use an empty password.
    const struct {
        const char* name;
        const char* password;
    } rows[] = {
        {"enc-R2,V1.pdf", ""},
        {"enc-R2,V1,U=view,O=master.pdf", "master"},
        {"enc-R3,V2.pdf", ""},
        {"enc-R3,V2,U=view,O=master.pdf", "view"},
        {"encrypted-with-images.pdf", ""},
    };
    for (const auto& row : rows) {
        std::string path = paperon::test::testdata("pdf-corpus/" + std::string(row.name)).string();
        // The quotes keep the shell from splitting the path and let an empty password arrive as an
        // empty value.
        std::string quoted = "'" + path + "' --password='" + row.password + "'";
        auto encrypt = paperon::test::runCommand("qpdf --json --json-key=encrypt " + quoted);
        ASSERT_EQ(0, encrypt.exitCode) << encrypt.output;
        long long v = JsonNumber(encrypt.output, "V");
        long long r = JsonNumber(encrypt.output, "R");
        long long p = JsonNumber(encrypt.output, "P");
        // V 1 gives type 1 with R 2 and type 2 with another R; any other V gives 3. So R2,V1 is
        // expected as 1 and R3,V2 as 3.
        unsigned long type = v == 1 ? (r == 2 ? 1 : 2) : 3;
        // P is a signed number and usually negative; the cast extends its sign and the mask then
        // keeps the wanted bits. For P = -4 this gives 0xF3C with R 3 and 0x3C with R 2, where the
        // higher permission bits are left out.
        unsigned long permissions =
            static_cast<unsigned long>(static_cast<uint64_t>(p) & (r == 3 ? 0xF3Fu : 0x3Fu));
        auto pages = paperon::test::runCommand("qpdf --show-npages " + quoted);
        ASSERT_EQ(0, pages.exitCode) << pages.output;
        auto objects = paperon::test::runCommand("qpdf --json=1 --json-key=objects " + quoted);
        ASSERT_EQ(0, objects.exitCode);
        // Counts the entries in the printed objects. The closing quote in the pattern keeps out
        // longer names that merely begin with /Image.
        unsigned long images = Occurrences(objects.output, "\"/Subtype\": \"/Image\"");
        auto qpdf = paperon::test::runCommand("qpdf --json --json-key=qpdf " + quoted);
        size_t at = qpdf.output.find("\"pdfversion\": \"1.");
        ASSERT_NE(std::string::npos, at) << qpdf.output;
        // The searched text is 17 characters long, so this is the digit right after "1.", turned
        // into a number.
        unsigned long minor = static_cast<unsigned long>(qpdf.output[at + 17] - '0');
        // The document reports at least 4: a 1.3 file is expected as 4 and a 1.6 file as 6.
        unsigned long version = minor <= 4 ? 4 : minor;

        std::vector<unsigned char> bytes = paperon::test::readFile(path);
        OpenedDocument opened(std::string(bytes.begin(), bytes.end()), 0);
        // An encrypted file opens without a password; the lock shows only in the entries called
        // next.
        ASSERT_EQ(0L, opened.status) << row.name;
        PDF_Document_S* d = opened.document;
        unsigned long value = 99;
        // Type and permissions can be read while the file is still locked, unlike the three
        // properties in the loop below.
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_ENCRYPTION, &value));
        EXPECT_EQ(type, value) << row.name;
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_PERMISSIONS, &value));
        EXPECT_EQ(permissions, value) << row.name;
        for (unsigned long id : {PDF_PROPERTY_VERSION, PDF_PROPERTY_PAGES, PDF_PROPERTY_IMAGES}) {
            value = 99;
            EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Get_Property(d, id, &value)) << row.name;
            EXPECT_EQ(0u, value);
        }
        EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Fix(d));
        const double letter[4] = {0, 0, 8.5, 11};
        // The very same call is repeated after decryption and must then succeed, so the lock alone
        // explains this refusal.
        EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Add_Page(d, letter, 0, 0, nullptr, 1.0));
        EXPECT_EQ(PDF_ERR_LOCKED,
                  PDF_Document_Verify_Owner_Password(d, Text("master"), 6, Text("view"), 4));

        // An assertion that stops the test, because the checks below all need the decrypted
        // document.
        ASSERT_EQ(0L, PDF_Document_Decrypt(d, Text(row.password), std::strlen(row.password)))
            << row.name;
        EXPECT_EQ(PDF_ERR_ALREADY_DECRYPTED,
                  PDF_Document_Decrypt(d, Text(row.password), std::strlen(row.password)));
        EXPECT_EQ(nullptr, PDF_Xref_Trailer__Get_Encryption_Dictionary(opened.File()->mainSection))
            << row.name;
        // The type survives although the trailer no longer has its encryption dictionary, so it
        // cannot be read from there at this point.
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_ENCRYPTION, &value));
        EXPECT_EQ(type, value) << "still the type the file was read with";
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_VERSION, &value));
        EXPECT_EQ(version, value) << row.name;
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_PAGES, &value));
        // The tool prints the count with a line end, which stoul ignores.
        EXPECT_EQ(std::stoul(pages.output), value) << row.name;
        EXPECT_EQ(0L, PDF_Document_Add_Page(d, letter, 0, 0, nullptr, 1.0)) << row.name;
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_PAGES, &value));
        // The added page is counted at once, without writing and reopening the file.
        EXPECT_EQ(std::stoul(pages.output) + 1, value) << row.name;
        EXPECT_EQ(0L, PDF_Document_Get_Property(d, PDF_PROPERTY_IMAGES, &value));
        // Asked after the page was added: an empty page must leave the image count as it was in
        // the file.
        EXPECT_EQ(images, value) << row.name;
        EXPECT_EQ(0L, PDF_Document_Fix(d));
    }
}

// Page property 250 forwarded to the page's rotation: read from the file,
// set, refused for other ids and values, and written so that poppler shows
// the new rotation.
TEST(PdfDocumentProperties, PageRotationProperty) {
    std::string pdf = pdftest::ClassicFile(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Rotate 270>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Rotate 45>>"});
    OpenedDocument opened(pdf, 0);
    ASSERT_EQ(0L, opened.status);
    PDF_Document_S* d = opened.document;
    // Rotation is given in quarter turns: no /Rotate gives 0 and 270 gives 3. 45 is not a multiple
    // of 90 and is answered with 4, a value that can be read but not set.
    const uint8_t read[] = {0, 3, 4};
    for (uint64_t page = 0; page < 3; ++page) {
        uint8_t value = 99;
        EXPECT_EQ(0L, PDF_Document_Get_Page_Property(d, page, PDF_PAGE_PROPERTY_ROTATE, &value));
        EXPECT_EQ(read[page], value) << page;
    }
    uint8_t value = 99;
    // An unknown id is refused and the output is cleared, here from 99 to 0.
    EXPECT_EQ(PDF_ERR_PROPERTY, PDF_Document_Get_Page_Property(d, 0, 251, &value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(PDF_ERR_PROPERTY, PDF_Document_Set_Page_Property(d, 0, 251, 1));
    EXPECT_EQ(PDF_ERR_PROPERTY, PDF_Document_Set_Page_Property(d, 0, 0, 1));
    EXPECT_EQ(-22L, PDF_Document_Set_Page_Property(d, 0, 250, 4));  // no rotation above 3
    // Pages count from 0, so with three pages index 3 is the first one outside.
    EXPECT_EQ(PDF_ERR_INDEX, PDF_Document_Set_Page_Property(d, 3, 250, 1));
    EXPECT_EQ(PDF_ERR_INDEX, PDF_Document_Get_Page_Property(d, 3, 250, &value));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Page_Property(d, 0, 250, nullptr));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Set_Page_Property(nullptr, 0, 250, 1));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Page_Property(nullptr, 0, 250, &value));

    // The three sets cover a page without /Rotate, one with a valid angle turned back to 0, and
    // the one whose 45 has to be replaced by a proper angle.
    EXPECT_EQ(0L, PDF_Document_Set_Page_Property(d, 0, PDF_PAGE_PROPERTY_ROTATE, 1));
    EXPECT_EQ(0L, PDF_Document_Set_Page_Property(d, 1, PDF_PAGE_PROPERTY_ROTATE, 0));
    EXPECT_EQ(0L, PDF_Document_Set_Page_Property(d, 2, PDF_PAGE_PROPERTY_ROTATE, 2));
    const uint8_t set[] = {1, 0, 2};
    for (uint64_t page = 0; page < 3; ++page) {
        EXPECT_EQ(0L, PDF_Document_Get_Page_Property(d, page, PDF_PAGE_PROPERTY_ROTATE, &value));
        EXPECT_EQ(set[page], value) << page;
    }
    // Stands this late so that the property checks above run even without the tool; only the look
    // at the written file is skipped.
    if (!paperon::test::hasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils not installed";
    ByteSink written;
    ASSERT_EQ(0L, PDF_Document_Export_Document(d, pdftest::WriteBytes, &written));
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("rotated.pdf"), written.bytes);
    auto info = paperon::test::runCommand("pdfinfo -f 1 -l 3 " + dir.file("rotated.pdf"));
    ASSERT_EQ(0, info.exitCode) << info.output;
    std::string flat;
    // The tool pads its columns with spaces, so they are removed before the search. A line such as
    // "Page    1 rot:  90" becomes "Page1rot:90".
    for (char c : info.output)
        if (c != ' ') flat += c;
    // The tool numbers pages from 1, so this is index 0, and its one quarter turn shows as 90
    // degrees.
    EXPECT_NE(std::string::npos, flat.find("Page1rot:90")) << info.output;
    // The digit directly follows the colon, so a leftover 270 would not match this text.
    EXPECT_NE(std::string::npos, flat.find("Page2rot:0")) << info.output;
    EXPECT_NE(std::string::npos, flat.find("Page3rot:180")) << info.output;
}
