// List entries: the factory, names, PDFs of our own and of others, thumbnails
// (the stacked one against a drawing made here), renames and deletes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/ListEntry.h"
#include "app/MetaDataCache.h"
#include "common/Exception.h"
#include "list_test_support.h"
#include "platform/Unicode.h"

namespace {

using namespace paperon::test;
using namespace paperon::test::list;

// Returns the picture in RGBA order, the order in which the tests write their colours. A
// four-channel picture only has its channels swapped, a three-channel one also gains an alpha of
// 255. The first conversion leaves four channels, so the second cannot run after it. A one-channel
// picture comes back as it was read, and a file that cannot be read gives an empty Mat.
cv::Mat readRgba(const std::string& path) {
    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2RGBA);
    if (m.channels() == 3) cv::cvtColor(m, m, cv::COLOR_BGR2RGBA);
    return m;
}

// What ImageMagick, an independent reader, says of a picture file.
std::string identify(const std::string& path) {
    // The single quotes keep a path with spaces one shell argument, so the path itself must hold
    // no single quote. The answer has the form "JPEG 128x192 srgb", where srgba in the last place
    // tells of an alpha channel.
    auto r = runCommand("identify -format '%m %wx%h %[channels]' '" + path + "'");
    EXPECT_EQ(0, r.exitCode) << r.output;
    return r.output;
}

// D and F have no suffix, so only what is on the disk tells them apart: the folder gives a series,
// the missing name gives null. E.txt exists and still gives null, because its suffix is of no
// known kind.
TEST(ListEntryFactory, KindFollowsTheSuffixInAnyCaseAndFoldersAreSeries) {
    ListWorld world;
    for (const char* name : {"A.PDF", "B.JPEG", "C.Png", "E.txt", "G.jpg"}) world.touch(name);
    fs::create_directory(world.doc("D"));
    DocumentListEntryFactory* factory = world.core->listEntryFactory();
    // The cast gives null both when the factory returned nothing and when it returned another kind
    // of entry, so one check covers both.
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<PDFEntry>(factory->fromFilename(world.doc("A.PDF"))));
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<ImageEntry>(factory->fromFilename(world.doc("B.JPEG"))));
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<ImageEntry>(factory->fromFilename(world.doc("C.Png"))));
    EXPECT_NE(nullptr,
              std::dynamic_pointer_cast<ImageSeriesEntry>(factory->fromFilename(world.doc("D"))));
    EXPECT_EQ(nullptr, factory->fromFilename(world.doc("E.txt")));
    EXPECT_EQ(nullptr, factory->fromFilename(world.doc("F")));  // nothing there
    try {
        // The constructor has to throw before the next line is reached; a null core is refused
        // there and not at the first call of fromFilename.
        DocumentListEntryFactory nothing(nullptr);
        ADD_FAILURE() << "a null core was taken";
    } catch (const InvalidArgumentException& e) {
        EXPECT_STREQ("core cannot be nullptr", e.what());
    }
}

TEST(ListEntry, DocumentNamesAndMimeTypes) {
    ListWorld world;
    // A file loses only its last suffix, so "v1.2.pdf" is named "v1.2" and "a.b.jpg" is named
    // "a.b".
    for (const char* name : {"v1.2.pdf", "a.b.jpg", "c.PNG", "d.jpeg"}) world.touch(name);
    fs::create_directory(world.doc("Scan"));
    fs::create_directory(world.doc("v1.2"));
    // The two pages differ in type, which shows that mimeType(i) goes by the page and not by the
    // folder. In name order page_001.png is index 0 and page_002.jpg is index 1.
    writePicture(world.doc("v1.2/page_001.png"), 4, 4, {0, 0, 0});
    writePicture(world.doc("v1.2/page_002.jpg"), 4, 4, {0, 0, 0});
    AppCore* core = world.core.get();
    EXPECT_EQ("v1.2", PDFEntry(world.doc("v1.2.pdf"), core).documentName());
    EXPECT_EQ("a.b", ImageEntry(world.doc("a.b.jpg"), core).documentName());
    // A path given with a slash at its end is stored without it. Otherwise the last path component
    // would be empty and so would the name.
    EXPECT_EQ("Scan", ImageSeriesEntry(world.doc("Scan") + "/", core).documentName());
    EXPECT_EQ(world.doc("Scan"), ImageSeriesEntry(world.doc("Scan") + "/", core).path());
    // A series folder's dot is part of its name, as the saver made it.
    ImageSeriesEntry dotted(world.doc("v1.2"), core);
    EXPECT_EQ("v1.2", dotted.documentName());
    EXPECT_EQ("application/pdf", PDFEntry(world.doc("v1.2.pdf"), core).mimeType());
    EXPECT_EQ("image/jpeg", ImageEntry(world.doc("a.b.jpg"), core).mimeType());
    EXPECT_EQ("image/png", ImageEntry(world.doc("c.PNG"), core).mimeType());
    EXPECT_EQ("image/jpeg", ImageEntry(world.doc("d.jpeg"), core).mimeType());
    EXPECT_EQ("image/png", dotted.mimeType(0));
    EXPECT_EQ("image/jpeg", dotted.mimeType(1));
    // An index past the last page or below zero gives an empty string and no exception.
    EXPECT_EQ("", dotted.mimeType(2));
    EXPECT_EQ("", dotted.mimeType(-1));
}

// The creator text must match as a whole: another case, a space or a line break at the end, or
// only the first word is enough to be refused. Refusal shows in two ways, as an exception from
// document() and as silence from generateMetaData().
TEST(PDFEntry, OnlyTheThreeCreatorsAreAccepted) {
    struct Row {
        const char* creator;
        bool accepted;
    } rows[] = {
        {"Kelvane Leafcast", true},
        {"Kelvane Paperonner", true},
        {"Kelvane Quillmark SDK", true},
        {"kelvane paperonner", false},
        {"Kelvane Paperonner ", false},
        {"Kelvane Paperonner\n", false},
        {"Kelvane", false},
        {"", false},
        {"pdfTeX", false},
    };
    for (const Row& row : rows) {
        // Each row gets a world of its own, so that a thumbnail or cache record of an accepted row
        // cannot be found by a refused one under the same name A.pdf.
        ListWorld world;
        world.pdf("A.pdf", row.creator, {solid(40, 20, {200, 10, 10})});
        PDFEntry entry(world.doc("A.pdf"), world.core.get());
        if (row.accepted) {
            EXPECT_NE(nullptr, entry.document()) << row.creator;
        } else {
            try {
                entry.document();
                ADD_FAILURE() << "accepted \"" << row.creator << "\"";
            } catch (const Kelvane::Mobile::Exception& e) {
                EXPECT_STREQ("Currently only Tarvo Europe mobile PDFs can be opened", e.what());
            }
        }
        // generateMetaData is silent either way; a refused PDF keeps 0 and no thumbnail.
        EXPECT_NO_THROW(entry.generateMetaData());
        EXPECT_EQ(row.accepted ? 1 : 0, entry.pageCount()) << row.creator;
        EXPECT_EQ(row.accepted, !entry.thumbnailFilename().empty()) << row.creator;
        EXPECT_EQ(row.accepted, fs::exists(world.thumb("A.pdf_thumb.jpg"))) << row.creator;
    }
}

TEST(PDFEntry, ThumbnailIsTheFirstPageScaledAndTheCacheKeepsIt) {
    ListWorld world;
    // Each page has its own colour, so the mean colour of the thumbnail tells which page it was
    // made from.
    world.pdf("A.pdf", "Kelvane Paperonner",
              {solid(400, 600, {250, 20, 20}), solid(100, 100, {0, 0, 255}),
               solid(100, 100, {0, 255, 0})});
    // The creator is an accepted one, so it is the lack of pages alone that leaves this document
    // without a thumbnail.
    world.pdf("Empty.pdf", "Kelvane Paperonner", {});
    PDFEntry entry(world.doc("A.pdf"), world.core.get());
    entry.generateMetaData();
    EXPECT_EQ(3, entry.pageCount());
    ASSERT_EQ(world.thumb("A.pdf_thumb.jpg"), entry.thumbnailFilename());
    // The longer side becomes 192 and the other follows: 400 x 192 / 600 = 128.
    EXPECT_EQ("JPEG 128x192 srgb", identify(entry.thumbnailFilename()));
    cv::Scalar mean = cv::mean(readRgba(entry.thumbnailFilename()));
    // JPEG does not keep colours exactly, so the mean may be off by a few steps. The blue and
    // green pages have a red value of 0 and would be far outside the range.
    EXPECT_NEAR(250, mean[0], 4);
    EXPECT_NEAR(20, mean[1], 4);
    // The record is looked up by the document's full path, the same key a later entry of this file
    // uses to know its pages and thumbnail without opening the PDF.
    MetaData record = world.core->metaDataCache()->get(world.doc("A.pdf"));
    EXPECT_EQ(3, record.pageCount);
    EXPECT_EQ(world.thumb("A.pdf_thumb.jpg"), record.thumbnailFilename);

    PDFEntry empty(world.doc("Empty.pdf"), world.core.get());
    empty.generateMetaData();
    EXPECT_EQ(0, empty.pageCount());
    EXPECT_EQ("", empty.thumbnailFilename());
}

TEST(ImageEntry, OnePageAndAThumbnailOfTheImageOnRealScans) {
    ListWorld world;
    fs::path scans = testdata("scans");
    std::vector<fs::path> jpegs;
    for (const auto& e : fs::directory_iterator(scans))
        if (isJPEG(e.path().string())) jpegs.push_back(e.path());
    // A directory iterator gives names in no fixed order; sorting makes every run take the same
    // scan.
    std::sort(jpegs.begin(), jpegs.end());
    ASSERT_FALSE(jpegs.empty());
    fs::copy_file(jpegs.front(), world.doc("scan.jpg"));
    cv::Mat original = cv::imread(world.doc("scan.jpg"));
    writePicture(world.doc("wide.png"), 400, 300, {0, 128, 255}, 3);
    // This picture is smaller than a thumbnail and has one channel: it is enlarged from 50 x 100
    // to 96 x 192, so the check of the longer side holds for it too.
    writePicture(world.doc("grey.png"), 50, 100, {77, 77, 77}, 1);

    for (const char* name : {"scan.jpg", "wide.png", "grey.png"}) {
        ImageEntry entry(world.doc(name), world.core.get());
        // The page count of a single image is known at once, before generateMetaData() has run.
        EXPECT_EQ(1, entry.pageCount());
        EXPECT_EQ(static_cast<int>(fs::file_size(world.doc(name))), entry.fileSize());
        entry.generateMetaData();
        ASSERT_EQ(world.thumb(std::string(name) + "_thumb.jpg"), entry.thumbnailFilename());
        cv::Mat t = cv::imread(entry.thumbnailFilename());
        EXPECT_EQ(192, std::max(t.cols, t.rows)) << name;
    }
    // The aspect ratio stays: 400 x 300 becomes 192 x 144.
    EXPECT_EQ("JPEG 192x144 srgb", identify(world.thumb("wide.png_thumb.jpg")));
    cv::Mat scanThumb = cv::imread(world.thumb("scan.jpg_thumb.jpg"));
    // The sides of the thumbnail are whole pixels, so the ratio can only be kept nearly.
    EXPECT_NEAR(static_cast<double>(original.cols) / original.rows,
                static_cast<double>(scanThumb.cols) / scanThumb.rows, 0.02);

    // An unreadable image leaves the entry as it was, silently.
    world.touch("broken.jpg");
    ImageEntry broken(world.doc("broken.jpg"), world.core.get());
    EXPECT_NO_THROW(broken.generateMetaData());
    EXPECT_EQ("", broken.thumbnailFilename());
}

// A name of the longest length a document may have still gets a thumbnail:
// its name keeps the start (whole UTF-8 characters) and a hash of the whole,
// so two long names with one start get two thumbnails, in both kinds.
TEST(ListEntry, TheLongestNamesGetThumbnailsOfTheirOwn) {
    ListWorld world;
    // The tails x and y begin at byte 201, so cutting the names after 200 bytes alone would give
    // both documents the same thumbnail file. With the suffix a name has 200 + 51 + 4 = 255 bytes,
    // the most a Linux file name may have, and nothing can be appended to it.
    const std::string start(200, 'a');
    std::vector<std::string> thumbnails;
    for (std::string const& tail : {std::string(51, 'x'), std::string(51, 'y')}) {
        const std::string name = start + tail + ".png";  // 251 bytes and ".png"
        writePicture(world.doc(name), 40, 30, {0, 128, 255}, 3);
        ImageEntry entry(world.doc(name), world.core.get());
        entry.generateMetaData();
        ASSERT_FALSE(entry.thumbnailFilename().empty()) << name.size();
        thumbnails.push_back(entry.thumbnailFilename());
        const std::string file = fs::path(thumbnails.back()).filename().string();
        // The file name must begin with all 200 common bytes, so that what tells the two apart
        // comes after them.
        EXPECT_EQ(0u, file.find(start)) << file;
        EXPECT_EQ(192, cv::imread(thumbnails.back()).cols);
    }
    EXPECT_NE(thumbnails[0], thumbnails[1]);
    // An entry made anew finds the same thumbnail without generating one, so the shortened name is
    // the same each time and can be found again.
    EXPECT_EQ(thumbnails[0],
              ImageEntry(world.doc(start + std::string(51, 'x') + ".png"), world.core.get())
                  .thumbnailFilename());

    // A series folder of a long name of two-byte characters: none is cut.
    std::string series;
    while (series.size() + 2 <= 251) series += "\xc3\xbc";
    // The loop adds two bytes at a time and stops at 250, since 252 would pass the limit of 251.
    // That makes 125 characters, and a suffix such as "_thumb.png" would bring the name to 260
    // bytes, too long for a file.
    fs::create_directory(world.doc(series));
    writePicture(world.doc(series + "/p_001.png"), 8, 8, {1, 2, 3});
    ImageSeriesEntry entry(world.doc(series), world.core.get());
    entry.generateMetaData();
    ASSERT_FALSE(entry.thumbnailFilename().empty());
    const std::string file = fs::path(entry.thumbnailFilename()).filename().string();
    // A cut in the middle of a two-byte character would leave a lone lead byte, which is not valid
    // UTF-8.
    EXPECT_TRUE(paperon::platform::isValidUTF8(file)) << file;
    // 200 bytes are exactly 100 of these characters, so the expected start is itself not cut
    // inside one.
    EXPECT_EQ(0u, file.find(series.substr(0, 200))) << file;
}

// A thumbnail shows the first page, so it may be read by whom the document
// may be read, whatever the umask made of it.
TEST(ListEntry, AThumbnailTakesTheDocumentsPermissions) {
    ListWorld world;
    writePicture(world.doc("private.png"), 40, 30, {0, 128, 255}, 3);
    writePicture(world.doc("shared.png"), 40, 30, {0, 128, 255}, 3);
    fs::create_directory(world.doc("S"));
    writePicture(world.doc("S/S_page_001.png"), 8, 8, {1, 2, 3});
    // The read and write bits are taken over. The folder's 0700 becomes 0600, because the execute
    // bit lets one enter a folder and has no use on a picture.
    struct Row {
        const char* name;
        fs::perms document, thumbnail;
    } const rows[] = {
        {"private.png", fs::perms(0600), fs::perms(0600)},
        {"shared.png", fs::perms(0644), fs::perms(0644)},
        {"S", fs::perms(0700), fs::perms(0600)},
    };
    for (Row const& row : rows) {
        // The permissions are set before the thumbnail is made, as they are taken from the
        // document at that time. They are set outright, so the umask of the test run does not
        // matter.
        fs::permissions(world.doc(row.name), row.document);
        std::unique_ptr<ListEntry> entry;
        if (std::string(row.name) == "S")
            entry = std::make_unique<ImageSeriesEntry>(world.doc(row.name), world.core.get());
        else
            entry = std::make_unique<ImageEntry>(world.doc(row.name), world.core.get());
        entry->generateMetaData();
        ASSERT_FALSE(entry->thumbnailFilename().empty()) << row.name;
        // The whole mode is compared, not only the owner's bits, so a thumbnail of the 0600
        // document that its group could read would fail.
        EXPECT_EQ(row.thumbnail,
                  fs::status(entry->thumbnailFilename()).permissions() & fs::perms::all)
            << row.name;
    }
}

// The stacked picture drawn independently: for each pixel, the topmost page
// whose tile covers it (page 0 is on top), else transparent white.
cv::Mat expectedStack(const std::vector<cv::Scalar>& rgb, const std::vector<cv::Size>& tiles,
                      int step, int size) {
    // t is the index of the lowest page. Page i lies i steps to the right and t - i steps down, so
    // page 0 is at the bottom left and page t at the top right. With three tiles of 153 and a step
    // of 19 the offsets are 0, 19 and 38, and the width is 38 + 153 = 191.
    const int t = static_cast<int>(rgb.size()) - 1;
    int width = 0, height = 0;
    for (int i = 0; i <= t; ++i) {
        width = std::max(width, i * step + tiles[static_cast<size_t>(i)].width);
        height = std::max(height, (t - i) * step + tiles[static_cast<size_t>(i)].height);
    }
    // The size serves only this check; the canvas is as large as the tiles need and may be
    // smaller.
    EXPECT_LE(width, size);
    cv::Mat out(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            cv::Vec4b px(255, 255, 255, 0);
            // The loop goes from the lowest page up to page 0, so the last page that covers the
            // pixel sets its colour and page 0 wins wherever it lies.
            for (int i = t; i >= 0; --i) {
                int x0 = i * step, y0 = (t - i) * step;
                const cv::Size& s = tiles[static_cast<size_t>(i)];
                if (x >= x0 && x < x0 + s.width && y >= y0 && y < y0 + s.height) {
                    const cv::Scalar& c = rgb[static_cast<size_t>(i)];
                    px = cv::Vec4b(static_cast<uchar>(c[0]), static_cast<uchar>(c[1]),
                                   static_cast<uchar>(c[2]), 255);
                }
            }
            out.at<cv::Vec4b>(y, x) = px;
        }
    }
    return out;
}

TEST(ImageSeriesEntry, StackedThumbnailMatchesItsGeometry) {
    const std::vector<cv::Scalar> colours = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    // The tiles and steps fill the side of 192 as far as whole pixels allow: 172 + 20 = 192 for
    // two pages and 153 + 2 x 19 = 191 for three. The row of five pages has the numbers of three
    // tiles, since no more than three are shown.
    struct Row {
        int pages;
        int tile;
        int step;
        int side;
    } rows[] = {{1, 192, 0, 192}, {2, 172, 20, 192}, {5, 153, 19, 191}};
    for (const Row& row : rows) {
        ListWorld world;
        fs::create_directory(world.doc("S"));
        for (int i = 0; i < row.pages; ++i) {
            char name[32];
            // The number is padded with zeros, so that the name order of the pages is also the
            // order of the colours.
            std::snprintf(name, sizeof name, "S/S_page_%03d.png", i + 1);
            writePicture(world.doc(name), 300, 300, colours[static_cast<size_t>(i)]);
        }
        ImageSeriesEntry entry(world.doc("S"), world.core.get());
        EXPECT_EQ(row.pages, entry.pageCount());
        entry.generateMetaData();
        ASSERT_EQ(world.thumb("S_thumb.png"), entry.thumbnailFilename());
        cv::Mat got = readRgba(entry.thumbnailFilename());
        // The sizes are asserted first, because cv::norm throws on two pictures of different size
        // and would hide the plain message.
        ASSERT_EQ(row.side, got.cols) << row.pages;
        ASSERT_EQ(row.side, got.rows) << row.pages;
        int shown = std::min(row.pages, 3);
        std::vector<cv::Scalar> rgb(colours.begin(), colours.begin() + shown);
        std::vector<cv::Size> tiles(static_cast<size_t>(shown), cv::Size(row.tile, row.tile));
        cv::Mat want = expectedStack(rgb, tiles, row.step, 192);
        // NORM_INF is the largest difference in any channel of any pixel, so 0 means an exact
        // match, the transparent corners included. This can be asked for because PNG loses nothing
        // and a page of one colour keeps it when scaled.
        EXPECT_EQ(0, cv::norm(want, got, cv::NORM_INF)) << row.pages << " pages";
        // The alpha channel is there even for a single page, which covers its whole thumbnail.
        EXPECT_EQ("PNG " + std::to_string(row.side) + "x" + std::to_string(row.side) + " srgba",
                  identify(entry.thumbnailFilename()));
    }
}

TEST(ImageSeriesEntry, MixedPagesKeepTheirAspectAndBecomeOpaque) {
    ListWorld world;
    fs::create_directory(world.doc("M"));
    writePicture(world.doc("M/p1.jpg"), 300, 150, {250, 250, 250});  // wide, JPEG
    writePicture(world.doc("M/p2.png"), 100, 300, {60, 60, 60}, 1);  // tall, grey
    ImageSeriesEntry entry(world.doc("M"), world.core.get());
    // The picture is taken straight from the entry and not from the thumbnail file, so its pixels
    // can be compared before they are written anywhere.
    std::shared_ptr<Image> stack = entry.generateThumbnail();
    // The cast to a reference throws when the picture is of another class, which ends the test
    // here.
    cv::Mat got = dynamic_cast<Kelvane::Mobile::detail::OpenCVImage&>(*stack).mat();
    // Page 1 (57 x 172) at (20, 0); page 0 (172 x 86) at (0, 20) on top.
    cv::Mat want = expectedStack({{250, 250, 250}, {60, 60, 60}},
                                 {cv::Size(172, 86), cv::Size(57, 172)}, 20, 192);
    // The size is 172 x 172, not 192: page 0 ends at 20 + 86 = 106 and page 1 at 172 from the top,
    // while the width is the larger of 172 and 20 + 57 = 77.
    ASSERT_EQ(want.size(), got.size());
    cv::Mat diff;
    cv::absdiff(want, got, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 3);  // JPEG's own error on a flat page
    EXPECT_EQ(Colorspace::RGBA, stack->colorspace());
}

TEST(ImageSeriesEntry, PagesAreTheFolderPicturesInNameOrder) {
    ListWorld world;
    fs::create_directory(world.doc("S"));
    // Made out of order, so the folder's own order is unlikely to be the name order.
    for (const char* name :
         {"S_page_003.jpg", "S_page_001.png", "S_page_010.jpg", "S_page_002.png"})
        writePicture(world.doc(std::string("S/") + name), 8, 8, {1, 2, 3});
    // Neither of these two is a page: the text file has no picture suffix, and folder.png has one
    // but is a folder. They must not show in the page list, the count or the size.
    world.touch("S/notes.txt");
    fs::create_directory(world.doc("S/folder.png"));
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, set here to known values.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, world.doc("S/S_page_002.png").c_str(), times, 0));
    times[1].tv_sec = 1800000000;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, world.doc("S/S_page_010.jpg").c_str(), times, 0));
    times[1].tv_sec = 1600000000;
    // The first page gets the oldest time, so the expected date of 1800000000 cannot come from it.
    // That date belongs to S_page_010.jpg, the page changed last.
    for (const char* name : {"S_page_001.png", "S_page_003.jpg"})
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, world.doc(std::string("S/") + name).c_str(), times, 0));

    ImageSeriesEntry entry(world.doc("S"), world.core.get());
    std::vector<std::string> want;
    uintmax_t size = 0;
    for (const char* name :
         {"S_page_001.png", "S_page_002.png", "S_page_003.jpg", "S_page_010.jpg"}) {
        want.push_back(world.doc(std::string("S/") + name));
        size += fs::file_size(want.back());
    }
    EXPECT_EQ(want, entry.filenames());
    EXPECT_EQ(4, entry.pageCount());
    // The size of a series is the sum of its page files alone; the bytes of notes.txt are not in
    // it.
    EXPECT_EQ(static_cast<int>(size), entry.fileSize());
    EXPECT_EQ(1800000000, entry.creationDate());
}

// Names that either kind of entry must refuse: empty, the two names for folders themselves, those
// with a slash or backslash, a leading dot, which would hide the document, and a control
// character.
const char* const kBadNames[] = {"", ".", "..", "../x", "a/b", ".hidden", "tab\there", "x\\y"};

TEST(FileEntry, RenameMovesOnlyToAFreeValidName) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    world.touch("B.pdf", 7);
    PDFEntry entry(world.doc("A.pdf"), world.core.get());
    entry.generateMetaData();
    // The old thumbnail path is kept here, because the entry gives the new one after the rename
    // and the old file is then checked to be gone.
    const std::string thumbnail = entry.thumbnailFilename();

    entry.rename("B");  // taken: nothing happens, nothing is said
    EXPECT_EQ(world.doc("A.pdf"), entry.path());
    // The two files differ in size, 100 and 7 bytes, so the sizes show that neither was written
    // over the other.
    EXPECT_EQ(100u, fs::file_size(world.doc("A.pdf")));
    EXPECT_EQ(7u, fs::file_size(world.doc("B.pdf")));
    entry.rename("A");  // its own name
    EXPECT_EQ(world.doc("A.pdf"), entry.path());

    for (const char* bad : kBadNames) {
        // A bad name throws, unlike a taken one, and the entry must still point to the old file
        // after each refusal.
        EXPECT_THROW(entry.rename(bad), InvalidArgumentException) << bad;
        EXPECT_EQ(world.doc("A.pdf"), entry.path());
    }
    EXPECT_TRUE(fs::exists(world.doc("A.pdf")));
    // The name "../x" from the list must not have put the document into the home folder.
    EXPECT_FALSE(fs::exists(world.home.path() / "x.pdf"));

    // The new name is given without a suffix and the entry adds its own, so the file stays a PDF.
    entry.rename("C d");
    EXPECT_EQ(world.doc("C d.pdf"), entry.path());
    EXPECT_EQ("C d", entry.documentName());
    EXPECT_FALSE(fs::exists(world.doc("A.pdf")));
    // The thumbnail and the cache record follow the file.
    EXPECT_EQ(world.thumb("C d.pdf_thumb.jpg"), entry.thumbnailFilename());
    EXPECT_TRUE(fs::exists(world.thumb("C d.pdf_thumb.jpg")));
    EXPECT_FALSE(fs::exists(thumbnail));
    MetaDataCache* cache = world.core->metaDataCache();
    EXPECT_FALSE(cache->contains(world.doc("A.pdf")));
    ASSERT_TRUE(cache->contains(world.doc("C d.pdf")));
    EXPECT_EQ(1, cache->get(world.doc("C d.pdf")).pageCount);
    EXPECT_EQ(world.thumb("C d.pdf_thumb.jpg"), cache->get(world.doc("C d.pdf")).thumbnailFilename);
    // A new entry of the renamed file knows its pages before any thumbnail task.
    PDFEntry again(world.doc("C d.pdf"), world.core.get());
    EXPECT_EQ(1, again.pageCount());
    EXPECT_EQ(world.thumb("C d.pdf_thumb.jpg"), again.thumbnailFilename());
}

TEST(CollectionEntry, RenameRefusesATakenNameAndCarriesTheThumbnail) {
    ListWorld world;
    fs::create_directory(world.doc("A"));
    writePicture(world.doc("A/A_page_001.png"), 20, 20, {9, 9, 9});
    // B is left empty on purpose: a POSIX rename replaces an empty folder without an error, so the
    // refusal has to come from a check of the name before the move.
    fs::create_directory(world.doc("B"));
    world.touch("C", 3);  // a file without extension holds the name too
    ImageSeriesEntry entry(world.doc("A"), world.core.get());
    entry.generateMetaData();
    ASSERT_EQ(world.thumb("A_thumb.png"), entry.thumbnailFilename());

    for (const char* taken : {"B", "C"}) {
        try {
            entry.rename(taken);
            ADD_FAILURE() << "renamed onto " << taken;
        } catch (const std::runtime_error& e) {
            // A series reports a taken name with this message, where a single file stays silent,
            // so callers must treat the two kinds differently.
            EXPECT_EQ(
                std::string("Rename failed: document with name ") + taken + " already exists.",
                e.what());
        }
        EXPECT_EQ(world.doc("A"), entry.path());
        EXPECT_TRUE(fs::exists(world.doc("A/A_page_001.png")));
    }
    // B is still empty, so the series was neither moved into it nor put in its place.
    EXPECT_TRUE(fs::is_empty(world.doc("B")));
    EXPECT_EQ(3u, fs::file_size(world.doc("C")));
    for (const char* bad : kBadNames) {
        EXPECT_THROW(entry.rename(bad), InvalidArgumentException) << bad;
        EXPECT_EQ(world.doc("A"), entry.path());
    }

    entry.rename("D");
    EXPECT_EQ(world.doc("D"), entry.path());
    // The page takes the new name, as a new series of that name would name it.
    EXPECT_EQ(std::vector<std::string>{world.doc("D/D_page_001.png")}, entry.filenames());
    EXPECT_EQ(world.thumb("D_thumb.png"), entry.thumbnailFilename());
    EXPECT_TRUE(fs::exists(world.thumb("D_thumb.png")));
    EXPECT_FALSE(fs::exists(world.thumb("A_thumb.png")));
    MetaDataCache* cache = world.core->metaDataCache();
    ASSERT_TRUE(cache->contains(world.doc("D")));
    EXPECT_EQ(world.thumb("D_thumb.png"), cache->get(world.doc("D")).thumbnailFilename);
    EXPECT_FALSE(cache->contains(world.doc("A")));
}

TEST(ListEntry, DeleteRemovesDocumentThumbnailAndRecordOnly) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    world.touch("B.jpg");
    fs::create_directory(world.doc("S"));
    writePicture(world.doc("S/p.png"), 10, 10, {1, 2, 3});
    PDFEntry a(world.doc("A.pdf"), world.core.get());
    a.generateMetaData();
    ImageEntry b(world.doc("B.jpg"), world.core.get());  // no thumbnail: B.jpg is no picture
    b.generateMetaData();
    ImageSeriesEntry s(world.doc("S"), world.core.get());
    s.generateMetaData();
    // A thumbnail that belongs to none of the three documents; it must outlive all the deletes.
    writeFile(world.thumb("other_thumb.jpg"), {1});

    a.deleteDocument();
    b.deleteDocument();
    s.deleteDocument();
    for (const char* gone : {"A.pdf", "B.jpg", "S"}) EXPECT_FALSE(fs::exists(world.doc(gone)));
    EXPECT_FALSE(fs::exists(world.thumb("A.pdf_thumb.jpg")));
    EXPECT_FALSE(fs::exists(world.thumb("S_thumb.png")));
    EXPECT_TRUE(fs::exists(world.thumb("other_thumb.jpg")));
    // The entry object lives on after its document and must no longer name a file that is gone.
    EXPECT_EQ("", a.thumbnailFilename());
    for (const char* gone : {"A.pdf", "B.jpg", "S"})
        EXPECT_FALSE(world.core->metaDataCache()->contains(world.doc(gone)));
    // The cache file says so at once, not only after the next load.
    const std::string cacheFile = world.core->configuration()->metaDataCacheFile();
    std::vector<unsigned char> bytes = readFile(cacheFile);
    const std::string stored(bytes.begin(), bytes.end());
    // The series is searched for by its thumbnail's name, since the single letter S could turn up
    // anywhere in the file.
    for (const char* gone : {"A.pdf", "B.jpg", "S_thumb"})
        EXPECT_EQ(std::string::npos, stored.find(gone)) << gone << " in\n" << stored;
}

TEST(ListEntry, DeleteRefusesWhatLeadsOutOfTheDocumentsFolder) {
    ListWorld world;
    fs::path outside = world.home.path() / "precious";
    fs::create_directory(outside);
    writePicture((outside / "keep.png").string(), 10, 10, {1, 2, 3});
    fs::create_directory_symlink(outside, world.doc("Linked"));
    ImageSeriesEntry linked(world.doc("Linked"), world.core.get());
    // Reading follows the link, so the series shows the one picture behind it. Only the delete is
    // refused, as it would remove a file outside the documents folder.
    EXPECT_EQ(1, linked.pageCount());
    EXPECT_THROW(linked.deleteDocument(), IOException);
    EXPECT_TRUE(fs::exists(outside / "keep.png"));
}

// What a document's folder or name holds besides the document is the user's:
// a series takes its page images, thumbnail and record and leaves the rest in
// its folder; a folder named like a PDF is no document, refused and kept.
TEST(ListEntry, DeleteTakesOnlyTheDocumentsOwnFiles) {
    ListWorld world;
    // The one call makes both S and S/sub. The picture in the subfolder is no page, since a series
    // looks only at the files directly in its folder.
    fs::create_directories(world.doc("S/sub"));
    writePicture(world.doc("S/S_page_001.png"), 10, 10, {1, 2, 3});
    writePicture(world.doc("S/S_page_002.png"), 10, 10, {1, 2, 3});
    world.touch("S/notes.txt");
    writePicture(world.doc("S/sub/photo.png"), 10, 10, {1, 2, 3});
    fs::create_directory(world.doc("S/S_page_003.png"));
    ImageSeriesEntry series(world.doc("S"), world.core.get());
    // The folder S_page_003.png is not counted, though its name fits the pages, and for the same
    // reason the delete leaves it.
    EXPECT_EQ(2, series.pageCount());
    series.generateMetaData();
    ASSERT_TRUE(fs::exists(world.thumb("S_thumb.png")));
    series.deleteDocument();
    EXPECT_FALSE(fs::exists(world.doc("S/S_page_001.png")));
    EXPECT_FALSE(fs::exists(world.doc("S/S_page_002.png")));
    for (const char* kept : {"S/notes.txt", "S/sub/photo.png", "S/S_page_003.png"})
        EXPECT_TRUE(fs::exists(world.doc(kept))) << kept;
    EXPECT_FALSE(fs::exists(world.thumb("S_thumb.png")));
    EXPECT_FALSE(world.core->metaDataCache()->contains(world.doc("S")));
    // The entry's page list is emptied as well, although the folder itself remains with the user's
    // files in it.
    EXPECT_TRUE(series.filenames().empty());

    fs::create_directory(world.doc("F.pdf"));
    world.touch("F.pdf/notes.txt");
    // The entry is made directly and not by the factory. Making it does not fail; the delete and
    // the rename are what find that the path is a folder.
    PDFEntry folder(world.doc("F.pdf"), world.core.get());
    EXPECT_THROW(folder.deleteDocument(), IOException);
    EXPECT_THROW(folder.rename("G"), IOException);
    EXPECT_TRUE(fs::exists(world.doc("F.pdf/notes.txt")));
    EXPECT_FALSE(fs::exists(world.doc("G.pdf")));
}

}  // namespace

namespace {

using namespace paperon::test;
using namespace paperon::test::list;

// Through the real SDK: a file it saved with our creator text is accepted and
// gets its first page as thumbnail; a real PDF made elsewhere is refused.
TEST(PDFEntry, RealFilesThroughTheSdk) {
    ListWorld world;
    // The loader is set on the class and not on one entry, so it has to be changed before the
    // entries below open their files.
    PDFEntry::setLoader(nullptr);  // Document::Load itself
    DocumentProperties properties;
    properties.creator = "Kelvane Paperonner";
    auto made = Document::Create(properties);
    made->add(Page::Create(solid(300, 200, {30, 90, 200}), CompressionParameter()));
    made->add(Page::Create(solid(100, 100, {0, 0, 0}), CompressionParameter()));
    made->save(world.doc("Own.pdf"));
    // pdfinfo reads the creator from the saved file independently, so a refusal further down
    // cannot be blamed on a text that was never written.
    auto info = runCommand("pdfinfo '" + world.doc("Own.pdf") + "'");
    ASSERT_NE(std::string::npos, info.output.find("Kelvane Paperonner")) << info.output;

    PDFEntry own(world.doc("Own.pdf"), world.core.get());
    own.generateMetaData();
    EXPECT_EQ(2, own.pageCount());
    ASSERT_EQ(world.thumb("Own.pdf_thumb.jpg"), own.thumbnailFilename());
    cv::Mat thumb = readRgba(own.thumbnailFilename());
    // The first page of 300 x 200 becomes 192 x 128; the square second page would give a square
    // thumbnail.
    EXPECT_EQ(cv::Size(192, 128), thumb.size());
    cv::Scalar mean = cv::mean(thumb);
    // The range is wider than for a thumbnail made from a plain picture, as the colour passes
    // through the PDF page and then through the JPEG thumbnail.
    EXPECT_NEAR(30, mean[0], 12);
    EXPECT_NEAR(90, mean[1], 12);
    EXPECT_NEAR(200, mean[2], 12);

    fs::path corpus;
    // One pass keeps the smallest path, so the same PDF is taken in every run whatever order the
    // folder is listed in.
    for (const auto& e : fs::directory_iterator(testdata("pdf-corpus")))
        if (e.path().extension() == ".pdf" && (corpus.empty() || e.path() < corpus))
            corpus = e.path();
    fs::copy_file(corpus, world.doc("Foreign.pdf"));
    PDFEntry foreign(world.doc("Foreign.pdf"), world.core.get());
    try {
        foreign.document();
        ADD_FAILURE() << "a PDF made elsewhere was accepted";
    } catch (const Kelvane::Mobile::Exception& e) {
        EXPECT_STREQ("Currently only Tarvo Europe mobile PDFs can be opened", e.what());
    }
    foreign.generateMetaData();
    EXPECT_EQ(0, foreign.pageCount());
    EXPECT_EQ("", foreign.thumbnailFilename());
}

}  // namespace

namespace {

using namespace paperon::test;
using namespace paperon::test::list;

// A thumbnail task reads the path on the worker while the main thread renames:
// every read sees a whole old or new path, never a torn one.
TEST(ListEntry, PathReadsDuringRenamesSeeWholePaths) {
    ListWorld world;
    world.touch("A.jpg");
    ImageEntry entry(world.doc("A.jpg"), world.core.get());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The name and the path are read by two calls and a rename may fall between them, so
            // each is checked for itself. Name A beside path B.jpg is no error.
            std::string name = entry.documentName();
            std::string path = entry.path();
            if ((name != "A" && name != "B") ||
                (path != world.doc("A.jpg") && path != world.doc("B.jpg")))
                ++bad;
        }
    });
    // Even turns rename to B and odd ones to A. The last turn is 199, so the file ends as A.jpg,
    // which the checks below rely on.
    for (int i = 0; i < 200; ++i) entry.rename(i % 2 == 0 ? "B" : "A");
    // The flag must be set before the join, or the reader would loop for ever. After the join no
    // thread changes the count any more.
    stop = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(world.doc("A.jpg"), entry.path());
    EXPECT_TRUE(fs::exists(world.doc("A.jpg")));
}

}  // namespace
