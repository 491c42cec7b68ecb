// Loading the video plugin on first use and calling through its table.
#include "platform/Codecs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "codecs/CodecPlugins.h"

namespace paperon::platform::codecs {
namespace {

template <class Table>
struct Plugin {
    const Table* table = nullptr;
    std::string failure;  // why table is null
};

// The folders the loader searches for the program's own libraries: its run
// path among them. Asked for explicitly because dlopen() with a bare name looks
// at the run path of its caller, and under the address sanitizer the caller is
// the sanitizer's interceptor, not the program.
std::vector<std::string> searchFolders() {
    std::vector<std::string> folders;
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
    std::unique_ptr<void, decltype(&std::free)> buffer(std::malloc(size.dls_size), &std::free);
    auto* info = static_cast<Dl_serinfo*>(buffer.get());
    if (!info) return folders;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) != 0 ||
        dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return folders;
    for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

// The first folder that holds the file wins, as with the loader's own search.
void* openPlugin(const char* file, std::string& failure) {
    failure = std::string("cannot load ") + file + ": not found in the program's library path";
    for (const std::string& folder : searchFolders()) {
        std::string path = folder + "/" + file;
        if (access(path.c_str(), F_OK) != 0) continue;
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        const char* why = dlerror();
        failure = "cannot load " + path + ": " + (why ? why : "no reason given");
        return nullptr;
    }
    return nullptr;
}

// The plugin is never unloaded: OpenCV's module keeps process-wide state (codec
// and back-end registries, thread pools) that must outlive every caller.
template <class Table>
Plugin<Table> load(const char* file, const char* entry) {
    Plugin<Table> plugin;
    void* library = openPlugin(file, plugin.failure);
    if (!library) return plugin;
    auto get = reinterpret_cast<const Table* (*)()>(dlsym(library, entry));
    if (!get) {
        plugin.failure = std::string(file) + " has no entry " + entry;
        return plugin;
    }
    const Table* table = get();
    if (!table || table->version != kPluginVersion || table->size != sizeof(Table)) {
        plugin.failure = std::string(file) + " was built from other sources; rebuild it";
        return plugin;
    }
    plugin.table = table;
    return plugin;
}

template <class Table>
const Table& tableOf(const Plugin<Table>& plugin) {
    if (!plugin.table) CV_Error(cv::Error::StsError, plugin.failure);
    return *plugin.table;
}

const VideoPlugin& videos() {
    static const Plugin<VideoPlugin> plugin =
        load<VideoPlugin>(PAPERON_VIDEO_PLUGIN, "paperon_video_plugin");
    return tableOf(plugin);
}

}  // namespace

std::unique_ptr<VideoFile> VideoFile::open(const std::string& path, int apiPreference) {
    void* video = videos().open(path, apiPreference);
    if (!video) return nullptr;
    return std::unique_ptr<VideoFile>(new VideoFile(video));
}

VideoFile::~VideoFile() { videos().close(video_); }

bool VideoFile::read(cv::Mat& frame) { return videos().read(video_, frame); }

}  // namespace paperon::platform::codecs
