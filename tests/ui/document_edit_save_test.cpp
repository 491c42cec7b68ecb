// The document edit screen's rename and save: the rename dialog's checks, the
// save-as screen or the host's view, the document list after a save (the old
// name dropped only after a successful save), a name another document holds,
// the copy to the chosen path (never over a file there), a pending host
// request, and a failed save.
#include <gtest/gtest.h>

#include <fstream>

#include "app/KVDocument.h"
#include "document_edit_support.h"
#include "platform/ui/TextField.h"
#include "platform/vp/Utility.h"
#include "ui/KVDocumentSessionRename.h"

namespace document_edit_save_test {

namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::UI::PaperonMenuView;
using paperon::platform::Error;
using paperon::test::kA4;
using paperon::test::kA5;
using Screen = Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;

// Reads in binary, so two files compare byte for byte. A file that cannot be opened gives an empty
// string, so two missing files would compare equal; check that a file exists before relying on a
// match.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One call of the host's save-as callback, kept with the arguments it came with. No error together
// with a path means success; a failure can carry the path that was asked for beside the error.
struct HostCall {
    std::optional<Error> error;
    std::optional<std::string> path;
};

// Drives the edit screen as a user would and records what the host is told. A save ends in up to
// two places: the documents folder with its list, and the path chosen in host_. The tests look at
// both, and at calls_ for when the host hears of it.
class DocumentEditSave : public paperon::test::DocumentEditTest {
  protected:
    void SetUp() override {
        DocumentEditTest::SetUp();
        // The callback appends to calls_ and does nothing else, so a test can show that no call
        // came before an alert was answered as well as what a later call carried.
        Manager::setSaveAsCallBack(
            [this](std::optional<Error> const& error, std::optional<std::string> const& path) {
                calls_.push_back({error, path});
            });
        // A folder apart from the documents folder, so the copy at the chosen path and the saved
        // document can be told apart even though they share a file name.
        host_ = (environment_.home() / "host").string();
        fs::create_directories(host_);
    }
    // Dereferences the lookup result, so a screen with the name button must already be pushed or
    // presented.
    ui::Button& nameButton() {
        return *screen_->view().findByIdentifierAs<ui::Button>(Screen::kFileNameButton);
    }
    // Null both when no alert is up and when the alert has no text field. A warning in place of
    // the rename dialog therefore gives null too. The pointer belongs to the alert, so fetch it
    // again after the dialog has been answered.
    ui::TextField* renameField() {
        auto* a = alert();
        return a && !a->textFields().empty() ? a->textFields()[0].get() : nullptr;
    }
    // Taps the name and answers the dialog with text.
    void rename(const std::string& text) {
        // The assertions in this helper leave only the helper. After a failure here the calling
        // test runs on, with the name unchanged.
        ASSERT_TRUE(nameButton().tap());
        settle();
        ui::TextField* field = renameField();
        ASSERT_NE(nullptr, field);
        // The range covers the whole offered name, so the text replaces it instead of being added
        // to it.
        ASSERT_TRUE(field->replace({0, field->text().size()}, text));
        // Action 1 is OK and action 0 is Cancel. The settle after it lets a warning, or the dialog
        // shown again, come up before the caller looks.
        ASSERT_TRUE(alert()->choose(1));
        settle();
    }
    // With no alert up this gives a marker text instead of failing on a null pointer, so a
    // comparison with an expected title fails with a readable message.
    std::string title() { return alert() ? alert()->alertTitle().value_or("") : "<none>"; }
    static std::string text(const char* key) { return vp::Utility::localizedString(key); }
    auto list() { return Manager::shareManager().documentManager(); }

    // A saved document of that name in the documents folder and the list,
    // made by a session of its own.
    void saveOtherDocument(const std::string& name) {
        auto other = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(core_.get());
        other->addPage(pageFor(kA5, 90));
        std::shared_ptr<Kelvane::Mobile::App::KVDocument> saved;
        auto delegate = std::make_shared<Kelvane::Mobile::App::KVDocumentSessionDelegate>();
        // The delegate writes to a local variable by reference, so this function must not return
        // before the save has ended; the wait below sees to that.
        delegate->didFinishSavingDocument = [&](auto&, auto document) { saved = document; };
        other->setDelegate(delegate);
        other->saveAsPDF(name);
        ASSERT_TRUE(waitFor([&] { return saved != nullptr; }));
        // This session is shown on no screen, so the helper enters the finished document in the
        // list itself.
        list()->addDocument(saved);
    }

    // The saved document loaded into an edit session and shown as the
    // document list shows it.
    void openForEdit(const std::string& name) {
        auto edit = Kelvane::Mobile::App::KVDocumentSession::createSessionForEdit(core_.get());
        bool loaded = false;
        auto loader = std::make_shared<Kelvane::Mobile::App::KVDocumentSessionDelegate>();
        loader->didFinishLoadingDocument = [&](auto&, auto) { loaded = true; };
        // The delegate is set before loading starts, so the end of the load cannot be missed.
        edit->setDelegate(loader);
        edit->loadDocument(list()->documentByName(name));
        ASSERT_TRUE(waitFor([&] { return loaded; }));
        ASSERT_GT(edit->pageCount(), 0);
        session_ = edit;
        // The manager and the fixture are both switched to the loaded session before the screen is
        // shown, so that they agree on which document is being edited.
        Manager::shareManager().setDocumentSession(edit);
        presentScreen(edit);
    }

    std::string host_;
    std::vector<HostCall> calls_;
};

// The first half covers what the dialog offers and when OK is enabled, the second half what
// happens to accepted and rejected names.
TEST_F(DocumentEditSave, RenameDialogChecksTheNameAndOffersItWithoutItsExtension) {
    makeSession();
    pushScreen(session_);
    // Offered without the part from the last dot on; OK only with some text.
    nameButton().setTitle(std::string("Report.2026.pdf"), ui::StateNormal);
    ASSERT_TRUE(nameButton().tap());
    settle();
    ASSERT_NE(nullptr, renameField());
    EXPECT_EQ("Report.2026", renameField()->text());
    EXPECT_EQ(Screen::kRenameField, renameField()->accessibilityIdentifier());
    EXPECT_EQ(text("kRename"), title());
    // OK starts disabled although the field already holds the offered name. Emptying the field
    // leaves it disabled, and one typed character enables it.
    EXPECT_FALSE(alert()->actions()[1]->enabled);
    renameField()->replace({0, renameField()->text().size()}, "");
    EXPECT_FALSE(alert()->actions()[1]->enabled);
    renameField()->typeText("x");
    EXPECT_TRUE(alert()->actions()[1]->enabled);
    ASSERT_TRUE(alert()->choose(0));
    settle();

    // Blanks at the ends are cut before the check: two spaces become an empty name and get the
    // same warning as no name, while " Receipts May\t" is stored as "Receipts May" with its inner
    // space kept.
    struct Row {
        const char* input;
        const char* warning;  // nullptr: accepted
        const char* stored;
    } const rows[] = {
        {"  ", "kInputNewFileName", nullptr},         {"\t", "kInputNewFileName", nullptr},
        {"May:June", "kIllegalNameWarning", nullptr}, {"a/b", "kIllegalNameWarning", nullptr},
        {" Receipts May\t", nullptr, "Receipts May"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        // Taken before the attempt, because a rejected name must leave the current one as it was.
        // In later rows this is whatever the rows before them left behind.
        const std::string before = screen_->documentName();
        rename(row.input);
        if (row.warning) {
            EXPECT_EQ(text("kWarning"), title());
            EXPECT_EQ(text(row.warning), alert()->message());
            ASSERT_TRUE(alert()->choose(0));
            settle();
            EXPECT_EQ(before, screen_->documentName());
            // The two warnings end differently: an illegal name brings the dialog back for
            // correction, an empty one closes it for good.
            if (std::string(row.warning) == "kIllegalNameWarning") {
                // The dialog again, with the rejected name.
                ASSERT_NE(nullptr, renameField());
                EXPECT_EQ(row.input, renameField()->text());
            } else {
                EXPECT_EQ(nullptr, alert());
            }
            // Cancels the reopened dialog, so that the next row starts with no alert over the name
            // button.
            if (alert()) {
                alert()->choose(0);
                settle();
            }
        } else {
            EXPECT_EQ(row.stored, screen_->documentName());
            EXPECT_EQ(row.stored, nameButton().currentTitle());
            // The qualified name picks the free function that reads the name stored for the
            // session. Plain rename would find the fixture's helper.
            EXPECT_EQ(std::optional<std::string>(row.stored),
                      Kelvane::Mobile::UI::rename(session_));
            EXPECT_EQ(std::nullopt, screen_->oldFileName());  // a new document
            // The line now spans the text, no longer the button.
            EXPECT_LT(screen_->fileNameLine()->frame().width(), nameButton().frame().width());
        }
    }
}

TEST_F(DocumentEditSave, AnEmptySessionOpensNoRenameDialog) {
    makeSession({});
    pushScreen(session_);
    // Passes whether the button refuses the tap or accepts it without showing anything. The check
    // after settling catches a dialog that comes up late.
    EXPECT_FALSE(nameButton().tap() && alert() != nullptr);
    settle();
    EXPECT_EQ(nullptr, alert());
}

// The plain successful path: the document is saved in the documents folder, copied to the chosen
// folder, reported in an alert, and passed to the host once the alert is answered.
TEST_F(DocumentEditSave, SavesToTheChosenFolderAndTellsTheHostAfterOk) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    makeSession();
    pushScreen(session_);
    rename("Quarterly");
    const std::string copy = saveThroughSaveAsScreen(host_);
    EXPECT_EQ(nullptr, vp::HUD::current(screen_->view()));
    EXPECT_EQ(text("kSaveSuccess"), title());
    EXPECT_EQ(copy, screen_->savedPath());
    const fs::path saved = fs::path(documents_) / "Quarterly.pdf";
    ASSERT_TRUE(fs::exists(saved));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the bytes of two PDF files.
    EXPECT_TRUE(readText(saved) == readText(copy));
    EXPECT_EQ(0, paperon::test::runCommand("qpdf --check '" + copy + "'").exitCode);
    // Exactly one entry in the folder: the copy left no temporary or numbered file beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(host_), fs::directory_iterator()));
    ASSERT_NE(nullptr, list()->documentByName("Quarterly"));
    // The alert is still up here, so the host must not have heard anything yet.
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ(std::nullopt, calls_[0].error);
    EXPECT_EQ(copy, calls_[0].path);
}

TEST_F(DocumentEditSave, TheSameSessionSavesAgainUnderAnotherName) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    makeSession();
    pushScreen(session_);
    rename("First");
    saveThroughSaveAsScreen(host_);
    ASSERT_EQ(text("kSaveSuccess"), title());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    // The pages went into the first file; the second save must find them
    // still usable.
    rename("Second");
    saveThroughSaveAsScreen(host_);
    EXPECT_EQ(text("kSaveSuccess"), title());
    // The renamed document replaced the first in the folder; both copies stay.
    EXPECT_FALSE(fs::exists(fs::path(documents_) / "First.pdf"));
    EXPECT_TRUE(fs::exists(fs::path(documents_) / "Second.pdf"));
    for (const char* name : {"First.pdf", "Second.pdf"}) {
        const std::string path = (fs::path(host_) / name).string();
        EXPECT_EQ(0, paperon::test::runCommand("qpdf --check '" + path + "'").exitCode) << name;
        // The page count is checked in both files, since a second save that lost the pages could
        // still write a PDF that passes the qpdf check.
        EXPECT_EQ(3u, pdfPageSizes(path).size()) << name;
    }
}

TEST_F(DocumentEditSave, AFileAlreadyAtTheChosenPathIsKeptAndTheSaveReportsFailure) {
    makeSession({kA4});
    pushScreen(session_);
    rename("Taken");
    const fs::path target = fs::path(host_) / "Taken.pdf";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // save starts.
    std::ofstream(target) << "the user's own file";
    // The steps are made one by one here, because the test has to stop at the question about the
    // existing file.
    ASSERT_TRUE(screen_->saveItem()->tap());
    settle();
    auto* saveAs = dynamic_cast<Kelvane::Mobile::UI::QDScanSaveAsViewController*>(top());
    ASSERT_NE(nullptr, saveAs);
    ASSERT_TRUE(saveAs->view()
                    .findByIdentifierAs<ui::Button>(
                        Kelvane::Mobile::UI::QDScanSaveAsViewController::kSaveButton)
                    ->tap());
    settle();
    auto* picker = dynamic_cast<vp::QDFileSelectDestinationViewController*>(top());
    ASSERT_TRUE(picker && picker->chooseFolder(host_));
    // The save-as screen asks about the file there first.
    settle();
    ASSERT_EQ(text("kFileAlreadyExists"), alert() ? alert()->message() : std::nullopt);
    ASSERT_TRUE(alert()->choose(1));
    // The question just answered may still be up for a moment, so the wait is for an alert with
    // another title. The check for an alert comes first because title() also differs from the
    // warning when there is none.
    ASSERT_TRUE(waitFor([&] { return alert() && title() != text("kWarning"); }));
    settle();
    EXPECT_EQ(text("kFailed"), title());
    EXPECT_EQ("the user's own file", readText(target));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(host_), fs::directory_iterator()));
    // The saved document stays in the documents folder and the list.
    EXPECT_TRUE(fs::exists(fs::path(documents_) / "Taken.pdf"));
    EXPECT_NE(nullptr, list()->documentByName("Taken"));
    ASSERT_TRUE(alert()->choose(0));
    settle();
    ASSERT_EQ(1u, calls_.size());
    ASSERT_TRUE(calls_[0].error.has_value());
    // Agreeing to the question did not allow overwriting: the copy stops with the file-exists
    // error, and the host gets the path it failed on as well.
    EXPECT_EQ(paperon::platform::NSFileWriteFileExistsError, calls_[0].error->code);
    EXPECT_EQ(target.string(), calls_[0].path);
}

TEST_F(DocumentEditSave, ANameAnotherDocumentHoldsIsSavedOverOnlyAfterTheUserAgreed) {
    saveOtherDocument("Invoices");
    // The other document is one A5 page and this session has two A4 pages, so the bytes show which
    // of the two is in the folder.
    const std::string before = readText(fs::path(documents_) / "Invoices.pdf");
    makeSession({kA4, kA4});
    pushScreen(session_);
    rename("Invoices");
    ASSERT_TRUE(screen_->saveItem()->tap());
    settle();
    auto* saveAs = dynamic_cast<Kelvane::Mobile::UI::QDScanSaveAsViewController*>(top());
    ASSERT_NE(nullptr, saveAs);
    saveAs->view()
        .findByIdentifierAs<ui::Button>(
            Kelvane::Mobile::UI::QDScanSaveAsViewController::kSaveButton)
        ->tap();
    settle();
    auto* picker = dynamic_cast<vp::QDFileSelectDestinationViewController*>(top());
    ASSERT_TRUE(picker && picker->chooseFolder(host_));
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    settle();
    EXPECT_EQ(text("kWarning"), title());
    EXPECT_EQ(text("kFileAlreadyExists"), alert()->message());
    // Nothing is queued before the answer; Cancel saves nothing.
    EXPECT_EQ(nullptr, vp::HUD::current(screen_->view()));
    ASSERT_TRUE(alert()->choose(0));
    settle();
    EXPECT_TRUE(before == readText(fs::path(documents_) / "Invoices.pdf"));
    EXPECT_FALSE(fs::exists(fs::path(host_) / "Invoices.pdf"));

    // Returns with the question about the name still open, so the path is known here before a file
    // stands at it.
    const std::string copy = saveThroughSaveAsScreen(host_);
    ASSERT_EQ(text("kWarning"), title());
    ASSERT_TRUE(alert()->choose(1));
    ASSERT_TRUE(waitFor([&] { return alert() && title() != text("kWarning"); }));
    settle();
    EXPECT_EQ(text("kSaveSuccess"), title());
    EXPECT_TRUE(before != readText(fs::path(documents_) / "Invoices.pdf"));
    EXPECT_TRUE(readText(fs::path(documents_) / "Invoices.pdf") == readText(copy));
    ASSERT_NE(nullptr, list()->documentByName("Invoices"));
    // Saving over the document replaces its list entry; a count of two would mean the same name
    // was listed twice.
    EXPECT_EQ(1u, list()->documents().size());
}

TEST_F(DocumentEditSave, TheOldNameLeavesTheListAfterTheSaveUnderTheNewName) {
    saveOtherDocument("Old name");
    openForEdit("Old name");
    EXPECT_EQ("Old name", screen_->documentName());
    rename("New name");
    // The rename itself touches neither the list nor the folder. It notes the name to drop, and
    // the drop waits for a successful save.
    EXPECT_EQ(std::optional<std::string>("Old name"), screen_->oldFileName());
    saveThroughSaveAsScreen(host_);
    EXPECT_EQ(text("kSaveSuccess"), title());
    EXPECT_EQ(nullptr, list()->documentByName("Old name"));
    EXPECT_FALSE(fs::exists(fs::path(documents_) / "Old name.pdf"));
    ASSERT_NE(nullptr, list()->documentByName("New name"));
    EXPECT_TRUE(fs::exists(fs::path(host_) / "New name.pdf"));
    // Cleared once the old document is gone, so a later save has no old name left to drop.
    EXPECT_EQ(std::nullopt, screen_->oldFileName());
}

TEST_F(DocumentEditSave, AFailedSaveKeepsTheOldDocumentAndTakesTheIndicatorAway) {
    saveOtherDocument("Old name");
    openForEdit("Old name");
    rename("New name");
    // A folder stands where the saved file would go.
    fs::create_directories(fs::path(documents_) / "New name.pdf");
    saveThroughSaveAsScreen(host_);
    EXPECT_EQ(text("kFailed"), title());
    EXPECT_EQ(nullptr, vp::HUD::current(screen_->view()));
    // The failure comes before the old name is dropped, so the list entry and the file both
    // survive, and nothing reaches the chosen folder.
    EXPECT_NE(nullptr, list()->documentByName("Old name"));
    EXPECT_TRUE(fs::exists(fs::path(documents_) / "Old name.pdf"));
    EXPECT_FALSE(fs::exists(fs::path(host_) / "New name.pdf"));
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    ASSERT_EQ(1u, calls_.size());
    EXPECT_TRUE(calls_[0].error.has_value());
}

// Old and new name are equal here. Dropping the old name after the save, as for a real rename,
// would delete the file just written.
TEST_F(DocumentEditSave, SavingUnderTheOldNameKeepsTheDocumentAndOldFileName) {
    saveOtherDocument("Kept");
    openForEdit("Kept");
    rename("Kept");
    EXPECT_EQ(std::optional<std::string>("Kept"), screen_->oldFileName());
    // Saved into the documents folder itself: the save-as screen asks about
    // the file there, and after that the file is its own copy.
    saveThroughSaveAsScreen(documents_);
    ASSERT_EQ(text("kFileAlreadyExists"), alert()->message());
    ASSERT_TRUE(alert()->choose(1));
    ASSERT_TRUE(waitFor([&] { return alert() && title() != text("kWarning"); }));
    settle();
    ASSERT_EQ(text("kSaveSuccess"), title());
    // The chosen path is the document's own file, so no second copy is made and the existing file
    // does not count as a failure.
    EXPECT_EQ(fs::path(documents_) / "Kept.pdf", fs::path(screen_->savedPath()));
    EXPECT_TRUE(fs::exists(fs::path(documents_) / "Kept.pdf"));
    ASSERT_NE(nullptr, list()->documentByName("Kept"));
    EXPECT_EQ(std::optional<std::string>("Kept"), screen_->oldFileName());
}

// A host view that notes which controller it was put into. The link back is weak because the
// container holds the view, and containerController() gives null once the container is gone.
class HostSaveView : public PaperonMenuView {
  public:
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>();
    std::weak_ptr<ui::ViewController> container;
    std::shared_ptr<ui::View> getCustomView() override { return view; }
    void setContainerController(std::weak_ptr<ui::ViewController> c) override { container = c; }
    std::shared_ptr<ui::ViewController> containerController() override { return container.lock(); }
};

TEST_F(DocumentEditSave, TheHostsSaveAsViewIsPresentedInsteadOfTheSaveAsScreen) {
    makeSession({kA4});
    pushScreen(session_);
    auto host = std::make_shared<HostSaveView>();
    // Slot 2 is the one the save item turns to: with a view set there, the tap brings up the
    // container instead of the save-as screen.
    Manager::shareManager().menuViewManager()->setMenuView(host, 2);
    ASSERT_TRUE(screen_->saveItem()->tap());
    settle();
    auto* container = dynamic_cast<vp::QDCustomViewContainerController*>(top());
    ASSERT_NE(nullptr, container);
    EXPECT_EQ(host->view, container->hostView());
    EXPECT_EQ(container, host->containerController().get());
}

TEST_F(DocumentEditSave, APendingHostRequestTakesTheSavedFileWithoutAnAlert) {
    makeSession({kA4});
    presentScreen(session_);
    const std::string target = host_ + "/For host.pdf";
    Manager::shareManager().saveAsPDF(target);
    // Waits for the callback and not for an alert, since a successful host request shows none.
    ASSERT_TRUE(waitFor([&] { return !calls_.empty(); }));
    settle();
    EXPECT_EQ(nullptr, alert());
    EXPECT_EQ(nullptr, vp::HUD::current(screen_->view()));
    EXPECT_EQ(std::nullopt, calls_[0].error);
    EXPECT_EQ(target, calls_[0].path);
    EXPECT_TRUE(fs::exists(target));
    // Unlike a save from the screen, the host's request leaves no document of that name in the
    // documents folder.
    EXPECT_FALSE(fs::exists(fs::path(documents_) / "For host.pdf"));
}

TEST_F(DocumentEditSave, AFailedHostRequestEndsWithKFailedAndTheHostHearsTheError) {
    makeSession({kA4});
    presentScreen(session_);
    const std::string target = host_ + "/Blocked.pdf";
    // A file stands where the documents folder should be, so nothing can be
    // saved there (a document of the name would only make the save take a
    // number).
    fs::remove_all(documents_);
    std::ofstream(documents_) << "not a folder";
    Manager::shareManager().saveAsPDF(target);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    settle();
    EXPECT_EQ(text("kFailed"), title());
    EXPECT_EQ(nullptr, vp::HUD::current(screen_->view()));
    // The pending path is already cleared while the alert is up, so the failed request does not
    // stay pending.
    EXPECT_EQ("", Manager::shareManager().pdfFilePathWithSaveas());
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    // A failed request does show an alert, and the host hears of the error after OK, unlike the
    // direct call on success.
    ASSERT_EQ(1u, calls_.size());
    EXPECT_TRUE(calls_[0].error.has_value());
    EXPECT_EQ(target, calls_[0].path);
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace

}  // namespace document_edit_save_test
