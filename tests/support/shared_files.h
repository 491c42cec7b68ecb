// Input files that peer tools make for a suite's fixture, made once per build
// tree: each shard of a suite runs in a process of its own, and without this
// every shard would start the same converters again. The first process to
// finish publishes its folder by renaming it into place; the others read it.
// The folder's name carries a hash of the recipe, so a changed recipe (or a
// changed script it names) makes a fresh one.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include "test_support.h"

namespace paperon::test {

// The folder holding what `make` wrote for `recipe` (a text naming every
// command and input); empty, with `failure` set, when `make` failed. `make`
// fills the fresh folder it is given and answers "" or what went wrong.
inline std::filesystem::path SharedFiles(
    const std::string& name, const std::string& recipe,
    const std::function<std::string(const std::filesystem::path&)>& make, std::string* failure) {
    namespace fs = std::filesystem;
    fs::path root = buildDir();
    root = root.empty() ? fs::temp_directory_path() / "paperon-shared-files"
                        : root / "tests" / "shared-files";
    const fs::path done = root / (name + "-" + std::to_string(std::hash<std::string>{}(recipe)));
    if (fs::exists(done / ".complete")) return done;
    std::error_code error;
    fs::create_directories(root, error);
    std::string pattern = (root / (name + "-making-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        *failure = "cannot make a folder under " + root.string();
        return {};
    }
    const fs::path fresh = pattern;
    *failure = make(fresh);
    if (!failure->empty()) {
        fs::remove_all(fresh, error);
        return {};
    }
    std::ofstream(fresh / ".complete") << recipe;
    fs::rename(fresh, done, error);
    if (error) fs::remove_all(fresh, error);  // another process published it first
    if (!fs::exists(done / ".complete")) {
        *failure = "cannot publish " + done.string();
        return {};
    }
    return done;
}

// A script's text, for recipes whose result depends on it.
inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace paperon::test
