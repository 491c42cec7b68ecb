// Embedded files through the public entries: the three name encodings, the
// entry order of file specifications, lookups, counts and parameters, new
// data for a stream, the portfolio marker and associated files. Written files
// are read back by pdfdetach (names and bytes), qpdf and pikepdf.
#include "document/pdf_attachments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_page_test_support.h"
#include "pdf_open_support.h"

namespace {

using paperon::test::runCommand;
using pdftest::ByteSink;
using pdftest::ByteSource;
using pdftest::OpenedDocument;

// Names travel as a pointer and a separate byte count, so a UTF-16 name with zero bytes passes
// through whole. The cast changes only the pointer type, and the text must outlive the call that
// reads it.
const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Objects are numbered by their place in the list: catalog 1, page tree 2, page 3. The first entry
// of `more` is therefore object 4, and the fixtures write references such as "5 0 R" by that
// count. `catalogExtra` goes inside the catalog dictionary, so it must be complete key and value
// text.
std::string OnePage(const std::string& catalogExtra = "", std::vector<std::string> more = {}) {
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>",
                                        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdftest::ClassicFile(objects);
}

// Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions need a function returning
// void. On failure the caller still gets whatever text reached the sink.
std::string Printed(PDF_Document_S* document, uint64_t id) {
    ByteSink sink;
    EXPECT_STATUS_OK(PDF_Document_Print_Object(document, id, 0, pdftest::WriteBytes, &sink));
    return sink.text();
}

// Exporting also runs the callback of an attachment embedded for reading at write time, so the
// ByteSource behind it must still be alive here.
std::string Exported(PDF_Document_S* document) {
    ByteSink sink;
    EXPECT_STATUS_OK(PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    return sink.text();
}

// A written file in a temporary folder, for the peer tools.
struct Written {
    // Must stay declared before `path`: members are initialised in declaration order, and the
    // constructor calls dir.file() to make the path.
    paperon::test::ScopedTempDir dir;
    std::string path;
    explicit Written(const std::string& bytes) : path(dir.file("out.pdf")) {
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
    }
    // The file's path is added as the last argument, so `command` has to be one that takes its
    // input file there. Only the output is returned, and the exit code is dropped.
    std::string Run(const std::string& command) const {
        return runCommand(command + " '" + path + "'").output;
    }
    // The script is saved beside the PDF and run with the PDF's path as its one argument, which
    // the code reads as sys.argv[1].
    std::string Script(const std::string& python, const std::string& code) const {
        std::string script = dir.file("script.py");
        paperon::test::writeFile(script, pdftest::Bytes(code));
        return runCommand(python + " '" + script + "' '" + path + "'").output;
    }
};

// Converts a name in each accepted form to the pair of strings a file specification holds, /F and
// /UF, and checks that broken UTF-8 and an unknown encoding number are refused.
TEST(PdfAttachments, NameEncodings) {
    // The length is given because the text has zero bytes: 2 for the byte order mark and 2 for
    // each of 5 characters make 12. The literal is split after \xFE because the hex escape would
    // otherwise take in the following "a" as another digit.
    const std::string le(
        "\xFF\xFE"
        "a\0.\0t\0x\0t\0",
        12);
    // The same five characters high byte first and without a mark, hence 10 bytes. Encoding 2
    // reads unmarked input as big endian.
    const std::string be("\0a\0.\0t\0x\0t", 10);
    const std::string utf16Out("\xFE\xFF\0a\0.\0t\0x\0t", 12);
    // `f`, `uf` and `hex` are the expected result and count only where `status` is 0. `hex` is
    // true in the rows whose /UF is UTF-16 with its FE FF mark. The three bytes E6 97 A5 are the
    // character U+65E5, so /UF becomes FE FF 65 E5 while /F keeps the UTF-8. In the refused rows,
    // C3 lacks its second byte and C0 can't start a valid sequence.
    const struct {
        std::string name;
        int encoding;
        long status;
        std::string f, uf;
        bool hex;
    } rows[] = {
        {"a.txt", 1, 0, "a.txt", "a.txt", false},
        {"a.txt", 0, 0, "a.txt", "a.txt", false},
        {le, 2, 0, "a.txt", utf16Out, true},
        {be, 2, 0, "a.txt", utf16Out, true},
        {std::string("\xFE\xFF", 2) + be, 2, 0, "a.txt", utf16Out, true},
        // Latin-1 characters keep their single-byte form.
        {"r\xC3\xA9sum\xC3\xA9", 1, 0, "r\xE9sum\xE9", "r\xE9sum\xE9", false},
        // Others keep UTF-8 in /F and go to UTF-16 in /UF.
        {"\xE6\x97\xA5.x", 1, 0, "\xE6\x97\xA5.x", std::string("\xFE\xFF\x65\xE5\0.\0x", 8), true},
        {std::string("\xFE\xFF\x65\xE5", 4), 2, 0, "\xE6\x97\xA5", "\xFE\xFF\x65\xE5", true},
        {"a\xC3", 1, PDF_ERR_UTF8, "", "", false},
        {"\xC0", 1, PDF_ERR_UTF8, "", "", false},
        {"a.txt", 3, PDF_ERR_ENCODING, "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(pdftest::Hex(row.name) + " encoding " + std::to_string(row.encoding));
        PdfFilespecNames names;
        EXPECT_STATUS(row.status, PdfFilespecConvertName(U(row.name.c_str()), row.name.size(),
                                                         row.encoding, &names));
        // A refused name has no converted strings to compare.
        if (row.status != 0) continue;
        // Compared as hex so that zero bytes and non-ASCII characters show up in a failure
        // message.
        EXPECT_EQ(pdftest::Hex(row.f), pdftest::Hex(names.f));
        EXPECT_EQ(pdftest::Hex(row.uf), pdftest::Hex(names.uf));
        EXPECT_EQ(row.hex, names.ufHex);
    }
}

// Embeds one file, then checks the key order of the written dictionary, the default type and date,
// and that two refused calls leave the count at 1.
TEST(PdfAttachments, FilespecEntriesInOrder) {
    OpenedDocument opened(OnePage(), 0);
    ASSERT_STATUS_OK(opened.status);
    ByteSource data(std::string("hello"));
    uint64_t id = 0;
    // Encoding 1 is UTF-8, the null type asks for the default, and relationship 2 is written as
    // /Source. The last number, 1, has the data read during this call instead of at writing.
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 5,
                                             U("a.txt"), 5, 1, nullptr, 0, 2, 1, &id));
    // Objects made here get their numbers when written: read the written text.
    std::string text = Exported(opened.document);
    // Steps back over the "<<" so that /Type/Filespec sits at offset 2. That keeps its position
    // above the starting `last` of 0, and the strict comparison in the loop holds for the first
    // key too.
    text = text.substr(text.find("/Type/Filespec") - 2);
    size_t last = 0;
    for (const char* key : {"/Type/Filespec", "/F(a.txt)", "/UF(a.txt)", "/Desc(a.txt)",
                            "/AFRelationship/Source", "/EF"}) {
        // Finds the first occurrence in the cut text. "/F(a.txt)" can't match inside "/UF(a.txt)"
        // because the slash is part of the key.
        size_t at = text.find(key);
        ASSERT_NE(std::string::npos, at) << key << " in " << text.substr(0, 200);
        EXPECT_GT(at, last) << key << " out of order in " << text.substr(0, 200);
        last = at;
    }
    // The embed call returns the file specification's id, but type and date belong to the stream,
    // so its id has to be looked up first.
    uint64_t stream = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_FileStream_ID(opened.document, id, &stream));
    const char* mime = nullptr;
    uint64_t mimeLength = 0;
    int64_t modified = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_FileStream_Parameter(opened.document, stream, &mime,
                                                           &mimeLength, &modified));
    // The type comes back as a raw PDF name, with the slash still written as #2F, and with its
    // length beside it.
    EXPECT_EQ("application#2Foctet-stream", std::string(mime, mimeLength));
    // Stamped with the local time of the embedding, read back as UTC.
    EXPECT_LE(std::llabs(static_cast<long long>(modified - std::time(nullptr))), 120);
    // Six relationships: 1..5 are names, 6 is refused and nothing is added.
    EXPECT_STATUS(PDF_ERR_RELATIONSHIP,
                  PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 5, U("b"), 1,
                                          1, nullptr, 0, 6, 1, &id));
    // `id` still held the first file's id before the refused call, so this shows that a failure
    // resets it to 0.
    EXPECT_EQ(0u, id);
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileCount(opened.document, &count));
    EXPECT_EQ(1u, count);
    // The same name again is refused: the name tree holds it already.
    EXPECT_STATUS(-37, PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 5,
                                               U("a.txt"), 5, 1, nullptr, 0, 0, 1, &id));
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileCount(opened.document, &count));
    EXPECT_EQ(1u, count);
}

// Attachments in three encodings, one read only when written, as the peers
// read them: pdfdetach lists and saves them, pikepdf sees the entries.
TEST(PdfAttachments, WrittenFilesReadByPeers) {
    if (!paperon::test::hasTool("pdfdetach") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "pdfdetach or qpdf missing";
    OpenedDocument opened(OnePage(), 0);
    ASSERT_STATUS_OK(opened.status);
    ByteSource first(std::string("first file\n"));
    ByteSource second(std::string("\x00\x01\x02 binary", 9));
    ByteSource third(std::string("<x/>"));
    const std::string le(
        "\xFF\xFE"
        "b\0.\0b\0i\0n\0",
        12);
    // The three files below use relationships 0, 3 and 4, read back later as no entry, /Data and
    // /Alternative.
    uint64_t ids[3] = {};
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &first, 11,
                                             U("first (1).txt"), 13, 1, "text#2Fplain", 12, 0, 1,
                                             &ids[0]));
    // The last argument, 0, delays reading, so `second` isn't needed until the export below and
    // has to live until then.
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &second, 9,
                                             U(le.c_str()), le.size(), 2, nullptr, 0, 3, 0,
                                             &ids[1]));
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &third, 4,
                                             U("\xE6\x97\xA5.xml"), 7, 1, "text#2Fxml", 10, 4, 1,
                                             &ids[2]));
    Written written(Exported(opened.document));
    EXPECT_EQ("", runCommand("qpdf --check '" + written.path + "' >/dev/null").output);
    std::string list = written.Run("pdfdetach -list");
    // The list follows the name tree's byte order, not the order of embedding: "b" is 62, "f" is
    // 66 and the third name starts with E6.
    EXPECT_EQ("3 embedded files\n1: b.bin\n2: first (1).txt\n3: \xE6\x97\xA5.xml\n", list);
    // Saved bytes equal what the callbacks delivered (sorted names: b.bin first).
    const std::vector<std::pair<int, std::string>> saved = {
        {1, std::string("\x00\x01\x02 binary", 9)}, {2, "first file\n"}, {3, "<x/>"}};
    // pdfdetach counts attachments from 1 in the order it lists them.
    for (const auto& [number, bytes] : saved) {
        std::string out = written.dir.file("saved" + std::to_string(number));
        runCommand("pdfdetach -save " + std::to_string(number) + " -o '" + out + "' '" +
                   written.path + "'");
        EXPECT_EQ(pdftest::Hex(bytes), pdftest::Hex(pdftest::Text(paperon::test::readFile(out))))
            << number;
    }
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    // The /Names array alternates key and file specification, hence the step of 2. The last value
    // printed tells whether /F and /UF inside /EF point to the same stream object.
    std::string read = written.Script(python, R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
names = pdf.Root.Names.EmbeddedFiles.Names
for i in range(0, len(names), 2):
    fs = names[i + 1]
    ef = fs.EF.F
    print(bytes(names[i]).hex(), bytes(fs.UF).hex(), str(fs.get('/AFRelationship', '-')),
          str(ef.Subtype), int(ef.Params.Size), len(str(ef.Params.ModDate)),
          ef.objgen == fs.EF.UF.objgen)
)");
    // Each line holds the tree key, /UF, relationship, type, size, date length and the
    // shared-stream check. The key 622e62696e is "b.bin". A date has 23 characters: "D:", 14
    // digits and a zone of 7 such as -05'00'. pikepdf shows #2F in the type as a plain slash.
    EXPECT_EQ(
        // The tree's keys are the /F strings (parentheses as they are, not
        // escaped twice): UTF-8 where /UF needs UTF-16.
        "622e62696e feff0062002e00620069006e /Data /application/octet-stream 9 23 True\n"
        "6669727374202831292e747874 6669727374202831292e747874 - /text/plain 11 23 True\n"
        "e697a52e786d6c feff65e5002e0078006d006c /Alternative /text/xml 4 23 True\n",
        read);
}

// Separates three outcomes: a catalog without /Names is an error, a name that isn't found is
// success with id 0, and a name that can't be searched for is an error.
TEST(PdfAttachments, LookupsByName) {
    OpenedDocument none(OnePage(), 0);
    ASSERT_STATUS_OK(none.status);
    // A value no lookup should return, so the 0 expected afterwards must have been stored by the
    // call.
    uint64_t id = 99;
    EXPECT_STATUS(PDF_ERR_NO_NAMES,
                  PDF_Document_Get_Embedded_File(none.document, U("a.txt"), 5, 1, &id));
    EXPECT_EQ(0u, id);

    // An empty /Names dictionary is enough to turn the error above into a plain "not found".
    OpenedDocument opened(OnePage("/Names<<>>"), 0);
    ASSERT_STATUS_OK(opened.status);
    id = 99;
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_File(opened.document, U("a.txt"), 5, 1, &id));
    EXPECT_EQ(0u, id);
    ByteSource data(std::string("x"));
    uint64_t made = 0, wide = 0;
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 1,
                                             U("a (1).txt"), 9, 0, nullptr, 0, 0, 1, &made));
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 1,
                                             U("\xE6\x97\xA5"), 3, 1, nullptr, 0, 0, 1, &wide));
    // Nine characters of 2 bytes and the mark make 20. The literal is also split before the "1",
    // since \0 followed by that digit would be read as the single octal escape \01.
    const std::string le(
        "\xFF\xFE"
        "a\0 \0(\0"
        "1\0)\0.\0t\0x\0t\0",
        20);
    // One file is found through all three encodings, so the comparison is made on the converted
    // name and not on the bytes passed in. The wide name is refused although a file with that name
    // was embedded above.
    const struct {
        std::string name;
        int encoding;
        long status;
        uint64_t id;
    } rows[] = {
        {"a (1).txt", 0, 0, made},
        {"a (1).txt", 1, 0, made},
        {le, 2, 0, made},
        {"b.txt", 1, 0, 0},
        {"\xE6\x97\xA5", 1, PDF_ERR_WIDE_NAME, 0},
        {"\xFF", 1, PDF_ERR_UTF8, 0},
        {"a (1).txt", 7, PDF_ERR_ENCODING, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(pdftest::Hex(row.name));
        id = 99;
        EXPECT_STATUS(row.status,
                      PDF_Document_Get_Embedded_File(opened.document, U(row.name.c_str()),
                                                     row.name.size(), row.encoding, &id));
        EXPECT_EQ(row.id, id);
    }
    // Shows that the wide name really was embedded, so its refusal in the table isn't due to a
    // missing file.
    EXPECT_NE(0u, wide);
}

TEST(PdfAttachments, CountsIdsNamesAndParameters) {
    // Object 4 is a file specification whose stream (5) names a type and a
    // date; object 6 is one without /EF.
    OpenedDocument opened(
        OnePage("", {"<</Type/Filespec/F(r\\(1\\).txt)/EF<</F 5 0 R>>>>",
                     pdftest::StreamObject("12345",
                                           "/Type/EmbeddedFile/Subtype/text#2Fplain"
                                           "/Params<</ModDate(D:20210210091359-05'00')/Size 5>>"),
                     "<</Type/Filespec/F(none)>>"}),
        0);
    ASSERT_STATUS_OK(opened.status);
    uint64_t count = 0;
    // The catalog has no name tree, yet both specifications count, including the one without a
    // stream.
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileCount(opened.document, &count));
    ASSERT_EQ(2u, count);
    uint64_t filespec = 0, stream = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileIDs(opened.document, 0, &filespec, &stream));
    ASSERT_NE(0u, stream);
    const unsigned char* name = nullptr;
    uint64_t length = 0;
    ASSERT_STATUS_OK(
        PDF_Document_Get_Name_Of_Embedded_File(opened.document, filespec, &name, &length));
    // The name is returned as it stands in the file, with the backslashes before the parentheses
    // kept.
    EXPECT_EQ("r\\(1\\).txt", std::string(reinterpret_cast<const char*>(name), length));
    const char* mime = nullptr;
    uint64_t mimeLength = 0;
    int64_t modified = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_FileStream_Parameter(opened.document, stream, &mime,
                                                           &mimeLength, &modified));
    EXPECT_EQ("text#2Fplain", std::string(mime, mimeLength));
    // 09:13:59 at five hours behind UTC is 14:13:59 UTC, so the zone in the date must be applied.
    EXPECT_EQ(1612966439, modified);  // 2021-02-10 14:13:59 UTC
    const unsigned char* data = nullptr;
    // Takes the file specification's id, unlike the parameter call above, which takes the
    // stream's.
    ASSERT_STATUS_OK(PDF_Document_Get_FileStream_Data(opened.document, filespec, &data, &length));
    EXPECT_EQ("12345", std::string(reinterpret_cast<const char*>(data), length));

    uint64_t second = 0;
    // A specification without /EF is no error here and gives stream 0, whereas asking for its
    // stream id directly fails.
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileIDs(opened.document, 1, &second, &stream));
    EXPECT_EQ(0u, stream);
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Document_Get_FileStream_ID(opened.document, second, &stream));
    // Indexes start at 0, so with two files index 2 is the first one out of range, and the id is
    // reset to 0.
    EXPECT_STATUS(PDF_ERR_NO_NTH_FILE,
                  PDF_Document_Get_Embedded_FileIDs(opened.document, 2, &second, &stream));
    EXPECT_EQ(0u, second);
    EXPECT_STATUS(
        PDF_ERR_OBJECT_NOT_FOUND,
        PDF_Document_Get_FileStream_Parameter(opened.document, 999, &mime, &mimeLength, &modified));
    // This object exists but isn't a stream, which gives a different error from the unknown number
    // 999.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Document_Get_FileStream_Parameter(
                                        opened.document, filespec, &mime, &mimeLength, &modified));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Document_Get_Embedded_FileCount(nullptr, &count));
}

// New data makes the old /Params wrong, so a numeric /Size is updated and the checksum is dropped.
// The second stream's /Size is a string, not a number, and is removed instead.
TEST(PdfAttachments, ReplacedStreamKeepsParamsInStep) {
    if (!paperon::test::hasTool("pdfdetach")) GTEST_SKIP() << "pdfdetach missing";
    OpenedDocument opened(
        OnePage("/Names<</EmbeddedFiles<</Names[(a.txt)4 0 R(b.txt)6 0 R]>>>>",
                {"<</Type/Filespec/F(a.txt)/EF<</F 5 0 R>>>>",
                 pdftest::StreamObject("0123456789",
                                       "/Type/EmbeddedFile/Params<</Size 10/CheckSum<00ff>>>"),
                 "<</Type/Filespec/F(b.txt)/EF<</F 7 0 R>>>>",
                 pdftest::StreamObject("xy", "/Type/EmbeddedFile/Params<</Size(two)>>")}),
        0);
    ASSERT_STATUS_OK(opened.status);
    uint64_t a = 0, b = 0, aStream = 0, bStream = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileIDs(opened.document, 0, &a, &aStream));
    ASSERT_STATUS_OK(PDF_Document_Get_Embedded_FileIDs(opened.document, 1, &b, &bStream));
    ByteSource fresh(std::string("new bytes"));
    ASSERT_STATUS_OK(
        PDF_Document_Replace_Stream(opened.document, aStream, 9, pdftest::ReadBytes, &fresh));
    // Object 5 is the stream of a.txt by its place in the fixture. Its /Size goes from 10 to 9,
    // the length of "new bytes".
    std::string text = Printed(opened.document, 5);
    EXPECT_NE(std::string::npos, text.find("/Size 9")) << text;
    EXPECT_EQ(std::string::npos, text.find("CheckSum")) << text;
    ASSERT_STATUS_OK(
        PDF_Document_Replace_Stream(opened.document, bStream, 9, pdftest::ReadBytes, &fresh));
    text = Printed(opened.document, 7);
    EXPECT_EQ(std::string::npos, text.find("/Size")) << text;
    // A callback that delivers less fails and leaves the data alone.
    ByteSource shortSource(std::string("abc"));
    // Ten bytes are asked for and the source has three. The bytes saved at the end of the test
    // show that the earlier replacement survived.
    EXPECT_STATUS(PDF_ERR_MISSING_BYTES,
                  PDF_Document_Replace_Stream(opened.document, aStream, 10, pdftest::ReadBytes,
                                              &shortSource));
    // `a` is the id of the file specification, not of its stream, and is refused.
    EXPECT_STATUS(
        PDF_ERR_OBJECT_NOT_FOUND,
        PDF_Document_Replace_Stream(opened.document, a, 3, pdftest::ReadBytes, &shortSource));
    Written written(Exported(opened.document));
    std::string out = written.dir.file("a.txt");
    runCommand("pdfdetach -save 1 -o '" + out + "' '" + written.path + "'");
    EXPECT_EQ("new bytes", pdftest::Text(paperon::test::readFile(out)));
}

// Links one embedded file to both the document and its page, then checks in the written file that
// both /AF arrays refer to the same object.
TEST(PdfAttachments, CollectionAndAssociatedFiles) {
    OpenedDocument opened(OnePage(), 0);
    ASSERT_STATUS_OK(opened.status);
    ByteSource data(std::string("x"));
    uint64_t id = 0;
    ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 1,
                                             U("x.txt"), 5, 1, nullptr, 0, 5, 1, &id));
    ASSERT_STATUS_OK(PDF_Document_Create_Collection(opened.document));
    ASSERT_STATUS_OK(PDF_Document_Link_Embedded_File_With_Document(opened.document, id));
    ASSERT_STATUS_OK(PDF_Document_Link_Embedded_File_With_Page(opened.document, 0, id));
    // The document has one page, so index 1 is just past the end.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Document_Link_Embedded_File_With_Page(opened.document, 1, id));
    EXPECT_STATUS(PDF_ERR_OBJECT_NOT_FOUND,
                  PDF_Document_Link_Embedded_File_With_Document(opened.document, 9999));
    unsigned long version = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_Property(opened.document, PDF_PROPERTY_VERSION, &version));
    EXPECT_EQ(7u, version);
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    Written written(Exported(opened.document));
    std::string read = written.Script(python, R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
print('/Collection' in pdf.Root, str(pdf.Root.AF[0].F),
      str(pdf.pages[0].AF[0].AFRelationship), pdf.Root.AF[0].objgen == pdf.pages[0].AF[0].objgen)
)");
    EXPECT_EQ("True x.txt /Supplement True\n", read);
}

// Every refused allocation while embedding fails the call with -7 and leaves
// nothing behind.
TEST(PdfAttachments, EmbedUnderRefusedAllocations) {
    const std::string file = OnePage();
    size_t calls = 0;
    {
        OpenedDocument opened(file, 0);
        ASSERT_STATUS_OK(opened.status);
        // Opening the document allocates too, so the count so far is subtracted to leave just the
        // embedding's own calls.
        size_t before = opened.allocator.calls;
        ByteSource data(std::string("abc"));
        // The id pointer may be null when the caller doesn't need the id.
        ASSERT_STATUS_OK(PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 3,
                                                 U("a.txt"), 5, 1, nullptr, 0, 4, 1, nullptr));
        calls = opened.allocator.calls - before;
    }
    for (size_t n = 1; n <= calls; ++n) {
        // A fresh document for each round, so that nothing from the previous failure affects the
        // next one.
        OpenedDocument opened(file, 0);
        ASSERT_STATUS_OK(opened.status);
        // The allocator counts from its creation. If opening took 40 calls, n = 3 sets 43, the
        // third allocation made by the embedding.
        opened.allocator.failAt = opened.allocator.calls + n;
        ByteSource data(std::string("abc"));
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY,
                      PDF_Document_Embed_File(opened.document, pdftest::ReadBytes, &data, 3,
                                              U("a.txt"), 5, 1, nullptr, 0, 4, 1, nullptr))
            << n;
        // Turns the failures off again, so the count below reflects the document's state and not
        // another refused allocation.
        opened.allocator.failAt = 0;
        uint64_t count = 99;
        EXPECT_STATUS_OK(PDF_Document_Get_Embedded_FileCount(opened.document, &count));
        EXPECT_EQ(0u, count) << n;
    }
}

}  // namespace
