#include "sdk/detail/PDFLibDocument.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include "WindowedFileInput.h"
#include "common/Exception.h"
#include "sdk/detail/PDFLibError.h"
#include "sdk/detail/PDFLibPage.h"
#include "sdk/detail/PDFLibUtil.h"
#include "sdk/detail/ReplacingFile.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr long kUtf8 = 1;

// The levels whose export adds tagging to every page.
bool exportTagsPages(PDFAVersion version) {
    return version == PDFAVersion::PDFA_1A || version == PDFAVersion::PDFA_2A ||
           version == PDFAVersion::PDFA_3A;
}

long startDocument(DocumentHandle& document, long conformance, JPM_Callback_Read read, void* stream,
                   const JPM_PDF_Message_Data_S* messages = nullptr) {
    JPM_Handle_PDF_Document_S* created = nullptr;
    long status =
        read != nullptr
            ? JPM_PDF_Document_Start_Heard(&created, Mobile_AllocCallback, nullptr,
                                           Mobile_FreeCallback, nullptr, read, stream, conformance,
                                           JPM_PDF_OPEN_TYPE_TOLERANT, messages)
            : JPM_PDF_Document_Start_Ex(&created, Mobile_AllocCallback, nullptr,
                                        Mobile_FreeCallback, nullptr, read, stream, conformance);
    document.reset(created);
    return document ? status : (status != 0 ? status : JPM_ERROR_BAD_HANDLE);
}

// The output stream and where its next byte goes. The engine writes a file
// front to back in many small pieces, each with its position; positioning a
// file stream writes out its buffer, so a piece that continues where the
// last one ended is written without it.
struct TrackedOutput {
    std::ostream* stream;
    uint64_t next = 0;
    bool known = false;
};

uint64_t writeTracked(const unsigned char* buffer, uint64_t position, uint64_t count,
                      const char* location, void* user) {
    auto* output = static_cast<TrackedOutput*>(user);
    std::ostream& stream = *output->stream;
    if (output->known && position == output->next && stream.good() &&
        count <= static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max())) {
        stream.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
        output->known = static_cast<bool>(stream);
        output->next = position + count;
        return stream ? count : 0;
    }
    uint64_t written = Mobile_WriteCallback(buffer, position, count, location, &stream);
    output->known = written == count;
    output->next = position + written;
    return written;
}

}  // namespace

long PDFLibDocument::LibraryMessages::heard(long level, long, const char* text, void* param) {
    // Warnings tell of repairs that worked; only an error explains a failure.
    if (level == 2 && text != nullptr && *text != '\0')
        static_cast<LibraryMessages*>(param)->last = text;
    return 0;
}

PDFLibDocument::PDFLibDocument() = default;

PDFLibDocument::PDFLibDocument(DocumentProperties const& properties)
    : handle(createDocument(properties, nullptr, nullptr)), properties_(properties) {}

PDFLibDocument::~PDFLibDocument() {
    // Pages held elsewhere keep an AddedState whose document has expired;
    // the engine document goes before the file it reads from.
    pages.clear();
    handle.reset();
    source.reset();
}

std::shared_ptr<Document> PDFLibDocument::fromFile(std::string const& path) {
    auto document = std::make_shared<PDFLibDocument>();
    document->open(path);
    return document;
}

DocumentHandle PDFLibDocument::createDocument(DocumentProperties const& properties,
                                              JPM_Callback_Read read, void* stream) {
    DocumentHandle created;
    if (long status =
            startDocument(created, PDFLibUtil::translate(properties.version), read, stream))
        throw Exception("Failed to create PDFLib document: " + engineFailure(status, ""));
    return created;
}

void PDFLibDocument::open(std::string const& path) {
    openDocument(path);
    generatePages();
    properties_.version =
        PDFLibUtil::translateConformance(JPM_PDF_Document_Get_PDF_A_Conform(handle.get()));
}

void PDFLibDocument::openDocument(std::string const& path) {
    auto file = std::make_unique<WindowedFileInput>(path);
    if (!file->isOpen())
        throw IOException("Failed to open file " + path + ": " +
                          (file->openError() != 0 ? std::strerror(file->openError())
                                                  : "the file could not be opened"));
    // Conformance 0: the document keeps the file's own PDF/A claim (none for a
    // plain PDF), which properties() then reports and a save writes back.
    DocumentHandle opened;
    messages_->last.clear();
    long status =
        startDocument(opened, 0, Mobile_StreamInputCallback, file.get(), &messages_->data);
    if (status == JPM_ERROR_PDFA_CHANGE) {
        // A claim naming no level the engine knows: open the file under a
        // level and drop that level again, so nothing new is claimed for it.
        status = startDocument(opened, PDFLibUtil::translate(PDFAVersion::PDFA_2U),
                               Mobile_StreamInputCallback, file.get(), &messages_->data);
        if (status == 0) status = JPM_PDF_Document_Unset_PDF_A_Conform(opened.get());
    }
    if (status != 0)
        throw Exception("Failed to create PDFLib document: " + path + ": " +
                        engineFailure(status, messages_->last));
    path_ = path;
    handle.reset();
    source = std::move(file);
    handle = std::move(opened);
    readCreatorString();
}

void PDFLibDocument::generatePages() {
    uint64_t count = 0;
    JPM_PDF_Document_Get_Property(handle.get(), JPM_PDF_DOCUMENT_PROP_PAGE_COUNT, &count);
    pages.reserve(static_cast<size_t>(count));
    auto self = shared_from_this();
    for (uint64_t i = 0; i < count; ++i) pages.push_back(std::make_shared<PDFLibPage>(self));
}

void PDFLibDocument::readCreatorString() {
    uint64_t length = 0;
    JPM_PDF_Document_Meta_Data_Get_Info_Length(handle.get(), JPM_PDF_INFO_CREATOR, &length, kUtf8);
    std::vector<unsigned char> buffer(static_cast<size_t>(length) + 1, 0);
    uint64_t written = length;
    if (JPM_PDF_Document_Meta_Data_Get_Info(handle.get(), JPM_PDF_INFO_CREATOR, buffer.data(),
                                            &written, kUtf8) != 0 ||
        written > length)
        written = 0;
    buffer[static_cast<size_t>(written)] = 0;
    properties_.creator = reinterpret_cast<const char*>(buffer.data());
}

void PDFLibDocument::setCreatorString() const {
    JPM_PDF_Document_Meta_Data_Set_Info(
        handle.get(), JPM_PDF_INFO_CREATOR,
        reinterpret_cast<const unsigned char*>(properties_.creator.data()),
        properties_.creator.size(), kUtf8);
}

void PDFLibDocument::save(std::string const& path) const {
    if (pages.empty()) throw Exception("cannot save empty document");
    setCreatorString();
    // Tagged at export, the pages differ from the copies they were made from.
    if (exportTagsPages(properties_.version))
        for (auto const& page : pages) toLibPage(page).takeOwnCopy();
    ReplacingFile file(path);
    // The stream's failing write leaves its reason (a full disk) in errno.
    errno = 0;
    heard().clear();
    TrackedOutput output{&file.stream()};
    if (long status = JPM_PDF_Document_Export_Document_Ex(handle.get(), writeTracked, &output, 0)) {
        // A stream that failed has its reason; otherwise the engine's is told.
        if (!file.stream().good()) throw Exception(file.writeFailure(errno));
        // The file read from follows: its data is what the library could not write.
        throw Exception(engineFailure(file.writeFailure(0), path_, status, heard()));
    }
    file.commit();
}

void PDFLibDocument::add(std::shared_ptr<Page> page) {
    insert(std::move(page), static_cast<int>(pageCount()));
}

PDFLibPage& PDFLibDocument::toLibPage(std::shared_ptr<Page> const& page) {
    auto* libPage = dynamic_cast<PDFLibPage*>(page.get());
    if (!libPage) throw Exception("Unsupported Page type");
    return *libPage;
}

void PDFLibDocument::insert(std::shared_ptr<Page> page, int index) {
    if (!page) throw InvalidArgumentException("Page is nullptr");
    if (page->document()) throw Exception("Page already contained in a document");
    PDFLibPage& libPage = toLibPage(page);
    page->compress();
    size_t position = (index >= 0 && static_cast<size_t>(index) < pages.size())
                          ? static_cast<size_t>(index)
                          : pages.size();
    pages.reserve(pages.size() + 1);  // the list cannot fail once the engine took the page
    // The page switches to its added state only once its copy is in.
    libPage.addingToDocument(
        shared_from_this(), [this, position](JPM_Handle_PDF_Document_S* single) {
            heard().clear();
            if (long status = JPM_PDF_Document_Add_Page(handle.get(), single, 0, position))
                throw Exception(failure("Failed to insert page", status));
        });
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(position), std::move(page));
}

void PDFLibDocument::movePage(std::shared_ptr<Page> page) {
    if (page) {
        if (auto current = page->document()) current->remove(page);
    }
    add(std::move(page));
}

void PDFLibDocument::reorder(int from, int to) {
    const int count = static_cast<int>(pages.size());
    if (to < 0 || to >= count) to = count - 1;
    if (from == to) return;
    if (from < 0 || from >= count) throw InvalidArgumentException("Source index out of range");
    reorderPdfLib(static_cast<size_t>(from), static_cast<size_t>(to));
    reorderPageList(static_cast<size_t>(from), static_cast<size_t>(to));
}

void PDFLibDocument::reorderPageList(size_t from, size_t to) {
    auto moved = std::move(pages[from]);
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(from));
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

void PDFLibDocument::reorderPdfLib(size_t from, size_t to) {
    heard().clear();
    if (long status = JPM_PDF_Document_Move_Page(handle.get(), from, to))
        throw Exception(failure("Failed to reorder", status));
}

std::shared_ptr<Page> PDFLibDocument::page(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= pages.size())
        throw InvalidArgumentException("Page index out of range");
    return pages[static_cast<size_t>(index)];
}

int PDFLibDocument::indexOf(std::shared_ptr<Page> page) const {
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i] == page) return static_cast<int>(i);
    return -1;
}

DocumentHandle PDFLibDocument::createCopyBeforeRemoval(size_t index) {
    if (pages[index].use_count() <= 1) return nullptr;
    if (DocumentHandle own = toLibPage(pages[index]).takeOwnCopy()) return own;
    DocumentHandle copy = createDocument(properties_, nullptr, nullptr);
    heard().clear();
    if (long status = JPM_PDF_Document_Add_Page(copy.get(), handle.get(), index, 0))
        throw Exception(failure("Failed to copy page", status));
    return copy;
}

bool PDFLibDocument::remove(int index) {
    if (index < 0 || static_cast<size_t>(index) >= pages.size()) return false;
    const auto position = static_cast<size_t>(index);
    DocumentHandle copy;
    try {
        // A page the caller still holds leaves with its own copy of its page.
        copy = createCopyBeforeRemoval(position);
    } catch (Exception const&) {
        return false;
    }
    if (JPM_PDF_Document_Delete_Page(handle.get(), position) != 0) return false;
    std::shared_ptr<Page> removed = std::move(pages[position]);
    // The engine no longer has the page: the list follows whatever happens next.
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(position));
    toLibPage(removed).removedFromDocument(std::move(copy));
    return true;
}

bool PDFLibDocument::remove(std::shared_ptr<Page> page) {
    if (!page) return false;
    int index = indexOf(page);
    if (index < 0) return false;
    return remove(index);
}

void PDFLibDocument::merge(std::shared_ptr<Document> other) {
    if (!other) throw InvalidArgumentException("Document is nullptr");
    if (other.get() == this) throw Exception("Cannot merge a document into itself");
    auto* source = dynamic_cast<PDFLibDocument*>(other.get());
    if (!source) throw Exception("Unsupported Document type");
    const size_t first = pages.size();
    const size_t count = source->pageCount();
    pages.reserve(first + count);
    auto self = shared_from_this();
    for (size_t i = 0; i < count; ++i) {
        auto added = std::make_shared<PDFLibPage>(self);
        heard().clear();
        source->heard().clear();
        if (long status =
                JPM_PDF_Document_Add_Page(handle.get(), source->documentHandle(), i, first + i)) {
            // Either library may tell why: the source's of the page it could
            // not give, ours of the page it could not take.
            std::string where = "page " + std::to_string(i + 1);
            if (!source->path().empty()) where += " of " + source->path();
            const std::string& reason = source->heard().empty() ? heard() : source->heard();
            throw Exception(engineFailure("Failed to merge document", where, status, reason));
        }
        pages.push_back(std::move(added));
    }
}

std::string PDFLibDocument::failure(std::string const& text, long status) const {
    return engineFailure(text, path_, status, heard());
}

}  // namespace Kelvane::Mobile::detail
