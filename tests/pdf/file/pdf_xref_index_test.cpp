// Lookup of cross-reference entries by number: after any sequence of edits the
// index answers exactly what a walk of the subsections in order answers, also
// where edits leave two entries with one number, and it falls back to that
// walk when its memory is refused.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// The lookup as the table's lists define it: subsections in order, the first
// entry whose position gives the number.
PDF_Xref_Entry_S* Walk(PDF_Xref_S* table, uint64_t number, PDF_Xref_Subsection_S** where) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for a
        // smaller number. A number inside the range but without a matching entry goes on to the
        // later subsections.
        if (number < s->first || number - s->first >= s->count) continue;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (PdfXrefEntryNumber(s, e) == number) {
                *where = s;
                return e;
            }
    }
    return nullptr;
}

// Compares object pointers, not numbers, since another object may already hold the same number.
bool Holds(PDF_Xref_S* table, PDF_Object_S* object) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object == object) return true;
    return false;
}

// Gives one past the last number of the furthest subsection, or 0 for an empty table. A subsection
// with first 1 and count 4 gives 5.
uint64_t Highest(PDF_Xref_S* table) {
    uint64_t highest = 0;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        highest = std::max(highest, s->first + s->count);
    return highest;
}

}  // namespace

class PdfXrefIndexTest : public PdfTest {
  protected:
    // Two tables are needed because moves and merges take entries from one to the other.
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, true));
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&other, file, false));
        file->referencesLinked = true;  // moves need it
    }
    // The tables go before the base fixture, as their deletion still takes the file.
    void TearDown() override {
        for (PDF_Xref_S** t : {&table, &other})
            if (*t) {
                EXPECT_STATUS_OK(PDF_Xref__Delete(t, file));
            }
        PdfTest::TearDown();
    }
    // With number 0 the table chooses the number on addition. The caller has to hand the object to
    // a table or delete it.
    PDF_Object_S* Object(uint64_t number) {
        PDF_Data_Object_S* data = nullptr;
        EXPECT_GT(Read("null", &data), 0);
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(
            PDF_Object__New(&object, file, data, number, 0, PdfObjectKindOfValue(data)));
        return object;
    }
    // Every number up to past the highest one, looked up both ways.
    void ExpectLookupsAgree(PDF_Xref_S* t, const std::string& step) {
        // Going 2 past the highest bound also covers numbers that no subsection holds. The
        // subsection is compared only when an entry was found.
        for (uint64_t n = 0; n <= Highest(t) + 2; ++n) {
            PDF_Xref_Subsection_S* expectedWhere = nullptr;
            PDF_Xref_Subsection_S* where = nullptr;
            PDF_Xref_Entry_S* expected = Walk(t, n, &expectedWhere);
            ASSERT_EQ(expected, PdfXrefFindEntry(t, n, &where)) << step << ", number " << n;
            if (expected) {
                ASSERT_EQ(expectedWhere, where) << step << ", number " << n;
            }
        }
    }
    PDF_Xref_S* table = nullptr;
    PDF_Xref_S* other = nullptr;
};

TEST_F(PdfXrefIndexTest, AnswersAsTheWalkAfterEveryEdit) {
    // The fixed seed and plain remainders repeat the same sequence on each run, so the step number
    // in a failure message leads back to the same edit.
    std::mt19937 random(15);
    auto pick = [&](uint64_t bound) { return static_cast<uint64_t>(random() % bound); };
    std::vector<PDF_Object_S*> held[2];  // objects registered in table and in other
    PDF_Xref_S* tables[2] = {table, other};
    for (int step = 0; step < 1500; ++step) {
        // One step in four works on the second table, so the first grows faster.
        size_t side = pick(4) == 0 ? 1 : 0;
        PDF_Xref_S* t = tables[side];
        std::vector<PDF_Object_S*>& objects = held[side];
        std::string name;
        switch (pick(12)) {
            case 0:
            case 1: {
                name = "add numbered";
                PDF_Object_S* o = Object(1 + pick(60));
                ASSERT_STATUS_OK(PDF_Xref__Add_Object(t, file, o, 0, 0, 0, 0));
                // The addition reports success even when it does not take the object, so looking
                // for the pointer decides who owns it now.
                if (Holds(t, o))
                    objects.push_back(o);
                else
                    PDF_Object__Delete(&o, file, PDF_DELETE_KEEP);  // its number was in use
                break;
            }
            case 2:
                name = "add new";
                objects.push_back(Object(0));
                ASSERT_STATUS_OK(PDF_Xref__Add_Object(t, file, objects.back(), 0, 0, 0, 0));
                break;
            case 3:
                name = "add free";
                // A free entry has no object, so the list of held objects stays as it is.
                ASSERT_STATUS_OK(
                    PDF_Xref__Add_Object(t, file, nullptr, 1 + pick(60), 0, 0, PDF_XREF_FREE));
                break;
            case 4:
            case 5: {
                name = "remove";
                if (objects.empty()) break;
                size_t k = pick(objects.size());
                ASSERT_STATUS_OK(
                    PDF_Xref__Set_HintObject(t, nullptr));  // the hint must not outlive its object
                ASSERT_STATUS_OK(PDF_Xref__Remove_Object(t, file, objects[k], true));
                objects.erase(objects.begin() + static_cast<long>(k));
                break;
            }
            case 6:
            case 7: {
                name = "move";
                if (objects.empty()) break;
                size_t k = pick(objects.size());
                // About a third of the moves leave the number to the target table. The others ask
                // for 1 to 60, which may already be in use there.
                uint64_t number = pick(3) == 0 ? 0 : 1 + pick(60);
                ASSERT_STATUS_OK(PDF_Xref__Move_Object(tables[1 - side], t, objects[k], number));
                // The pointer is copied to the other list before the erase, which would shift
                // another object into position k.
                held[1 - side].push_back(objects[k]);
                objects.erase(objects.begin() + static_cast<long>(k));
                break;
            }
            case 8:
                name = "concat";
                ASSERT_STATUS_OK(PDF_Xref__Concat_Xref_Sections(t, file));
                break;
            case 9:
                name = "hint";
                if (!objects.empty()) {
                    ASSERT_STATUS_OK(PDF_Xref__Set_HintObject(t, objects[pick(objects.size())]));
                }
                break;
            case 10:
                name = "repair zero";
                if (t->first) PDF_Xref__Repair_ObjectNumberZero(t, file);
                break;
            default:
                name = pick(2) ? "renumber" : "merge";
                // A merge needs a first subsection in the receiving table; without one the step
                // renumbers instead, starting from the table's own first number or from 0 when it
                // is empty.
                if (name == "renumber" || !table->first) {
                    PDF_Xref__Update_Object_Numbers(t, t->first ? t->first->first : 0);
                } else {
                    ASSERT_STATUS_OK(PDF_Xref__Merge(table, other));
                    // The merge runs from the second table into the first whichever side was
                    // picked, so the held objects must follow or later steps would look for them
                    // in the wrong table.
                    held[0].insert(held[0].end(), held[1].begin(), held[1].end());
                    held[1].clear();
                }
                break;
        }
        std::string label = "step " + std::to_string(step) + " (" + name + ")";
        // Both tables are checked because a move or a merge changes both.
        ExpectLookupsAgree(table, label);
        ExpectLookupsAgree(other, label);
        // A fatal assertion in the helper leaves only the helper, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(PdfXrefIndexTest, RefusedMemoryFallsBackToTheWalk) {
    for (int i = 0; i < 200; ++i)
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object(0), 0, 0, 0, 0));
    ASSERT_NE(nullptr, PDF_Xref__Get_Object(table, 150, 0));  // the index is built
    // Dropping the index makes the next lookup build it again, and the counter set below refuses
    // the very next allocation.
    PdfXrefIndexRelease(table);
    allocator.failAt = allocator.calls + 1;
    PDF_Object_S* found = PDF_Xref__Get_Object(table, 150, 0);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(150u, PDF_Object__Number(found));
    // If 500 calls had been made, failAt is 501 and the count must now exceed 500. Otherwise the
    // lookup would have passed without meeting the refusal.
    EXPECT_GT(allocator.calls, allocator.failAt - 1);  // the index did ask for memory
    ExpectLookupsAgree(table, "after the refusal");
}

TEST_F(PdfXrefIndexTest, HintStreamNumberFollowsAdditionsToItsSubsection) {
    std::vector<PDF_Object_S*> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(Object(0));
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, objects.back(), 0, 0, 0, 0));
    }
    // The hint stream is the second of the four objects, so it must change its number to end up
    // last.
    ASSERT_STATUS_OK(PDF_Xref__Set_HintObject(table, objects[1]));
    ExpectLookupsAgree(table, "hint set");
    // Each addition takes a number below the hint stream's, which moves up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object(0), 0, 0, 0, 0));
        ExpectLookupsAgree(table, "addition " + std::to_string(i));
        PDF_Xref_Subsection_S* where = nullptr;
        // The last number of a subsection is first + count - 1, so first 1 with count 4 gives 4.
        // The hint stream has to be found there after each addition.
        PDF_Xref_Entry_S* last =
            PdfXrefFindEntry(table, table->first->first + table->first->count - 1, &where);
        ASSERT_NE(nullptr, last);
        EXPECT_EQ(objects[1], last->object);
    }
}
