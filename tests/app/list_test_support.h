// The document list's test world: a private home with a documents folder, a
// core over a manual main queue, PDFs from a stand-in SDK whose documents have
// a chosen creator and page pictures, and small picture files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/ListEntry.h"
#include "app_test_support.h"
#include "common/OpenCVImage.h"
#include "common/ResourceManager.h"
#include "sdk/Document.h"
#include "sdk/Page.h"
#include "test_support.h"

namespace paperon::test::list {

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::App;
namespace fs = std::filesystem;

// A page that only shows its picture.
class PictureOnlyPage : public Page {
  public:
    explicit PictureOnlyPage(std::shared_ptr<Image> image) : image_(std::move(image)) {}
    void compress() override {}
    void closeExtraMaskOutput() override {}
    std::future<void> compressAsync() override { return {}; }
    CompressionState compressionState() const override { return CompressionState{}; }
    PageRotation rotation() const override { return PageRotation{}; }
    void setRotation(PageRotation) override {}
    std::shared_ptr<Document> document() const override { return nullptr; }
    std::shared_ptr<const Image> image() const override { return image_; }
    void setHiddenText(OCRResult const&) override {}

  private:
    std::shared_ptr<Image> image_;
};

// A loaded PDF as the list sees it: a creator text and page pictures.
class StandInDocument : public Document {
  public:
    StandInDocument(std::string creator, std::vector<std::shared_ptr<Image>> pictures) {
        properties_.creator = std::move(creator);
        for (auto& p : pictures) pages_.push_back(std::make_shared<PictureOnlyPage>(p));
    }
    void save(std::string const&) const override { throw std::logic_error("not used"); }
    void add(std::shared_ptr<Page>) override { throw std::logic_error("not used"); }
    void insert(std::shared_ptr<Page>, int) override { throw std::logic_error("not used"); }
    void movePage(std::shared_ptr<Page>) override { throw std::logic_error("not used"); }
    void reorder(int, int) override { throw std::logic_error("not used"); }
    std::shared_ptr<Page> page(int index) const override {
        return pages_.at(static_cast<size_t>(index));
    }
    int indexOf(std::shared_ptr<Page>) const override { return -1; }
    bool remove(int) override { return false; }
    bool remove(std::shared_ptr<Page>) override { return false; }
    void merge(std::shared_ptr<Document>) override { throw std::logic_error("not used"); }
    DocumentProperties const& properties() const override { return properties_; }
    size_t pageCount() const override { return pages_.size(); }
    bool empty() const override { return pages_.empty(); }

  private:
    DocumentProperties properties_;
    std::vector<std::shared_ptr<Page>> pages_;
};

// Loads "PDFs" registered by path; an unregistered path fails as the SDK does.
class StandInSdk {
  public:
    std::shared_ptr<Document> loadDocument(std::string const& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = documents_.find(path);
        if (it == documents_.end()) throw IOException("Failed to open file");
        ++loads_[path];
        return it->second;
    }
    void put(const std::string& path, std::shared_ptr<Document> document) {
        std::lock_guard<std::mutex> lock(mutex_);
        documents_[path] = std::move(document);
    }
    int loads(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = loads_.find(path);
        return it == loads_.end() ? 0 : it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Document>> documents_;
    mutable std::map<std::string, int> loads_;
};

// A solid picture in RGB order.
inline std::shared_ptr<Image> solid(int width, int height, cv::Scalar rgb) {
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(
        cv::Mat(height, width, CV_8UC3, rgb), Colorspace::RGB);
}

// Writes a solid picture file (PNG or JPEG by extension); rgb in R, G, B order.
inline void writePicture(const std::string& path, int width, int height, cv::Scalar rgb,
                         int channels = 3) {
    cv::Mat m;
    if (channels == 1)
        m = cv::Mat(height, width, CV_8UC1, cv::Scalar(rgb[0]));
    else
        m = cv::Mat(height, width, CV_8UC3, cv::Scalar(rgb[2], rgb[1], rgb[0]));
    if (!cv::imwrite(path, m)) throw std::runtime_error("cannot write " + path);
}

class ListWorld {
  public:
    ListWorld() : main(clock) {
        fs::create_directories(documents());
        ResourceManager::Instance()->setDocumentPath(documents());
        sdk = std::make_shared<StandInSdk>();
        PDFEntry::setLoader(
            [sdk = sdk](const std::string& path) { return sdk->loadDocument(path); });
        core = std::make_unique<app::TestCore>(std::make_unique<iOSDevice>(), main);
    }
    ~ListWorld() {
        core.reset();
        PDFEntry::setLoader(nullptr);
        ResourceManager::Instance()->setDocumentPath("");
    }

    // A new core over the same folders, as a second run of the program sees them.
    void restart() {
        core.reset();
        core = std::make_unique<app::TestCore>(std::make_unique<iOSDevice>(), main);
    }

    // Every task queued so far has run, and so has the main-thread work they posted.
    void finishTasks() {
        std::promise<void> done;
        core->taskQueue()->enqueue([&done] { done.set_value(); }, Priority2);
        done.get_future().wait();
        main.drain();
    }

    std::string documents() const { return (home.path() / "Documents").string(); }
    std::string doc(const std::string& name) const { return documents() + "/" + name; }
    std::string thumbnails() const { return core->configuration()->thumbnailDirectory(); }
    std::string thumb(const std::string& name) const { return thumbnails() + "/" + name; }

    // A file whose content only its size matters for.
    void touch(const std::string& name, size_t bytes = 100) const {
        writeFile(doc(name), std::vector<unsigned char>(bytes, 'x'));
    }
    // A PDF file on disk the stand-in SDK opens as the given document.
    void pdf(const std::string& name, const std::string& creator,
             std::vector<std::shared_ptr<Image>> pages) {
        touch(name);
        sdk->put(doc(name), std::make_shared<StandInDocument>(creator, std::move(pages)));
    }

    ScopedPaperonHome home;
    platform::ManualClock clock;
    platform::MainQueue main;
    std::shared_ptr<StandInSdk> sdk;
    std::unique_ptr<app::TestCore> core;
};

}  // namespace paperon::test::list
