// The metadata cache: the keys it writes (read back by plistlib too) and what
// it refuses to take from a cache file it did not write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "app/MetaDataCache.h"
#include "common/Exception.h"
#include "list_test_support.h"
#include "platform/Plist.h"

namespace {

using namespace paperon::test;
using namespace paperon::test::list;
using paperon::platform::PlistValue;

// Reads the cache file straight from disk, past the core's cache object, so a test sees what was
// really saved. A failed read is recorded with the parser's error text but does not stop the
// caller: gtest's fatal ASSERT macros only work in functions returning void.
PlistValue cacheFile(ListWorld& world) {
    PlistValue v;
    std::string error;
    EXPECT_TRUE(paperon::platform::readPlistFile(world.core->configuration()->metaDataCacheFile(),
                                                 v, &error))
        << error;
    return v;
}

// No save is called here: the setters alone must bring the records into the file.
TEST(MetaDataCache, WritesPageAlwaysThumbAndDocumentOnlyWhenKnown) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {});
    world.touch(".pdf");  // a document whose name is empty
    PDFEntry a(world.doc("A.pdf"), world.core.get());
    a.setPageCount(3);
    writeFile(world.thumb("A.pdf_thumb.jpg"), {1});
    a.setThumbnailFilename(world.thumb("A.pdf_thumb.jpg"));
    PDFEntry nameless(world.doc(".pdf"), world.core.get());
    // Zero is a known count and is still written, while the empty document name and the missing
    // thumbnail leave no key.
    nameless.setPageCount(0);

    // The whole dictionary is compared, so one extra key fails too. The thumbnail was set by its
    // full path but is stored as its bare file name.
    EXPECT_EQ(PlistValue::dictionary({{"A.pdf.page", PlistValue::integer(3)},
                                      {"A.pdf.thumb", PlistValue::string("A.pdf_thumb.jpg")},
                                      {"A.pdf.document", PlistValue::string("A")},
                                      {".pdf.page", PlistValue::integer(0)}}),
              cacheFile(world));

    // The peer reader sees the same keys.
    std::string python = pythonWith("plistlib");
    ASSERT_FALSE(python.empty());
    auto r = runCommand(python +
                        " -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'));"
                        " assert d=={'A.pdf.page':3,'A.pdf.thumb':'A.pdf_thumb.jpg',"
                        "'A.pdf.document':'A','.pdf.page':0}, d\" " +
                        world.core->configuration()->metaDataCacheFile());
    EXPECT_EQ(0, r.exitCode) << r.output;
}

TEST(MetaDataCache, LoadTakesOnlyRecordsOfExistingDocumentsAndOwnThumbnails) {
    ListWorld world;
    for (const char* name :
         {"A.pdf", "C.jpg", "D.jpg", "E.jpg", "F.jpg", "G.pdf", "H.pdf", "L.jpg"})
        world.touch(name);
    // Written after the documents, so that A.pdf's thumbnail is not older than A.pdf, which would
    // be a reason of its own to drop the record.
    writeFile(world.thumb("A.pdf_thumb.jpg"), {1});
    writeFile(world.thumb("C.txt"), {1});
    writeFile(world.home.path() / "outside.png", {1});
    // The link has a fitting name in the thumbnail folder and its target exists, which leaves only
    // where it leads as grounds for refusal.
    ASSERT_EQ(0, ::symlink((world.home.path() / "outside.png").c_str(),
                           world.thumb("L.jpg_thumb.png").c_str()));
    // Written by the peer writer, as another program would leave it.
    std::string script = world.home.path() / "make.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before it is run.
    std::ofstream(script)
        << "import plistlib, sys\n"
           "d = {'A.pdf.page': 2, 'A.pdf.thumb': 'A.pdf_thumb.jpg', 'A.pdf.document': 'A',\n"
           "     'B.pdf.page': 5, 'B.pdf.thumb': 'A.pdf_thumb.jpg',\n"  // B.pdf is gone
           "     'C.jpg.thumb': 'C.txt',\n"                             // not a picture name
           "     'D.jpg.thumb': '../../outside.png',\n"                 // not a plain name
           "     'E.jpg.thumb': '"
        << (world.home.path() / "outside.png").string()
        << "',\n"
           "     'F.jpg.thumb': 'missing.png',\n"
           "     '../Documents/A.pdf.page': 9,\n"  // a key naming a path
           "     'G.pdf.page': '7', 'H.pdf.pages': 4, 'H.pdf.page': -1,\n"
           "     'L.jpg.thumb': 'L.jpg_thumb.png'}\n"  // a link leading out
           "plistlib.dump(d, open(sys.argv[1], 'wb'))\n";
    auto made = runCommand(pythonWith("plistlib") + " " + script + " " +
                           world.core->configuration()->metaDataCacheFile());
    ASSERT_EQ(0, made.exitCode) << made.output;

    // The core was built before the file existed and nothing here calls load(), so the records
    // must be read no earlier than this request.
    MetaDataCache* cache = world.core->metaDataCache();
    ASSERT_TRUE(cache->contains(world.doc("A.pdf")));
    MetaData a = cache->get(world.doc("A.pdf"));
    // The key that names a path leads back to this same document; had it been taken, the count
    // could be 9 instead of 2.
    EXPECT_EQ(2, a.pageCount);
    EXPECT_EQ(world.thumb("A.pdf_thumb.jpg"), a.thumbnailFilename);
    EXPECT_EQ("A", a.documentName);
    // A.pdf shows the file as a whole was accepted, so each miss here is down to that document's
    // own record. For G.pdf that is a count stored as text, for H.pdf an unknown key and a
    // negative count.
    for (const char* name :
         {"B.pdf", "C.jpg", "D.jpg", "E.jpg", "F.jpg", "G.pdf", "H.pdf", "L.jpg"})
        EXPECT_FALSE(cache->contains(world.doc(name))) << name;
    EXPECT_THROW(cache->get(world.doc("B.pdf")), Kelvane::Mobile::Exception);
}

// A document name may be as long as a file name leaves room for its
// extension: the record of the longest is read back as it was written.
TEST(MetaDataCache, RecordsOfTheLongestFileNamesAreReadBack) {
    ListWorld world;
    // The cache key adds ".page" to this name, so it is longer than the longest file name and must
    // not be held to that limit.
    const std::string file = std::string(Kelvane::Mobile::App::kLongestDocumentName, 'q') + ".pdf";
    world.touch(file);
    PDFEntry entry(world.doc(file), world.core.get());
    entry.setPageCount(4);
    // A second cache object has only the file to go by; the core's own cache would still hold the
    // record in memory.
    iOSMetaDataCache fresh(world.core.get());
    fresh.load();
    ASSERT_TRUE(fresh.contains(world.doc(file)));
    EXPECT_EQ(4, fresh.get(world.doc(file)).pageCount);
}

// A thumbnail is written after its document; a document newer than its
// thumbnail was replaced by something that never wrote this cache, and its
// page count is as stale as the thumbnail.
TEST(MetaDataCache, ARecordWhoseThumbnailIsOlderThanItsDocumentIsDropped) {
    ListWorld world;
    namespace fs = std::filesystem;
    // All four times derive from this one instant. New.pdf gets a thumbnail ten seconds older than
    // itself, Kept.pdf one ten seconds newer, so the outcome does not hang on how fast the files
    // were written.
    auto now = fs::file_time_type::clock::now();
    for (const char* name : {"New.pdf", "Kept.pdf"}) {
        world.touch(name);
        writeFile(world.thumb(std::string(name) + "_thumb.jpg"), {1});
    }
    fs::last_write_time(world.thumb("New.pdf_thumb.jpg"), now - std::chrono::seconds(10));
    fs::last_write_time(world.doc("New.pdf"), now);
    fs::last_write_time(world.doc("Kept.pdf"), now - std::chrono::seconds(10));
    fs::last_write_time(world.thumb("Kept.pdf_thumb.jpg"), now);
    auto written = paperon::platform::writePlistFile(
        world.core->configuration()->metaDataCacheFile(),
        PlistValue::dictionary({{"New.pdf.page", PlistValue::integer(3)},
                                {"New.pdf.thumb", PlistValue::string("New.pdf_thumb.jpg")},
                                {"Kept.pdf.page", PlistValue::integer(2)},
                                {"Kept.pdf.thumb", PlistValue::string("Kept.pdf_thumb.jpg")}}),
        nullptr);
    ASSERT_TRUE(written);

    MetaDataCache* cache = world.core->metaDataCache();
    EXPECT_FALSE(cache->contains(world.doc("New.pdf")));
    ASSERT_TRUE(cache->contains(world.doc("Kept.pdf")));
    EXPECT_EQ(2, cache->get(world.doc("Kept.pdf")).pageCount);
    PDFEntry entry(world.doc("New.pdf"), world.core.get());
    EXPECT_EQ(0, entry.pageCount());
    EXPECT_EQ("", entry.thumbnailFilename());
}

TEST(MetaDataCache, UnreadableFilesCountAsEmpty) {
    // In turn: no plist at all, a key spelled through an XML entity that would expand to
    // A.pdf.page, a list where a dictionary is needed, and an empty file.
    const std::string bad[] = {
        "not a plist",
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"A.pdf.page\">]>"
        "<plist><dict><key>&a;</key><integer>1</integer></dict></plist>",
        "<plist><array><integer>1</integer></array></plist>",
        "",
    };
    for (const std::string& content : bad) {
        // Each content gets its own world, so no round meets a cache that was filled in an earlier
        // one.
        ListWorld world;
        // The document exists, so its absence cannot be what keeps the record out.
        world.touch("A.pdf");
        std::ofstream(world.core->configuration()->metaDataCacheFile()) << content;
        EXPECT_FALSE(world.core->metaDataCache()->contains(world.doc("A.pdf"))) << content;
    }
}

TEST(MetaDataCache, RemovalReachesTheFileWithTheNextSave) {
    ListWorld world;
    world.touch("A.jpg");
    world.touch("B.jpg");
    ImageEntry a(world.doc("A.jpg"), world.core.get());  // writes the file
    ImageEntry b(world.doc("B.jpg"), world.core.get());
    MetaDataCache* cache = world.core->metaDataCache();
    // Removal changes only the cache in memory: the file still has A.jpg's key until save() writes
    // it anew, and B.jpg's record must survive that.
    cache->remove(world.doc("A.jpg"));
    EXPECT_FALSE(cache->contains(world.doc("A.jpg")));
    EXPECT_NE(nullptr, cacheFile(world).find("A.jpg.page"));
    cache->save();
    EXPECT_EQ(nullptr, cacheFile(world).find("A.jpg.page"));
    EXPECT_NE(nullptr, cacheFile(world).find("B.jpg.page"));
}

}  // namespace
