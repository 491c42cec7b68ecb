// Helpers of the session tests: stand-ins for the compression SDK's pages and
// documents that record what sessions ask of them (a page's compression can
// be held at a gate or made to fail), small page pictures, and a core over a
// manual main queue with its own home folder and documents folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/CompressionSdk.h"
#include "app/Device.h"
#include "app_test_support.h"
#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "common/ResourceManager.h"
#include "image_processor_test_support.h"
#include "platform/DeviceFacts.h"
#include "test_support.h"

namespace paperon::test::app {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::CompressionParameter;
using Kelvane::Mobile::Document;
using Kelvane::Mobile::DocumentProperties;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::Page;

// A picture of the given colour space whose first sample is `mark`, so that a
// page can be told apart after a trip through its file (PNG keeps it exactly,
// JPEG within a few levels on a flat picture).
inline std::shared_ptr<Image> pagePicture(Colorspace colorspace, int mark, int width = 40,
                                          int height = 60) {
    int type = colorspace == Colorspace::RGB ? CV_8UC3 : CV_8UC1;
    unsigned char value = static_cast<unsigned char>(mark);
    if (colorspace == Colorspace::Bitonal) value = mark ? 255 : 0;
    cv::Mat pixels(height, width, type, cv::Scalar::all(value));
    auto image = std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(pixels, colorspace);
    image->setResolution(200, 200);
    return image;
}

inline int firstSample(Image const& image) { return image.data()[0]; }

// What the stand-in SDK saw, shared by its pages and documents.
struct SdkRecord {
    std::mutex mutex;
    std::vector<int> compressedMarks;  // first sample of each page compressed, in order
    std::atomic<int> pagesCreated{0};
    std::function<void()> beforeCompress;  // runs on the compressing thread
    std::function<void()> beforeLoad;      // runs on the loading thread
    std::atomic<bool> failCompression{false};
    std::vector<std::string> savedPaths;
};

class FakePage : public Page {
  public:
    FakePage(std::shared_ptr<Image> image, CompressionParameter parameter,
             std::shared_ptr<SdkRecord> record, bool compressed = false)
        : image_(std::move(image)),
          parameter_(std::move(parameter)),
          record_(std::move(record)),
          compressed_(compressed) {}

    void compress() override {
        if (compressed_) return;
        if (record_->beforeCompress) record_->beforeCompress();
        if (record_->failCompression) throw Kelvane::Mobile::CompressionException("refused");
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->compressedMarks.push_back(firstSample(*image_));
        compressed_ = true;
    }
    void closeExtraMaskOutput() override {}
    std::future<void> compressAsync() override { return {}; }
    Kelvane::Mobile::CompressionState compressionState() const override {
        return compressed_ ? Kelvane::Mobile::CompressionState::Compressed
                           : Kelvane::Mobile::CompressionState::Uncompressed;
    }
    Kelvane::Mobile::PageRotation rotation() const override { return {}; }
    void setRotation(Kelvane::Mobile::PageRotation) override {}
    std::shared_ptr<Document> document() const override { return nullptr; }
    std::shared_ptr<const Image> image() const override { return image_; }
    void setHiddenText(Kelvane::Mobile::OCRResult const&) override {}

    bool compressed() const { return compressed_; }
    CompressionParameter const& parameter() const { return parameter_; }

  private:
    std::shared_ptr<Image> image_;
    CompressionParameter parameter_;
    std::shared_ptr<SdkRecord> record_;
    std::atomic<bool> compressed_;
};

// Saves as a small text file: "pages N", "creator C", "version V", then one
// line per page with its first sample. Loads such files back.
class FakeDocument : public Document {
  public:
    FakeDocument(DocumentProperties properties, std::shared_ptr<SdkRecord> record)
        : properties_(std::move(properties)), record_(std::move(record)) {}

    void save(std::string const& path) const override {
        if (pages_.empty()) throw Kelvane::Mobile::Exception("cannot save empty document");
        std::ofstream out(path, std::ios::trunc);
        if (!out) throw Kelvane::Mobile::IOException("Failed to open output file");
        out << "pages " << pages_.size() << "\ncreator " << properties_.creator << "\nversion "
            << static_cast<int>(properties_.version) << '\n';
        for (auto const& page : pages_) out << firstSample(*page->image()) << '\n';
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->savedPaths.push_back(path);
    }
    void add(std::shared_ptr<Page> page) override { insert(std::move(page), -1); }
    void insert(std::shared_ptr<Page> page, int) override {
        if (!page) throw Kelvane::Mobile::InvalidArgumentException("Page is nullptr");
        page->compress();
        pages_.push_back(std::move(page));
    }
    void movePage(std::shared_ptr<Page> page) override { add(std::move(page)); }
    void reorder(int, int) override {}
    std::shared_ptr<Page> page(int index) const override {
        return pages_.at(static_cast<size_t>(index));
    }
    int indexOf(std::shared_ptr<Page>) const override { return -1; }
    bool remove(int index) override {
        if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
        pages_.erase(pages_.begin() + index);
        return true;
    }
    bool remove(std::shared_ptr<Page>) override { return false; }
    void merge(std::shared_ptr<Document>) override {}
    DocumentProperties const& properties() const override { return properties_; }
    size_t pageCount() const override { return pages_.size(); }
    bool empty() const override { return pages_.empty(); }

    std::vector<std::shared_ptr<Page>> pages_;

  private:
    DocumentProperties properties_;
    std::shared_ptr<SdkRecord> record_;
};

class FakeSdk : public Kelvane::Mobile::App::CompressionSdk {
  public:
    explicit FakeSdk(std::shared_ptr<SdkRecord> record) : record_(std::move(record)) {}

    std::shared_ptr<Page> createPage(std::shared_ptr<Image> image,
                                     CompressionParameter const& parameter) const override {
        if (!image) throw Kelvane::Mobile::InvalidArgumentException("image is nullptr");
        ++record_->pagesCreated;
        return std::make_shared<FakePage>(image, parameter, record_);
    }
    std::shared_ptr<Document> createDocument(DocumentProperties const& properties) const override {
        return std::make_shared<FakeDocument>(properties, record_);
    }
    // Reads what FakeDocument::save wrote: compressed pages of flat grey pictures.
    std::shared_ptr<Document> loadDocument(std::string const& path) const override {
        if (record_->beforeLoad) record_->beforeLoad();
        std::ifstream in(path);
        std::string word;
        size_t count = 0;
        DocumentProperties properties;
        int version = 0;
        if (!(in >> word >> count) || word != "pages")
            throw Kelvane::Mobile::IOException("Failed to open file");
        in >> word;
        std::getline(in >> std::ws, properties.creator);
        in >> word >> version;
        properties.version = static_cast<Kelvane::Mobile::PDFAVersion>(version);
        auto document = std::make_shared<FakeDocument>(properties, record_);
        for (size_t i = 0; i < count; ++i) {
            int mark = 0;
            in >> mark;
            document->pages_.push_back(std::make_shared<FakePage>(
                pagePicture(Colorspace::Gray, mark), CompressionParameter(), record_, true));
        }
        return document;
    }

  private:
    std::shared_ptr<SdkRecord> record_;
};

// A test's world: its own home folder (documents, caches, temporary files),
// the stand-in SDK, a phone's screen and a core over a manual main queue. The
// platform's main loop runs on a thread of its own, for platform pictures.
class SessionWorld {
  public:
    explicit SessionWorld(uint64_t memoryBytes = 2000000000ull) {
        paperon::platform::DeviceFacts facts;
        facts.physicalMemoryBytes = memoryBytes;
        paperon::platform::DeviceFacts::setOverride(facts);
        Kelvane::Mobile::App::CompressionSdk::install(std::make_shared<FakeSdk>(record));
        documents = (home_.path() / "Documents").string();
        std::filesystem::create_directories(documents);
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents);
        core =
            std::make_unique<TestCore>(std::make_unique<Kelvane::Mobile::App::iOSDevice>(), main);
        temporaryFolder = Kelvane::Mobile::ResourceManager::Instance()->getTemporaryPath();
    }
    ~SessionWorld() {
        core.reset();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        Kelvane::Mobile::App::CompressionSdk::install(nullptr);
        paperon::platform::DeviceFacts::setOverride(std::nullopt);
    }

    // Returns once the worker has run every task queued so far and those they
    // queued in turn (a pass chain of up to `rounds` passes).
    void settle(int rounds = 12) {
        for (int round = 0; round < rounds; ++round) {
            std::promise<void> reached;
            core->taskQueue()->enqueue([&] { reached.set_value(); },
                                       Kelvane::Mobile::App::Priority2);
            reached.get_future().get();
        }
    }

    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(temporaryFolder))
            names.push_back(entry.path().filename().string());
        return names;
    }

  private:
    ScopedPaperonHome home_;

  public:
    std::shared_ptr<SdkRecord> record = std::make_shared<SdkRecord>();
    std::string documents;
    std::string temporaryFolder;
    paperon::platform::ManualClock clock;
    paperon::platform::MainQueue main{clock};
    PlatformMainLoop loop;
    std::unique_ptr<TestCore> core;
};

}  // namespace paperon::test::app
