// Helpers shared by every test suite: scratch folders, the shared test data
// beside the checkout, peer tools run as oracles, and status matchers for the
// libraries' `long` return codes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#define ASSERT_STATUS_OK(expr) ASSERT_EQ(0L, static_cast<long>(expr))
#define EXPECT_STATUS_OK(expr) EXPECT_EQ(0L, static_cast<long>(expr))
#define EXPECT_STATUS(expected, expr) \
    EXPECT_EQ(static_cast<long>(expected), static_cast<long>(expr))

namespace paperon::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScopedTempDir {
  public:
    ScopedTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "paperon-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Points PAPERON_HOME at a fresh folder for the lifetime of the object, so the
// app folders of a test never touch the user's own.
class ScopedPaperonHome {
  public:
    ScopedPaperonHome() {
        const char* old = std::getenv("PAPERON_HOME");
        if (old) previous_ = old, hadPrevious_ = true;
        setenv("PAPERON_HOME", dir_.path().c_str(), 1);
    }
    ~ScopedPaperonHome() {
        if (hadPrevious_)
            setenv("PAPERON_HOME", previous_.c_str(), 1);
        else
            unsetenv("PAPERON_HOME");
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    ScopedTempDir dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Where the test's build tree lies: test executables sit in
// <build>/tests/<module>/, so the build folder is two levels above theirs.
inline std::filesystem::path buildDir() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path().parent_path().parent_path();
}

// A location CTest hands the test in the environment (so that no absolute path
// is compiled in and a clone in another folder reuses the compiler cache);
// run by hand, the test falls back to where the build tree implies it is.
inline std::filesystem::path configuredPath(const char* variable,
                                            const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::filesystem::path(value) : fallback;
}

// The source checkout: <checkout>/build/<name>/ is where builds live.
inline std::filesystem::path sourceDir() {
    return configuredPath("PAPERON_SOURCE_DIR", buildDir().parent_path().parent_path());
}

// The command-line host under test.
inline std::string toolPath() {
    return configuredPath("PAPERON_TOOL", buildDir() / "tools" / "paperon").string();
}

// Small files the tests need, committed under tests/fixtures/.
inline std::filesystem::path fixtures(const std::string& relative = "") {
    auto root = configuredPath("PAPERON_FIXTURES_DIR", sourceDir() / "tests" / "fixtures");
    return relative.empty() ? root : root / relative;
}

// The test data folder, tests/data in the checkout (or PAPERON_TESTDATA_DIR).
// A test that needs it fails with a clear message when it is missing.
inline std::filesystem::path testdata(const std::string& relative = "") {
    std::filesystem::path root =
        configuredPath("PAPERON_TESTDATA_DIR", sourceDir() / "tests" / "data");
    std::filesystem::path wanted = relative.empty() ? root : root / relative;
    if (!std::filesystem::exists(wanted)) {
        ADD_FAILURE() << "test data not found: " << wanted
                      << " (expected in tests/data of the checkout)";
    }
    return wanted;
}

// Read in blocks: test code is not optimised, and a byte-by-byte stream
// iterator under the sanitizers costs tens of nanoseconds a byte.
inline std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    constexpr size_t kBlock = 1 << 16;
    std::vector<unsigned char> bytes;
    std::error_code error;
    auto expected = std::filesystem::file_size(path, error);  // none for a pipe or /proc
    if (!error) bytes.reserve(static_cast<size_t>(expected) + 1);
    size_t size = 0;
    while (in) {
        bytes.resize(size + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + size), kBlock);
        size += static_cast<size_t>(in.gcount());
    }
    bytes.resize(size);
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file's bytes as text, and text written as a file's bytes.
inline std::string readText(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// A path in single quotes for the shell (the tests' own paths hold none).
inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a peer tool through the shell. Arguments are the test's own paths, never outside input.
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        result.output.append(buffer.data(), n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Every page of a PDF as poppler draws it at 36 dpi, the pages' PPM files one after the other
// ("" when pdftoppm draws nothing); the files are made and removed in dir.
inline std::string popplerPages(const std::string& pdf, const ScopedTempDir& dir) {
    const std::string base = dir.file("page");
    runCommand("pdftoppm -r 36 '" + pdf + "' '" + base + "'");
    std::string pixels;
    for (int page = 1;; ++page) {
        const std::string file = base + "-" + std::to_string(page) + ".ppm";
        if (!std::filesystem::exists(file)) break;
        auto bytes = readFile(file);
        pixels.append(bytes.begin(), bytes.end());
        std::remove(file.c_str());
    }
    return pixels;
}

// True when the peer tool is on the PATH; the install script provides all of them,
// so a test that needs one should fail, not skip, when it is absent.
inline bool hasTool(const std::string& name) {
    return runCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

// The Python interpreter that can import `module` (a peer library such as
// pikepdf), or "" when none can.
inline std::string pythonWith(const std::string& module) {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (runCommand(std::string(candidate) + " -c 'import " + module + "' 2>/dev/null")
                .exitCode == 0)
            return candidate;
    return "";
}

inline std::vector<unsigned char> randomBytes(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng() & 0xFF);
    return bytes;
}

}  // namespace paperon::test
