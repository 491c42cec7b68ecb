// The document handle's outline, annotation, form, language and password
// operations: bad handles, outlines read back by pikepdf, links under a
// PDF/A output intent, form values of a corpus form, the language, and
// passwords: refused on PDF/A, written so qpdf needs them, unlocking corpus
// files, and never in a library message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handles/handles_internal.h"
#include "metadata/metadata_fixture.h"

namespace catalog_passwords_test {

namespace {

using metadata_test::AsBytes;
using metadata_test::ByteReader;
using metadata_test::Bytes;
using metadata_test::MetadataTest;
using metadata_test::Quote;
using metadata_test::RunTool;

// The pointer borrows the string's bytes and is good only while that string lives unchanged. A
// call such as Text("No such") builds a temporary string that lasts until the end of the full
// statement, long enough for the call it is passed to but not for storing the pointer.
const unsigned char* Text(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The script goes to the shell between single quotes, so it must not contain a single quote
// itself; the path is quoted and arrives as sys.argv[1]. The result is the script's printed text
// with the newline that print adds, which is why expected strings end in "\n". The interpreter
// check is non-fatal because a fatal gtest assertion cannot be used in a function that returns a
// value.
std::string Pikepdf(const std::string& script, const std::string& path) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is needed";
    return RunTool(python + " -c '" + script + "' " + Quote(path));
}

// Reports every byte as written without storing it, so a write callback can be supplied where the
// output does not matter.
uint64_t IgnoreWrite(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length;
}

// Every metadata function of the handle on a null handle and on one whose
// tag is gone: -1 (the invoice check: 0, no invoice) and nothing changed.
TEST_F(MetadataTest, EveryFunctionRefusesANullOrUntaggedHandle) {
    // The valid partner for the two Copy_Outlines calls, so that the bad handle is the one reason
    // left for a refusal.
    JPM_Handle_PDF_Document_S* good = Empty(0);
    ASSERT_NE(nullptr, good);
    // The lambdas below capture these locals by reference and share them, so the table must not be
    // used after this test ends.
    uint64_t value = 0;
    long code = 0;
    unsigned char buffer[16];
    const unsigned char* name = nullptr;
    const std::string text = "x";
    ByteReader* source = Source(AsBytes("x"));
    // A title is present because a null title is refused with a status of its own, -500, which
    // would hide what the handle check does.
    const JPM_PDF_Outline_Item_S item{0, "t", 0, 0, 0, 0, 0, nullptr, 0, nullptr};
    using Call = std::function<long(JPM_Handle_PDF_Document_S*)>;
    // Each entry pairs a name for the failure trace with a call that takes just the handle; the
    // other arguments are fixed in the lambda. Functions with different signatures can then run
    // through one loop. A function that takes two handles needs an entry for each position, as
    // Copy_Outlines has.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"Set_Info",
         [&](auto* h) { return JPM_PDF_Document_Meta_Data_Set_Info(h, 8010, Text(text), 1, 0); }},
        {"Add_Info", [&](auto* h) { return JPM_PDF_Document_Meta_Data_Add_Info(h, 8010, "x"); }},
        {"Get_Info",
         [&](auto* h) {
             // The variable carries the buffer's capacity into the call and is shared with other
             // entries, so it is set again on each run to match the 16 bytes of the buffer.
             value = 16;
             return JPM_PDF_Document_Meta_Data_Get_Info(h, 8010, buffer, &value, 0);
         }},
        {"Get_Info_Length",
         [&](auto* h) { return JPM_PDF_Document_Meta_Data_Get_Info_Length(h, 8010, &value, 0); }},
        {"Get_Meta_Data_Error",
         [&](auto* h) { return JPM_PDF_Document_Get_Meta_Data_Error(h, &code); }},
        {"Set_XMP", [&](auto* h) { return JPM_PDF_Document_Meta_Data_Set_XMP(h, 1, "x", 1); }},
        {"Add_XML", [&](auto* h) { return JPM_PDF_Document_Meta_Data_Add_XML(h, 1, "x", 1); }},
        {"Add_XMP", [&](auto* h) { return JPM_PDF_Document_Meta_Data_Add_XMP(h, 1, "x", 1); }},
        {"Get_XMP_Length",
         [&](auto* h) { return JPM_PDF_Document_Meta_Data_Get_XMP_Length(h, 1, &value); }},
        {"Get_XMP",
         [&](auto* h) {
             value = 16;
             return JPM_PDF_Document_Meta_Data_Get_XMP(h, 1, buffer, &value);
         }},
        {"Embed_File",
         [&](auto* h) {
             return JPM_PDF_Document_Embed_File(h, ByteReader::Read, source, 1, Text(text), 1, 0,
                                                nullptr, 0, 0, 0);
         }},
        {"Get_Number_Of_Attachments",
         [&](auto* h) { return JPM_PDF_Document_Get_Number_Of_Attachments(h, &value); }},
        {"Get_Attachment_Info",
         [&](auto* h) {
             return JPM_PDF_Document_Get_Attachment_Info(h, 0, nullptr, &name, &value, nullptr);
         }},
        {"Get_Attachment",
         [&](auto* h) { return JPM_PDF_Document_Get_Attachment(h, 0, &name, &value); }},
        {"Replace_Attachment",
         [&](auto* h) {
             return JPM_PDF_Document_Replace_Attachment(h, 0, 1, ByteReader::Read, source);
         }},
        {"Make_Collection", [&](auto* h) { return JPM_PDF_Document_Make_Collection(h, 0, 0); }},
        {"Embed_Zugferd",
         [&](auto* h) { return JPM_PDF_Document_Embed_Zugferd(h, ByteReader::Read, source, 1); }},
        {"Extract_Zugferd",
         [&](auto* h) { return JPM_PDF_Document_Extract_Zugferd(h, IgnoreWrite, nullptr); }},
        {"Add_Outlines",
         [&](auto* h) { return JPM_PDF_Document_Add_Outlines(h, ByteReader::Read, source, 0, 1); }},
        {"Add_Outline", [&](auto* h) { return JPM_PDF_Document_Add_Outline(h, &item, 1); }},
        {"Fix_Outlines", [&](auto* h) { return JPM_PDF_Document_Fix_Outlines(h, 0, 0); }},
        {"Copy_Outlines as target",
         [&](auto* h) { return JPM_PDF_Document_Copy_Outlines(h, good, 0); }},
        {"Copy_Outlines as source",
         [&](auto* h) { return JPM_PDF_Document_Copy_Outlines(good, h, 0); }},
        {"Add_Annotations",
         [&](auto* h) { return JPM_PDF_Document_Add_Annotations(h, ByteReader::Read, source, 0); }},
        {"Get_AcroForm_Field_Value",
         [&](auto* h) {
             value = 16;
             return JPM_PDF_Document_Get_AcroForm_Field_Value(h, Text(text), 1, buffer, &value, 0);
         }},
        {"Get_Default_Language",
         [&](auto* h) {
             value = 16;
             return JPM_PDF_Document_Get_Default_Language(h, buffer, &value);
         }},
        {"Set_Default_Language",
         [&](auto* h) { return JPM_PDF_Document_Set_Default_Language(h, "de", 2); }},
        {"Set_Image_Alt_Text",
         [&](auto* h) { return JPM_PDF_Document_Set_Image_Alt_Text(h, Text(text), 1, 0); }},
        {"Decrypt", [&](auto* h) { return JPM_PDF_Document_Decrypt(h, Text(text), 1); }},
        {"Verify_Owner_Password",
         [&](auto* h) {
             return JPM_PDF_Document_Verify_Owner_Password(h, Text(text), 1, Text(text), 1);
         }},
        {"Set_User_Password",
         [&](auto* h) { return JPM_PDF_Document_Set_User_Password(h, Text(text), 1); }},
        {"Set_Owner_Password",
         [&](auto* h) { return JPM_PDF_Document_Set_Owner_Password(h, Text(text), 1); }},
    };
    // A complete, live document whose tag alone is cleared. The pointer stays valid memory, so the
    // refusal has to come from the tag and not from a null check.
    JPM_Handle_PDF_Document_S* untagged = Empty(0);
    ASSERT_NE(nullptr, untagged);
    untagged->tag = 0;
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        // Both checks are non-fatal, so one function that accepts a bad handle does not keep the
        // rest of the table from running.
        EXPECT_STATUS(-1, call(nullptr));
        EXPECT_STATUS(-1, call(untagged));
    }
    // Kept out of the table because the loop expects -1, while this function answers with 0 for a
    // bad handle.
    EXPECT_EQ(0L, JPM_PDF_Document_Check_Zugferd(nullptr));
    EXPECT_EQ(0L, JPM_PDF_Document_Check_Zugferd(untagged));
    // The tag has to be back before the getters below, which would otherwise refuse the handle as
    // they did in the loop.
    untagged->tag = JPM_HANDLE_TAG_PDF_DOCUMENT;
    // Nothing reached the untagged document.
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Number_Of_Attachments(untagged, &value));
    EXPECT_EQ(0u, value);
    // Set_Info and Add_Info in the table both aimed at entry 8010, so a length of 0 shows that
    // neither of them stored its "x".
    EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info_Length(untagged, 8010, &value, 0));
    EXPECT_EQ(0u, value);
}

// Items added one by one and items read from outline XML, and an outline
// copied into another document: pikepdf reads their titles in order.
TEST_F(MetadataTest, OutlinesReadBackInPikepdf) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    // The title is UTF-8 and its literal is split after \x9F on purpose: a hex escape takes in all
    // the hex digits that follow, so an unsplit "\x9Fe" would be read as one value too large for a
    // char.
    const JPM_PDF_Outline_Item_S first{0,
                                       "Gr\xC3\xBC\xC3\x9F"
                                       "e",
                                       0xFF0000,
                                       1,
                                       0,
                                       0,
                                       1,
                                       nullptr,
                                       0,
                                       nullptr};
    const JPM_PDF_Outline_Item_S web{2, "Web", 0, 0, 1, -1, 0, nullptr, 0, "https://example.org/"};
    // The order of the additions matters, since the expected list further down names the top-level
    // titles in this order.
    ASSERT_STATUS_OK(JPM_PDF_Document_Add_Outline(handle, &first, 1));
    ASSERT_STATUS_OK(JPM_PDF_Document_Add_Outline(handle, &web, 2));
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<outlines>"
        "<outline title=\"From XML\" destPage=\"0\"><outline title=\"Child\" destPage=\"0\"/>"
        "</outline></outlines>\n";
    // The nested outline element has to become a child of "From XML" and not a fourth top-level
    // entry.
    ASSERT_STATUS_OK(
        JPM_PDF_Document_Add_Outlines(handle, ByteReader::Read, Source(AsBytes(xml)), 0, 2));
    // A null read callback is accepted as nothing to add; the expected list has no extra entry for
    // it.
    EXPECT_STATUS_OK(JPM_PDF_Document_Add_Outlines(handle, nullptr, nullptr, 0, 2));
    const JPM_PDF_Outline_Item_S untitled{0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, nullptr};
    // This refusal and the next one, for XML that breaks off inside its first tag, come before the
    // save. The titles read back therefore also show that a failed addition leaves the existing
    // outline as it was.
    EXPECT_STATUS(-500, JPM_PDF_Document_Add_Outline(handle, &untitled, 2));
    EXPECT_STATUS(-392, JPM_PDF_Document_Add_Outlines(handle, ByteReader::Read,
                                                      Source(AsBytes("<outlines")), 0, 2));
    ASSERT_STATUS_OK(JPM_PDF_Document_Fix_Outlines(handle, 0, 0));
    // Prints one pair for each top-level item, its title and the titles of its direct children.
    // Anything nested deeper would not show up in the result.
    const std::string script =
        "import pikepdf,sys; p=pikepdf.open(sys.argv[1]); o=p.open_outline(); "
        "print([(i.title, [c.title for c in i.children]) for i in o.root])";
    // Split after \x9F for the same reason as the title above. The brackets and quotes follow the
    // way Python prints a list of tuples, so they have to match exactly.
    const std::string expected =
        "[('Gr\xC3\xBC\xC3\x9F"
        "e', []), ('Web', []), ('From XML', ['Child'])]\n";
    const std::string path = Save(handle, "outline.pdf");
    RunTool("qpdf --check " + Quote(path));
    EXPECT_EQ(expected, Pikepdf(script, path));

    JPM_Handle_PDF_Document_S* target = OnePage(0);
    ASSERT_NE(nullptr, target);
    // The target starts as a new one-page document without outline entries, so the same expected
    // text holds for it only if the whole tree was copied, the child included.
    ASSERT_STATUS_OK(JPM_PDF_Document_Copy_Outlines(target, handle, 0));
    const std::string copied = Save(target, "copied.pdf");
    EXPECT_EQ(expected, Pikepdf(script, copied));
}

// Link annotations on a PDF/A document need the predefined sRGB intent.
TEST_F(MetadataTest, AnnotationsOnPdfANeedTheSrgbIntent) {
    const std::string links =
        "<annotations><linkAnnotationURI><location page=\"0\" l=\"1\" t=\"1\" r=\"30\" "
        "b=\"20\"/><destination uri=\"https://example.org/\"/></linkAnnotationURI>"
        "</annotations>";
    // Conformance 5 is the level that pikepdf reports as 2B in the check below.
    JPM_Handle_PDF_Document_S* handle = OnePage(5);
    ASSERT_NE(nullptr, handle);
    // As with outlines, a null callback succeeds and adds nothing: one link is found on the page
    // afterwards, not two.
    EXPECT_STATUS_OK(JPM_PDF_Document_Add_Annotations(handle, nullptr, nullptr, 0));
    ASSERT_STATUS_OK(
        JPM_PDF_Document_Add_Annotations(handle, ByteReader::Read, Source(AsBytes(links)), 0));
    const std::string path = Save(handle, "links.pdf");
    RunTool("qpdf --check " + Quote(path));
    // Checks two things at once: the page holds exactly one annotation, a link, and the metadata
    // still declares PDF/A-2B after the link was added. The str call turns pikepdf's name objects
    // into plain text for printing.
    EXPECT_EQ("['/Link'] 2B\n", Pikepdf("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                                        "print([str(a.Subtype) for a in p.pages[0].Annots], "
                                        "p.open_metadata().pdfa_status)",
                                        path));

    // Same conformance and same link XML as above, so the output intent is the only difference
    // that can explain the refusal.
    JPM_Handle_PDF_Document_S* grey = OnePage(5);
    ASSERT_NE(nullptr, grey);
    PDF_Document_S* pdf = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Handle(grey, &pdf));
    // The handle's own functions used here do not change the intent, so the underlying document is
    // fetched and changed directly. This must come before the annotations are added, because the
    // refusal is returned by that call and not at saving.
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(pdf, PDF_PROFILE_GRAY));
    EXPECT_STATUS(
        -341, JPM_PDF_Document_Add_Annotations(grey, ByteReader::Read, Source(AsBytes(links)), 0));
}

// A corpus form's text fields read in UTF-8 and UTF-16 as pikepdf reads them.
TEST_F(MetadataTest, FormValuesOfACorpusForm) {
    JPM_Handle_PDF_Document_S* handle = OpenCorpus("pdf-corpus/form-filled-by-acrobat.pdf");
    ASSERT_NE(nullptr, handle);
    // The second value mixes ASCII with two characters of two UTF-8 bytes each: 6 + 4 + 4 = 14
    // bytes for 12 characters. It would not compare equal if the text were cut or converted to
    // another encoding.
    const struct {
        std::string field;
        std::string value;
    } rows[] = {{"Text Box 1", "abc potato"}, {"Text Box 2", "salad \xCF\x80\xCA\xAC xyz"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        unsigned char buffer[64];
        // Goes in as the capacity of the buffer and comes back as the number of bytes written. The
        // string below is built from that count, so no terminating zero is needed.
        uint64_t length = sizeof(buffer);
        ASSERT_STATUS_OK(JPM_PDF_Document_Get_AcroForm_Field_Value(
            handle, Text(row.field), row.field.size(), buffer, &length, 1));
        EXPECT_EQ(row.value, std::string(reinterpret_cast<char*>(buffer), length));
    }
    // Encodings above 2 are taken as single bytes: the first field is ASCII.
    unsigned char buffer[64];
    uint64_t length = sizeof(buffer);
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_AcroForm_Field_Value(handle, Text("Text Box 1"), 10,
                                                               buffer, &length, 9));
    EXPECT_EQ("abc potato", std::string(reinterpret_cast<char*>(buffer), length));
    // The call above left 10 here, the length of "abc potato", so the full capacity has to be
    // restored before the next call.
    length = sizeof(buffer);
    // An unknown field name gives a status of its own and not an empty value with success.
    EXPECT_STATUS(-326, JPM_PDF_Document_Get_AcroForm_Field_Value(handle, Text("No such"), 7,
                                                                  buffer, &length, 1));
}

TEST_F(MetadataTest, LanguageIsSetAndRead) {
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    unsigned char buffer[16];
    uint64_t length = sizeof(buffer);
    // A new document has no language entry, and the getter reports that as -328 instead of
    // returning an empty text.
    EXPECT_STATUS(-328, JPM_PDF_Document_Get_Default_Language(handle, buffer, &length));
    // Only `length` bytes count.
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Default_Language(handle, "de-DE and more", 5));
    // Reset because the failed read above was also given this variable, and the call needs the
    // true capacity.
    length = sizeof(buffer);
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Default_Language(handle, buffer, &length));
    EXPECT_EQ("de-DE", std::string(reinterpret_cast<char*>(buffer), length));
    // Reads the entry from the catalog of the saved file, which shows that the language is written
    // out and not just remembered by the handle.
    EXPECT_EQ("de-DE\n", Pikepdf("import pikepdf,sys; print(pikepdf.open(sys.argv[1]).Root.Lang)",
                                 Save(handle, "lang.pdf")));
    // The two calls end in different last arguments: 3 is refused with -330, while 0 is accepted.
    EXPECT_STATUS(-330, JPM_PDF_Document_Set_Image_Alt_Text(handle, Text("x"), 1, 3));
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Image_Alt_Text(handle, Text("Figure"), 6, 0));
}

// No block handed back to the allocator may still hold a password.
struct SecretWatch {
    std::string secret;
    // Counts blocks, not occurrences: a block that holds the text twice adds one.
    int found = 0;
    // Runs for a block that is about to be released, with the watch passed as param. The bytes are
    // copied with an explicit size, so zero bytes inside the block do not end the search early.
    static void Check(const void* block, size_t size, void* param) {
        auto* self = static_cast<SecretWatch*>(param);
        const std::string bytes(static_cast<const char*>(block), size);
        if (bytes.find(self->secret) != std::string::npos) ++self->found;
    }
};

// What the library says while passwords are handled.
struct Messages {
    std::string all;
    // The context is the Messages object passed as an integer. The line break after each message
    // keeps the end of one and the start of the next from joining into a match that no single
    // message contains.
    static void Collect(const char* text, long, long, intptr_t context) {
        reinterpret_cast<Messages*>(context)->all += std::string(text) + "\n";
    }
};

// The library keeps the raw pointer to messages, so that object must outlive every use of the
// handle. A failed assertion leaves only this helper, not the test that called it.
void Listen(JPM_Handle_PDF_Document_S* handle, Messages* messages) {
    PDF_Document_S* pdf = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Handle(handle, &pdf));
    PDF_Callback_Message callback = Messages::Collect;
    // Properties take an unsigned long, so the function pointer and the object pointer are passed
    // as integers. This relies on a platform where that type is as wide as a pointer, as on 64-bit
    // Linux.
    ASSERT_EQ(0L, PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK,
                                            reinterpret_cast<unsigned long>(callback)));
    ASSERT_EQ(0L, PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_USER,
                                            reinterpret_cast<unsigned long>(messages)));
}

TEST_F(MetadataTest, PasswordsAreRefusedOnPdfA) {
    // PDF/A forbids encryption, so each conformance from 1 to 8 has to refuse both kinds of
    // password when it is set, long before anything is saved.
    for (long conformance = 1; conformance <= 8; ++conformance) {
        SCOPED_TRACE(conformance);
        JPM_Handle_PDF_Document_S* handle = Empty(conformance);
        ASSERT_NE(nullptr, handle);
        EXPECT_STATUS(-337, JPM_PDF_Document_Set_User_Password(handle, Text("u"), 1));
        EXPECT_STATUS(-337, JPM_PDF_Document_Set_Owner_Password(handle, Text("o"), 1));
    }
}

// Passwords set on a document: qpdf opens the written file only with one,
// and the handle unlocks it again; wrong passwords are told apart; no
// password appears in what the library says.
TEST_F(MetadataTest, PasswordsProtectTheWrittenFile) {
    const std::string user = "user-Secret-41";
    const std::string owner = "owner-Secret-41";
    // Both passwords end in this text, so one search pattern finds either of them.
    SecretWatch watch{"Secret-41"};
    // The hook goes in before the document is created, so that blocks released at any point of its
    // life are searched as well.
    allocator_.onFree = SecretWatch::Check;
    allocator_.onFreeParam = &watch;
    JPM_Handle_PDF_Document_S* handle = OnePage(0);
    ASSERT_NE(nullptr, handle);
    Messages messages;
    Listen(handle, &messages);
    // A null pointer is accepted even though the length says 3. The real password is set right
    // after it.
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_User_Password(handle, nullptr, 3));
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_User_Password(handle, Text(user), user.size()));
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Owner_Password(handle, Text(owner), owner.size()));
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Property(handle, JPM_PDF_DOCUMENT_PROP_ENCRYPTION, 3));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Add_Info(handle, 8010, "Locked title"));
    const std::string path = Save(handle, "locked.pdf");
    // Failure is the expected outcome here, so the command is run directly for its exit code.
    EXPECT_NE(0, paperon::test::runCommand("qpdf --check " + Quote(path)).exitCode);
    // Either password alone has to open the file.
    RunTool("qpdf --check --password=" + user + " " + Quote(path));
    RunTool("qpdf --check --password=" + owner + " " + Quote(path));

    JPM_Handle_PDF_Document_S* reopened = Open(paperon::test::readFile(path));
    ASSERT_NE(nullptr, reopened);
    Listen(reopened, &messages);
    uint64_t length = 0;
    // While the file is locked, reading an entry gives -370; a wrong password gives -371 below.
    // Callers can tell a missing password from a bad one.
    EXPECT_STATUS(-370, JPM_PDF_Document_Meta_Data_Get_Info_Length(reopened, 8010, &length, 0));
    // A null password returns success whatever its length says, so this status alone does not mean
    // that the document is unlocked.
    EXPECT_STATUS_OK(JPM_PDF_Document_Decrypt(reopened, nullptr, 4));
    EXPECT_STATUS(-371, JPM_PDF_Document_Decrypt(reopened, Text("wrong"), 5));
    ASSERT_STATUS_OK(JPM_PDF_Document_Decrypt(reopened, Text(user), user.size()));
    ASSERT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info_Length(reopened, 8010, &length, 0));
    // "Locked title" has 12 bytes, so the length is counted without a terminating zero.
    EXPECT_EQ(12u, length);
    EXPECT_STATUS_OK(JPM_PDF_Document_Verify_Owner_Password(reopened, Text(user), user.size(),
                                                            Text(owner), owner.size()));
    // The user password cut by one byte, 13 of its 14, stands in the owner's place and is refused.
    // The given length is what counts, not the full text behind the pointer.
    EXPECT_STATUS(-371, JPM_PDF_Document_Verify_Owner_Password(reopened, Text(user), user.size(),
                                                               Text(user), user.size() - 1));
    // The user password may be left out as null with length 0; the owner password is checked on
    // its own.
    EXPECT_STATUS_OK(
        JPM_PDF_Document_Verify_Owner_Password(reopened, nullptr, 0, Text(owner), owner.size()));
    // Searches for a shorter piece than the memory watch does, so a message that quotes just part
    // of a password, such as "user-Secret-4", is caught too. Both handles write into this one
    // object.
    EXPECT_EQ(std::string::npos, messages.all.find("Secret")) << messages.all;
    // The documents are ended here, while the hook is still in place, because much of their memory
    // is released only now and the count is checked next. The loop variable is a reference, so the
    // call gets the address of the fixture's own entry and not of a copy.
    for (auto*& document : handles_) {
        EXPECT_STATUS_OK(JPM_PDF_Document_End(&document));
    }
    EXPECT_EQ(0, watch.found) << "a password left in released memory";
    // The watch is a local object, so the hook must be gone before it is destroyed; a later
    // release would otherwise write into a dead object.
    allocator_.onFree = nullptr;
}

// Corpus files encrypted by another writer unlock with their user or owner
// password and then give their Info entries.
TEST_F(MetadataTest, CorpusFilesUnlockWithTheirPasswords) {
    // The first file is listed twice and opened anew for each row, so the second password is tried
    // on a locked document and not on one the first has already opened.
    const struct {
        const char* file;
        const char* password;
    } rows[] = {
        {"pdf-corpus/enc-R3,V2,U=view,O=master.pdf", "view"},
        {"pdf-corpus/enc-R3,V2,U=view,O=master.pdf", "master"},
        {"pdf-corpus/enc-R3,V2,O=master.pdf", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " / " + row.password);
        JPM_Handle_PDF_Document_S* handle = OpenCorpus(row.file);
        ASSERT_NE(nullptr, handle);
        // Held in a named string so that the pointer stays valid for the call and the length comes
        // from the same object.
        const std::string password = row.password;
        ASSERT_STATUS_OK(JPM_PDF_Document_Decrypt(handle, Text(password), password.size()));
        uint64_t pages = 0;
        ASSERT_STATUS_OK(JPM_PDF_Document_Get_Property(handle, 8070, &pages));
        // A page count above zero shows that the document can be read after unlocking, beyond the
        // success status of the call itself.
        EXPECT_GT(pages, 0u);
        uint64_t length = 0;
        // Only the status is checked: the entry has to be readable, while its length is left open.
        EXPECT_STATUS_OK(JPM_PDF_Document_Meta_Data_Get_Info_Length(handle, 8016, &length, 1));
    }
}

}  // namespace

}  // namespace catalog_passwords_test
