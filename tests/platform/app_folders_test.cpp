// App folders, the private temporary folder and the system-log sink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppFolders.h"
#include "platform/SystemLog.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not stay valid after the change. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, previous_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::string previous_;
    // Tells a variable that was unset from one set to an empty string, so the destructor can
    // restore either state.
    bool had_ = false;
};

TEST(AppFolders, PaperonHomeHoldsEveryFolder) {
    paperon::test::ScopedPaperonHome home;
    std::string h = home.path().string();
    EXPECT_EQ(h + "/Library", libraryFolder());
    EXPECT_EQ(h + "/Caches", cachesFolder());
    EXPECT_EQ(h + "/Documents", documentsFolder());
    EXPECT_EQ(h + "/Library/Application Support", applicationSupportFolder());
    std::string tmp;
    ASSERT_TRUE(privateTemporaryFolder(tmp, nullptr));
    EXPECT_EQ(h + "/tmp", tmp);
}

TEST(AppFolders, WithoutPaperonHomeTheXdgFoldersAreUsed) {
    paperon::test::ScopedTempDir dir;
    ScopedEnv noHome("PAPERON_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", dir.file("data").c_str());
    ScopedEnv cache("XDG_CACHE_HOME", dir.file("cache").c_str());
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    EXPECT_EQ(dir.file("data") + "/paperon", libraryFolder());
    EXPECT_EQ(dir.file("data") + "/paperon/Documents", documentsFolder());
    EXPECT_EQ(dir.file("cache") + "/paperon", cachesFolder());
    std::string tmp;
    ASSERT_TRUE(privateTemporaryFolder(tmp, nullptr));
    EXPECT_EQ(dir.file("paperon-" + std::to_string(::getuid())), tmp);

    // Hides the absolute XDG_CACHE_HOME set above: a relative path is ignored and the folder falls
    // back to .cache under HOME. The scopes unwind in reverse, so the values come back in order.
    ScopedEnv relative("XDG_CACHE_HOME", "not/absolute");
    ScopedEnv homeDir("HOME", dir.file("home").c_str());
    EXPECT_EQ(dir.file("home") + "/.cache/paperon", cachesFolder());
}

TEST(AppFolders, TemporaryFolderIsCreatedPrivateAndALinkIsRefused) {
    paperon::test::ScopedTempDir dir;
    ScopedEnv noHome("PAPERON_HOME", nullptr);
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    std::string expected = dir.file("paperon-" + std::to_string(::getuid()));

    // Someone planted a link where our folder goes: refuse it.
    ASSERT_EQ(0, ::symlink(dir.path().c_str(), expected.c_str()));
    std::string tmp, error;
    // The link leads to a real folder, so a check that followed links would accept it.
    EXPECT_FALSE(privateTemporaryFolder(tmp, &error));
    EXPECT_EQ("temporary folder is not a folder", error);
    ASSERT_EQ(0, ::unlink(expected.c_str()));

    ASSERT_TRUE(::mkdir(expected.c_str(), 0755) == 0);
    ASSERT_TRUE(privateTemporaryFolder(tmp, &error)) << error;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(tmp.c_str(), &st));
    // The mask drops the file type bits; the 0755 given to mkdir must have become 0700.
    EXPECT_EQ(0700u, st.st_mode & 0777) << "an existing folder is narrowed";
}

// capture is a plain function and cannot refer to a local, so it reaches the test's vector through
// this pointer, which must be set before the writer is installed.
std::vector<std::pair<int, std::string>>* g_entries = nullptr;
void capture(int priority, const char* message) { g_entries->emplace_back(priority, message); }

TEST(SystemLog, OneEntryPerMessageWithTheMessageAsData) {
    std::vector<std::pair<int, std::string>> entries;
    g_entries = &entries;
    setSystemLogWriter(&capture);
    // Used as a format, %s and %n would look for arguments that nobody passed; the text must
    // arrive unchanged.
    writeSystemLog("first %s %n");
    writeSystemLog("second\nline");
    // Takes capture out before entries goes out of scope, since g_entries keeps pointing at it.
    setSystemLogWriter(nullptr);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("first %s %n", entries[0].second);
    EXPECT_EQ("second\nline", entries[1].second);
    EXPECT_NO_THROW(writeSystemLog("paperon platform test: real syslog entry"));
}

}  // namespace
