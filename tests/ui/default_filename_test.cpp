// Default document names: the time-based name in the process's local time
// zone, and trimming of the characters file names forbid at the two ends only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "ui/KVDefaultFilenameProvider.h"

namespace {

using Kelvane::Mobile::UI::KVDefaultFilenameProvider;

// Sets TZ for one test and restores it.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST(DefaultFilename, TimeBasedNameIsTheLocalTimeInItsFixedForm) {
    // 2026-03-04 22:05:09 UTC
    const std::time_t moment = 1772661909;
    struct Case {
        const char* zone;
        const char* expected;
    };
    for (Case c : {Case{"UTC0", "2026-03-04 22-05-09"},
                   // three hours east of UTC: the next day
                   Case{"EAST-3", "2026-03-05 01-05-09"}, Case{"WEST+10", "2026-03-04 12-05-09"}}) {
        TimeZone zone(c.zone);
        EXPECT_EQ(c.expected, KVDefaultFilenameProvider::timeBasedFilename(moment)) << c.zone;
    }
}

TEST(DefaultFilename, TimeBasedNameOfNowHasTheFormAndNoForbiddenCharacter) {
    std::string name = KVDefaultFilenameProvider::timeBasedFilename();
    // "dddd-dd-dd dd-dd-dd"
    const std::string form = "0000-00-00 00-00-00";
    ASSERT_EQ(form.size(), name.size()) << name;
    for (size_t i = 0; i < form.size(); ++i)
        EXPECT_TRUE(form[i] == '0' ? (name[i] >= '0' && name[i] <= '9') : name[i] == form[i])
            << name;
    std::string scanName = "Scan " + name;
    EXPECT_EQ(scanName, KVDefaultFilenameProvider::filterFileNameSpecialCharactor(scanName));
}

TEST(DefaultFilename, FilterTrimsForbiddenCharactersOnlyAtTheEnds) {
    struct Case {
        std::string given, expected;
    };
    for (Case const& c : {
             Case{"/Report:", "Report"},
             Case{"/a/b:", "a/b"},
             Case{"\\/:*?<>|", ""},
             Case{"", ""},
             Case{"|*Tax 2026?<>", "Tax 2026"},
             Case{"a:b*c", "a:b*c"},
             // blanks are not among the trimmed characters
             Case{" name ", " name "},
             Case{"/ name /", " name "},
             Case{"Grüße?", "Grüße"},
             Case{"x", "x"},
         })
        EXPECT_EQ(c.expected, KVDefaultFilenameProvider::filterFileNameSpecialCharactor(c.given))
            << '"' << c.given << '"';
}

}  // namespace
