// Temporary file names in a burst: every name is free when given and reserved
// on creation, names of one second count up without going back to a counter
// already given or found taken, and a folder of its own starts from 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/ResourceManager.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::ResourceManager;
using paperon::test::ScopedPaperonHome;
namespace fs = std::filesystem;

struct Parsed {
    long long second = -1;
    int counter = -1;
};

Parsed parse(std::string const& folder, std::string const& name, const char* suffix) {
    Parsed parsed;
    std::string format = "%lld_%d" + std::string(suffix);
    if (name.rfind(folder + "/", 0) != 0 ||
        std::sscanf(name.c_str() + folder.size() + 1, format.c_str(), &parsed.second,
                    &parsed.counter) != 2)
        ADD_FAILURE() << "not a temporary name: " << name;
    return parsed;
}

std::string nameFor(std::string const& folder, long long second, int counter, const char* suffix) {
    return folder + "/" + std::to_string(second) + "_" + std::to_string(counter) + suffix;
}

// Runs body until one run stays within one second of the clock (a run that
// straddles two seconds says nothing about counting within one).
template <class Body>
void withinOneSecond(Body body) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScopedPaperonHome home;
        long long before = static_cast<long long>(std::time(nullptr));
        bool judged = body(ResourceManager::Instance(), before);
        if (judged && static_cast<long long>(std::time(nullptr)) == before) return;
    }
    FAIL() << "no run stayed within one second";
}

TEST(TemporaryNames, ABurstCountsUpFromZeroAndEveryNameIsReserved) {
    withinOneSecond([](ResourceManager* rm, long long second) {
        const std::string folder = rm->getTemporaryPath();
        std::set<std::string> names;
        for (int i = 0; i < 300; ++i) {
            std::string name = rm->generateTemporaryFilename(".jpg");
            Parsed parsed = parse(folder, name, ".jpg");
            if (parsed.second != second) return false;
            EXPECT_EQ(i, parsed.counter) << name;
            struct stat st {};
            EXPECT_EQ(0, ::stat(name.c_str(), &st)) << name;
            EXPECT_EQ(0, st.st_size) << name;
            EXPECT_EQ(0600u, st.st_mode & 0777) << name;
            names.insert(name);
        }
        EXPECT_EQ(300u, names.size());
        return true;
    });
}

// A name given in this second is not given again once its file is gone, and
// names another process holds are passed over, not taken.
TEST(TemporaryNames, AGivenNameIsNotGivenAgainAndTakenNamesArePassedOver) {
    withinOneSecond([](ResourceManager* rm, long long second) {
        const std::string folder = rm->getTemporaryPath();
        std::string first = rm->generateTemporaryFilename(".png");
        std::string second1 = rm->generateTemporaryFilename(".png");
        if (parse(folder, second1, ".png").second != second) return false;
        fs::remove(first);
        fs::remove(second1);
        // Another process's files for the next three counters.
        for (int counter : {2, 3, 4})
            paperon::test::writeFile(nameFor(folder, second, counter, ".png"), {'x'});
        std::string next = rm->generateTemporaryFilename(".png");
        Parsed parsed = parse(folder, next, ".png");
        if (parsed.second != second) return false;
        EXPECT_EQ(5, parsed.counter) << next;
        for (int counter : {2, 3, 4})
            EXPECT_EQ(1u, fs::file_size(nameFor(folder, second, counter, ".png")));
        // Each suffix counts on its own.
        EXPECT_EQ(0, parse(folder, rm->generateTemporaryFilename(".jpg"), ".jpg").counter);
        return true;
    });
}

// The remembered counter belongs to one folder: another temporary folder in
// the same second starts from 0 again, as an empty folder does.
TEST(TemporaryNames, AnotherFolderStartsFromZero) {
    withinOneSecond([](ResourceManager* rm, long long second) {
        std::string inFirst;
        {
            ScopedPaperonHome first;
            for (int i = 0; i < 5; ++i) inFirst = rm->generateTemporaryFilename(".jpg");
        }
        ScopedPaperonHome other;
        const std::string folder = rm->getTemporaryPath();
        std::string name = rm->generateTemporaryFilename(".jpg");
        Parsed parsed = parse(folder, name, ".jpg");
        if (parsed.second != second) return false;
        EXPECT_EQ(0, parsed.counter) << name << " after " << inFirst;
        return true;
    });
}

}  // namespace
