// Entries of a folder of page images, and the stacked thumbnail of a series.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "common/Image.h"
#include "common/LogService.h"
#include "common/OpenCVImage.h"
#include "imaging/Resize.h"
#include "list/DocumentsFolderClaim.h"
#include "list/NoReplaceRename.h"

namespace Kelvane::Mobile::App {

namespace {

// 8-bit RGBA pixels of any image the reader gives (grey, RGB, RGBA; 8 or 16 bits).
cv::Mat rgbaOf(const Image& image) {
    const auto* opencv = dynamic_cast<const Kelvane::Mobile::detail::OpenCVImage*>(&image);
    if (!opencv) throw InvalidArgumentException("image is not an OpenCV image");
    cv::Mat m = opencv->mat();
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
    if (m.depth() != CV_8U) throw InvalidArgumentException("unsupported page image depth");
    cv::Mat rgba;
    switch (m.channels()) {
        case 1:
            cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(m, rgba, cv::COLOR_RGB2RGBA);
            break;
        case 4:
            rgba = m;
            break;
        default:
            throw InvalidArgumentException("unsupported page image channels");
    }
    return rgba;
}

}  // namespace

CollectionEntry::CollectionEntry(const std::string& path, AppCore* core) : ListEntry(path, core) {
    getFilenamesFromPath();
    getFileMetaData();
    size_t count = filenames().size();
    setPageCount(count > INT_MAX ? INT_MAX : static_cast<int>(count));
}

std::vector<std::string> CollectionEntry::filenames() const {
    std::lock_guard<std::mutex> lock(filenamesMutex_);
    return filenames_;
}

void CollectionEntry::getFilenamesFromPath() {
    std::vector<std::string> names;
    try {
        // The rule a delete and a save take the series' own files by.
        for (const std::string& item : resources()->directoryContents(path()))
            if (detail::isSeriesPage(item)) names.push_back(item);
    } catch (const Exception& e) {
        LogService::Error(std::string("failed to get filenames from path: ") + e.what());
        names.clear();
    }
    // Folder listings come in no particular order; page files are numbered.
    std::sort(names.begin(), names.end());
    std::lock_guard<std::mutex> lock(filenamesMutex_);
    filenames_ = std::move(names);
}

void CollectionEntry::getFileMetaData() {
    unsigned long long size = 0;
    long newest = 0;
    for (const std::string& name : filenames()) {
        FileInfo info = getFileInfo(name);
        size += info.size;
        newest = std::max(newest, static_cast<long>(info.modificationTime));
    }
    setFileSize(size > INT_MAX ? INT_MAX : static_cast<int>(size));
    setCreationDate(newest);
}

void CollectionEntry::deleteDocument() {
    detail::DocumentsFolderClaim hold(documentsFolder());
    const std::string p = path();
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) {
        checkDocumentInside(p);
        if (S_ISLNK(info.st_mode)) {
            // The pages belong to the folder it leads to, listed on its own.
            removeDocumentFile(p, p);
        } else if (!S_ISDIR(info.st_mode)) {
            throw IOException("failed to delete document " + p +
                              ": it is no longer a folder; nothing was removed");
        } else {
            // The pages as the folder holds them now, not as they were listed.
            getFilenamesFromPath();
            for (const std::string& page : filenames()) removeDocumentFile(page, p);
            // Fails, and keeps the folder, while it holds anything else.
            ::rmdir(p.c_str());
        }
    }
    {
        std::lock_guard<std::mutex> lock(filenamesMutex_);
        filenames_.clear();
    }
    deleteMetaData();
}

void CollectionEntry::rename(const std::string& newName) {
    const std::string oldName = documentName();
    if (newName == oldName) return;
    detail::DocumentsFolderClaim hold(documentsFolder());
    checkDocumentName(newName);
    if (std::string problem = seriesNameProblem(newName, pageCount()); !problem.empty())
        throw InvalidArgumentException("invalid document name: " + problem);
    const std::string from = path();
    const std::string folder = documentsFolder();
    const std::string target = folder + "/" + newName;
    checkInsideFolder(from, folder);
    checkInsideFolder(target, folder);
    int error = detail::renameNoReplace(from, target);
    if (error == EEXIST)
        throw std::runtime_error("Rename failed: document with name " + newName +
                                 " already exists.");
    if (error != 0)
        throw IOException("failed to rename " + from + " to " + target + ": " +
                          std::strerror(error));
    setPath(target);
    moveMetaDataFrom(from);
    getFilenamesFromPath();
    renamePageFiles(oldName, newName);
    getFilenamesFromPath();
}

// The folder has its new name already: a page file that cannot follow keeps
// its old name and stays a page of the series.
void CollectionEntry::renamePageFiles(const std::string& oldName, const std::string& newName) {
    const std::string folder = path();
    const std::string oldPrefix = folder + "/" + oldName + "_page_";
    bool renamed = false;
    for (const std::string& file : filenames()) {
        if (file.rfind(oldPrefix, 0) != 0) continue;
        const std::string number = file.substr(oldPrefix.size());
        if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) continue;
        const std::string target = folder + "/" + newName + "_page_" + number;
        if (int error = detail::renameNoReplace(file, target))
            LogService::Error("failed to rename page file " + file + ": " + std::strerror(error));
        else
            renamed = true;
    }
    // The folder's time moved with its names, not its pictures: the thumbnail
    // stays as new as the document, or the cache would take it for an old one.
    const std::string thumbnail = thumbnailFilename();
    if (renamed && !thumbnail.empty()) ::utimensat(AT_FDCWD, thumbnail.c_str(), nullptr, 0);
}

void ImageSeriesEntry::generateMetaData() {
    try {
        saveThumbnailAndStoreFilename(generateThumbnail());
        metaDataUpdateFinished();
    } catch (const Exception&) {
        // a page image that cannot be read: the entry keeps what it had
    }
}

std::string ImageSeriesEntry::thumbnailExtension() const { return ".png"; }

std::string ImageSeriesEntry::mimeType(int page) const {
    const std::vector<std::string> names = filenames();
    if (page < 0 || static_cast<size_t>(page) >= names.size()) return "";
    if (isJPEG(names[static_cast<size_t>(page)])) return "image/jpeg";
    if (hasSuffixIgnoringCase(names[static_cast<size_t>(page)], ".png")) return "image/png";
    return "";
}

std::shared_ptr<Image> ImageSeriesEntry::generateThumbnail() const {
    const std::vector<std::string> names = filenames();
    const int T = core() ? core()->configuration()->documentThumbnailSize() : 192;
    const int n = std::min(pageCount(), static_cast<int>(names.size()));
    const int k = std::min(n, 3);
    if (k <= 0) return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>();
    const int t = k - 1;
    const int s = static_cast<int>((1.0f - 0.1f * static_cast<float>(t)) * static_cast<float>(T));
    const int d = k == 1 ? 0 : (T - s) / t;
    cv::Mat canvas(T, T, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    int width = 0, height = 0;
    for (int i = t; i >= 0; --i) {
        std::shared_ptr<Image> page = Image::fromFile(names[static_cast<size_t>(i)]);
        page = Imaging::Resize(s, s, true).transform(page);
        cv::Mat tile = rgbaOf(*page);
        const int x = i * d, y = (t - i) * d;
        const int w = std::min(tile.cols, T - x), h = std::min(tile.rows, T - y);
        tile(cv::Rect(0, 0, w, h)).copyTo(canvas(cv::Rect(x, y, w, h)));
        width = std::max(width, x + w);
        height = std::max(height, y + h);
    }
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(
        canvas(cv::Rect(0, 0, width, height)).clone(), Colorspace::RGBA);
}

}  // namespace Kelvane::Mobile::App
