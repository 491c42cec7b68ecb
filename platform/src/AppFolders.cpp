/*
 * Works out where the program keeps its files, from environment variables with fixed fallbacks,
 * and prepares a per-user temporary folder. PAPERON_HOME, when not empty, replaces the XDG, home
 * and TMPDIR locations, but not the bundle folder, which has its own variable. Nothing is cached:
 * each call reads the environment again. Apart from privateTemporaryFolder, the functions only
 * compute or inspect paths and create nothing.
 */
#include "platform/AppFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace paperon::platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // Without HOME the folder comes from the password database, and "/" stands in when that has no
    // entry, so the result is never null.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// $variable when set to an absolute path, else the fallback below the home folder.
std::string xdgFolder(const char* variable, const char* fallback) {
    std::string value = environment(variable);
    if (!value.empty() && value.front() == '/') return value;
    return homeFolder() + "/" + fallback;
}

std::string paperonHome() { return environment("PAPERON_HOME"); }

// The first part of path, from the root, that is there but is not a folder
// (links followed); "" when every part is a folder or missing.
std::string firstPartNotAFolder(const std::string& path) {
    std::filesystem::path part;
    for (const auto& component : std::filesystem::path(path)) {
        part /= component;
        struct stat st {};
        // A part that cannot be examined ends the walk with "", because nothing below a missing
        // part can exist yet.
        if (::stat(part.c_str(), &st) != 0) return "";
        if (!S_ISDIR(st.st_mode)) return part.string();
    }
    return "";
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::string homeProblem() {
    const std::string home = paperonHome();
    if (home.empty()) return "";
    const std::string file = firstPartNotAFolder(home);
    if (file.empty()) return "";
    // Normalised and stripped of trailing slashes to match the form the walk returns: for
    // "/a/file/" both become "/a/file", so the message names the value itself rather than a
    // parent.
    std::string whole = std::filesystem::path(home).lexically_normal().string();
    while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
    if (file == whole) return "PAPERON_HOME " + home + " is not a folder";
    return "PAPERON_HOME " + home + " cannot be a folder: " + file + " is not a folder";
}

std::string libraryFolder() {
    std::string home = paperonHome();
    if (!home.empty()) return home + "/Library";
    // With neither variable set and home /home/u this gives /home/u/.local/share/paperon.
    return xdgFolder("XDG_DATA_HOME", ".local/share") + "/paperon";
}

std::string cachesFolder() {
    std::string home = paperonHome();
    if (!home.empty()) return home + "/Caches";
    return xdgFolder("XDG_CACHE_HOME", ".cache") + "/paperon";
}

std::string documentsFolder() {
    std::string home = paperonHome();
    if (!home.empty()) return home + "/Documents";
    return libraryFolder() + "/Documents";
}

std::string applicationSupportFolder() { return libraryFolder() + "/Application Support"; }

std::string bundleFolder() {
    std::string configured = environment("PAPERON_BUNDLE_DIR");
    if (!configured.empty()) return configured;
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "";
    // Two levels up from the executable: /opt/x/bin/app gives /opt/x/share/paperon.
    return (exe.parent_path().parent_path() / "share" / "paperon").string();
}

// Returns true only once path is a real folder, owned by this user, with mode 0700. path is
// assigned before the checks, so it also holds a value on failure.
bool privateTemporaryFolder(std::string& path, std::string* error) {
    std::string home = paperonHome();
    if (!home.empty()) {
        path = home + "/tmp";
        if (std::string problem = homeProblem(); !problem.empty())
            return setError(error, problem), false;
        std::error_code ignored;
        // mkdir below makes only the last part, so the parents must exist first; a failure here
        // surfaces as mkdir's error.
        std::filesystem::create_directories(home, ignored);
    } else {
        std::string base = environment("TMPDIR");
        if (base.empty() || base.front() != '/') base = "/tmp";
        path = base + "/paperon-" + std::to_string(::getuid());
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return setError(error,
                        std::string("cannot create temporary folder: ") + std::strerror(errno)),
               false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path is refused even when it leads
    // to a folder.
    if (::lstat(path.c_str(), &st) != 0)
        return setError(error,
                        std::string("cannot inspect temporary folder: ") + std::strerror(errno)),
               false;
    if (!S_ISDIR(st.st_mode)) return setError(error, "temporary folder is not a folder"), false;
    if (st.st_uid != ::getuid())
        return setError(error, "temporary folder belongs to another user"), false;
    // An existing folder keeps its old mode through mkdir, so 0755, for example, is tightened to
    // 0700 here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return setError(error, std::string("cannot make temporary folder private: ") +
                                   std::strerror(errno)),
               false;
    return true;
}

}  // namespace paperon::platform
