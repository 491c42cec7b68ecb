// The application core: device answers, the configuration it builds, main
// thread dispatch over a manual queue, and start-up through the exported
// functions (one core however often it runs).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/AppFrameworkSdk.h"
#include "app/DocumentSessionLoader.h"
#include "app/ListEntry.h"
#include "app_test_support.h"
#include "common/ResourceManager.h"
#include "platform/BackupMark.h"
#include "platform/Clock.h"
#include "platform/DeviceFacts.h"
#include "platform/MainQueue.h"
#include "platform/MainThread.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::ResourceManager;
using Kelvane::Mobile::App::AppCore;
using Kelvane::Mobile::App::iOSAppCore;
using Kelvane::Mobile::App::iOSDevice;
using Kelvane::Mobile::App::TaskPriority;
using paperon::platform::DeviceFacts;
using paperon::platform::MainQueue;
using paperon::platform::ManualClock;
using paperon::test::app::TestCore;
using paperon::test::app::threadCount;

DeviceFacts facts(std::string machine, double w, double h, double scale, uint64_t memory) {
    DeviceFacts f;
    f.machine = std::move(machine);
    f.screenWidthPoints = w;
    f.screenHeightPoints = h;
    f.screenScale = scale;
    f.physicalMemoryBytes = memory;
    return f;
}

class AppCoreTest : public ::testing::Test {
  protected:
    void TearDown() override { DeviceFacts::setOverride(std::nullopt); }
    paperon::test::ScopedPaperonHome home_;
};

TEST_F(AppCoreTest, DeviceAnswersFromThePlatformFacts) {
    struct Row {
        DeviceFacts facts;
        std::pair<int, int> logical, physical;
        int type;
        bool widescreen;
        int memory;
    } rows[] = {
        {facts("iPhone10,4", 375, 667, 2, 2147483648u), {375, 667}, {750, 1334}, 0, true, 2147},
        {facts("iPad7,3", 768, 1024, 2, 3999999999u), {768, 1024}, {1536, 2048}, 1, false, 3999},
        {facts("x86_64", 100, 151, 1, 999999), {100, 151}, {100, 151}, 0, false, 0},
        {facts("iPhone", 320.9, 568.5, 2.5, 1000000), {320, 568}, {800, 1420}, 0, true, 1},
        {facts("iPad", 0, 0, 2, 0), {0, 0}, {0, 0}, 1, false, 0},
    };
    iOSDevice device;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.facts.machine);
        DeviceFacts::setOverride(row.facts);
        EXPECT_EQ(row.facts.machine, device.deviceType());
        EXPECT_EQ(row.logical, device.logicalResolution());
        EXPECT_EQ(row.physical, device.physicalResolution());
        EXPECT_EQ(row.type, device.type());
        EXPECT_EQ(row.widescreen, device.isWidescreen());
        EXPECT_EQ(row.memory, device.deviceMemory());
    }
}

TEST_F(AppCoreTest, ConfigurationOnAPhoneScreen) {
    DeviceFacts::setOverride(facts("iPhone10,4", 375, 667, 2, 2147483648u));
    ManualClock clock;
    MainQueue main(clock);
    TestCore core(std::make_unique<iOSDevice>(), main);
    auto* config = core.configuration();
    EXPECT_EQ(247, config->pageThumbnailSize());  // int(750 * 0.33)
    EXPECT_EQ(192, config->documentThumbnailSize());

    std::string cache = ResourceManager::Instance()->getCachePath();
    EXPECT_EQ(cache + "/thumbnails", config->thumbnailDirectory());
    EXPECT_EQ(cache + "/metaDataCache.txt", config->metaDataCacheFile());
    EXPECT_TRUE(std::filesystem::is_directory(config->thumbnailDirectory()));
    EXPECT_FALSE(std::filesystem::exists(config->metaDataCacheFile()));
    // The mark is best-effort: where the file system takes extended
    // attributes it must be the one byte 1.
    char value[4] = {};
    ssize_t length = ::getxattr(config->thumbnailDirectory().c_str(),
                                paperon::platform::kDoNotBackupAttribute, value, sizeof value);
    if (length >= 0) {
        EXPECT_EQ(1, length);
        EXPECT_EQ(1, value[0]);
    }
    EXPECT_EQ(ResourceManager::Instance(), core.resourceManager());
    EXPECT_NE(nullptr, core.device());
}

TEST_F(AppCoreTest, PageThumbnailFollowsTheShortSide) {
    DeviceFacts::setOverride(facts("iPad", 1024, 768, 2, 0));  // landscape: 1536 short
    ManualClock clock;
    MainQueue main(clock);
    TestCore core(std::make_unique<iOSDevice>(), main);
    EXPECT_EQ(506, core.configuration()->pageThumbnailSize());  // int(1536 * 0.33)
    EXPECT_EQ(192, core.configuration()->documentThumbnailSize());
}

TEST_F(AppCoreTest, CallInMainThreadIsAsynchronousAndInOrder) {
    ManualClock clock;
    MainQueue main(clock);
    TestCore core(std::make_unique<iOSDevice>(), main);
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) core.callInMainThread([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty());
    main.post([&ran] { ran.push_back(3); });
    core.callInMainThread([&ran] { ran.push_back(4); });
    main.drain();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ran);
}

TEST_F(AppCoreTest, TasksReachTheMainThreadThroughTheCore) {
    ManualClock clock;
    MainQueue main(clock);
    TestCore core(std::make_unique<iOSDevice>(), main);
    EXPECT_FALSE(core.taskQueue()->suspended());
    EXPECT_EQ(TaskPriority::Priority2, core.taskQueue()->minimumLevel());
    std::vector<std::string> ran;
    for (int p = 2; p >= 0; --p)
        core.taskQueue()->enqueue(
            [&core, &main, &ran, p] {
                bool onMain = main.isMainThread();
                core.callInMainThread([&ran, &main, p, onMain] {
                    ran.push_back(std::to_string(p) + (onMain ? " worker on main" : "") +
                                  (main.isMainThread() ? "" : " callback off main"));
                });
            },
            static_cast<TaskPriority>(p));
    EXPECT_TRUE(main.runUntil([&] { return ran.size() == 3; }));
    // The first task queued may already run before the more urgent ones come.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2"}), ran);
}

TEST_F(AppCoreTest, DestroyingACoreStopsItsWorkerWithoutRunningQueuedTasks) {
    ManualClock clock;
    MainQueue main(clock);
    int ran = 0;
    {
        TestCore core(std::make_unique<iOSDevice>(), main);
        core.taskQueue()->suspend(true);
        core.taskQueue()->enqueue([&ran] { ++ran; }, TaskPriority::Priority0);
    }
    EXPECT_EQ(0, ran);
}

// A service that notes when it goes, and whether the worker still ran then.
template <typename Service>
class Noted : public Service {
  public:
    Noted(AppCore* core, std::vector<std::string>* gone, std::string name)
        : Service(core), gone_(gone), name_(std::move(name)) {}
    ~Noted() override { gone_->push_back(name_); }

  private:
    std::vector<std::string>* gone_;
    std::string name_;
};
using NotedLoader = Noted<Kelvane::Mobile::App::DocumentSessionLoader>;
using NotedFactory = Noted<Kelvane::Mobile::App::DocumentListEntryFactory>;

TEST_F(AppCoreTest, SessionLoaderIsMadeOnceAndGoesFirst) {
    ManualClock clock;
    MainQueue main(clock);
    std::vector<std::string> gone;
    {
        TestCore core(std::make_unique<iOSDevice>(), main);
        auto* loader = core.documentSessionLoader();
        ASSERT_NE(nullptr, loader);
        EXPECT_EQ(&core, loader->core());
        EXPECT_EQ(loader, core.documentSessionLoader());

        core.setDocumentSessionLoader(std::make_unique<NotedLoader>(&core, &gone, "first"));
        core.setDocumentSessionLoader(std::make_unique<NotedLoader>(&core, &gone, "loader"));
        EXPECT_EQ(std::vector<std::string>{"first"}, gone);
        core.setListEntryFactory(std::make_unique<NotedFactory>(&core, &gone, "factory"));
        gone.clear();
    }
    // The loader goes before the list-entry factory.
    EXPECT_EQ((std::vector<std::string>{"loader", "factory"}), gone);
}

// The process-wide core, in one test since it lives as long as the process.
TEST_F(AppCoreTest, StartUpMakesOneCoreAndSetsTheDocumentsFolder) {
    ResourceManager* resources = ResourceManager::Instance();
    std::string defaultPath = resources->getDocumentPath();

    EXPECT_EQ(0, AppFrameworkSdk_Init());  // no folder given: default kept
    EXPECT_EQ(defaultPath, resources->getDocumentPath());
    AppCore* core = iOSAppCore::Instance();
    ASSERT_NE(nullptr, core);
    size_t threads = threadCount();

    AppFrameworkConfiguration first{home_.path().string() + "/Library/InternalDocuments"};
    EXPECT_EQ(0, AppFrameworkSdk_InitEx(&first));
    EXPECT_EQ(*first.documentsDirectory, resources->getDocumentPath());
    AppFrameworkConfiguration second{home_.path().string() + "/Other"};
    EXPECT_EQ(0, AppFrameworkSdk_InitEx(&second));
    EXPECT_EQ(*second.documentsDirectory, resources->getDocumentPath());
    AppFrameworkConfiguration unset;
    EXPECT_EQ(0, AppFrameworkSdk_InitEx(&unset));
    EXPECT_EQ(0, AppFrameworkSdk_InitEx(nullptr));
    EXPECT_EQ(core, AppFrameworkSdk_InitCore(nullptr));
    EXPECT_EQ(*second.documentsDirectory, resources->getDocumentPath());
    EXPECT_EQ(core, iOSAppCore::Instance());
    EXPECT_EQ(threads, threadCount());  // no second worker

    // Its main thread is the process's main loop: work posted from a task
    // runs once the loop runs, here on the test thread.
    bool ranOnMain = false;
    core->taskQueue()->enqueue(
        [core, &ranOnMain] {
            core->callInMainThread([&ranOnMain] {
                ranOnMain = paperon::platform::MainThread::isMainThread();
                paperon::platform::MainThread::quit();
            });
        },
        TaskPriority::Priority0);
    paperon::platform::MainThread::run();
    EXPECT_TRUE(ranOnMain);
    resources->setDocumentPath(defaultPath);
}

TEST_F(AppCoreTest, ConcurrentFirstCallsShareOneCore) {
    std::vector<std::future<AppCore*>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [] { return iOSAppCore::Instance(); }));
    AppCore* first = calls[0].get();
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(first, calls[i].get());
}

}  // namespace
