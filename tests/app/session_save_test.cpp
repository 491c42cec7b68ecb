// Saving a session: a PDF of the compressed pages (creator, conformance,
// progress, pages compressed in the background reused), a single image, a
// series folder of numbered page files staged and swapped in whole, the
// names refused before any file in the documents folder is touched, a name
// another document holds taken as the save's claim says, and the removal of
// what killed saves leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/DocumentSession.h"
#include "app/InterruptedSaves.h"
#include "app/ListEntry.h"
#include "session_test_support.h"

namespace session_save_test {

namespace {

namespace fs = std::filesystem;
using namespace paperon::test::app;
using Kelvane::Mobile::App::DocumentSession;
using Kelvane::Mobile::App::ListEntry;
using Kelvane::Mobile::App::NameClaim;
using Kelvane::Mobile::App::NewDocument;
using Kelvane::Mobile::App::SaveAs;
using Kelvane::Mobile::App::SaveAsImages;
using Kelvane::Mobile::App::SaveAsPDF;

using Progress = std::vector<std::pair<int, int>>;

// Every file and folder under root with its bytes (folders map to "<dir>").
std::map<std::string, std::string> snapshot(fs::path const& root) {
    std::map<std::string, std::string> found;
    for (auto const& item : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(item.path(), root).string();
        if (item.is_directory()) {
            found[relative] = "<dir>";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            found[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return found;
}

std::vector<std::string> namesIn(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string text(fs::path const& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionSaveTest : public ::testing::Test {
  protected:
    std::shared_ptr<DocumentSession> sessionOf(std::vector<std::pair<Colorspace, int>> pages,
                                               bool autoCompress = true) {
        auto session = DocumentSession::create(world_.core.get(), NewDocument);
        session->enableAutoCompressOnAdd(autoCompress);
        for (auto [colorspace, mark] : pages)
            session->addImage(pagePicture(colorspace, mark), "",
                              std::make_shared<CompressionParameter>());
        world_.settle();
        return session;
    }
    std::shared_ptr<ListEntry> save(DocumentSession& session, std::string const& name, SaveAs as,
                                    Progress* progress = nullptr,
                                    NameClaim claim = NameClaim::Replace) {
        return session.save(
            name, as,
            [progress](int done, int total) {
                if (progress) progress->emplace_back(done, total);
            },
            claim);
    }
    std::string docs(std::string const& name) const { return world_.documents + "/" + name; }

    SessionWorld world_;
};

TEST_F(SessionSaveTest, APdfOfThreePagesReusesTheBackgroundWorkAndReportsEachPage) {
    auto session =
        sessionOf({{Colorspace::Gray, 40}, {Colorspace::RGB, 90}, {Colorspace::Gray, 200}});
    ASSERT_EQ(3u, world_.record->compressedMarks.size());
    Progress progress;
    auto entry = save(*session, "Tax: 2026", SaveAsPDF, &progress);
    EXPECT_EQ((Progress{{1, 3}, {2, 3}, {3, 3}}), progress);
    // Nothing was compressed a second time.
    EXPECT_EQ(3u, world_.record->compressedMarks.size());
    EXPECT_EQ(3, world_.record->pagesCreated.load());
    std::string file = docs("Tax  2026.pdf");
    ASSERT_TRUE(fs::exists(file));
    std::string written = text(file);
    EXPECT_EQ(0u, written.find("pages 3\ncreator Kelvane Paperonner\nversion 4\n")) << written;
    ASSERT_TRUE(entry);
    EXPECT_EQ(file, entry->path());
    EXPECT_EQ(entry, session->editedDocument());
    // The pages keep their temporary files, which go with the session.
    EXPECT_EQ(3u, world_.temporaryFiles().size());
    session.reset();
    EXPECT_TRUE(world_.temporaryFiles().empty());
}

TEST_F(SessionSaveTest, PagesNotYetCompressedAreCompressedWhileSaving) {
    auto session = sessionOf({{Colorspace::Gray, 10}, {Colorspace::Gray, 20}}, false);
    EXPECT_TRUE(world_.record->compressedMarks.empty());
    save(*session, "Later", SaveAsPDF);
    EXPECT_EQ(2u, world_.record->compressedMarks.size());
    EXPECT_EQ(0u, text(docs("Later.pdf")).find("pages 2\n"));
}

TEST_F(SessionSaveTest, OnePageSavesAsOneImageWithoutProgress) {
    struct Case {
        Colorspace colorspace;
        const char* file;
    };
    for (Case c : {Case{Colorspace::Bitonal, "Note.png"}, Case{Colorspace::RGB, "Note.jpg"}}) {
        auto session = sessionOf({{c.colorspace, 1}});
        auto page = session->page(0);
        std::string temporary = page->getImageFileName();
        Progress progress;
        save(*session, "Note", SaveAsImages, &progress);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(fs::exists(docs(c.file))) << c.file;
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(docs(c.file), page->getImageFileName());
        EXPECT_FALSE(page->getFileOwnership());
        session.reset();
        EXPECT_TRUE(fs::exists(docs(c.file)));
        fs::remove(docs(c.file));
    }
}

TEST_F(SessionSaveTest, ASeriesGetsNumberedPageFilesInAFolderOfItsOwn) {
    std::vector<std::pair<Colorspace, int>> pages;
    for (int i = 0; i < 12; ++i)
        pages.emplace_back(i == 10 ? Colorspace::Bitonal : Colorspace::Gray, 10 + 15 * i);
    auto session = sessionOf(pages, false);
    Progress progress;
    auto entry = save(*session, "Book", SaveAsImages, &progress);
    Progress expected;
    for (int k = 1; k <= 12; ++k) expected.emplace_back(k, 12);
    EXPECT_EQ(expected, progress);
    std::vector<std::string> files = namesIn(docs("Book"));
    ASSERT_EQ(12u, files.size());
    EXPECT_EQ("Book_page_001.jpg", files[0]);
    EXPECT_EQ("Book_page_010.jpg", files[9]);
    EXPECT_EQ("Book_page_011.png", files[10]);
    EXPECT_EQ("Book_page_012.jpg", files[11]);
    for (int i = 0; i < 12; ++i) {
        auto page = session->page(i);
        EXPECT_EQ(docs("Book") + "/" + files[static_cast<size_t>(i)], page->getImageFileName());
        EXPECT_FALSE(page->getFileOwnership());
        if (i != 10) {
            EXPECT_NEAR(10 + 15 * i, firstSample(*Image::fromFile(page->getImageFileName())), 3);
        }
    }
    EXPECT_TRUE(world_.temporaryFiles().empty());
    ASSERT_TRUE(entry);
    EXPECT_EQ(docs("Book"), entry->path());
    // No staging folder is left beside the series.
    EXPECT_EQ(std::vector<std::string>{"Book"}, namesIn(world_.documents));
}

// Saved again under its own name after its pages were reordered and one was
// removed: the folder holds exactly the new pages, each with its own picture,
// although page 1's new file is page 3's old one.
TEST_F(SessionSaveTest, ASeriesSavedAgainUnderItsOwnNameHoldsExactlyTheNewPages) {
    auto session =
        sessionOf({{Colorspace::Gray, 30}, {Colorspace::Gray, 120}, {Colorspace::Gray, 210}});
    save(*session, "Album", SaveAsImages);
    session->movePage(2, 0);  // 210, 30, 120
    session->removePage(2);   // 210, 30
    save(*session, "Album", SaveAsImages);
    std::vector<std::string> files = namesIn(docs("Album"));
    ASSERT_EQ((std::vector<std::string>{"Album_page_001.jpg", "Album_page_002.jpg"}), files);
    EXPECT_NEAR(210, firstSample(*Image::fromFile(docs("Album/Album_page_001.jpg"))), 4);
    EXPECT_NEAR(30, firstSample(*Image::fromFile(docs("Album/Album_page_002.jpg"))), 4);
    EXPECT_EQ(docs("Album/Album_page_001.jpg"), session->page(0)->getImageFileName());
    EXPECT_EQ(std::vector<std::string>{"Album"}, namesIn(world_.documents));
}

// The old series' pages go, a stale third among them; what else its folder
// held is the user's and stays in the new one.
TEST_F(SessionSaveTest, SavingUnderAnotherSeriesNameReplacesItsPagesAndKeepsTheRest) {
    fs::create_directories(docs("Trip/sub"));
    for (const char* stale :
         {"Trip_page_001.jpg", "Trip_page_002.jpg", "Trip_page_003.png", "notes.txt"})
        std::ofstream(docs("Trip") + "/" + stale) << "old";
    auto session = sessionOf({{Colorspace::Gray, 60}, {Colorspace::Gray, 160}});
    save(*session, "Trip", SaveAsImages);
    EXPECT_EQ(
        (std::vector<std::string>{"Trip_page_001.jpg", "Trip_page_002.jpg", "notes.txt", "sub"}),
        namesIn(docs("Trip")));
    EXPECT_NEAR(60, firstSample(*Image::fromFile(docs("Trip/Trip_page_001.jpg"))), 4);
}

// A page whose file vanished is an error, not a missing page file: nothing
// of the save is left in the documents folder.
TEST_F(SessionSaveTest, AMissingPageFileFailsTheSaveAndLeavesTheFolderAlone) {
    fs::create_directories(docs("Kept"));
    std::ofstream(docs("Kept/Kept_page_001.jpg")) << "old";
    auto before = snapshot(world_.documents);
    auto session = sessionOf({{Colorspace::Gray, 60}, {Colorspace::Gray, 160}}, false);
    fs::remove(session->page(1)->getImageFileName());
    for (std::string name : {"Kept", "Fresh"}) {
        try {
            save(*session, name, SaveAsImages);
            ADD_FAILURE() << "saved " << name;
        } catch (Kelvane::Mobile::IOException const& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("is missing")) << e.what();
        }
        EXPECT_EQ(before, snapshot(world_.documents));
    }
}

// Names that would reach the documents folder itself, its parent or a hidden
// or outside file are refused before anything is written, moved or deleted.
TEST_F(SessionSaveTest, RefusedNamesLeaveTheDocumentsFolderUntouched) {
    fs::create_directories(docs("Series"));
    std::ofstream(docs("Series/Series_page_001.jpg")) << "page";
    std::ofstream(docs("Paper.pdf")) << "pdf";
    std::ofstream(world_.documents + "/../outside.txt") << "outside";
    auto before = snapshot(fs::path(world_.documents).parent_path());
    auto single = sessionOf({{Colorspace::Gray, 50}});
    auto several = sessionOf({{Colorspace::Gray, 50}, {Colorspace::Gray, 90}});
    for (std::string name :
         {"", ".", "..", ".hidden", "../outside", "a/b", "..\\x", "line\nfeed"}) {
        for (SaveAs as : {SaveAsPDF, SaveAsImages}) {
            for (auto const& session : {single, several}) {
                EXPECT_THROW(save(*session, name, as), Kelvane::Mobile::InvalidArgumentException)
                    << '"' << name << "\" as " << as;
            }
        }
    }
    auto after = snapshot(fs::path(world_.documents).parent_path());
    // The temporary folder is outside the documents folder and may change.
    for (auto* map : {&before, &after})
        for (auto it = map->begin(); it != map->end();)
            it = it->first.rfind("tmp", 0) == 0 ? map->erase(it) : std::next(it);
    EXPECT_EQ(before, after);
}

TEST_F(SessionSaveTest, AnEmptySessionIsRefused) {
    auto session = sessionOf({});
    for (SaveAs as : {SaveAsPDF, SaveAsImages})
        EXPECT_THROW(save(*session, "Empty", as), Kelvane::Mobile::InvalidArgumentException);
    EXPECT_TRUE(namesIn(world_.documents).empty());
}

// A name that a document of any kind holds is refused (Exclusive), numbered
// (Numbered, the page files of a series with it) or saved over (Replace, the
// same kind only); a refused save leaves the folder byte for byte, and no
// save leaves its staging folder.
TEST_F(SessionSaveTest, ANameAnotherDocumentHoldsIsTakenAsTheClaimSays) {
    struct Case {
        std::string name;
        SaveAs as;
        int pages;
        NameClaim claim;
        std::string saved;  // "" when refused
    };
    for (Case const& c : {
             Case{"Held", SaveAsPDF, 1, NameClaim::Exclusive, ""},
             Case{"Held", SaveAsImages, 1, NameClaim::Exclusive, ""},
             Case{"Held", SaveAsImages, 2, NameClaim::Exclusive, ""},
             Case{"Series", SaveAsPDF, 1, NameClaim::Exclusive, ""},
             Case{"Fresh", SaveAsPDF, 1, NameClaim::Exclusive, "Fresh.pdf"},
             Case{"Held", SaveAsPDF, 1, NameClaim::Numbered, "Held (3).pdf"},
             Case{"Series", SaveAsImages, 2, NameClaim::Numbered, "Series (2)"},
             Case{"Held", SaveAsPDF, 1, NameClaim::Replace, "Held.pdf"},
         }) {
        std::string row = c.name + " as " + std::to_string(c.as) + ", claim " +
                          std::to_string(static_cast<int>(c.claim));
        fs::remove_all(world_.documents);
        fs::create_directories(docs("Series"));
        std::ofstream(docs("Series/Series_page_001.jpg")) << "page";
        std::ofstream(docs("Held.pdf")) << "held";
        std::ofstream(docs("Held (2).jpg")) << "numbered";
        auto before = snapshot(world_.documents);
        std::vector<std::pair<Colorspace, int>> pages(static_cast<size_t>(c.pages),
                                                      {Colorspace::Gray, 70});
        auto session = sessionOf(pages);
        if (c.saved.empty()) {
            try {
                save(*session, c.name, c.as, nullptr, c.claim);
                ADD_FAILURE() << "saved " << row;
            } catch (Kelvane::Mobile::IOException const& e) {
                EXPECT_NE(std::string::npos,
                          std::string(e.what()).find("another document holds the name \"" + c.name +
                                                     "\""))
                    << e.what();
            }
            EXPECT_EQ(before, snapshot(world_.documents)) << row;
            continue;
        }
        auto entry = save(*session, c.name, c.as, nullptr, c.claim);
        ASSERT_TRUE(entry) << row;
        EXPECT_EQ(docs(c.saved), entry->path()) << row;
        EXPECT_EQ(fs::path(c.saved).stem().string(), entry->documentName()) << row;
        auto after = snapshot(world_.documents);
        for (auto const& [path, bytes] : before)
            if (path != c.saved) EXPECT_EQ(bytes, after[path]) << path << " in " << row;
        EXPECT_NE("held", after[c.saved]) << row;
        for (auto const& [path, bytes] : after) EXPECT_NE('.', path[0]) << path << " in " << row;
        if (c.as == SaveAsImages)
            EXPECT_EQ(
                (std::vector<std::string>{"Series (2)_page_001.jpg", "Series (2)_page_002.jpg"}),
                namesIn(docs(c.saved)));
    }
}

// The document the session edits is saved over under any claim; another
// session's save under its name is refused.
TEST_F(SessionSaveTest, TheEditedDocumentsOwnFileIsSavedOverUnderAnyClaim) {
    auto session = sessionOf({{Colorspace::Gray, 40}, {Colorspace::Gray, 80}});
    for (int pages : {2, 1}) {
        if (pages == 1) session->removePage(1);
        auto entry = save(*session, "Mine", SaveAsPDF, nullptr, NameClaim::Exclusive);
        ASSERT_TRUE(entry);
        EXPECT_EQ(docs("Mine.pdf"), entry->path());
        EXPECT_EQ(0u, text(docs("Mine.pdf")).find("pages " + std::to_string(pages) + "\n"));
    }
    auto other = sessionOf({{Colorspace::Gray, 40}});
    EXPECT_THROW(save(*other, "Mine", SaveAsPDF, nullptr, NameClaim::Exclusive),
                 Kelvane::Mobile::IOException);
    EXPECT_EQ(std::vector<std::string>{"Mine.pdf"}, namesIn(world_.documents));
}

// What killed saves leave goes; names of the user's own, and names that only
// look alike, stay.
TEST(InterruptedSaves, OnlyTheTemporaryNamesOfSavesAreRemoved) {
    paperon::test::ScopedTempDir home;
    fs::path documents = home.path() / "Documents", caches = home.path() / "Caches";
    fs::path thumbnails = caches / "thumbnails";
    struct Case {
        fs::path folder;
        std::string name;
        bool folderItem;
        bool removed;
    };
    std::vector<Case> cases = {
        {documents, ".saving-Ab12Cd", true, true},
        {documents, ".replaced-xY34zQ", true, true},
        {documents, "Report.pdf.tmp-4242-0", false, true},
        {documents, "Photo.jpg.tmp-Ab12Cd", false, true},
        {documents, "Report.pdf", false, false},
        {documents, "Series", true, false},
        {documents, ".saving-toolong1", true, false},
        {documents, ".saving", true, false},
        {documents, "notes.txt.tmp-4242-0", false, false},
        {documents, "Report.pdf.tmp-", false, false},
        {documents, "Report.pdf.tmp-12x-3", false, false},
        {caches, "metaDataCache.txt.tmp-Qw12Er", false, true},
        {caches, "metaDataCache.txt", false, false},
        {caches, "other.txt.tmp-Qw12Er", false, false},
        {thumbnails, ".A.pdf_thumb.jpg.part.jpg", false, true},
        {thumbnails, ".A.pdf_thumb.jpg.part.jpg.tmp-Zx98Cv", false, true},
        {thumbnails, "A.pdf_thumb.jpg", false, false},
    };
    for (Case const& c : cases) {
        fs::create_directories(c.folder);
        if (c.folderItem) {
            fs::create_directories(c.folder / c.name);
            std::ofstream(c.folder / c.name / "document.pdf") << "part";
        } else {
            std::ofstream(c.folder / c.name) << "bytes";
        }
    }
    EXPECT_EQ(7, Kelvane::Mobile::App::removeInterruptedSaves(documents, caches));
    for (Case const& c : cases) EXPECT_EQ(!c.removed, fs::exists(c.folder / c.name)) << c.name;
    // Missing folders are no error.
    EXPECT_EQ(0, Kelvane::Mobile::App::removeInterruptedSaves((home.path() / "none").string(),
                                                              (home.path() / "none").string()));
}

}  // namespace

}  // namespace session_save_test
