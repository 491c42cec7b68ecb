// The public document entries: argument checks of Start, End on dead handles,
// the structure report, and a start that fails at every allocation in turn
// without leaving a block behind.
#include <string>

#include "classic_pdf.h"
#include "pdf_open_support.h"

using pdftest::ByteSource;
using pdftest::CountingAllocator;
using pdftest::FileBuilder;
using pdftest::MessageLog;
using pdftest::OpenedDocument;

namespace {

// Two sections in one file: a classic table over objects 1 and 2, then an update that rewrites
// object 2 and is listed by a cross-reference stream pointing back at the table through Prev. The
// direct Info dictionary in the stream's trailer is what draws the one warning that the structure
// test counts.
std::string SmallFile() {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    auto entries = b.InUse({1, 2});
    // Entry 0 heads the free list, with generation 65535. It also makes the keys 0, 1, 2
    // consecutive, so Subsections writes a single run "0 3" instead of "1 2".
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 3/Root 1 0 R");
    // This must follow Table: Object overwrites offsets[2], so the table keeps the old position
    // already printed into the bytes, while the InUse call below picks up the new one.
    b.Object(2, "<</Type/Pages/Kids[]/Count 0/Updated true>>");
    // Stream adds an entry for itself, so the listing covers 2 and 3: Index is "2 2 " and the data
    // is 2 entries of 1+4+2 bytes, 14 in all.
    b.Stream(3, b.InUse({2}), "/Size 4/Root 1 0 R/Info<</Title(direct)>>");
    return b.bytes;
}

}  // namespace

// Each call spoils one argument and keeps the others valid, so the status can be traced to that
// argument. No refusal may leave a block with the allocator.
TEST(PdfOpenDocument, StartRefusesMissingOrBadArguments) {
    CountingAllocator allocator;
    ByteSource input;
    input.bytes = pdftest::Bytes(SmallFile());
    // The start value is non-null so that the null check after the first refusal shows that Start
    // wrote to the handle. It is never a real document and must not be dereferenced.
    PDF_Document_S* document = reinterpret_cast<PDF_Document_S*>(&input);  // cleared by every Start
    auto alloc = CountingAllocator::alloc;
    auto release = CountingAllocator::free;
    auto read = pdftest::ReadBytes;
    EXPECT_EQ(PDF_ERR_NO_ALLOC, PDF_Document_Start(&document, nullptr, &allocator, release,
                                                   &allocator, read, &input, nullptr, 0, 0));
    EXPECT_EQ(nullptr, document);
    EXPECT_EQ(PDF_ERR_NO_FREE, PDF_Document_Start(&document, alloc, &allocator, nullptr, &allocator,
                                                  read, &input, nullptr, 0, 0));
    // Levels 0 to 4 are valid; 5 and -1 are the nearest values outside on either side.
    EXPECT_EQ(PDF_ERR_REPAIR_LEVEL, PDF_Document_Start(&document, alloc, &allocator, release,
                                                       &allocator, read, &input, nullptr, 0, 5));
    EXPECT_EQ(PDF_ERR_REPAIR_LEVEL, PDF_Document_Start(&document, alloc, &allocator, release,
                                                       &allocator, read, &input, nullptr, 0, -1));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Start(nullptr, alloc, &allocator, release, &allocator,
                                                   read, &input, nullptr, 0, 0));
    EXPECT_EQ(nullptr, document);
    EXPECT_TRUE(allocator.live.empty());
    // Without a message callback a file still opens.
    ASSERT_EQ(0L, PDF_Document_Start(&document, alloc, &allocator, release, &allocator, read,
                                     &input, nullptr, 0, 2));
    // End takes the handle's address because it also sets the handle to null, which the next check
    // relies on.
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_EQ(nullptr, document);
    EXPECT_TRUE(allocator.live.empty());
}

// The null handle, the null result pointer and the damaged tag are tried first. The figures are
// read last, from the same document, which also shows that the refused calls did it no harm.
TEST(PdfOpenDocument, EndAndStructureCheckTheHandle) {
    OpenedDocument opened(SmallFile(), 2);
    ASSERT_EQ(0L, opened.status);
    PDF_Document_Structure_S structure{};
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Structure(nullptr, &structure));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Structure(opened.document, nullptr));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(nullptr));
    PDF_Document_S* none = nullptr;
    // Both forms of a missing handle are refused alike: a null address above, and here a valid
    // address holding null.
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&none));
    // A handle whose tag was overwritten is refused and nothing is freed.
    auto* tag = reinterpret_cast<uint64_t*>(opened.document);
    // The tag is the first eight bytes of the document. It has to be put back before the test
    // ends, or the End in OpenedDocument's destructor would be refused and its blocks would count
    // as never released.
    uint64_t saved = *tag;
    size_t blocks = opened.allocator.live.size();
    *tag = 0;
    // End gets a copy of the pointer, so opened.document still holds the handle for the destructor
    // whatever End does to its argument.
    PDF_Document_S* damaged = opened.document;
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&damaged));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Structure(damaged, &structure));
    EXPECT_EQ(blocks, opened.allocator.live.size());
    *tag = saved;
    // Structure() expects status 0, so it can be called only once the tag is restored.
    structure = opened.Structure();
    // The version is the digit after "1." in the header: FileBuilder starts its bytes with
    // "%PDF-1.5", which gives 5.
    EXPECT_EQ(5u, structure.version);
    EXPECT_EQ(4u,
              structure.objects);  // 1, 2, the stream 3 and the Info object made of the direct one
    // This equals the Size of the newest trailer, the stream's 4, and not the older table's 3.
    EXPECT_EQ(4u, structure.size);
    // Hybrid because the chain holds one classic table and one cross-reference stream; those are
    // also the two sections counted next.
    EXPECT_EQ(PDF_XREF_KIND_HYBRID, structure.cross_reference);
    EXPECT_EQ(2u, structure.sections);
    EXPECT_EQ(0, structure.encrypted);
    EXPECT_EQ(1u, structure.warnings);  // the direct Info
}

// Without a read callback the document is new: version 1.4, a catalog over a
// page tree with no page, no input behind it, nothing reported; it cannot be
// written before it has a page.
TEST(PdfOpenDocument, StartWithoutReadCallbackMakesAnEmptyDocument) {
    CountingAllocator allocator;
    MessageLog log;
    PDF_Document_S* document = nullptr;
    ASSERT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr,
                                     MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
    // This has to stop the test on failure, since the next line reads a member through the
    // pointer.
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(nullptr, document->source);
    PDF_Document_Structure_S structure{};
    EXPECT_EQ(0L, PDF_Document_Get_Structure(document, &structure));
    EXPECT_EQ(4u, structure.version);
    EXPECT_EQ(PDF_XREF_KIND_NONE, structure.cross_reference);
    EXPECT_EQ(0, structure.encrypted);
    // 99 is a value the call cannot leave by chance: a result of 0 shows that the property was
    // written.
    unsigned long pages = 99;
    EXPECT_EQ(0L, PDF_Document_Get_Property(document, PDF_PROPERTY_PAGES, &pages));
    EXPECT_EQ(0u, pages);
    // Fix accepts a document without pages; it is the export below that is refused for lack of a
    // first page.
    EXPECT_EQ(0L, PDF_Document_Fix(document));
    pdftest::ByteSink output;
    EXPECT_EQ(PDF_ERR_NO_FIRST_PAGE,
              PDF_Document_Export_Document(document, pdftest::WriteBytes, &output));
    EXPECT_TRUE(output.bytes.empty()) << "nothing is sent before the header";
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_EQ(nullptr, document);
    EXPECT_TRUE(allocator.live.empty());
    // The log is read after End, so warnings from the start, the refused export and the end would
    // all show here. Messages of other severities are let through.
    for (const auto& m : log.messages) EXPECT_NE(PDF_SEVERITY_WARNING, m.severity) << m.text;
}

TEST(PdfOpenDocument, EveryFailedAllocationLeavesNothingBehind) {
    // Each failed allocation of a start is an out-of-memory status with no
    // handle and no block left; the first run that meets no failure opens.
    std::string bytes = SmallFile();
    paperon::test::SweepAllocationFailures(
        [&](CountingAllocator& allocator) {
            // Input, log and handle are made anew in each run, so nothing from a failed start
            // carries over into the next.
            ByteSource input(bytes);
            MessageLog log;
            PDF_Document_S* document = nullptr;
            long status =
                PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                   CountingAllocator::free, &allocator, pdftest::ReadBytes, &input,
                                   MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 2);
            // A start that succeeds is ended within the run, so its blocks are back before the
            // lambda returns, and a failing End is passed on as the run's status.
            if (status == 0) return PDF_Document_End(&document);
            EXPECT_EQ(nullptr, document) << allocator.failAt;
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY, 2000);
}

TEST(PdfOpenDocument, EveryFailedAllocationOfAnEmptyStartLeavesNothingBehind) {
    paperon::test::SweepAllocationFailures(
        [&](CountingAllocator& allocator) {
            // Unlike the sweep above, the handle begins non-null, so the null check below also
            // shows that a failed start clears it.
            PDF_Document_S* document = reinterpret_cast<PDF_Document_S*>(&allocator);
            long status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                             CountingAllocator::free, &allocator, nullptr, nullptr,
                                             nullptr, 0, 0);
            // The successful run also reads the page count, to show that the new document is
            // usable and not merely allocated.
            if (status == 0) {
                unsigned long pages = 99;
                EXPECT_EQ(0L, PDF_Document_Get_Property(document, PDF_PROPERTY_PAGES, &pages));
                EXPECT_EQ(0u, pages);
                return PDF_Document_End(&document);
            }
            EXPECT_EQ(nullptr, document) << allocator.failAt;
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY, 2000);
}

namespace {

// A one-page file whose trailer names the encryption dictionary `encrypt`.
std::string EncryptedFile(const std::string& encrypt) {
    // O and U are 32-byte strings in these revisions of the standard handler. Plain letters need
    // no escaping between the parentheses.
    std::string o(32, 'o');
    std::string u(32, 'u');
    return pdftest::ClassicFile(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>",
         "<<" + encrypt + "/O(" + o + ")/U(" + u + ")/P -4>>"},
        " /Encrypt 4 0 R /ID[<00112233445566778899aabbccddeeff>"
        "<00112233445566778899aabbccddeeff>]");
}

}  // namespace

// Which encryption dictionaries open (locked, with their type) and which are
// refused, and with what.
TEST(PdfOpenDocument, EncryptionDictionariesByFilterVersionAndRevision) {
    // Accepted pairs map to a type: V 1 with R 2 is 1, V 1 with R 3 is 2, V 2 with R 3 is 3. V 2
    // with R 2 has a status of its own. The remaining rows cover other numbers, missing entries,
    // and strings where a number or name belongs. The type of a refused row is not looked at.
    const struct {
        const char* encrypt;
        long status;
        unsigned long type;
    } rows[] = {
        {"/Filter/Standard/V 1/R 2", 0, 1},
        {"/Filter/Standard/V 1/R 3", 0, 2},
        {"/Filter/Standard/V 2/R 3/Length 128", 0, 3},
        {"/Filter/Standard/V 2/R 2", PDF_ERR_ENCRYPTION_REVISION, 0},
        {"/Filter/Standard/V 4/R 4", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 5/R 6", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 3/R 3", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 0/R 2", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 1/R 4", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 2/R 5", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/R 2", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V 1", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/Standard/V(1)/R 2", PDF_ERR_ENCRYPTION, 0},
        {"/Filter/PubSec/V 1/R 2", PDF_ERR_ENCRYPTION, 0},
        {"/Filter(Standard)/V 1/R 2", PDF_ERR_ENCRYPTION, 0},
        {"/V 1/R 2", PDF_ERR_ENCRYPTION, 0},
    };
    for (const auto& row : rows) {
        OpenedDocument opened(EncryptedFile(row.encrypt), 0);
        EXPECT_EQ(row.status, opened.status) << row.encrypt;
        // A refused row has no handle, so the checks below, which all need one, are skipped.
        if (opened.status != 0) {
            EXPECT_EQ(nullptr, opened.document);
            continue;
        }
        EXPECT_EQ(row.type, opened.Structure().encryption_type) << row.encrypt;
        unsigned long value = 99;
        // The encryption type can be read while the document is locked, and must agree with the
        // structure report.
        EXPECT_EQ(0L, PDF_Document_Get_Property(opened.document, PDF_PROPERTY_ENCRYPTION, &value));
        EXPECT_EQ(row.type, value) << row.encrypt;
        // Locked: the figures of the content are not given out.
        for (unsigned long id : {PDF_PROPERTY_VERSION, PDF_PROPERTY_PAGES, PDF_PROPERTY_IMAGES}) {
            // Reset before each call, so that the 0 expected below proves that the refused call
            // itself cleared the result.
            value = 99;
            EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Get_Property(opened.document, id, &value)) << id;
            EXPECT_EQ(0u, value) << id;
        }
        EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Fix(opened.document));
        const double letter[4] = {0, 0, 8.5, 11};
        EXPECT_EQ(PDF_ERR_LOCKED,
                  PDF_Document_Add_Page(opened.document, letter, 0, 0, nullptr, 1.0));
        uint8_t rotation = 9;
        EXPECT_EQ(PDF_ERR_LOCKED, PDF_Document_Get_Page_Property(
                                      opened.document, 0, PDF_PAGE_PROPERTY_ROTATE, &rotation));
        EXPECT_EQ(PDF_ERR_LOCKED,
                  PDF_Document_Set_Page_Property(opened.document, 0, PDF_PAGE_PROPERTY_ROTATE, 1));
        // What may be set for the next write is not locked.
        EXPECT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LEAVE_STREAMS, 1));
        EXPECT_EQ(0L, PDF_Document_Set_User_Password(
                          opened.document, reinterpret_cast<const unsigned char*>("u"), 1));
    }
}

// Without "%PDF-" the file reads as version 1.4; the version limit follows
// the version read.
TEST(PdfOpenDocument, FileWithoutHeaderReadsAsVersion14) {
    // The cases are no header at all, a marker cut short, another format's marker, and the full
    // marker with no version digits after it.
    for (const char* header : {"", "%PDF", "%!PS-Ad\n", "%PDF-"}) {
        std::string pdf = pdftest::ClassicFile(
            {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"});
        // The eight bytes of "%PDF-1.x" are overwritten by exactly eight, so the offsets in the
        // table stay right and the file opens without repair. "%PDF" gets 4 spaces, "%!PS-Ad\n"
        // none. A header longer than 8 characters would make the unsigned padding count wrap
        // round.
        pdf.replace(0, 8, std::string(header) + std::string(8 - std::string(header).size(), ' '));
        OpenedDocument opened(pdf, 0);
        ASSERT_EQ(0L, opened.status) << header;
        unsigned long value = 0;
        EXPECT_EQ(0L, PDF_Document_Get_Property(opened.document, PDF_PROPERTY_VERSION, &value));
        EXPECT_EQ(4u, value) << header;
        EXPECT_EQ(0L,
                  PDF_Document_Get_Property(opened.document, PDF_PROPERTY_VERSION_LIMIT, &value));
        EXPECT_EQ(4u, value) << header;
    }
}

// The version a file declares is the later of its header and its catalog's
// Version, whatever the writer rounds the header to; the header's own number
// is qpdf's pdfversion.
TEST(PdfOpenDocument, DeclaredVersionIsTheLaterOfHeaderAndCatalog) {
    // The declared version is ten times the major number plus the minor: header 1.6 with /1.7
    // gives 17, and header 1.7 with /1.5 stays 17. A catalog Version that is a string, or a name
    // not of the form digit, point, digit, is ignored, so the last three rows keep the header's
    // 15.
    const struct {
        const char* header;
        const char* catalogVersion;  // empty: none
        unsigned long declared;
    } rows[] = {
        {"1.0", "", 10},      {"1.2", "", 12},     {"1.3", "", 13},    {"1.4", "", 14},
        {"1.6", "/1.7", 17},  {"1.7", "/1.5", 17}, {"2.0", "", 20},    {"1.3", "/1.6", 16},
        {"1.5", "(1.7)", 15}, {"1.5", "/1.x", 15}, {"1.5", "/17", 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.header) + " " + row.catalogVersion);
        std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
        // An empty string leaves the key out altogether, rather than writing a Version without a
        // value.
        if (*row.catalogVersion) catalog += std::string(" /Version ") + row.catalogVersion;
        std::string bytes =
            pdftest::ClassicFile({catalog + " >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
        // Bytes 5 to 7 are the "x.y" after "%PDF-". Each header in the table has three characters,
        // so the length and the table's offsets do not change.
        bytes.replace(5, 3, row.header);
        OpenedDocument opened(bytes, 0);
        ASSERT_EQ(0L, opened.status);
        PDF_Document_Structure_S structure{};
        ASSERT_EQ(0L, PDF_Document_Get_Structure(opened.document, &structure));
        EXPECT_EQ(row.declared, structure.declared_version);
    }
}
