// The log service: admission by level, delivery order, the failure line, and
// the console, file and system-log sinks. Each test runs in its own process
// (one ctest entry per test), so the process-wide logger list starts empty.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "common/LogService.h"
#include "platform/SystemLog.h"
#include "test_support.h"

namespace {

using namespace Kelvane::Mobile;

// One journal is shared by several loggers, so a single list records the order of delivery across
// them. The tests hold it through a shared_ptr because the loggers themselves are handed over to
// LogService.
struct Journal {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> entries;  // (logger, message)
};

// Overrides only the write step; the base class decides by level what reaches it. The using
// declaration is needed because the override would otherwise hide the base's other log overloads,
// such as the one taking a level.
class RecordingLogger : public Logger {
  public:
    RecordingLogger(LogLevel level, std::string name, std::shared_ptr<Journal> journal)
        : Logger(level), name_(std::move(name)), journal_(std::move(journal)) {}
    using Logger::log;
    void log(std::string const& message) override {
        std::lock_guard<std::mutex> lock(journal_->mutex);
        journal_->entries.emplace_back(name_, message);
    }

  private:
    std::string name_;
    std::shared_ptr<Journal> journal_;
};

// Stands for a broken sink. Its level of Error admits messages of every level, so it throws at
// whatever is logged, and with a standard exception, not one of the system's own.
class ThrowingLogger : public Logger {
  public:
    ThrowingLogger() : Logger(LogLevel::Error) {}
    using Logger::log;
    void log(std::string const&) override { throw std::runtime_error("sink broke"); }
};

// Each message is the initial of its level, so a test can tell from the text alone which levels
// got through.
void logOneOfEach() {
    LogService::Error("e");
    LogService::Warn("w");
    LogService::Info("i");
    LogService::Debug("d");
}

TEST(LogService, WithoutLoggersLoggingHasNoEffect) {
    EXPECT_NO_THROW(logOneOfEach());
    EXPECT_NO_THROW(LogService::Log(IOException("x"), "A", "b"));
}

TEST(LogService, LoggerReceivesMessagesAtOrAboveItsLevel) {
    auto journal = std::make_shared<Journal>();
    struct Case {
        LogLevel level;
        const char* name;
        std::set<std::string> expected;
    };
    // The order runs from Error up to Debug, and a logger takes its own level and those after it.
    // Error is thus the widest setting and Debug the narrowest: a Warn logger gets w, i and d but
    // not e.
    const Case cases[] = {
        {LogLevel::Error, "L1", {"e", "w", "i", "d"}},
        {LogLevel::Warn, "L2", {"w", "i", "d"}},
        {LogLevel::Info, "L3", {"i", "d"}},
        {LogLevel::Debug, "L4", {"d"}},
    };
    for (const Case& c : cases)
        LogService::AddLogger(std::make_unique<RecordingLogger>(c.level, c.name, journal));
    logOneOfEach();
    for (const Case& c : cases) {
        // A set ignores order and repeats, so this checks only which messages arrived.
        std::set<std::string> got;
        for (auto& [logger, message] : journal->entries)
            if (logger == c.name) got.insert(message);
        EXPECT_EQ(c.expected, got) << c.name;
    }
}

TEST(LogService, LoggersReceiveEachMessageInTheOrderTheyWereAdded) {
    auto journal = std::make_shared<Journal>();
    LogService::AddLogger(std::make_unique<RecordingLogger>(LogLevel::Error, "X", journal));
    LogService::AddLogger(std::make_unique<RecordingLogger>(LogLevel::Error, "Y", journal));
    LogService::Info("one");
    LogService::Info("two");
    using Entry = std::pair<std::string, std::string>;
    // Each message goes to all loggers before the next one starts; delivery logger by logger would
    // give X, X, Y, Y.
    EXPECT_EQ((std::vector<Entry>{{"X", "one"}, {"Y", "one"}, {"X", "two"}, {"Y", "two"}}),
              journal->entries);
}

TEST(LogService, FailureLineNamesClassMethodAndExceptionType) {
    auto journal = std::make_shared<Journal>();
    LogService::AddLogger(std::make_unique<RecordingLogger>(LogLevel::Error, "X", journal));
    LogService::Log(CompressionException("page 3 failed"), "A", "b");
    // With an empty message the exception's text falls back to its type name, so the second line
    // of the entry is never blank.
    LogService::Log(IOException(""), "PagePreview", "decompress");
    ASSERT_EQ(2u, journal->entries.size());
    EXPECT_EQ("Failure in A::b - CompressionException\npage 3 failed", journal->entries[0].second);
    EXPECT_EQ("Failure in PagePreview::decompress - IOException\nIOException",
              journal->entries[1].second);
}

TEST(LogService, ThrowingLoggerIsContainedAndLaterLoggersMissThatMessage) {
    auto journal = std::make_shared<Journal>();
    LogService::AddLogger(std::make_unique<RecordingLogger>(LogLevel::Error, "before", journal));
    // Placed between two recorders to show both sides of the failure: the first already has the
    // message, while the throw ends its delivery before the last one.
    LogService::AddLogger(std::make_unique<ThrowingLogger>());
    LogService::AddLogger(std::make_unique<RecordingLogger>(LogLevel::Error, "after", journal));
    EXPECT_NO_THROW(LogService::Error("boom"));
    using Entry = std::pair<std::string, std::string>;
    EXPECT_EQ((std::vector<Entry>{{"before", "boom"}}), journal->entries);
}

TEST(ConsoleLogger, WritesOneLinePerMessageToStandardError) {
    LogService::AddLogger(ConsoleLogger::Create(LogLevel::Warn));
    // The capture redirects the file descriptor itself, so it also catches a logger that was
    // created before it began.
    testing::internal::CaptureStderr();
    LogService::Error("not admitted");
    LogService::Warn("first");
    LogService::Debug("second");
    EXPECT_EQ("first\nsecond\n", testing::internal::GetCapturedStderr());
}

// A file that cannot be opened reads as an empty string, which then shows up as a failed
// comparison.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileLogger, WritesLinesToAFileInTheTemporaryFolderAndReplacesAnOldOne) {
    paperon::test::ScopedPaperonHome home;
    // The second pass finds the file left by the first. It must again hold two lines and not four,
    // so the append flag does not keep old content.
    for (bool append : {false, true}) {
        auto logger = FileLogger::Create(LogLevel::Info, "session.log", append);
        logger->log(LogLevel::Info, "alpha");
        logger->log(LogLevel::Error, "filtered out");
        logger->log(LogLevel::Debug, "beta");
        // The logger is still open here, so this also requires every line to reach the file as
        // soon as it is logged.
        EXPECT_EQ("alpha\nbeta\n", readText((home.path() / "tmp" / "session.log").string()))
            << "append flag " << append;
    }
}

TEST(FileLogger, NameMustBeOnePathComponent) {
    paperon::test::ScopedPaperonHome home;
    // The last name needs its explicit length: built from a plain literal, it would end at the
    // zero byte and become the valid name "a".
    const std::vector<std::string> names = {
        "", ".", "..", "../escape.log", "sub/dir.log", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        EXPECT_THROW(FileLogger::Create(LogLevel::Error, name, false), InvalidArgumentException)
            << name;
    }
    // Logs go into tmp below the home folder, so this is where "../escape.log" would have landed.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "escape.log"));
}

TEST(FileLogger, UnopenableFileThrowsIOException) {
    paperon::test::ScopedPaperonHome home;
    // A folder under the log's name makes opening fail for every user, which a permission change
    // would not do for root.
    std::filesystem::create_directories(home.path() / "tmp" / "taken");
    try {
        FileLogger::Create(LogLevel::Error, "taken", false);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_STREQ("Failed to create log file.", e.what());
    }
}

TEST(FileLogger, LinesFromManyThreadsNeverInterleave) {
    paperon::test::ScopedPaperonHome home;
    LogService::AddLogger(FileLogger::Create(LogLevel::Error, "threads.log", false));
    // Each line is one thread digit followed by 200 x, 201 characters in all. Mixed lines show up
    // as a wrong length or as a digit after the first position.
    const std::string line(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) LogService::Info(std::to_string(t) + line);
        });
    // All threads must be finished before the file is read, or the count of 4 times 100 could fall
    // short.
    for (auto& thread : threads) thread.join();
    std::ifstream in(home.path() / "tmp" / "threads.log");
    int count = 0;
    for (std::string read; std::getline(in, read); ++count) {
        ASSERT_EQ(line.size() + 1, read.size());
        ASSERT_EQ(std::string::npos, read.find_first_not_of('x', 1));
    }
    EXPECT_EQ(400, count);
}

// The writer is a plain function pointer and can carry no state, so the capture finds its vector
// through this global. It must be set before the writer is installed.
std::vector<std::string>* g_systemLog = nullptr;
void captureSystemLog(int, const char* message) { g_systemLog->push_back(message); }

TEST(IOSLogger, WritesOneSystemLogEntryPerMessage) {
    std::vector<std::string> entries;
    g_systemLog = &entries;
    paperon::platform::setSystemLogWriter(&captureSystemLog);
    LogService::AddLogger(std::make_unique<IOSLogger>(LogLevel::Error));
    // The percent signs must arrive untouched, which they would not if the message were used as a
    // format string, and the line break must not split the entry in two.
    LogService::Info("line one\nline two %s %n");
    LogService::Debug("second");
    // Detaches the capture while entries still exists, since the global points at a local vector.
    paperon::platform::setSystemLogWriter(nullptr);
    EXPECT_EQ((std::vector<std::string>{"line one\nline two %s %n", "second"}), entries);
}

}  // namespace
