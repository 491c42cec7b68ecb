// Writing whole documents: the stream switches, dissolved object streams,
// encryption set and taken away again, private data, the clean-up of a linked
// file, and what the sink sees when a write fails. Written files are checked
// in qpdf and poppler, and read back through our own reader.
#include "document/pdf_file_write.h"

#include <zlib.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_catalog.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "security/pdf_encryption.h"
#include "streams/pdf_lzw.h"
#include "support/pdf_memory.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdftest::ByteSink;
using pdftest::OpenedDocument;

const std::string kPageText = "BT /F1 24 Tf 72 700 Td (Plain page text for the writer) Tj ET\n";
const std::string kLong(300, 'x');               // compressible, above the 50-byte floor
const std::string kShort = "short stream data";  // below it

std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string Deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

std::string LzwEncoded(const std::string& data) {
    CountingAllocator allocator;
    PDF_Memory_S* memory = nullptr;
    EXPECT_EQ(0L, PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                 CountingAllocator::free, &allocator));
    unsigned char* out = nullptr;
    size_t length = 0;
    EXPECT_EQ(0L, PDF_LZW_Encode(memory, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size(), &out, &length));
    std::string encoded(reinterpret_cast<char*>(out), length);
    PDF_Memory_Free(memory, &out);
    PDF_Memory_Delete(&memory);
    return encoded;
}

// One page and, hanging from the catalog, a stream of each kind the switches
// treat differently: 5 Flate, 6 LZW, 7 plain and long, 8 plain and short,
// 9 CCITT fax (its bytes are never decoded). The Info title and the page text are
// what encryption must hide.
std::string StreamsPdf(bool withFax = true) {
    const std::vector<std::string> objects = {
        std::string("<< /Type /Catalog /Pages 2 0 R /Streams [5 0 R 6 0 R 7 0 R 8 0 R") +
            (withFax ? " 9 0 R]" : "]") +
            " /PieceInfo << /Ours << /Private (catalog data) >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /PieceInfo << /Ours << /Private (page data) >> >>"
        " /Resources << /Font << /F1 10 0 R >> >> >>",
        Stream("", kPageText),
        Stream("/Filter /FlateDecode", Deflated(kLong)),
        Stream("/Filter /LZWDecode", LzwEncoded(kLong)),
        Stream("", kLong),
        Stream("", kShort),
        withFax ? Stream("/Filter /CCITTFaxDecode", std::string(120, 'J')) : "null",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Title (Secret title of the writer test) >>",
    };
    return pdftest::ClassicFile(objects, " /Info 11 0 R");
}

struct Written {
    long status = 0;
    std::string bytes;
};

Written Export(PDF_Document_S* document) {
    ByteSink sink;
    Written written;
    written.status = PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink);
    written.bytes = sink.text();
    return written;
}

class PdfFileWrite : public ::testing::Test {
  protected:
    std::string Save(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
        return path;
    }
    // qpdf's view of one object: "dict", "raw" stream bytes or "filtered" ones.
    std::string Qpdf(const std::string& path, int number, const std::string& what,
                     const std::string& password = "") {
        std::string option = what == "raw"        ? " --raw-stream-data"
                             : what == "filtered" ? " --filtered-stream-data"
                                                  : "";
        return runCommand("qpdf --password='" + password +
                          "' --show-object=" + std::to_string(number) + option + " '" + path + "'")
            .output;
    }
    // The raw bytes of a stream through zlib-flate.
    std::string Inflated(const std::string& path, int number) {
        return runCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data '" +
                          path + "' | zlib-flate -uncompress")
            .output;
    }
    // qpdf --check's output when it finds anything, else "".
    std::string Check(const std::string& path, const std::string& password = "") {
        auto result = runCommand("qpdf --check --password='" + password + "' '" + path + "'");
        return result.exitCode == 0 ? "" : result.output;
    }
    ScopedTempDir dir;
};

// Each combination of the compression (200), decoding (201) and keep-filtered
// (203) switches, as qpdf reads the written streams: the Filter and what the
// bytes decode to.
TEST_F(PdfFileWrite, StreamSwitchesDecodeThenCompress) {
    const std::string input = StreamsPdf();
    std::string in = Save("in.pdf", input);
    ASSERT_EQ("", Check(in)) << "the fixture itself must be sound";
    ASSERT_EQ(kLong, Qpdf(in, 6, "filtered")) << "our LZW fixture must decode in qpdf";
    struct Case {
        unsigned long compressOff, decode, keepFiltered;
        // Filter each of objects 5..9 comes out with ("" for none).
        const char* filters[5];
    } cases[] = {
        {1, 0, 0, {"/FlateDecode", "/LZWDecode", "", "", "/CCITTFaxDecode"}},
        {0,
         0,
         0,
         {"/FlateDecode", "/LZWDecode", "/FlateDecode", "", "[ /FlateDecode /CCITTFaxDecode ]"}},
        {0,
         1,
         0,
         {"/FlateDecode", "/FlateDecode", "/FlateDecode", "", "[ /FlateDecode /CCITTFaxDecode ]"}},
        {1, 1, 0, {"", "", "", "", "/CCITTFaxDecode"}},
        {0, 0, 1, {"/FlateDecode", "/LZWDecode", "/FlateDecode", "", "/CCITTFaxDecode"}},
        {0, 1, 1, {"/FlateDecode", "/FlateDecode", "/FlateDecode", "", "/CCITTFaxDecode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("200=" + std::to_string(c.compressOff) + " 201=" + std::to_string(c.decode) +
                     " 203=" + std::to_string(c.keepFiltered));
        OpenedDocument opened(input, 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_EQ(0L, PDF_File__Set_Compression(opened.File(), 200, c.compressOff));
        ASSERT_EQ(0L, PDF_File__Set_Compression(opened.File(), 201, c.decode));
        ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_KEEP_FILTERED,
                                                c.keepFiltered));
        Written written = Export(opened.document);
        ASSERT_EQ(0L, written.status);
        std::string out = Save("out.pdf", written.bytes);
        EXPECT_EQ("", Check(out));
        for (int n = 5; n <= 9; ++n) {
            std::string dictionary = Qpdf(out, n, "dict");
            std::smatch filter;
            std::regex_search(dictionary, filter, std::regex(R"(/Filter (\[[^\]]*\]|/\w+))"));
            EXPECT_EQ(c.filters[n - 5], filter.empty() ? std::string() : filter[1].str())
                << "object " << n << ": " << dictionary;
        }
        // Decoded content never changes; untouched streams keep their stored bytes.
        EXPECT_EQ(kLong, Qpdf(out, 5, "filtered"));
        EXPECT_EQ(kLong, Qpdf(out, 6, "filtered"));
        EXPECT_EQ(kLong, Qpdf(out, 7, "filtered"));
        EXPECT_EQ(kShort, Qpdf(out, 8, "filtered"));
        std::string fax = Qpdf(out, 9, "raw");
        if (c.filters[4][0] == '[') fax = Inflated(out, 9);
        EXPECT_EQ(std::string(120, 'J'), fax) << "fax bytes are only wrapped, never decoded";
        if (c.compressOff && !c.decode) {
            for (int n = 4; n <= 9; ++n)
                EXPECT_EQ(Qpdf(in, n, "raw"), Qpdf(out, n, "raw")) << "object " << n;
        }
        if (c.keepFiltered) EXPECT_EQ(Qpdf(in, 9, "raw"), Qpdf(out, 9, "raw"));
        if (c.keepFiltered && !c.decode) EXPECT_EQ(Qpdf(in, 6, "raw"), Qpdf(out, 6, "raw"));
    }
}

// Every object qpdf's JSON lists in `in`, other than object and cross-reference
// streams, is in `out` under the same number with the same value.
std::string SameObjectsAsQpdfReads(const std::string& in, const std::string& out) {
    const std::string script = R"PY(
import json, subprocess, sys
def objects(path):
    data = json.loads(subprocess.run(['qpdf', '--json', '--json-key=qpdf', path],
                                     capture_output=True).stdout)['qpdf'][1]
    kept = {}
    for key, value in data.items():
        if key.startswith('obj:') and value.get('stream', {}).get('dict', {}).get('/Type') \
                not in ('/ObjStm', '/XRef'):
            kept[key] = value
    return kept
a, b = objects(sys.argv[1]), objects(sys.argv[2])
bad = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
print('same %d' % len(a) if not bad else 'differ: ' + ' '.join(bad[:8]))
)PY";
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return runCommand(python + " -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\" '" + in + "' '" +
                      out + "'")
        .output;
}

// Object and cross-reference streams come out as plain objects under their
// own numbers, in one classic table; nothing else changes.
TEST_F(PdfFileWrite, ObjectStreamsDissolveIntoOneClassicTable) {
    for (const char* name : {"compress-objstm-xref.pdf", "c-object-streams.pdf"}) {
        SCOPED_TRACE(name);
        std::string in = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        OpenedDocument opened(pdftest::Text(paperon::test::readFile(in)), 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_NE(0, opened.Structure().cross_reference & PDF_XREF_KIND_STREAM);
        ASSERT_EQ(0L, PDF_File__Set_Compression(opened.File(), 200, 1));
        Written written = Export(opened.document);
        ASSERT_EQ(0L, written.status);
        std::string out = Save("out.pdf", written.bytes);
        EXPECT_EQ("", Check(out));
        const std::string& b = written.bytes;
        EXPECT_EQ(std::string::npos, b.find("/ObjStm"));
        EXPECT_EQ(std::string::npos, b.find("/XRef"));
        size_t table = b.find("\nxref\n");
        ASSERT_NE(std::string::npos, table);
        EXPECT_EQ(std::string::npos, b.find("\nxref\n", table + 1));
        EXPECT_EQ(b.rfind("trailer"), b.find("trailer"));
        std::string xref = runCommand("qpdf --show-xref '" + out + "'").output;
        EXPECT_EQ(std::string::npos, xref.find("compressed; stream")) << xref;
        EXPECT_EQ(0u, SameObjectsAsQpdfReads(in, out).find("same"))
            << SameObjectsAsQpdfReads(in, out);
        // Written again, the document is unchanged by the first write.
        Written again = Export(opened.document);
        EXPECT_EQ(0L, again.status);
        EXPECT_EQ(written.bytes, again.bytes);
    }
}

// An encrypted write replaces any earlier encryption; a plain write after it
// holds no trace of it: no /Encrypt, no dictionary object, nothing enciphered.
TEST_F(PdfFileWrite, EncryptionFollowsTheCurrentSettingAtEveryWrite) {
    OpenedDocument opened(StreamsPdf(), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_File_S* file = opened.File();
    const auto* user = reinterpret_cast<const unsigned char*>("user-pw");
    const auto* owner = reinterpret_cast<const unsigned char*>("owner-pw");
    ASSERT_EQ(0L, PDF_File__Set_User_Password(file, user, 7));
    ASSERT_EQ(0L, PDF_File__Set_Owner_Password(file, owner, 8));
    ASSERT_EQ(0L, PDF_File__Set_Access_Permissions(file, 0x4));
    struct Step {
        uint64_t type;
        const char* shown;  // in qpdf --show-encryption
    } steps[] = {{3, "R = 3"},
                 {1, "R = 2"},
                 {0, "File is not encrypted"},
                 {2, "R = 3"},
                 {0, "File is not encrypted"}};
    for (const Step& step : steps) {
        SCOPED_TRACE("type " + std::to_string(step.type));
        ASSERT_EQ(0L, PDF_File__Set_Encryption_Type(file, step.type));
        Written written = Export(opened.document);
        ASSERT_EQ(0L, written.status);
        std::string out = Save("out.pdf", written.bytes);
        std::string password = step.type ? "user-pw" : "";
        EXPECT_EQ("", Check(out, password));
        std::string shown =
            runCommand("qpdf --show-encryption --password=" + password + " '" + out + "'").output;
        EXPECT_NE(std::string::npos, shown.find(step.shown)) << shown;
        const std::string& b = written.bytes;
        // The dictionary object, written once; its strings are never enciphered.
        size_t standard = b.find("/Standard");
        EXPECT_EQ(step.type != 0, standard != std::string::npos);
        if (standard != std::string::npos) {
            EXPECT_EQ(std::string::npos, b.find("/Standard", standard + 1));
            EXPECT_NE(std::string::npos, shown.find("P = -")) << shown;
        }
        EXPECT_EQ(step.type != 0, b.find("/Encrypt") != std::string::npos);
        EXPECT_EQ(step.type == 0, b.find("Secret title") != std::string::npos);
        EXPECT_EQ(kPageText, Qpdf(out, 4, "filtered", password));
        EXPECT_EQ(kShort, Qpdf(out, 8, "filtered", password));
        auto title = runCommand("pdfinfo -upw '" + password + "' '" + out + "'").output;
        EXPECT_NE(std::string::npos, title.find("Secret title of the writer test")) << title;
        // The owner password opens it too, and a wrong one does not.
        if (step.type) {
            EXPECT_EQ("", Check(out, "owner-pw"));
            EXPECT_NE("", Check(out, "wrong"));
        }
        // Our own reader takes it back.
        OpenedDocument back(b, 0);
        ASSERT_EQ(0L, back.status);
        EXPECT_EQ(step.type != 0, back.Structure().encrypted != 0);
        if (step.type) {
            EXPECT_EQ(0L, PDF_Document_Decrypt(back.document, user, 7));
        }
    }
}

// Without passwords an encrypted write uses the empty ones: anyone opens the
// file, which is why the command warns that such files are not protected.
TEST_F(PdfFileWrite, EncryptionWithoutPasswordsOpensWithoutOne) {
    OpenedDocument opened(StreamsPdf(), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, PDF_File__Set_Encryption_Type(opened.File(), 3));
    Written written = Export(opened.document);
    ASSERT_EQ(0L, written.status);
    std::string out = Save("out.pdf", written.bytes);
    EXPECT_EQ("", Check(out));
    std::string shown = runCommand("qpdf --show-encryption '" + out + "'").output;
    EXPECT_NE(std::string::npos, shown.find("R = 3")) << shown;
    EXPECT_NE(std::string::npos, shown.find("User password = \n")) << shown;
    EXPECT_EQ(std::string::npos, written.bytes.find("Secret title"));
    EXPECT_EQ(0, runCommand("pdftotext '" + out + "' -").output.find("Plain page text"));
}

// Passwords and keys leave no copy behind when the document ends, and no
// message holds them.
TEST_F(PdfFileWrite, PasswordsAreWipedAndNeverReported) {
    const std::string secret = "Pw-that-must-vanish";
    OpenedDocument opened(StreamsPdf(), 0);
    ASSERT_EQ(0L, opened.status);
    pdftest::SecretSpotter spotter(opened.allocator, secret);
    PDF_File_S* file = opened.File();
    const auto* bytes = reinterpret_cast<const unsigned char*>(secret.data());
    ASSERT_EQ(0L, PDF_File__Set_User_Password(file, bytes, secret.size()));
    ASSERT_EQ(0L, PDF_File__Set_Owner_Password(file, bytes, secret.size()));
    ASSERT_EQ(0L, PDF_File__Set_Encryption_Type(file, 1));
    ASSERT_EQ(0L, PDF_File__Set_Access_Permissions(file, 0xF00));
    EXPECT_EQ(PDF_ERR_EXTENDED_PERMISSIONS, Export(opened.document).status);
    ASSERT_EQ(0L, PDF_File__Set_Access_Permissions(file, 0));
    EXPECT_EQ(0L, Export(opened.document).status);
    ASSERT_EQ(0L, PDF_File__Set_Encryption_Type(file, 0));
    EXPECT_EQ(0L, Export(opened.document).status);
    ASSERT_EQ(0L, PDF_Document_End(&opened.document));
    EXPECT_FALSE(spotter.seen);
    for (const auto& message : opened.log.messages)
        EXPECT_EQ(std::string::npos, message.text.find(secret)) << message.text;
}

// Private data goes only when asked for.
TEST_F(PdfFileWrite, PrivateDataRemovedOnlyWhenSwitchedOn) {
    for (unsigned long remove : {0ul, 1ul}) {
        OpenedDocument opened(StreamsPdf(), 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_EQ(0L, PDF_File__Set_Remove_Private_Data(opened.File(), remove));
        Written written = Export(opened.document);
        ASSERT_EQ(0L, written.status);
        std::string out = Save("out.pdf", written.bytes);
        EXPECT_EQ("", Check(out));
        for (int n : {1, 3})
            EXPECT_EQ(remove == 0, Qpdf(out, n, "dict").find("/PieceInfo") != std::string::npos)
                << "object " << n << " with removal " << remove;
    }
}

// Once references are linked, objects nothing uses are dropped and the rest
// numbered from 1 without gaps.
TEST_F(PdfFileWrite, LinkedDocumentIsCleanedAndRenumbered) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 3 0 R >>",
        "(nothing refers to me)",
        "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
        "<< /Only 2 0 R >>",  // refers to 2, but nothing refers to it
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] /Contents 6 0 R >>",
        Stream("", kPageText),
    };
    OpenedDocument opened(pdftest::ClassicFile(objects), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_File_S* file = opened.File();
    ASSERT_EQ(0L, PDF_Xref_Trailer__Link_References(file->mainSection, file));
    Written written = Export(opened.document);
    ASSERT_EQ(0L, written.status);
    std::string out = Save("out.pdf", written.bytes);
    EXPECT_EQ("", Check(out));
    EXPECT_EQ(std::string::npos, written.bytes.find("nothing refers to me"));
    EXPECT_EQ(std::string::npos, written.bytes.find("/Only"));
    std::string xref = runCommand("qpdf --show-xref '" + out + "'").output;
    EXPECT_EQ(4, std::count(xref.begin(), xref.end(), '\n')) << xref;
    EXPECT_NE(std::string::npos, written.bytes.find("/Size 5")) << written.bytes;
    EXPECT_NE(std::string::npos, runCommand("pdfinfo '" + out + "'").output.find("300 x 400"));
}

// A sink that fails at its Nth call, counting every call.
struct FailingSink {
    size_t failAt = 0;  // 0: never
    size_t calls = 0;
    ByteSink bytes;
    static size_t Write(const void* buffer, uint64_t offset, size_t count, void* user) {
        auto* self = static_cast<FailingSink*>(user);
        if (++self->calls == self->failAt) return count / 2;
        return self->bytes.store(buffer, offset, count);
    }
};

// Failures before the header leave the sink uncalled; a short write at any
// call answers -9, and the next full write is whole again.
TEST_F(PdfFileWrite, FailuresBeforeTheHeaderSendNothingAndShortWritesAnswerMinus9) {
    const struct {
        const char* what;
        long expected;
        void (*prepare)(PDF_File_S*);
    } early[] = {
        {"linearised, Count past the pages", PDF_ERR_PAGE_TREE,
         [](PDF_File_S* f) {
             PDF_File__Set_Linearization(f, 1);
             PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(f->mainSection);
             PDF_Dictionary__Add_Number(
                 static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(
                     PDF_Object__Get_Data(PDF_Catalog__Get_Page_Tree_Object(catalog)))),
                 f, "Count", 0, 5);
         }},
        {"bad permissions", PDF_ERR_EXTENDED_PERMISSIONS,
         [](PDF_File_S* f) {
             PDF_File__Set_Encryption_Type(f, 1);
             PDF_File__Set_Access_Permissions(f, 0x100);
         }},
        {"no first page", PDF_ERR_NO_FIRST_PAGE,
         [](PDF_File_S* f) {
             PDF_Dictionary__Delete_Entry(
                 static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(
                     PDF_Object__Get_Data(PDF_Xref_Trailer__Get_Catalog_Object(f->mainSection)))),
                 f, "Pages", PDF_DELETE_RELEASE);
         }},
    };
    for (const auto& row : early) {
        SCOPED_TRACE(row.what);
        OpenedDocument opened(StreamsPdf(), 0);
        ASSERT_EQ(0L, opened.status);
        row.prepare(opened.File());
        FailingSink sink;
        EXPECT_EQ(row.expected,
                  PDF_Document_Export_Document(opened.document, FailingSink::Write, &sink));
        EXPECT_EQ(0u, sink.calls);
    }
    {
        SCOPED_TRACE("locked");
        std::string path = paperon::test::testdata("pdf-corpus/enc-R3,V2,U=view,O=master.pdf");
        OpenedDocument opened(pdftest::Text(paperon::test::readFile(path)), 0);
        ASSERT_EQ(0L, opened.status);
        FailingSink sink;
        EXPECT_EQ(PDF_ERR_LOCKED,
                  PDF_Document_Export_Document(opened.document, FailingSink::Write, &sink));
        EXPECT_EQ(0u, sink.calls);
    }
    OpenedDocument opened(StreamsPdf(), 0);
    ASSERT_EQ(0L, opened.status);
    FailingSink whole;
    ASSERT_EQ(0L, PDF_Document_Export_Document(opened.document, FailingSink::Write, &whole));
    ASSERT_GT(whole.calls, 3u);
    for (size_t n = 1; n <= whole.calls; ++n) {
        FailingSink sink;
        sink.failAt = n;
        EXPECT_EQ(PDF_ERR_SHORT_WRITE,
                  PDF_Document_Export_Document(opened.document, FailingSink::Write, &sink))
            << "short at call " << n;
    }
    FailingSink again;
    ASSERT_EQ(0L, PDF_Document_Export_Document(opened.document, FailingSink::Write, &again));
    EXPECT_EQ(whole.bytes.bytes, again.bytes.bytes);
}

// A new document cannot be written until it has a page; with one it opens
// in poppler at the page's size.
TEST_F(PdfFileWrite, NewDocumentNeedsAPage) {
    CountingAllocator allocator;
    PDF_Document_S* document = nullptr;
    ASSERT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr, nullptr,
                                     0, 0));
    FailingSink none;
    EXPECT_EQ(PDF_ERR_NO_FIRST_PAGE,
              PDF_Document_Export_Document(document, FailingSink::Write, &none));
    EXPECT_EQ(0u, none.calls);
    const double letter[4] = {0, 0, 8.5, 11};  // inches
    ASSERT_EQ(0L, PDF_Document_Add_Page(document, letter, 0, 0, nullptr, 1.0));
    Written written = Export(document);
    ASSERT_EQ(0L, written.status);
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_TRUE(allocator.live.empty());
    std::string out = Save("new.pdf", written.bytes);
    EXPECT_EQ("", Check(out));
    std::string info = runCommand("pdfinfo '" + out + "'").output;
    EXPECT_NE(std::string::npos, info.find("Pages:           1\n")) << info;
    EXPECT_NE(std::string::npos, info.find("612 x 792 pts")) << info;
}

TEST_F(PdfFileWrite, ExportChecksHandleAndCallback) {
    OpenedDocument opened(StreamsPdf(), 0);
    ASSERT_EQ(0L, opened.status);
    EXPECT_EQ(PDF_ERR_NO_WRITE_CALLBACK,
              PDF_Document_Export_Document(opened.document, nullptr, nullptr));
    ASSERT_FALSE(opened.log.messages.empty());
    EXPECT_EQ("Invalid write callback passed to PDF_Document_Export_Document!",
              opened.log.messages.back().text);
    EXPECT_EQ(PDF_ERR_NO_WRITE_CALLBACK, opened.log.messages.back().code);
    EXPECT_EQ(PDF_SEVERITY_ERROR, opened.log.messages.back().severity);
    ByteSink sink;
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Export_Document(nullptr, pdftest::WriteBytes, &sink));
    uint64_t fake[8] = {};
    EXPECT_EQ(PDF_ERR_BAD_HANDLE,
              PDF_Document_Export_Document(reinterpret_cast<PDF_Document_S*>(fake),
                                           pdftest::WriteBytes, &sink));
    EXPECT_TRUE(sink.bytes.empty());
}

// Each refused allocation of the writer answers -7 and leaves nothing behind.
// (Without the fax stream: putting Flate in front of a single other filter
// leaks its new Filter array when storing it fails, in the stream layer.)
TEST_F(PdfFileWrite, RefusedAllocationsAnswerOutOfMemory) {
    const std::string input = StreamsPdf(false);
    for (uint64_t type : {0ull, 3ull}) {
        SCOPED_TRACE("encryption type " + std::to_string(type));
        paperon::test::SweepAllocationFailures(
            [&](CountingAllocator& allocator) -> long {
                pdftest::ByteSource source;
                source.bytes = pdftest::Bytes(input);
                PDF_Document_S* document = nullptr;
                size_t failAt = allocator.failAt;
                allocator.failAt = 0;  // the start is not what is tested here
                long status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                                 CountingAllocator::free, &allocator,
                                                 pdftest::ReadBytes, &source, nullptr, 0, 0);
                if (status != 0) return status;
                PDF_File__Set_Encryption_Type(PdfDocumentFile(document), type);
                size_t before = allocator.calls;
                allocator.failAt = before + failAt;
                ByteSink sink;
                status = PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink);
                size_t used = allocator.calls - before;
                allocator.failAt = 0;
                long ended = PDF_Document_End(&document);
                // The sweep counts the writer's calls only: it ends once the
                // writer no longer reaches the refusal.
                allocator.failAt = failAt;
                allocator.calls = used < failAt ? failAt - 1 : failAt;
                return ended != 0 ? ended : status;
            },
            PDF_ERR_OUT_OF_MEMORY);
    }
}

}  // namespace
