// Reuse lookup over a section's registered objects: whatever happened to the
// objects since they were registered (removed, registered again, stream bytes
// replaced, kind changed, renumbered, taken out of the array or put in by code
// that edits it directly, values still unread in the file), the object found
// equal, the object found by ID and membership are what a walk of the array
// in order answers. The index draws nothing from the document's allocator.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "support/pdf_read_data.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// The answers as the array defines them.
PDF_Object_S* WalkEqual(PDF_Xref_Trailer_S* section, PDF_Object_S* object) {
    // The query is skipped by address, not by content, so a registered object asks for another one
    // equal to it, while an unregistered query can match any entry. The lowest position wins.
    for (size_t i = 0; i < section->count; ++i)
        if (section->objects[i] != object && PDF_Object__Compare(section->objects[i], object) == 0)
            return section->objects[i];
    return nullptr;
}

// IDs are read from the objects on each call, so the answer follows any edit. Where two entries
// share an ID, the one nearer the front is returned.
PDF_Object_S* WalkId(PDF_Xref_Trailer_S* section, uint64_t id) {
    for (size_t i = 0; i < section->count; ++i)
        if (PDF_Object__ID(section->objects[i]) == id) return section->objects[i];
    return nullptr;
}

// Stream contents the objects are drawn from: few, so equal ones meet often.
const char* const kData[] = {"", "abc", "abd", "abcd"};

// Read callback over a std::string passed as the user pointer. The count is cut at the end of the
// text: with 4 bytes of data, offset 2 and count 10, it copies 2 bytes and returns 2. An offset at
// or past the end returns 0, and testing that first keeps the subtraction below from wrapping.
size_t ReadStable(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const std::string& data = *static_cast<const std::string*>(user);
    if (offset >= data.size()) return 0;
    size_t n = std::min<size_t>(count, data.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
}

}  // namespace

// Fixture that registers objects in the file's main section and, through ExpectAgree, compares
// each lookup with the walks above. The text and callback strings that unread objects draw on are
// members, so they outlive the test body.
class PdfSectionIndexTest : public PdfTest {
  public:  // the table's cases reach the helpers through a reference
    PDF_File_S* File() { return file; }
    void SetUp() override {
        PdfTest::SetUp();
        section = file->mainSection;
        ASSERT_NE(nullptr, section);
        // The tests that take objects out of the array hand them to this table, so one has to
        // exist.
        if (!section->xref) ASSERT_STATUS_OK(PDF_Xref__New_Empty(&section->xref, file, true));
        // Objects whose values stay in this text until first used.
        for (int i = 0; i < 4; ++i) {
            // The offset is taken before the text is appended, so it points at the first digit of
            // the object's header. Values alternate between 0 and 1, which makes objects 1 and 3
            // equal in content, and likewise 2 and 4.
            offsets.push_back(stable.size());
            stable +=
                std::to_string(i + 1) + " 0 obj\n<</A " + std::to_string(i % 2) + ">>\nendobj\n";
        }
        // Objects 5 to 8 each carry one entry of kData as stream bytes, with Length computed from
        // it: 0 for object 5, 3 for objects 6 and 7, and 4 for object 8.
        for (int i = 0; i < 4; ++i) {
            offsets.push_back(stable.size());
            std::string data = kData[i % 4];
            stable += std::to_string(i + 5) + " 0 obj\n<</Length " + std::to_string(data.size()) +
                      ">>stream\n" + data + "\nendstream\nendobj\n";
        }
        // The source gets the address of the member string, not a copy made here, so the string
        // must stay in place for as long as the source is read.
        ASSERT_STATUS_OK(PDF_Read_Data_New(&stableSource, memory, ReadStable, &stable, sink));
    }
    void TearDown() override {
        // The pointer is still null if SetUp stopped at an earlier assertion. The source is
        // deleted with the fixture's memory, hence before the base class tears down.
        if (stableSource) {
            EXPECT_STATUS_OK(PDF_Read_Data_Delete(&stableSource, memory));
        }
        PdfTest::TearDown();
    }

    // A stream object of `kind` holding `data`, its dictionary carrying W; with
    // `later` the bytes stay with a callback until first used.
    PDF_Object_S* StreamObject(int32_t kind, const std::string& data, int w, bool later = false) {
        PDF_Stream_S* stream = nullptr;
        if (later) {
            // Each string has its own heap allocation because the callback keeps its address. Held
            // by value, the strings would move when the vector grows and leave earlier streams
            // with dangling pointers.
            callbackData.push_back(std::make_unique<std::string>(data));
            EXPECT_STATUS_OK(PDF_Stream__New_Set(&stream, file, ReadStable,
                                                 callbackData.back().get(), data.size(), nullptr, 0,
                                                 false));
        } else {
            EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
            EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
                stream, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
        }
        // W is set on both paths, after the bytes, so that objects with the same data can still
        // differ in their dictionaries.
        EXPECT_STATUS_OK(PDF_Stream__Set_Number(stream, "W", 0, w));
        PDF_Data_Object_S* value = nullptr;
        // Ownership nests from here: the stream is wrapped in a data object tagged as a stream,
        // and that in the returned object. The tag is what makes the later casts of data to
        // PDF_Stream_S valid.
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, kind));
        return object;
    }
    // Object i of the stable text, its value unread.
    PDF_Object_S* Pending(size_t i) {
        PDF_Object_S* object = nullptr;
        // Success here is a positive result, not an OK status. Each call makes a new object, so
        // the same index can be registered several times as distinct objects with equal content.
        EXPECT_GT(PDF_Object__New_Read(&object, file, stableSource, offsets[i]), 0);
        return object;
    }
    PDF_Object_S* Add(PDF_Object_S* object) {
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(section, file, object));
        return object;
    }
    // Every kind of query against the walk: each registered object, a fresh
    // object of every content, every ID and one that is missing.
    void ExpectAgree(const std::string& step) {
        // Registered objects come first as queries, which tests that an object never finds itself.
        // The fresh ones below are never registered.
        std::vector<PDF_Object_S*> queries(section->objects, section->objects + section->count);
        std::vector<PDF_Object_S*> fresh;
        // Two kinds, four contents and two values of W give 16 stream objects. The two
        // dictionaries parsed after them match the content of text objects 1 to 4.
        for (int32_t kind : {PDF_OBJECT_IMAGE, PDF_OBJECT_STREAM})
            for (const char* data : kData)
                for (int w : {1, 2}) fresh.push_back(StreamObject(kind, data, w));
        fresh.push_back(Parsed("<</A 0>>"));
        fresh.push_back(Parsed("<</A 1>>"));
        queries.insert(queries.end(), fresh.begin(), fresh.end());
        for (PDF_Object_S* query : queries) {
            // The index answers before the walk does, so it meets the objects as the last edit
            // left them and cannot profit from values that the walk's comparisons may read in.
            PDF_Object_S* found = PDF_Xref_Trailer__Get_Object_By_Compare(section, query);
            ASSERT_EQ(WalkEqual(section, query), found) << step;
        }
        for (size_t i = 0; i < section->count; ++i) {
            PDF_Object_S* o = section->objects[i];
            // With duplicate IDs it is not enough to find some object with the ID: it must be the
            // same one the walk reaches first.
            ASSERT_EQ(WalkId(section, PDF_Object__ID(o)),
                      PdfXrefTrailerGetObjectById(section, PDF_Object__ID(o)))
                << step;
            ASSERT_TRUE(PdfXrefTrailerContains(section, o)) << step;
        }
        // The ID lies beyond the file's counter, so the expected answer is a plain null and no
        // walk is needed.
        ASSERT_EQ(nullptr, PdfXrefTrailerGetObjectById(section, file->nextObjectId + 7)) << step;
        // Membership goes by identity: a fresh object may equal a registered one and must still be
        // reported as absent. The fresh objects are deleted only here, after their last use as
        // queries.
        for (PDF_Object_S* o : fresh) {
            ASSERT_FALSE(PdfXrefTrailerContains(section, o)) << step;
            PDF_Object__Delete(&o, file, PDF_DELETE_RELEASE);
        }
    }

    PDF_Xref_Trailer_S* section = nullptr;
    std::string stable;
    // Entry i is where object i + 1 starts in the text, so Pending(0) reads object 1.
    std::vector<uint64_t> offsets;
    PDF_Read_Data_S* stableSource = nullptr;
    std::vector<std::unique_ptr<std::string>> callbackData;
};

TEST_F(PdfSectionIndexTest, CasesWhereTheIndexCouldGoStale) {
    struct Case {
        const char* name;
        void (*run)(PdfSectionIndexTest&, std::vector<PDF_Object_S*>&);
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers; the fixture
    // reaches them as a parameter.
    const Case cases[] = {
        {"equal added twice: the first is found",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1)));
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1)));
         }},
        {"added, removed, an equal one added again",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             PDF_Object_S* first = t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1));
             // An entry left behind for the removed object would show up as an answer the walk
             // cannot give.
             EXPECT_STATUS_OK(PDF_Xref_Trailer__Remove_Object(t.section, t.File(), first));
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1)));
         }},
        {"stream bytes replaced after registration",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             PDF_Object_S* image = t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abcd", 1));
             // Querying now makes the index take in the object with its old bytes. Without this
             // the edit would come before any lookup and nothing could go stale. The cases below
             // that check before their edit do so for the same reason.
             t.ExpectAgree("before the replacement");
             auto* stream = static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(image)->data);
             EXPECT_STATUS_OK(
                 PDF_Stream__Set_Stream(stream, reinterpret_cast<const unsigned char*>("abc"), 3));
             // W is written again so that the image matches the fresh one with "abc" and W 1,
             // whatever replacing the bytes did to the dictionary.
             EXPECT_STATUS_OK(PDF_Stream__Set_Number(stream, "W", 0, 1));
             o.push_back(image);
         }},
        {"kind changed after registration",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             PDF_Object_S* image = t.Add(t.StreamObject(PDF_OBJECT_STREAM, "abc", 1));
             t.ExpectAgree("before the change");
             // Kind takes part in equality, so the object must stop answering stream queries and
             // start answering image queries.
             EXPECT_STATUS_OK(PDF_Object__Set_Type(image, PDF_OBJECT_IMAGE));
             o.push_back(image);
         }},
        {"renumbered",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             PDF_Object_S* image = t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 2));
             t.ExpectAgree("before");
             EXPECT_STATUS_OK(PDF_Object__Set_Number(image, 41));
             o.push_back(image);
         }},
        {"moved out of the array into the table, as the writer does",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             PDF_Object_S* moved = t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1));
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1)));
             t.ExpectAgree("before");
             // The object goes into the table before its array slot is overwritten. It stays alive
             // but is no longer a member, and the equal second object becomes the one found.
             EXPECT_STATUS_OK(
                 PDF_Xref__Add_Object(t.section->xref, t.File(), moved, 0, 0, 0, PDF_XREF_IN_USE));
             // The array was empty when the case began, so the moved object is at position 0. The
             // ranges overlap, hence memmove; with two entries it shifts one pointer, and the
             // count drops only after the length is worked out.
             std::memmove(t.section->objects, t.section->objects + 1,
                          (t.section->count - 1) * sizeof(PDF_Object_S*));
             --t.section->count;
         }},
        {"put into the array directly",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             t.Add(t.StreamObject(PDF_OBJECT_STREAM, "abd", 1));
             t.ExpectAgree("before");
             // A direct store does not grow the array, so it needs a free slot.
             ASSERT_LT(t.section->count, t.section->capacity);
             t.section->objects[t.section->count++] = t.StreamObject(PDF_OBJECT_IMAGE, "", 1);
             o.push_back(t.section->objects[t.section->count - 1]);
         }},
        {"values and stream bytes still unread",
         [](PdfSectionIndexTest& t, std::vector<PDF_Object_S*>& o) {
             // Indexes 0 to 3 are dictionaries and 4 to 7 are streams, so both sorts of unread
             // value are covered, with equal pairs among the dictionaries.
             for (size_t i = 0; i < 8; ++i) o.push_back(t.Add(t.Pending(i)));
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abc", 1, true)));
             o.push_back(t.Add(t.StreamObject(PDF_OBJECT_IMAGE, "abd", 2, true)));
         }},
    };
    for (const Case& c : cases) {
        // Cases share one section, so each starts by emptying it from the end. Whatever the index
        // remembers from the previous case is thereby put to the test as well.
        while (section->count)
            ASSERT_STATUS_OK(PDF_Xref_Trailer__Remove_Object(section, file,
                                                             section->objects[section->count - 1]));
        std::vector<PDF_Object_S*> kept;
        c.run(*this, kept);
        ExpectAgree(c.name);
        // A failed ASSERT inside a helper or lambda returns only from that function, so the loop
        // has to check for it and stop.
        if (HasFatalFailure()) return;
    }
}

// Changes that regroup an object are counted by its own file: editing one open
// document leaves the indexes of the others valid, and both still answer as
// their walks do.
TEST_F(PdfSectionIndexTest, KeyChangesCountInTheirOwnDocumentOnly) {
    PDF_File_S* other = nullptr;
    ASSERT_STATUS_OK(PdfFileNewRecord(&other, memory, sink));
    PDF_Object_S* mine = Add(StreamObject(PDF_OBJECT_STREAM, "abc", 1));
    Add(StreamObject(PDF_OBJECT_IMAGE, "abc", 1));
    ExpectAgree("before");
    PDF_Object_S* theirs = nullptr;
    // The object has no value and joins no section; only its kind matters here.
    ASSERT_STATUS_OK(PDF_Object__New(&theirs, other, nullptr, 0, 0, PDF_OBJECT_STREAM));
    // The count is taken after the setup and the first lookups, so the checks below measure only
    // the kind changes.
    const uint64_t epoch = PdfObjectKeysEpoch(file);
    ASSERT_STATUS_OK(PDF_Object__Set_Type(theirs, PDF_OBJECT_IMAGE));
    ASSERT_STATUS_OK(PDF_Object__Set_Type(theirs, PDF_OBJECT_FONT));
    EXPECT_EQ(epoch, PdfObjectKeysEpoch(file)) << "another document's change";
    // Exactly two kind changes were made, stream to image and image to font. The absolute value
    // also shows that creating the object did not count.
    EXPECT_EQ(2u, PdfObjectKeysEpoch(other));
    // This makes the object equal to the second one registered, so the answers really change and
    // an index kept from before would be wrong.
    ASSERT_STATUS_OK(PDF_Object__Set_Type(mine, PDF_OBJECT_IMAGE));
    EXPECT_EQ(epoch + 1, PdfObjectKeysEpoch(file));
    ExpectAgree("after the change in this document");
    EXPECT_STATUS_OK(PDF_Object__Delete(&theirs, other, PDF_DELETE_RELEASE));
    EXPECT_STATUS_OK(PDF_File__Delete(&other));
}

TEST_F(PdfSectionIndexTest, FoundObjectsAreTheOnesExpected) {
    // The table above compares with the walk; here the answers are spelt out.
    PDF_Object_S* a = Add(StreamObject(PDF_OBJECT_IMAGE, "abc", 1));
    PDF_Object_S* b = Add(StreamObject(PDF_OBJECT_IMAGE, "abc", 1));
    PDF_Object_S* c = Add(StreamObject(PDF_OBJECT_STREAM, "abc", 1));
    PDF_Object_S* query = StreamObject(PDF_OBJECT_IMAGE, "abc", 1);
    // Both a and b equal the query, and a was registered first.
    EXPECT_EQ(a, PDF_Xref_Trailer__Get_Object_By_Compare(section, query));
    // With a itself as the query, it is passed over and b is the first other match.
    EXPECT_EQ(b, PDF_Xref_Trailer__Get_Object_By_Compare(section, a));
    // Bytes and W are the same as in a and b, but the kind differs, so nothing matches.
    EXPECT_EQ(nullptr, PDF_Xref_Trailer__Get_Object_By_Compare(section, c));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Remove_Object(section, file, a));
    EXPECT_EQ(b, PDF_Xref_Trailer__Get_Object_By_Compare(section, query));
    ASSERT_STATUS_OK(PDF_Object__Set_Type(c, PDF_OBJECT_IMAGE));
    // As an image c now equals b, and b cannot find itself.
    EXPECT_EQ(c, PDF_Xref_Trailer__Get_Object_By_Compare(section, b));
    auto* stream = static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(b)->data);
    ASSERT_STATUS_OK(
        PDF_Stream__Set_Stream(stream, reinterpret_cast<const unsigned char*>("x"), 1));
    // Since b now holds "x", c is the only entry left that equals the query.
    EXPECT_EQ(c, PDF_Xref_Trailer__Get_Object_By_Compare(section, query));
    EXPECT_EQ(c, PdfXrefTrailerGetObjectById(section, PDF_Object__ID(c)));
    PDF_Object__Delete(&query, file, PDF_DELETE_RELEASE);
}

TEST_F(PdfSectionIndexTest, AnswersAsTheWalkAfterRandomEdits) {
    // The seed is fixed so that a failing step can be reached again by rerunning. The bound given
    // to pick must not be 0, because it is used as a divisor.
    std::mt19937 random(34);
    auto pick = [&](size_t bound) { return static_cast<size_t>(random() % bound); };
    for (int step = 0; step < 400; ++step) {
        std::string name;
        size_t count = section->count;
        PDF_Object_S* some = count ? section->objects[pick(count)] : nullptr;
        // Of the ten outcomes, 0 to 3 register an object and 9 reaches the default branch. The
        // steps that need an existing object do nothing while the array is empty.
        switch (pick(10)) {
            case 0:
            case 1:
            case 2: {
                name = "add";
                int32_t kind = pick(2) ? PDF_OBJECT_IMAGE : PDF_OBJECT_STREAM;
                Add(StreamObject(kind, kData[pick(4)], 1 + static_cast<int>(pick(2)),
                                 pick(4) == 0));
                break;
            }
            case 3:
                name = "add unread";
                Add(Pending(pick(8)));
                break;
            case 4:
                name = "remove";
                if (some) {
                    ASSERT_STATUS_OK(PDF_Xref_Trailer__Remove_Object(section, file, some));
                }
                break;
            case 5: {
                name = "replace bytes";
                auto* value = some ? PDF_Object__Get_Data(some) : nullptr;
                // Objects read from the text may hold dictionaries, and only a stream value may be
                // cast to PDF_Stream_S.
                if (value && value->kind == PDF_DATA_STREAM) {
                    const char* data = kData[pick(4)];
                    ASSERT_STATUS_OK(PDF_Stream__Set_Stream(
                        static_cast<PDF_Stream_S*>(value->data),
                        reinterpret_cast<const unsigned char*>(data), std::strlen(data)));
                    ASSERT_STATUS_OK(PDF_Stream__Set_Number(static_cast<PDF_Stream_S*>(value->data),
                                                            "W", 0, 1 + static_cast<int>(pick(2))));
                }
                break;
            }
            case 6:
                name = "set kind";
                if (some) {
                    ASSERT_STATUS_OK(
                        PDF_Object__Set_Type(some, pick(2) ? PDF_OBJECT_IMAGE : PDF_OBJECT_STREAM));
                }
                break;
            case 7:
                name = "renumber";
                if (some) {
                    ASSERT_STATUS_OK(PDF_Object__Set_Number(some, 1 + pick(50)));
                }
                break;
            case 8:
                name = "taken out directly";
                if (count) {
                    // Takes 1 to 3 objects from the front, never more than there are: with a count
                    // of 2, pick(2) gives 0 or 1 and k is 1 or 2.
                    size_t k = 1 + pick(std::min<size_t>(count, 3));
                    for (size_t i = 0; i < k; ++i) {
                        // Renumbering draws from 1 to 50 and can give two objects the same number,
                        // so each is set to 0 before it enters the table.
                        ASSERT_STATUS_OK(PDF_Object__Set_Number(section->objects[i], 0));
                        ASSERT_STATUS_OK(PDF_Xref__Add_Object(
                            section->xref, file, section->objects[i], 0, 0, 0, PDF_XREF_IN_USE));
                    }
                    // When k equals the count, this moves zero bytes and the array ends up empty.
                    std::memmove(section->objects, section->objects + k,
                                 (count - k) * sizeof(PDF_Object_S*));
                    section->count -= k;
                }
                break;
            default:
                name = "put in directly";
                // With the array full, the step changes nothing, though the answers are still
                // checked.
                if (count < section->capacity)
                    section->objects[section->count++] =
                        StreamObject(PDF_OBJECT_IMAGE, kData[pick(4)], 1);
                break;
        }
        ExpectAgree("step " + std::to_string(step) + " (" + name + ")");
        if (HasFatalFailure()) return;
    }
}

TEST_F(PdfSectionIndexTest, TakesNothingFromTheDocumentsAllocator) {
    // A cache: the document's allocations, and the refusals tests make of
    // them, stay those of the document itself.
    std::vector<PDF_Object_S*> added;
    // Data repeats every 4 objects and W every 3, so a combination returns every 12: "abd" with W
    // 2 is at positions 10, 22 and 34, and the first must be found.
    for (int i = 0; i < 40; ++i)
        added.push_back(Add(StreamObject(PDF_OBJECT_IMAGE, kData[i % 4], 1 + i % 3)));
    PDF_Object_S* query = StreamObject(PDF_OBJECT_IMAGE, "abd", 2);
    for (int round = 0; round < 3; ++round) {
        PdfObjectKeysChanged(file);  // the next lookup rebuilds the index
        size_t calls = allocator.calls, live = allocator.live.size();
        // The very next allocation would be refused, so a lookup that asked the document for
        // memory would fail as well as raise the count.
        allocator.failAt = allocator.calls + 1;
        EXPECT_EQ(added[10], PDF_Xref_Trailer__Get_Object_By_Compare(section, query));
        EXPECT_TRUE(PdfXrefTrailerContains(section, added[9]));
        EXPECT_EQ(added[9], PdfXrefTrailerGetObjectById(section, PDF_Object__ID(added[9])));
        // Refusals are switched off before anything that may allocate runs again.
        allocator.failAt = 0;
        EXPECT_EQ(calls, allocator.calls);
        // The call count shows a block taken even if it was given back at once; the live count
        // shows one that was kept or released.
        EXPECT_EQ(live, allocator.live.size());
    }
    PDF_Object__Delete(&query, file, PDF_DELETE_RELEASE);
}
