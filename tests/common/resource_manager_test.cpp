// The resource manager over real folders under a scratch PAPERON_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <ctime>
#include <set>
#include <thread>

#include "common/Exception.h"
#include "common/ResourceManager.h"
#include "platform/BackupMark.h"
#include "test_support.h"

namespace {

using namespace Kelvane::Mobile;
using paperon::test::readFile;
using paperon::test::ScopedPaperonHome;
using paperon::test::writeFile;
namespace fs = std::filesystem;

// The scratch home is declared before the manager pointer and is therefore set up first. The
// pointer is fetched once per test, so a test that calls Destroy() must not go on using it; the
// one that does so below stays outside this fixture.
class ResourceManagerTest : public testing::Test {
  protected:
    ScopedPaperonHome home;
    ResourceManager* rm = ResourceManager::Instance();
    // A trailing slash in the argument survives the join, which some tests below rely on. An
    // absolute argument would replace the home folder altogether.
    std::string at(const std::string& relative) const { return (home.path() / relative).string(); }
    // The manager is a singleton that outlives the test, so a document folder set by one test
    // would otherwise still apply in the next.
    void TearDown() override { rm->setDocumentPath(""); }
};

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(ResourceManagerTest, SingletonIsCreatedOnceEvenWhenRacing) {
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed.
    std::vector<ResourceManager*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ResourceManager::Instance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(rm, p);
}

TEST(ResourceManager, DestroyThenInstanceMakesAFreshOne) {
    ResourceManager::Instance()->setDocumentPath("/somewhere");
    ResourceManager::Destroy();
    ResourceManager::Destroy();  // no instance: nothing to do
    // The folder was state of the destroyed instance and must not carry over to the new one.
    EXPECT_NE("/somewhere", ResourceManager::Instance()->getDocumentPath());
}

TEST(ResourceManager, CandidateNameJoinsTimeCounterAndSuffix) {
    long long before = static_cast<long long>(std::time(nullptr));
    std::string name = ResourceManager::generateTemporaryFilename("/t", ".jpg", 7);
    long long at = 0;
    // sscanf counts conversions, so it returns 1 even if the text after the number differs. The
    // check of the ending below covers that part.
    ASSERT_EQ(1, std::sscanf(name.c_str(), "/t/%lld_7.jpg", &at)) << name;
    // Only a lower bound holds, since the clock may move on between the two readings.
    EXPECT_GE(at, before);
    EXPECT_TRUE(name.ends_with("_7.jpg"));
}

TEST_F(ResourceManagerTest, FoldersFollowTheAppHome) {
    EXPECT_EQ(at("Documents"), rm->getDocumentPath());
    // Only the document folder is set here, and the three other folders keep following the home.
    rm->setDocumentPath(at("Library/InternalDocuments"));
    EXPECT_EQ(at("Library/InternalDocuments"), rm->getDocumentPath());
    EXPECT_EQ(at("Caches"), rm->getCachePath());
    EXPECT_EQ(at("Library/Application Support"), rm->getDataPath());
    EXPECT_EQ(at("tmp"), rm->getTemporaryPath());

    EXPECT_EQ(at("Caches") + "/thumbs", rm->cacheFilename("thumbs"));
    EXPECT_EQ(at("Library/Application Support") + "/d", rm->dataFilename("d"));
    EXPECT_EQ(at("tmp") + "/t.jpg", rm->temporaryFilename("t.jpg"));
    EXPECT_EQ(at("Library/InternalDocuments") + "/doc.pdf", rm->documentFilename("doc.pdf"));
    rm->setDocumentPath(at("Docs/"));
    // The name is appended with a slash of its own even if the folder already ends in one. The
    // path is still valid, but comparing it as text with the single-slash form fails.
    EXPECT_EQ(at("Docs") + "//doc.pdf", rm->documentFilename("doc.pdf"));
}

TEST_F(ResourceManagerTest, TemporaryFolderIsPrivate) {
    struct stat st {};
    ASSERT_EQ(0, ::stat(rm->getTemporaryPath().c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ::chmod(rm->getTemporaryPath().c_str(), 0777);
    // The folder was just opened to everyone. The getter runs as an argument, before stat looks,
    // and has to restore 0700 on a folder that already exists.
    ASSERT_EQ(0, ::stat(rm->getTemporaryPath().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(ResourceManagerTest, TemporaryFolderThatIsALinkIsRefused) {
    fs::create_directories(at("elsewhere"));
    // The link leads to a real folder, so a check that follows links would accept it. It has to be
    // made before the manager is asked for the temporary path, because creating a link fails where
    // an entry exists.
    fs::create_symlink(at("elsewhere"), at("tmp"));
    EXPECT_THROW(rm->getTemporaryPath(), IOException);
    EXPECT_THROW(rm->generateTemporaryFilename(".png"), IOException);
}

TEST_F(ResourceManagerTest, TemporaryNamesCountUpAndAreReservedOnCreation) {
    std::string first = rm->generateTemporaryFilename(".png");
    std::string second = rm->generateTemporaryFilename(".png");
    std::string folder = rm->getTemporaryPath() + "/";
    for (const std::string& name : {first, second}) {
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        ASSERT_EQ(0u, name.rfind(folder, 0)) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
        struct stat st {};
        ASSERT_EQ(0, ::stat(name.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }
    // "<time>_<counter>.png": the second call in the same second takes the next counter.
    long long t1 = 0, t2 = 0;
    int c1 = -1, c2 = -1;
    ASSERT_EQ(2, std::sscanf(first.substr(folder.size()).c_str(), "%lld_%d.png", &t1, &c1));
    ASSERT_EQ(2, std::sscanf(second.substr(folder.size()).c_str(), "%lld_%d.png", &t2, &c2));
    // The home is new, so no earlier file or counter can push the first name past 0.
    EXPECT_EQ(0, c1);
    // The clock may reach the next second between the two calls, and then the second counter is
    // not compared.
    if (t1 == t2) {
        EXPECT_EQ(1, c2);
    }
    EXPECT_TRUE(first.ends_with("_0.png"));
}

TEST_F(ResourceManagerTest, ConcurrentCallersNeverShareATemporaryName) {
    std::vector<std::vector<std::string>> names(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < names.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread appends to its own inner vector and the outer one is never resized, so
            // the lists need no lock.
            for (int i = 0; i < 50; ++i) names[t].push_back(rm->generateTemporaryFilename(".jpg"));
        });
    for (auto& t : threads) t.join();
    std::set<std::string> unique;
    for (auto& list : names) unique.insert(list.begin(), list.end());
    // Four threads with 50 names each give 200. The set drops duplicates, so one shared name would
    // lower the count.
    EXPECT_EQ(200u, unique.size());
}

TEST_F(ResourceManagerTest, TemporarySuffixCannotLeaveTheFolder) {
    // Appended to a name in the temporary folder, this suffix would climb two levels: the first
    // step cancels the name, the second leaves the folder, and the file would land in the home.
    EXPECT_THROW(rm->generateTemporaryFilename("/../../escape"), InvalidArgumentException);
}

TEST_F(ResourceManagerTest, MkdirJoinsOneComponentAndCreatesParents) {
    // A parent with or without a trailing slash gives the same path, unlike documentFilename,
    // which doubles the slash.
    EXPECT_EQ(at("a/b"), rm->mkdir(at("a/"), "b"));
    EXPECT_EQ(at("a/b"), rm->mkdir(at("a"), "b"));
    EXPECT_EQ(at("x/y") + "/z", rm->mkdir(at("x/y"), "z"));
    bool isDirectory = false;
    EXPECT_TRUE(rm->fileExists(at("x/y/z"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    // The name must be exactly one path component: neither empty, nor a dot entry, nor anything
    // containing a slash.
    for (const std::string bad : {"", ".", "..", "../up", "c/d"})
        EXPECT_THROW(rm->mkdir(at("a"), bad), InvalidArgumentException) << bad;
    // An empty parent joined with a slash would name a folder at the root of the file system.
    EXPECT_THROW(rm->mkdir("", "rootlevel"), InvalidArgumentException);
    // This is where "../up" below the folder "a" would have ended.
    EXPECT_FALSE(fs::exists(at("up")));
    rm->mkdir(at("a/b"));  // existing: ignored
    writeFile(at("file"), bytes("x"));
    // A regular file cannot hold a folder, so creation must fail, and it does so without an
    // exception. Callers who depend on the folder can ask fileExists afterwards.
    EXPECT_NO_THROW(rm->mkdir(at("file/sub")));  // failure: ignored
}

TEST_F(ResourceManagerTest, FileInfoAndExistence) {
    writeFile(at("f.bin"), std::vector<unsigned char>(1234, 7));
    // The first number is the access time and the second the modification time. They differ
    // widely, so reporting the wrong one would be noticed.
    struct utimbuf times {
        1000, 1700000000
    };
    ASSERT_EQ(0, ::utime(at("f.bin").c_str(), &times));
    FileInfo info = rm->fileInfo(at("f.bin"));
    EXPECT_EQ(1234u, info.size);
    EXPECT_EQ(1700000000, info.modificationTime);
    FileInfo missing = rm->fileInfo(at("nothing"));
    // A missing file gives zeros, not an exception. Size 0 alone therefore does not tell it from
    // an empty file.
    EXPECT_EQ(0u, missing.size);
    EXPECT_EQ(0, missing.modificationTime);

    // Starting from true shows that the call really writes false for a regular file.
    bool isDirectory = true;
    EXPECT_TRUE(rm->fileExists(at("f.bin"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(rm->fileExists(at("nothing"), &isDirectory));
    EXPECT_TRUE(rm->fileExists(home.path().string(), nullptr));
}

TEST_F(ResourceManagerTest, DirectoryContentsJoinsEntriesToThePath) {
    fs::create_directories(at("docs/sub"));
    writeFile(at("docs/a.pdf"), bytes("a"));
    // The comparison includes the order, so the listing has to come sorted by name. Folders are
    // listed like files.
    std::vector<std::string> expected = {at("docs/a.pdf"), at("docs/sub")};
    EXPECT_EQ(expected, rm->directoryContents(at("docs")));
    // A trailing slash is not doubled here, so the entries are equal as text in both cases.
    EXPECT_EQ(expected, rm->directoryContents(at("docs") + "/"));
    rm->setDocumentPath(at("docs"));
    EXPECT_EQ(expected, rm->documentList());
    // A missing folder, a regular file and an empty path all end in the same exception, whose
    // fixed text does not name the path.
    for (const std::string& bad : {at("missing"), at("docs/a.pdf"), std::string()}) {
        try {
            rm->directoryContents(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const IOException& e) {
            EXPECT_STREQ("failed to get content of directory", e.what());
        }
    }
}

TEST_F(ResourceManagerTest, CopyAndMoveReplaceTheTarget) {
    writeFile(at("src"), bytes("new"));
    writeFile(at("dst"), bytes("old"));
    rm->copyFile(at("src"), at("dst"));
    EXPECT_EQ(bytes("new"), readFile(at("dst")));
    EXPECT_EQ(bytes("new"), readFile(at("src")));

    writeFile(at("moved"), bytes("older"));
    rm->moveFile(at("src"), at("moved"));
    EXPECT_EQ(bytes("new"), readFile(at("moved")));
    EXPECT_FALSE(fs::exists(at("src")));

    fs::create_directories(at("folder/inner"));
    writeFile(at("folder/inner/page.jpg"), bytes("p"));
    // Folders are copied with everything below them, so the inner file must arrive too.
    rm->copyFile(at("folder"), at("folder2"));
    EXPECT_EQ(bytes("p"), readFile(at("folder2/inner/page.jpg")));
    rm->moveFile(at("folder2"), at("folder3"));
    EXPECT_EQ(bytes("p"), readFile(at("folder3/inner/page.jpg")));
    // No entry with ".tmp-" in its name may be left directly in the home folder. The iterator does
    // not descend, so subfolders are not looked at.
    for (auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp-"))
            << entry.path();
}

TEST_F(ResourceManagerTest, CopyOrMoveOntoItselfKeepsTheFile) {
    writeFile(at("doc.pdf"), bytes("document"));
    // Replacing a target by deleting it first would destroy the only copy when source and target
    // are the same file.
    rm->moveFile(at("doc.pdf"), at("doc.pdf"));
    EXPECT_EQ(bytes("document"), readFile(at("doc.pdf")));
    rm->copyFile(at("doc.pdf"), at("doc.pdf"));
    EXPECT_EQ(bytes("document"), readFile(at("doc.pdf")));
    // The target is the same file spelled differently, so comparing the two paths as text would
    // not notice it.
    rm->moveFile(at("doc.pdf"), home.path().string() + "/./doc.pdf");
    EXPECT_EQ(bytes("document"), readFile(at("doc.pdf")));
}

TEST_F(ResourceManagerTest, FailedMoveOrCopyKeepsSourceAndTarget) {
    writeFile(at("doc.pdf"), bytes("document"));
    writeFile(at("keep"), bytes("target"));
    rm->moveFile(at("doc.pdf"), at("no/such/folder/doc.pdf"));
    EXPECT_EQ(bytes("document"), readFile(at("doc.pdf")));
    rm->copyFile(at("doc.pdf"), at("no/such/folder/doc.pdf"));
    // With no source there is nothing to put in place, so the existing target must keep its
    // content.
    rm->moveFile(at("missing"), at("keep"));
    rm->copyFile(at("missing"), at("keep"));
    EXPECT_EQ(bytes("target"), readFile(at("keep")));
}

// Across file systems a move is a copy followed by deleting the source.
TEST_F(ResourceManagerTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
    struct stat here {
    }, shm{};
    // Differing device numbers mean different file systems. On a single one the move could be a
    // plain rename, and the case under test would not occur.
    if (::stat(home.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::string other = "/dev/shm/paperon-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it gets the string's own writable buffer
    // and "other" then holds the real folder name.
    ASSERT_NE(nullptr, ::mkdtemp(other.data()));
    writeFile(at("page.jpg"), bytes("page"));
    writeFile(other + "/page.jpg", bytes("older"));
    rm->moveFile(at("page.jpg"), other + "/page.jpg");
    EXPECT_EQ(bytes("page"), readFile(other + "/page.jpg"));
    EXPECT_FALSE(fs::exists(at("page.jpg")));

    // When the copy cannot be made, the source stays.
    writeFile(at("kept.jpg"), bytes("kept"));
    rm->moveFile(at("kept.jpg"), other + "/missing/kept.jpg");
    EXPECT_EQ(bytes("kept"), readFile(at("kept.jpg")));
    // This folder lies outside the scratch home and has to be removed separately.
    fs::remove_all(other);
}

TEST_F(ResourceManagerTest, DeleteRemovesFilesAndFolders) {
    fs::create_directories(at("d/e"));
    writeFile(at("d/e/f"), bytes("x"));
    writeFile(at("g"), bytes("x"));
    rm->deleteFile(at("d"));
    rm->deleteFile(at("g"));
    rm->deleteFile(at("missing"));
    // An empty path must do nothing. The check on the home folder below guards against it being
    // taken for the base folder.
    rm->deleteFile("");
    EXPECT_FALSE(fs::exists(at("d")));
    EXPECT_FALSE(fs::exists(at("g")));
    EXPECT_TRUE(fs::exists(home.path()));
}

TEST_F(ResourceManagerTest, DoNotBackupMarkIsAUserExtendedAttribute) {
    writeFile(at("thumb.jpg"), bytes("x"));
    rm->markAsDoNotBackup(at("thumb.jpg"));
    unsigned char value = 0;
    ssize_t n =
        ::getxattr(at("thumb.jpg").c_str(), paperon::platform::kDoNotBackupAttribute, &value, 1);
    // Not every file system stores user attributes, so this case is sorted out before the
    // assertions, which could not hold there.
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "this file system refuses user extended attributes";
    ASSERT_EQ(1, n);
    EXPECT_EQ(1, value);
    // Where the tool is installed, the attribute is also checked from outside under its literal
    // name, so a changed constant would be noticed.
    if (paperon::test::hasTool("getfattr")) {
        auto r = paperon::test::runCommand("getfattr -n user.com.apple.MobileBackup -e hex '" +
                                           at("thumb.jpg") + "'");
        EXPECT_NE(std::string::npos, r.output.find("user.com.apple.MobileBackup=0x01")) << r.output;
    }
    rm->markAsDoNotBackup(at("absent"));
    EXPECT_FALSE(fs::exists(at("absent")));
}

TEST_F(ResourceManagerTest, BundleFilesComeFromTheConfiguredFolder) {
    fs::create_directories(at("bundle"));
    writeFile(at("bundle/formats.plist"), bytes("x"));
    writeFile(at("bundle/a.png"), bytes("x"));
    writeFile(at("bundle/b.png"), bytes("x"));
    writeFile(at("secret"), bytes("x"));
    // The environment belongs to the whole process, so the variable is removed again at the end of
    // the test.
    setenv("PAPERON_BUNDLE_DIR", at("bundle").c_str(), 1);
    EXPECT_EQ(at("bundle/formats.plist"), rm->bundleFile("formats.plist"));
    EXPECT_EQ("", rm->bundleFile("missing.plist"));
    // The file exists, but outside the bundle folder. The empty result therefore comes from
    // refusing the path, not from a missing file.
    EXPECT_EQ("", rm->bundleFile("../secret"));
    // The extension is passed without its dot, and the result is sorted and leaves out the plist
    // file.
    EXPECT_EQ((std::vector<std::string>{at("bundle/a.png"), at("bundle/b.png")}),
              rm->bundleFilesWithExtension("png"));
    EXPECT_TRUE(rm->bundleFilesWithExtension("jpg").empty());
    unsetenv("PAPERON_BUNDLE_DIR");
}

}  // namespace
