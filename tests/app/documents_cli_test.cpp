// `paperon list`, `rename` and `delete` as separate processes over one home:
// a folder of a real corpus PDF (made elsewhere), a real scan, a PNG and a
// series gives entries with counts and thumbnails; a second run answers from
// the cache and makes no thumbnail again; refused renames and deletes leave
// every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>

#include "command_test_support.h"
#include "test_support.h"

namespace documents_cli_test {

namespace {

using namespace paperon::test;
namespace fs = std::filesystem;

// Looking up a name that was not listed yields a default entry. Its empty type and count of -1
// match no real document, so the comparison fails instead of passing by chance.
struct Listed {
    std::string type;
    int pages = -1;
    std::string thumbnail;
};

// Splits each line at tabs into name, type, page count and thumbnail, and ignores what follows,
// such as the reason a PDF cannot be opened. The line "Foreign, pdf, 11, -, cannot be opened"
// gives 11 pages and the thumbnail "-". stoi throws when the third field is not a number, so pass
// in the output of a list that succeeded.
std::map<std::string, Listed> parseList(const std::string& text) {
    std::map<std::string, Listed> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, pages;
        Listed l;
        std::getline(fields, name, '\t');
        std::getline(fields, l.type, '\t');
        std::getline(fields, pages, '\t');
        std::getline(fields, l.thumbnail, '\t');
        l.pages = std::stoi(pages);
        out[name] = l;
    }
    return out;
}

// Every file under the folder with its bytes.
std::map<std::string, std::vector<unsigned char>> snapshot(const fs::path& folder) {
    // Keys are paths relative to the folder. Folders have no entry of their own, and the iterator
    // does not follow links to folders, so an empty folder or such a link leaves no trace here.
    // Tests that care about one put a file inside it or check it separately.
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = readFile(e.path());
    return files;
}

// The commands run as separate processes, so whatever one run knows of an earlier one must have
// come through files under home_. Each test gets a home of its own.
class DocumentsCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        docs_ = home_.path() / "Documents";
        fs::create_directories(docs_ / "S");
        for (int i = 0; i < 3; ++i) {
            // The colour depends on i, so the three pages differ in content and a mix-up between
            // them would show in a snapshot.
            cv::Mat page(300, 300, CV_8UC3, cv::Scalar(60 * i, 200, 255 - 60 * i));
            cv::imwrite((docs_ / ("S/S_page_00" + std::to_string(i + 1) + ".png")).string(), page);
        }
        // cv::Mat takes rows first, so this picture is 300 wide and 200 high, which the thumbnail
        // size checked later depends on.
        cv::imwrite((docs_ / "b.png").string(), cv::Mat(200, 300, CV_8UC3, cv::Scalar(0, 0, 200)));
        fs::path pdf;
        // Directory order is unspecified, so the smallest path is chosen. The page count of 11 and
        // the refusal text expected below belong to that one file.
        for (const auto& e : fs::directory_iterator(testdata("pdf-corpus")))
            if (e.path().extension() == ".pdf" && (pdf.empty() || e.path() < pdf)) pdf = e.path();
        // A fatal failure in SetUp keeps the test body from running, so no test starts with a
        // document missing.
        ASSERT_FALSE(pdf.empty());
        fs::copy_file(pdf, docs_ / "Foreign.pdf");
        fs::path scan;
        for (const auto& e : fs::directory_iterator(testdata("scans")))
            if (e.path().extension() == ".jpg" && (scan.empty() || e.path() < scan))
                scan = e.path();
        ASSERT_FALSE(scan.empty());
        fs::copy_file(scan, docs_ / "Scan 10.jpg");
    }

    // The home is set for this one command and not for the test process. The arguments go through
    // a shell as they stand, so a name with a space needs its own quotes, as in 'Scan 10'.
    CommandResult paperon(const std::string& args) {
        return runCommand("PAPERON_HOME='" + home_.path().string() + "' '" + toolPath() + "' " +
                          args);
    }

    ScopedTempDir home_;
    fs::path docs_;
};

TEST_F(DocumentsCommands, SecondRunAnswersFromTheCache) {
    auto first = paperon("list --wait");
    ASSERT_EQ(0, first.exitCode) << first.output;
    auto listed = parseList(first.output);
    // The three page files of S count as one document, which with the PDF, the PNG and the scan
    // makes four.
    ASSERT_EQ(4u, listed.size()) << first.output;
    EXPECT_EQ("pdf", listed["Foreign"].type);
    // Made elsewhere: the pages its file holds, and that it cannot be opened.
    EXPECT_EQ(11, listed["Foreign"].pages);
    EXPECT_NE(std::string::npos,
              first.output.find("Foreign\tpdf\t11\t-\tcannot be opened: Currently only"))
        << first.output;
    // A dash stands for no thumbnail, which is why Foreign is left out of the loop that opens the
    // thumbnail files.
    EXPECT_EQ("-", listed["Foreign"].thumbnail);
    EXPECT_EQ("series", listed["S"].type);
    EXPECT_EQ(3, listed["S"].pages);
    EXPECT_EQ("image", listed["b"].type);
    EXPECT_EQ(1, listed["Scan 10"].pages);
    for (const char* name : {"S", "b", "Scan 10"}) {
        cv::Mat t = cv::imread(listed[name].thumbnail, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(t.empty()) << name;
        // The longer side is 191 for a series and 192 for a single image.
        EXPECT_EQ(listed[name].type == "series" ? 191 : 192, std::max(t.cols, t.rows)) << name;
    }
    // identify reports the format found in the file's content, so this does not rest on the
    // extension. Results come in argument order, S first. The picture b, 300 by 200, scaled to a
    // width of 192 gets a height of 192 * 200 / 300 = 128.
    auto identify = runCommand("identify -format '%m %wx%h\\n' '" + listed["S"].thumbnail + "' '" +
                               listed["b"].thumbnail + "'");
    EXPECT_EQ("PNG 191x191\nJPEG 192x128\n", identify.output);

    // Two traces are compared after the later runs: writing the thumbnail in place would change
    // its modification time, and replacing it with a new file would normally change its inode.
    struct stat before {};
    ASSERT_EQ(0, ::stat(listed["S"].thumbnail.c_str(), &before));
    // A new process knows everything before any task runs, and its tasks
    // (there is none but the refused PDF's) make no thumbnail again.
    auto second = paperon("list");
    ASSERT_EQ(0, second.exitCode) << second.output;
    EXPECT_EQ(first.output, second.output);
    // The second run does not wait for tasks, so this one does, giving any thumbnail task the
    // chance to run before the file is examined again.
    auto third = paperon("list --wait");
    EXPECT_EQ(first.output, third.output);
    struct stat after {};
    ASSERT_EQ(0, ::stat(listed["S"].thumbnail.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    auto json = paperon("list --json");
    EXPECT_NE(std::string::npos,
              json.output.find("{\"name\": \"Foreign\", \"type\": \"pdf\", \"pages\": 11, "
                               "\"thumbnail\": null, \"cannot_be_opened\": \"Currently only"))
        << json.output;
    std::string python = pythonWith("json");
    // The JSON is read by an independent parser, which a search for substrings cannot replace. It
    // is placed between single quotes for the shell, so the output must not contain one.
    auto parsed = runCommand("echo '" + json.output + "' | " + python +
                             " -c 'import json,sys; d=json.load(sys.stdin); "
                             "print(\",\".join(x[\"name\"] for x in d))'");
    // The order is that of byte values: capitals before the lower-case b, and S before the longer
    // Scan 10.
    EXPECT_EQ("Foreign,S,Scan 10,b\n", parsed.output);
}

TEST_F(DocumentsCommands, RefusedRenamesAndDeletesLeaveEveryFile) {
    // The thumbnails must exist before the snapshots are taken, or the comparison at the end would
    // have nothing to protect.
    ASSERT_EQ(0, paperon("list --wait").exitCode);
    const auto documents = snapshot(docs_);
    const auto everything = snapshot(home_.path() / "Caches" / "thumbnails");
    // The message is matched as a part of the output. The rows cover names that lead out of the
    // folder, a missing argument, and a new name already taken, also by a document of another
    // kind: the series S cannot take the name of the image Scan 10.
    struct Row {
        const char* args;
        const char* message;
    } rows[] = {
        {"rename b ../x", "NEW: the name starts with \".\""},
        {"rename b S", "Rename failed: document with name \"S\" already exists."},
        {"rename S 'Scan 10'", "Rename failed: document with name \"Scan 10\" already exists."},
        {"delete ../Documents/b", "no document named"},
        {"rename b", "expected OLD and NEW"},
    };
    for (const Row& row : rows) {
        auto r = paperon(row.args);
        EXPECT_NE(0, r.exitCode) << row.args;
        EXPECT_NE(std::string::npos, r.output.find(row.message)) << row.args << ": " << r.output;
        // Compared after each row, so a failure names the command that changed something.
        EXPECT_EQ(documents, snapshot(docs_)) << row.args;
    }
    // Renaming b to ../x would have put the file beside the documents folder, where the snapshot
    // of docs_ does not look.
    EXPECT_FALSE(fs::exists(home_.path() / "x.png"));
    EXPECT_EQ(everything, snapshot(home_.path() / "Caches" / "thumbnails"));

    // After the refusals the same home still accepts a valid rename. The series' page files and
    // its thumbnail take the new name along with the folder.
    auto renamed = paperon("rename S T");
    EXPECT_EQ(0, renamed.exitCode) << renamed.output;
    EXPECT_TRUE(fs::exists(docs_ / "T" / "T_page_001.png"));
    EXPECT_TRUE(fs::exists(home_.path() / "Caches" / "thumbnails" / "T_thumb.png"));
    auto deleted = paperon("delete b");
    EXPECT_EQ(0, deleted.exitCode) << deleted.output;
    EXPECT_FALSE(fs::exists(docs_ / "b.png"));
    // Listed without waiting, so the page count and thumbnail of T must come from the record
    // carried over by the rename.
    auto listed = parseList(paperon("list").output);
    EXPECT_EQ(3u, listed.size());
    EXPECT_EQ(3, listed["T"].pages);
    EXPECT_EQ((home_.path() / "Caches" / "thumbnails" / "T_thumb.png").string(),
              listed["T"].thumbnail);
    auto help = paperon("rename --help");
    EXPECT_EQ(0, help.exitCode);
    // Position 0 means that the usage line opens the output; a find elsewhere in the text would
    // not pass.
    EXPECT_EQ(0u, help.output.find("usage: paperon rename OLD NEW"));
}

// Every file name in the thumbnails folder.
std::set<std::string> thumbnailNames(const fs::path& home) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(home / "Caches" / "thumbnails"))
        names.insert(e.path().filename().string());
    return names;
}

TEST_F(DocumentsCommands, RenameAndDeleteTakeRecordAndThumbnailAlong) {
    ASSERT_EQ(0, paperon("list --wait").exitCode);
    const fs::path cacheFile = home_.path() / "Caches" / "metaDataCache.txt";
    // The file is read anew on each call, because the commands run between the calls change it.
    auto cacheText = [&] {
        std::vector<unsigned char> bytes = readFile(cacheFile);
        return std::string(bytes.begin(), bytes.end());
    };
    // The old name must be in the cache at first, or its absence after the rename would prove
    // nothing.
    ASSERT_NE(std::string::npos, cacheText().find("Scan 10.jpg")) << cacheText();

    ASSERT_EQ(0, paperon("rename 'Scan 10' 'Scan 11'").exitCode);
    ASSERT_EQ(0, paperon("rename S T").exitCode);
    // Known at once, without a thumbnail task.
    auto listed = parseList(paperon("list").output);
    const fs::path thumbnails = home_.path() / "Caches" / "thumbnails";
    EXPECT_EQ(1, listed["Scan 11"].pages);
    // An image's thumbnail is named after the whole file name, extension included, while a series
    // uses its folder name, as in T_thumb.png. Renaming therefore has to handle the two forms.
    EXPECT_EQ((thumbnails / "Scan 11.jpg_thumb.jpg").string(), listed["Scan 11"].thumbnail);
    EXPECT_EQ(3, listed["T"].pages);
    std::set<std::string> names = thumbnailNames(home_.path());
    EXPECT_EQ(0u, names.count("Scan 10.jpg_thumb.jpg"));
    EXPECT_EQ(0u, names.count("S_thumb.png"));
    std::string text = cacheText();
    EXPECT_EQ(std::string::npos, text.find("Scan 10.jpg")) << text;
    EXPECT_NE(std::string::npos, text.find("Scan 11.jpg")) << text;

    // The inner quotes are part of the string because it is pasted into a shell command.
    for (const char* name : {"b", "T", "'Scan 11'"})
        ASSERT_EQ(0, paperon(std::string("delete ") + name).exitCode) << name;
    text = cacheText();
    for (const char* gone : {"b.png", "T_thumb", "Scan 11"})
        EXPECT_EQ(std::string::npos, text.find(gone)) << gone << " in\n" << text;
    names = thumbnailNames(home_.path());
    for (const char* gone : {"b.png_thumb.jpg", "T_thumb.png", "Scan 11.jpg_thumb.jpg"})
        EXPECT_EQ(0u, names.count(gone)) << gone;
    listed = parseList(paperon("list").output);
    // Of the four documents three were deleted, which leaves Foreign.
    EXPECT_EQ(1u, listed.size());
}

// A folder or a link to one, named like a PDF or an image, is the user's and
// no document: delete and rename refuse it in words and touch nothing. A link
// named like a document that leads to one is removed itself.
TEST_F(DocumentsCommands, WhatIsNotTheKindItsNameSaysIsNeitherDeletedNorRenamed) {
    for (const char* folder : {"Stuff.pdf", "Photo.png"}) {
        fs::create_directories(docs_ / folder / "sub");
        // The files inside make the folders visible to the snapshot, at the top level and one
        // level down.
        writeFile(docs_ / folder / "notes.txt", {'n', '\n'});
        writeFile(docs_ / folder / "sub" / "keep.txt", {'k', '\n'});
    }
    // The relative target is resolved from the folder that holds the link, so it leads to the
    // Stuff.pdf made above.
    fs::create_directory_symlink("Stuff.pdf", docs_ / "Linked.jpg");
    ASSERT_EQ(0, paperon("list --wait").exitCode);
    const auto before = snapshot(docs_);
    struct Row {
        const char* name;
        const char* file;
        const char* why;
    } rows[] = {
        {"Stuff", "Stuff.pdf", "it is a folder, not a PDF file"},
        {"Photo", "Photo.png", "it is a folder, not a PNG image"},
        {"Linked", "Linked.jpg", "it is a symbolic link to a folder, not a JPEG image"},
    };
    for (const Row& row : rows) {
        const std::string path = (docs_ / row.file).string();
        auto deleted = paperon(std::string("delete ") + row.name);
        EXPECT_EQ(1, deleted.exitCode) << row.name;
        // The whole output is compared, so an additional line or a different reason fails too. The
        // reason names both what the item is and what its extension promised.
        EXPECT_EQ("paperon: failed to delete document " + path + ": " + row.why +
                      "; nothing was removed\n",
                  deleted.output);
        auto renamed = paperon(std::string("rename ") + row.name + " Other");
        EXPECT_EQ(1, renamed.exitCode) << row.name;
        EXPECT_EQ("paperon: cannot rename " + path + ": " + row.why + "; nothing was moved\n",
                  renamed.output);
        EXPECT_EQ(before, snapshot(docs_)) << row.name;
    }
    // The snapshots leave out links to folders, so the link's survival needs this check of its
    // own.
    EXPECT_TRUE(fs::is_symlink(docs_ / "Linked.jpg"));

    fs::create_symlink("b.png", docs_ / "Alias.png");
    auto alias = paperon("delete Alias");
    EXPECT_EQ(0, alias.exitCode) << alias.output;
    // symlink_status looks at the link and not at its target. A plain exists() would also answer
    // no if the target had been deleted and the link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs_ / "Alias.png")));
    EXPECT_EQ(readFile(docs_ / "b.png"), before.at("b.png"));
}

// A series saved by scan takes only its own page images with it, thumbnail and
// record; a note, a sub-folder and a folder named like a page stay in its
// folder, and the command says so. A link to a series folder goes alone.
TEST_F(DocumentsCommands, DeletingASeriesTakesOnlyItsOwnPages) {
    // The photos lie in a temporary folder separate from the home, so deleting the series cannot
    // affect the sources.
    ScopedTempDir photos;
    writeSmallScans(photos, 240, {"p1.jpg", "p2.jpg"});
    auto scan = paperon("scan --images --name Pages '" + photos.file("p1.jpg") + "' '" +
                        photos.file("p2.jpg") + "'");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    const fs::path series = docs_ / "Pages";
    ASSERT_EQ((std::vector<std::string>{"Pages_page_001.jpg", "Pages_page_002.jpg"}),
              namesIn(series));
    // Three kinds of items that are not pages: a plain file, a folder, and a folder whose name has
    // the form of a page's. The last shows that a matching name is not enough to be deleted.
    writeFile(series / "notes.txt", {'n', '\n'});
    fs::create_directories(series / "sub");
    writeFile(series / "sub" / "keep.jpg", readFile(photos.file("p1.jpg")));
    fs::create_directories(series / "Pages_page_009.jpg");
    writeFile(series / "Pages_page_009.jpg" / "inside.txt", {'i', '\n'});
    fs::create_directory_symlink("S", docs_ / "Mirror");
    ASSERT_EQ(0, paperon("list --wait").exitCode);
    const fs::path thumbnails = home_.path() / "Caches" / "thumbnails";
    // The thumbnail must be there now for its absence after the delete to mean anything.
    ASSERT_TRUE(fs::exists(thumbnails / "Pages_thumb.png"));

    auto deleted = paperon("delete Pages");
    EXPECT_EQ(0, deleted.exitCode) << deleted.output;
    // The kept items are listed with a slash after folders, so the reader can tell the folder
    // Pages_page_009.jpg from a page image.
    EXPECT_EQ("deleted the page images of " + series.string() +
                  "; kept the folder, which holds what is not the series': "
                  "Pages_page_009.jpg/, notes.txt, sub/\n",
              deleted.output);
    EXPECT_EQ((std::vector<std::string>{"Pages_page_009.jpg", "notes.txt", "sub"}),
              namesIn(series));
    EXPECT_TRUE(fs::exists(series / "sub" / "keep.jpg"));
    EXPECT_TRUE(fs::exists(series / "Pages_page_009.jpg" / "inside.txt"));
    EXPECT_FALSE(fs::exists(thumbnails / "Pages_thumb.png"));
    std::vector<unsigned char> cache = readFile(home_.path() / "Caches" / "metaDataCache.txt");
    // The cache is searched for the bare name, which would match a record of the series as well as
    // its thumbnail's file name.
    EXPECT_EQ(std::string::npos, std::string(cache.begin(), cache.end()).find("Pages"));
    auto listed = parseList(paperon("list").output);
    EXPECT_EQ(0u, listed.count("Pages"));
    // Asked again, it says what the folder is and leaves it.
    auto again = paperon("delete Pages");
    EXPECT_EQ(1, again.exitCode);
    EXPECT_EQ("paperon: no document named 'Pages': " + series.string() +
                  " is a folder without page images (it holds Pages_page_009.jpg/, notes.txt, "
                  "sub/); nothing was removed\n",
              again.output);
    EXPECT_EQ(3u, namesIn(series).size());

    auto mirror = paperon("delete Mirror");
    EXPECT_EQ(0, mirror.exitCode) << mirror.output;
    // The link itself must be gone, while the folder it led to keeps its three pages and stays
    // listed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs_ / "Mirror")));
    EXPECT_EQ(3u, namesIn(docs_ / "S").size());
    EXPECT_EQ(3, parseList(paperon("list").output)["S"].pages);
}

// A series saved again by open, as a series in its place or as another kind,
// takes its old pages and leaves what else its folder holds; a page of the
// new series may not take the name of such an item.
TEST_F(DocumentsCommands, SavingASeriesAgainKeepsWhatIsNotItsPages) {
    ScopedTempDir photos;
    writeSmallScans(photos, 200, {"p1.jpg", "p2.jpg", "p3.tif"});
    auto scan = paperon("scan --images --name Pages '" + photos.file("p1.jpg") + "' '" +
                        photos.file("p2.jpg") + "' '" + photos.file("p3.tif") + "'");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    const fs::path series = docs_ / "Pages";
    writeFile(series / "notes.txt", {'n', '\n'});
    fs::create_directories(series / "sub");
    writeFile(series / "sub" / "keep.jpg", readFile(photos.file("p1.jpg")));

    // Three pages less the first leaves two, which are numbered again from 001. No Pages_page_003
    // may be left over from the longer series, and the note and the sub-folder stay.
    auto inPlace = paperon("open Pages --delete 1 --save Pages");
    ASSERT_EQ(0, inPlace.exitCode) << inPlace.output;
    EXPECT_EQ(
        (std::vector<std::string>{"Pages_page_001.jpg", "Pages_page_002.jpg", "notes.txt", "sub"}),
        namesIn(series));
    EXPECT_EQ(readFile(photos.file("p1.jpg")), readFile(series / "sub" / "keep.jpg"));
    // Saving as another kind puts Pages.pdf beside the folder and removes the old page images, but
    // the folder remains for the two items that are not pages.
    auto asPdf = paperon("open Pages --pdf --save Pages");
    ASSERT_EQ(0, asPdf.exitCode) << asPdf.output;
    EXPECT_TRUE(fs::exists(docs_ / "Pages.pdf"));
    EXPECT_EQ((std::vector<std::string>{"notes.txt", "sub"}), namesIn(series));

    // The fixture's series with its second page replaced by a folder of that name.
    fs::remove(docs_ / "S" / "S_page_002.png");
    // S now has two page images, 001 and 003. Saved again, the second of them would become
    // S_page_002.png, the name this folder holds, so the save has to be refused.
    fs::create_directories(docs_ / "S" / "S_page_002.png");
    writeFile(docs_ / "S" / "S_page_002.png" / "inside.txt", {'i', '\n'});
    const auto before = snapshot(docs_ / "S");
    auto taken = paperon("open S --save S");
    EXPECT_EQ(1, taken.exitCode) << taken.output;
    EXPECT_NE(std::string::npos,
              taken.output.find("cannot save the series: \"" + (docs_ / "S").string() +
                                "/S_page_002.png\" is not one of its pages, and a page takes "
                                "its name; nothing was saved"))
        << taken.output;
    // The refusal must come before any page is written or removed: page 003 still has its old name
    // and the folder its content.
    EXPECT_EQ(before, snapshot(docs_ / "S"));
}

// A home or documents folder that is a file: every document command says so
// in one line naming it, exits 1 and makes nothing. A home that is not there
// yet is an empty one.
TEST(DocumentsHome, AHomeOrDocumentsFolderThatIsAFileIsSaidToBeOne) {
    // This test does without the fixture, as it needs homes that are broken or absent. In the
    // first the home itself is a file; in the second the home is a folder but its Documents is a
    // file.
    ScopedTempDir dir;
    writeSmallScans(dir, 120, {"p.jpg"});
    const fs::path file = dir.path() / "home";
    writeFile(file, {'x', '\n'});
    const fs::path documentsFile = dir.path() / "other";
    fs::create_directory(documentsFile);
    writeFile(documentsFile / "Documents", {'x', '\n'});
    // The home is a parameter here because the same commands are run against different ones.
    auto run = [](const fs::path& home, const std::string& args) {
        return runCommand("PAPERON_HOME='" + home.string() + "' '" + toolPath() + "' " + args);
    };
    const std::string commands[] = {
        "list",     "list --json",     "rename A B",
        "delete A", "open A --save B", "scan --name A '" + dir.file("p.jpg") + "'"};
    for (const std::string& args : commands) {
        // rfind with position 0 tests for a prefix, so this is true for list, rename and delete
        // and false for open and scan.
        const bool documentsCommand = args.rfind("open", 0) != 0 && args.rfind("scan", 0) != 0;
        auto r = run(file, args);
        EXPECT_EQ(1, r.exitCode) << args;
        // Exactly one line is allowed, so neither a second message nor a usage text may follow the
        // error.
        EXPECT_EQ(1u, linesOf(r.output).size()) << args << ": " << r.output;
        EXPECT_NE(std::string::npos,
                  r.output.find("PAPERON_HOME " + file.string() + " is not a folder"))
            << args << ": " << r.output;
        // The file standing in the way must keep its two bytes; a command may not replace it with
        // a folder.
        EXPECT_EQ((std::vector<unsigned char>{'x', '\n'}), readFile(file));

        r = run(documentsFile, args);
        EXPECT_EQ(1, r.exitCode) << args;
        EXPECT_EQ(1u, linesOf(r.output).size()) << args << ": " << r.output;
        EXPECT_NE(std::string::npos, r.output.find((documentsFile / "Documents").string()))
            << args << ": " << r.output;
        EXPECT_EQ((std::vector<unsigned char>{'x', '\n'}), readFile(documentsFile / "Documents"));
        // List, rename and delete look before they make anything (open and
        // scan make their temporary folder first).
        if (documentsCommand)
            EXPECT_EQ(std::vector<std::string>{"Documents"}, namesIn(documentsFile)) << args;
    }
    // One message is compared in full, where the loop looks for the path alone, since its wording
    // is shared by six different commands' checks.
    EXPECT_EQ("paperon: the documents folder " + (documentsFile / "Documents").string() +
                  " is not a folder\n",
              run(documentsFile, "list").output);

    // Nothing has created this path, yet list succeeds and prints nothing, as it would for a home
    // without documents.
    auto missing = run(dir.path() / "new", "list");
    EXPECT_EQ(0, missing.exitCode) << missing.output;
    EXPECT_EQ("", missing.output);
}

}  // namespace

}  // namespace documents_cli_test
