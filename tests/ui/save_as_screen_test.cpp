// The save-as screen by taps and typing on the manual clock: the file name
// from the path, the rename prompt and its refusals, row actions, the folder
// choice, the warning 0.3 s before a file is replaced, the save through a
// host's PDF control (a failing one included) and the callback after the
// screen has gone; and a real session's PDF saved where the user chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "platform/AppFolders.h"
#include "platform/MainThread.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "screens_test_support.h"
#include "ui/documents/QDScanSaveAsViewController.h"

namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using namespace Kelvane::Mobile::UI;
using Picker = vp::QDFileSelectDestinationViewController;

// Shows QDScanSaveAsViewController in a navigation controller on a bare root and checks its
// dialogs, the files it touches and what its callback receives. show() records the answers in
// calls_, chooseFolder() goes through the destination picker, and waitForTheEnd() polls while a
// worker saves. alert() and picker() look at the topmost controller only, so a test has to let
// transitions end before it asks for them. FakeControl takes the place of a host's PDF control and
// notes how and when it was told to save. The last test joins the callback to a real session and
// has command line tools read the resulting PDF.
std::string readText(const fs::path& path) {
    // A file that is missing or cannot be opened reads as an empty string and raises nothing, so
    // callers compare with the text they expect.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    // Whatever the file held is replaced. The stream is a temporary, so the file is closed, and
    // its content complete, when the statement ends.
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden names are included, which lets a test notice a working copy left behind. Sorting is
// needed because a directory is read in no fixed order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A host's PDF control: writes `content` to the path it is given, or fails.
class FakeControl : public QDPDFViewCtrl {
  public:
    struct Doc : QDPDFDoc {
        int signatures = 0;
        int getSignatureCount() const override { return signatures; }
    };
    FakeControl(std::string content, bool fails, int signatures, fs::path watched)
        : content_(std::move(content)), fails_(fails), watched_(std::move(watched)) {
        // The document is made by its field's initializer, so its count can only be set here in
        // the body.
        doc_->signatures = signatures;
    }
    std::shared_ptr<QDPDFDoc> currentDoc() const override { return doc_; }
    // Takes its notes before it fails or writes, so a failing save can be examined too. They are
    // plain fields filled on the saving thread; the tests read them only after waitForTheEnd().
    bool saveDoc(const std::string& path, int flag) override {
        savedTo = path;
        // The parameter hides the field of the same name, hence this->.
        this->flag = flag;
        offMain = !ui::Application::shared().mainQueue().isMainThread();
        // Read before anything is written: this is what the user's old file held at the moment the
        // new one was about to be made.
        watchedDuringSave = readText(watched_);
        if (fails_) return false;
        writeText(path, content_);
        return true;
    }
    std::string filePath() const override { return watched_.string(); }

    std::string savedTo;
    // Stays -1 when saveDoc was never called, which neither of the expected flags, 0 and 1, can be
    // mistaken for.
    int flag = -1;
    bool offMain = false;
    std::string watchedDuringSave;

  private:
    std::shared_ptr<Doc> doc_ = std::make_shared<Doc>();
    std::string content_;
    bool fails_;
    fs::path watched_;
};

class SaveAsScreen : public paperon::test::KitTest {
  protected:
    void SetUp() override {
        app_->keyWindow().setRootViewController(root_);
        root_->view();
        fs::create_directories(documents());
        fs::create_directories(folder_);
    }
    // The style is shared by the whole process, and one of the tests leaves it dark.
    void TearDown() override { vp::Theme::reset(); }

    // The screen inside its navigation controller, presented on the root.
    std::shared_ptr<QDScanSaveAsViewController> show(
        const std::string& pdfPath = "/x/InternalDocuments/Scan 1.pdf") {
        auto screen = std::make_shared<QDScanSaveAsViewController>(menus_);
        screen->settings().isScanSave = true;
        screen->setSaveAsCallBack(
            [this](std::optional<QDScanSaveAsViewController::Error> const& error,
                   std::string const& path) {
                // Whether the screen has gone is noted inside the callback. Asked later, it would
                // say nothing about which of the two came first.
                calls_.push_back({error, path, root_->presentedViewController() == nullptr});
            });
        // The path is given before the screen is presented, so that the name row has its title
        // when it first appears.
        screen->setPdfFilePath(pdfPath);
        root_->present(std::make_shared<vp::QDNavigationController>(screen), true);
        settle();
        return screen;
    }
    // Lets every transition that is due, and those they start, end.
    void settle() {
        // Closing one dialog can open the next, so several rounds are needed. Six times 300 ms is
        // 1.8 s of the manual clock.
        for (int step = 0; step < 6; ++step) advance(300);
    }
    static std::string documents() { return paperon::platform::documentsFolder(); }
    static ui::ViewController* top() { return vp::currentSceneTopMostViewController(); }
    // Null as soon as something else lies on top. In the same way picker() is null while an alert
    // covers the picker.
    static ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(top()); }
    static Picker* picker() { return dynamic_cast<Picker*>(top()); }
    static ui::Button* button(QDScanSaveAsViewController& s, const char* id) {
        return s.view().findByIdentifierAs<ui::Button>(id);
    }
    std::string rowText(QDScanSaveAsViewController& s, int section, int row) {
        // A row without a cell gives a text of its own, so that it is not taken for a row with an
        // empty title.
        auto* cell = s.tableView()->cellForRow({section, row});
        return cell ? cell->textLabel().text().value_or("") : "<none>";
    }
    // Opens the picker with Save and chooses the test's folder.
    void chooseFolder(QDScanSaveAsViewController& s) {
        // Needs the save-as screen on top. A failed ASSERT leaves only this helper, and the test
        // goes on.
        ASSERT_TRUE(button(s, QDScanSaveAsViewController::kSaveButton)->tap());
        settle();
        ASSERT_NE(nullptr, picker());
        // Returns without moving the clock after the choice, so a caller can measure the 300 ms
        // before the warning from here.
        ASSERT_TRUE(picker()->chooseFolder(folder_.string()));
    }
    // Waits (real time: the save runs on a worker) until the callback has
    // come and the indicator has gone.
    void waitForTheEnd(QDScanSaveAsViewController& s) {
        // Two waits, because the callback and the end of the indicator need not fall in the same
        // step. Each has the default limit of 30 s.
        ASSERT_TRUE(waitFor([&] { return !calls_.empty(); }));
        ASSERT_TRUE(waitFor([&] { return vp::HUD::current(s.view()) == nullptr; }));
    }
    // Moves the clock on in small steps (animations end on it) while a worker
    // runs in real time; false when pred still fails after `seconds`.
    bool waitFor(const std::function<bool()>& pred, double seconds = 30) {
        // The limit is real time, as the worker does not follow the manual clock. A steady clock
        // is used so that a change of the system time cannot cut the wait short.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Each pass sleeps at least 1 ms and moves the manual clock by 10 ms, so transitions
            // end while the worker gets time to run.
            advance(10);
        }
        return true;
    }

    struct Call {
        // Empty when the save succeeded.
        std::optional<QDScanSaveAsViewController::Error> error;
        std::string path;
        bool screenGone;
    };
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    // Shared with the screen, so a test can add a host's groups before or after the screen is
    // shown and can read the titles the screen sets.
    std::shared_ptr<PaperonMenuViewManager> menus_ = std::make_shared<PaperonMenuViewManager>();
    paperon::test::ScopedTempDir temp_;
    // Built from temp_, which must therefore stay declared above it. SetUp creates the folder
    // itself.
    fs::path folder_ = temp_.path() / "y";
    std::vector<Call> calls_;
};

TEST_F(SaveAsScreen, TheFileNameComesFromThePathAndTitlesTheFileNameRow) {
    auto screen = show();
    EXPECT_EQ("Scan 1", screen->pdfFileName());
    // The target starts in the documents folder, not in the folder the PDF came from, and has no
    // extension until a destination is chosen.
    EXPECT_EQ(documents() + "/Scan 1", screen->saveAsPdfFilePath());
    ASSERT_EQ(2, screen->tableView()->numberOfSections());
    EXPECT_EQ("Scan 1", rowText(*screen, 0, 0));
    EXPECT_EQ("Original document", rowText(*screen, 1, 0));
    // The title is written to the item in the shared menus, not only to the cell that shows it.
    EXPECT_EQ("Scan 1", menus_->getMenuItemGroupsForMenuViewType(2)->at(0)->items()[0]->title());
    EXPECT_EQ("Save as", screen->view().findByIdentifierAs<ui::Label>("saveas.title")->text());
    EXPECT_EQ("Cancel", button(*screen, "saveas.cancel")->currentTitle());
    EXPECT_EQ("Save", button(*screen, "saveas.save")->currentTitle());
    // The look's colours, again after it changes.
    for (auto style : {vp::ThemeStyle::Light, vp::ThemeStyle::Dark}) {
        // The style changes under a screen that is already up, so the colours must follow without
        // the screen being made again.
        vp::Theme::setStyle(style);
        EXPECT_EQ(vp::Theme::backgroundColor_B2(),
                  screen->view().findByIdentifier("saveas.bar")->backgroundColor());
        EXPECT_EQ(vp::Theme::primaryColor(), button(*screen, "saveas.save")->currentTitleColor());
        EXPECT_EQ(vp::Theme::backgroundColor_B8(),
                  screen->tableView()->cellForRow({0, 0})->backgroundColor());
    }
    auto& settings = screen->settings();
    EXPECT_EQ(3, settings.colorCompressQuality);
    EXPECT_EQ(1, settings.monoCompressQuality);
    EXPECT_TRUE(settings.canOptimizeDoc);
    EXPECT_FALSE(settings.isCompress);

    // An empty path keeps the name and target; the groups are read anew, and
    // only the first tag-0 item (a host's, here) is titled.
    auto host = std::make_shared<PaperonMenuItem>("host", ui::Image(), 0);
    // Inserted at index 0, which moves the default group with the file name to index 1.
    menus_->insertMenuItemGroup(
        std::make_shared<PaperonMenuItemGroup>("Host", std::vector<PaperonMenuItemRef>{host}), 0,
        2);
    auto defaultItem = menus_->getMenuItemGroupsForMenuViewType(2)->at(1)->items()[0];
    // Emptied so that a title written to this second tag-0 item would show up in the last check.
    defaultItem->setTitle("");
    screen->setPdfFilePath("");
    EXPECT_EQ("Scan 1", screen->pdfFileName());
    // The host's group plus the two that were there before.
    EXPECT_EQ(3, screen->tableView()->numberOfSections());
    EXPECT_EQ("Scan 1", host->title());
    EXPECT_EQ("", defaultItem->title());
}

TEST_F(SaveAsScreen, TheRenamePromptsOkWaitsForTextAndTheNameIsTrimmedOrRefused) {
    auto screen = show();
    ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
    settle();
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ("Rename", alert()->alertTitle());
    EXPECT_EQ("Enter a new name", alert()->message());
    ASSERT_EQ(1u, alert()->textFields().size());
    ui::TextField& field = *alert()->textFields()[0];
    EXPECT_EQ("Scan 1", field.text());
    ASSERT_EQ(2u, alert()->actions().size());
    EXPECT_EQ("Cancel", alert()->actions()[0]->title);
    EXPECT_EQ(ui::AlertAction::Style::Cancel, alert()->actions()[0]->style);
    EXPECT_EQ("OK", alert()->actions()[1]->title);
    EXPECT_FALSE(alert()->actions()[1]->enabled);  // until the text is edited
    // A disabled action refuses to be chosen, so the alert stays up for the typing below.
    EXPECT_FALSE(alert()->choose(1));
    // One character less, \"Scan \", is an edit and not empty, which is enough to enable OK.
    ASSERT_TRUE(field.deleteBackward());
    EXPECT_TRUE(alert()->actions()[1]->enabled);
    while (!field.text().empty()) field.deleteBackward();
    // Enabling is not final: emptying the field takes OK away again.
    EXPECT_FALSE(alert()->actions()[1]->enabled);
    ASSERT_TRUE(field.typeText("x"));
    EXPECT_TRUE(alert()->actions()[1]->enabled);
    ASSERT_TRUE(alert()->choose(0));  // Cancel changes nothing
    settle();
    EXPECT_EQ(nullptr, alert());
    EXPECT_EQ("Scan 1", screen->pdfFileName());

    // The refused names come first, since each must leave \"Scan 1\" in place; the accepted ones
    // after them change the name. Double quotes are allowed although the warning lists other
    // marks.
    struct Case {
        const char* typed;
        const char* warning;  // none: accepted
        const char* name;     // the name afterwards
    } const cases[] = {
        {" \t  ", "Enter a file name", "Scan 1"},
        {"Bad:name", "A file name may not contain any of \\ / : * ? < > |", "Scan 1"},
        {"a|b", "A file name may not contain any of \\ / : * ? < > |", "Scan 1"},
        {"..", "A file name may not contain any of \\ / : * ? < > |", "Scan 1"},
        {" \tSaid \"so\"  ", nullptr, "Said \"so\""},
        {"Invoice 7", nullptr, "Invoice 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        screen->chooseRow({0, 0});
        settle();
        ASSERT_NE(nullptr, alert());
        ui::TextField& input = *alert()->textFields()[0];
        // The range covers the whole old text, so the typed text replaces it and is not added to
        // it.
        ASSERT_TRUE(input.replace({0, input.text().size()}, c.typed));
        ASSERT_TRUE(alert()->choose(1));
        settle();
        if (c.warning) {
            ASSERT_NE(nullptr, alert());
            EXPECT_EQ("Warning", alert()->alertTitle());
            EXPECT_EQ(c.warning, alert()->message());
            ASSERT_EQ(1u, alert()->actions().size());
            // The two refusals go on differently: after a blank name the warning is the end, while
            // an illegal one brings the prompt back.
            const bool illegal = std::string(c.warning) != "Enter a file name";
            ASSERT_TRUE(alert()->choose(0));
            settle();
            if (illegal) {  // the prompt again, with the trimmed text
                ASSERT_NE(nullptr, alert());
                EXPECT_EQ("Rename", alert()->alertTitle());
                // The refused names have no blanks around them, so the trimmed text the prompt
                // shows equals what was typed.
                EXPECT_EQ(c.typed, alert()->textFields()[0]->text());
                ASSERT_TRUE(alert()->choose(0));
                settle();
            }
        }
        EXPECT_EQ(nullptr, alert());
        EXPECT_EQ(c.name, screen->pdfFileName());
        EXPECT_EQ(c.name, rowText(*screen, 0, 0));
    }
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(documents() + "/Scan 1", screen->saveAsPdfFilePath());  // only the name changes
}

TEST_F(SaveAsScreen, RowsRunTheHostsBlockEvenAtTagZeroAndTheFormatRowDoesNothing) {
    // The block notes which item it was called with, so the test can tell that it ran once and for
    // the host's own item.
    std::vector<PaperonMenuItem*> ran;
    auto host = std::make_shared<PaperonMenuItem>(
        "Host", ui::Image(), [&](PaperonMenuItem& item) { ran.push_back(&item); });
    // Tag 0 is the one the file-name row has as well. It is used here to show that an item's own
    // block goes before the action of its tag.
    host->setActionTag(0);
    menus_->insertMenuItemGroup(
        std::make_shared<PaperonMenuItemGroup>("Mine", std::vector<PaperonMenuItemRef>{host}), 0,
        2);
    auto screen = show();
    // The host's tag-0 item comes first, so it carries the name; its block
    // runs instead of the prompt.
    ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
    settle();
    ASSERT_EQ(1u, ran.size());
    EXPECT_EQ(host.get(), ran[0]);
    EXPECT_EQ(nullptr, alert());
    // With the host's group in front, section 1 holds the default name row and section 2 the
    // format row.
    ASSERT_TRUE(screen->tableView()->tapRow({2, 0}));  // "Original document"
    settle();
    EXPECT_EQ(screen.get(), top());
    // The row must not stay selected, even though the tap had no effect.
    EXPECT_EQ(std::nullopt, screen->tableView()->indexPathForSelectedRow());
    ASSERT_TRUE(screen->tableView()->tapRow({1, 0}));  // the default name row
    settle();
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ("Rename", alert()->alertTitle());
}

TEST_F(SaveAsScreen, CancelDismissesTheScreenWithoutCallingBack) {
    auto screen = show();
    ASSERT_TRUE(button(*screen, "saveas.cancel")->tap());
    settle();
    EXPECT_EQ(nullptr, root_->presentedViewController());
    // A host hears nothing after Cancel, so it must not wait for the callback to learn that the
    // screen has closed.
    EXPECT_TRUE(calls_.empty());
}

TEST_F(SaveAsScreen, SavingIntoAFolderHandsThePathOverOnceTheScreenHasGone) {
    auto screen = show();
    ASSERT_TRUE(button(*screen, "saveas.save")->tap());
    settle();
    ASSERT_NE(nullptr, picker());
    EXPECT_TRUE(picker()->isRootFileDirectory());
    EXPECT_FALSE(picker()->shouldBindTemeForStatusBar());
    EXPECT_EQ(1, picker()->fileSelectDestinationType());
    EXPECT_EQ(std::vector<std::string>{"*"}, picker()->expectFileType());
    EXPECT_EQ(documents(), picker()->loadedPath());
    // The slash at the end is deliberate: the target below must come out with a single one between
    // folder and name.
    ASSERT_TRUE(picker()->chooseFolder(folder_.string() + "/"));
    const std::string target = (folder_ / "Scan 1.pdf").string();
    // Known at once, before the save has run, and now with the extension.
    EXPECT_EQ(target, screen->saveAsPdfFilePath());
    // The indicator must be up right after the choice. It is looked for before any waiting, during
    // which it goes away again.
    ASSERT_NE(nullptr, vp::HUD::current(screen->view()));
    EXPECT_EQ(std::optional<std::string>("Saving..."), vp::HUD::current(screen->view())->text());
    waitForTheEnd(*screen);
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ(std::nullopt, calls_[0].error);
    EXPECT_EQ(target, calls_[0].path);
    EXPECT_TRUE(calls_[0].screenGone);
    EXPECT_FALSE(screen->replacesExistingFile());
    EXPECT_TRUE(namesIn(folder_).empty());  // without a PDF control nothing is written here
}

TEST_F(SaveAsScreen, AnExistingFileIsWarnedOfAfterAThirdOfASecondAndCancelAsksForANewName) {
    writeText(folder_ / "Scan 1.pdf", "old");
    auto screen = show();
    chooseFolder(*screen);
    // Together with the 1 ms below this fixes the delay: nothing at 299 ms, the warning at 300 ms.
    advance(299);
    // Kept in a local because picker() gives null once the warning lies over it.
    Picker* shown = picker();
    ASSERT_NE(nullptr, shown);  // no warning yet
    // Done is off while the warning is pending, so the folder cannot be chosen a second time in
    // between.
    EXPECT_FALSE(shown->doneItem().isEnabled());
    advance(1);
    ASSERT_NE(nullptr, alert());
    // The warning belongs to the picker's navigation controller, so the picker is still there
    // beneath it after an answer.
    EXPECT_EQ(static_cast<ui::ViewController*>(shown->navigationController()),
              alert()->presentingViewController());
    EXPECT_EQ("Warning", alert()->alertTitle());
    EXPECT_EQ("A file of this name exists already. Replace it?", alert()->message());
    ASSERT_EQ(2u, alert()->actions().size());
    EXPECT_EQ(ui::AlertAction::Style::Cancel, alert()->actions()[0]->style);
    EXPECT_EQ("OK", alert()->actions()[1]->title);
    settle();
    ASSERT_TRUE(alert()->choose(0));
    settle();
    // The file-name row's prompt over the picker, whose Done works again.
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ("Rename", alert()->alertTitle());
    ui::TextField& input = *alert()->textFields()[0];
    ASSERT_TRUE(input.replace({0, input.text().size()}, "Scan 2"));
    ASSERT_TRUE(alert()->choose(1));
    settle();
    ASSERT_NE(nullptr, picker());
    EXPECT_TRUE(picker()->doneItem().isEnabled());
    EXPECT_EQ("old", readText(folder_ / "Scan 1.pdf"));
    EXPECT_TRUE(calls_.empty());
    // The same folder again, but Scan 2.pdf does not exist there, so the save goes ahead without a
    // warning.
    ASSERT_TRUE(picker()->chooseFolder(folder_.string()));
    waitForTheEnd(*screen);
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ((folder_ / "Scan 2.pdf").string(), calls_[0].path);
    EXPECT_EQ("old", readText(folder_ / "Scan 1.pdf"));
}

// Replacing through the host's control: the old file stays while the new one
// is written beside it, and only a complete save takes its place.
TEST_F(SaveAsScreen, ReplacingKeepsTheOldFileUntilTheControlsSaveIsComplete) {
    // The flag follows the signatures: 2 or 1 give flag 1, and none gives 0. The failing case
    // expects the old text to be there afterwards.
    struct Case {
        bool fails;
        int signatures;
        int flag;
        const char* after;
    } const cases[] = {{false, 2, 1, "new"}, {false, 0, 0, "new"}, {true, 1, 1, "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails ? "failing save" : "save");
        const fs::path target = folder_ / "Scan 1.pdf";
        // Written anew for each case, since the case before may have replaced it.
        writeText(target, "old");
        // waitForTheEnd() looks for a call in this list; one left from the case before would end
        // the wait too early.
        calls_.clear();
        auto control = std::make_shared<FakeControl>("new", c.fails, c.signatures, target);
        auto screen = show();
        screen->setPdfViewCtrl(control);
        // The three bytes of \"old\", the file the control names as its own.
        EXPECT_EQ(3u, screen->pdfFileSize());
        chooseFolder(*screen);
        advance(300);
        settle();
        ASSERT_NE(nullptr, alert());
        ASSERT_TRUE(alert()->choose(1));
        settle();
        waitForTheEnd(*screen);
        EXPECT_TRUE(screen->replacesExistingFile());
        EXPECT_EQ(c.flag, control->flag);
        EXPECT_TRUE(control->offMain);
        // The new file is made in the target's folder under another name, so that it can take the
        // target's place by a rename within one file system.
        EXPECT_EQ(folder_, fs::path(control->savedTo).parent_path());
        EXPECT_NE(target.string(), control->savedTo);
        EXPECT_EQ("old", control->watchedDuringSave);
        EXPECT_EQ(c.after, readText(target));
        // This holds for the failing case too: the unfinished file must not stay behind.
        EXPECT_EQ(std::vector<std::string>{"Scan 1.pdf"}, namesIn(folder_));  // nothing left beside
        ASSERT_EQ(1u, calls_.size());
        EXPECT_TRUE(calls_[0].screenGone);
        EXPECT_EQ(target.string(), calls_[0].path);
        if (c.fails) {
            ASSERT_TRUE(calls_[0].error.has_value());
            EXPECT_EQ("NSCocoaErrorDomain", calls_[0].error->domain);
            EXPECT_EQ(512, calls_[0].error->code);
        } else {
            EXPECT_EQ(std::nullopt, calls_[0].error);
        }
    }
}

TEST_F(SaveAsScreen, WithoutAControlAConfirmedReplacementLeavesTheFileToTheCaller) {
    writeText(folder_ / "Scan 1.pdf", "old");
    auto screen = show();
    EXPECT_EQ(0u, screen->pdfFileSize());
    chooseFolder(*screen);
    advance(300);
    settle();
    ASSERT_TRUE(alert()->choose(1));
    settle();
    waitForTheEnd(*screen);
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ(std::nullopt, calls_[0].error);
    EXPECT_TRUE(screen->replacesExistingFile());
    // The callback brings no error although the file is unchanged. Without a control the screen
    // only settles the path, and writing there is left to whoever receives it.
    EXPECT_EQ("old", readText(folder_ / "Scan 1.pdf"));
}

using paperon::test::PlatformMainLoop;

// A core whose main thread is the test's queue.
using ScreenCore = paperon::test::QueueAppCore;

// What the edit screen does with the answer, done here by hand: the session
// saves under the chosen name, and the saved file is copied beside the
// chosen path and renamed over it.
TEST_F(SaveAsScreen, ARealSessionsPdfLandsWhereTheUserChoseAndPassesQpdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf (scripts/install-deps.sh)";
    PlatformMainLoop loop;
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents());
    {
        // The block ends the session, the delegate and the screen before the core they use, as
        // locals go in reverse order.
        ScreenCore core(queue_);
        auto session = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(&core);
        for (const char* scan :
             {"scans/dev07_huckfinn_c02-22.jpg", "scans/dev01_linnsequencer_brochure.jpg"}) {
            cv::Mat bgr = cv::imread(paperon::test::testdata(scan).string(), cv::IMREAD_COLOR);
            ASSERT_FALSE(bgr.empty()) << scan;
            cv::Mat small, rgb;
            // Both factors are 400 / width, so each page becomes 400 wide and keeps its
            // proportions. Smaller pages keep the real save short.
            cv::resize(bgr, small, {}, 400.0 / bgr.cols, 400.0 / bgr.cols, cv::INTER_AREA);
            // OpenCV reads images as BGR, while the page is declared as RGB below; without this
            // red and blue would change places.
            cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
            paperon::platform::PlatformImage page(rgb, paperon::platform::ColorModel::RGB);
            page.setMetaData({100, 100, 3});
            session->addPage(page);
        }
        // Put there so that the choice runs into the warning and has to be confirmed.
        writeText(folder_ / "Receipts.pdf", "an older file");

        std::string saved, failed;
        auto delegate = std::make_shared<Kelvane::Mobile::App::KVDocumentSessionDelegate>();
        delegate->didFinishSavingDocument = [&](auto&, auto document) {
            // The question mark stands in for a missing path, so that the wait below ends and does
            // not run to its limit.
            saved = document && document->getEntry() ? document->getEntry()->path() : "?";
        };
        delegate->didFailSavingDocument = [&](auto&, auto const&, std::string const& why) {
            failed = why.empty() ? "?" : why;
        };
        session->setDelegate(delegate);

        auto screen = show(documents() + "/Scan 3.pdf");
        // Takes the place of the callback from show(), so it has to fill calls_ itself;
        // waitForTheEnd() depends on it.
        screen->setSaveAsCallBack([&](auto const& error, std::string const& path) {
            EXPECT_EQ(std::nullopt, error);
            calls_.push_back({error, path, root_->presentedViewController() == nullptr});
            // Only the name is passed on: \"Receipts\" from Receipts.pdf. The session saves into
            // its own documents folder, not over the chosen file.
            session->saveAsPDF(fs::path(path).stem().string());
        });
        screen->renameScaneFile("x");
        settle();
        ui::TextField& input = *alert()->textFields()[0];
        ASSERT_TRUE(input.replace({0, input.text().size()}, "Receipts"));
        ASSERT_TRUE(alert()->choose(1));
        settle();
        chooseFolder(*screen);
        // Six times 300 ms carry the clock past the 300 ms delay, so the replace warning is up for
        // the next line.
        settle();
        ASSERT_TRUE(alert()->choose(1));
        settle();
        waitForTheEnd(*screen);
        // Waits for the session, which starts saving only once the callback has run. The limit is
        // 600 s of real time, as a whole PDF is made.
        ASSERT_TRUE(waitFor([&] { return !saved.empty() || !failed.empty(); }, 600));
        ASSERT_EQ("", failed);
        const fs::path target = folder_ / "Receipts.pdf";
        ASSERT_EQ(target.string(), calls_.at(0).path);
        EXPECT_EQ("an older file", readText(target));  // kept while the session saved
        // The slow copy goes to a name beside the target, and the rename then swaps it in as one
        // step, so the target is never seen half written.
        const fs::path beside = folder_ / ".Receipts.pdf.copy";
        fs::copy_file(saved, beside);
        fs::rename(beside, target);
        // Tasks first, then what they left on the queue: both may still use the core, which ends
        // with this block.
        core.taskQueue()->waitUntilStopped();
        queue_.drain();
    }
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
    const fs::path target = folder_ / "Receipts.pdf";
    // The quotes keep a path with blanks in it together as one argument for the shell.
    auto check = paperon::test::runCommand("qpdf --check '" + target.string() + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = paperon::test::runCommand("pdfinfo '" + target.string() + "'");
    const size_t pages = info.output.find("Pages:");
    ASSERT_NE(std::string::npos, pages) << info.output;
    // \"Pages:\" is six characters long. stoi skips the blanks after it and stops at the first
    // character that is not a digit.
    EXPECT_EQ(2, std::stoi(info.output.substr(pages + 6))) << info.output;
}

}  // namespace
