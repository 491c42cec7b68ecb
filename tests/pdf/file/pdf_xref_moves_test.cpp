// Moving entries between and within cross-reference tables: after every move
// of a long sequence (numbering passes as the linearised layout makes them,
// mixed with moves to another table and back) the subsections, their entry
// order and the numbers given to the moved objects are those of a plain model
// of the table; a refused allocation leaves both tables and the object as they
// were; moving dictionary entries keeps the one whose move was refused.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// A table as first numbers and entry lists, moved as the table's own rules say.
struct Model {
    // Entry i of a run has the number first + i, so no number is stored and inserting or erasing
    // in entries renumbers what follows it in that run.
    struct Run {
        uint64_t first;
        std::vector<PDF_Object_S*> entries;
    };
    std::vector<Run> runs;

    // Removes the object and leaves the numbers of all other entries as they were. False means no
    // run holds it, and the model is then unchanged.
    bool take(PDF_Object_S* object) {
        for (size_t r = 0; r < runs.size(); ++r) {
            auto& e = runs[r].entries;
            auto at = std::find(e.begin(), e.end(), object);
            if (at == e.end()) continue;
            size_t i = static_cast<size_t>(at - e.begin());
            // At either end the run only shrinks. Losing its front entry moves first up by one, so
            // the rest keep their numbers; a run left without entries is dropped, and put and the
            // test's random picks count on finding none.
            if (i == 0 || i + 1 == e.size()) {
                e.erase(at);
                if (e.empty())
                    runs.erase(runs.begin() + static_cast<long>(r));
                else if (i == 0)
                    ++runs[r].first;
                return true;
            }
            // From the middle, the run splits. Taking index 2 of five entries numbered from 0
            // leaves 0 and 1 in this run and starts a new one at 0 + 2 + 1 = 3. The tail is copied
            // before the erase, which invalidates at.
            Run tail{runs[r].first + i + 1, std::vector<PDF_Object_S*>(at + 1, e.end())};
            e.erase(at, e.end());
            runs.insert(runs.begin() + static_cast<long>(r) + 1, tail);
            return true;
        }
        return false;
    }
    // The number the object gets.
    uint64_t put(PDF_Object_S* object, uint64_t number) {
        // Only the front run receives objects; later runs are neither searched nor renumbered.
        // With no runs, one is made at the wanted number, so the object gets exactly that number,
        // 0 included.
        if (runs.empty()) runs.push_back(Run{number, {}});
        Run& s = runs.front();
        // Zero asks for no particular number: the object goes behind the last entry of the front
        // run.
        if (number == 0) {
            s.entries.push_back(object);
            return s.first + s.entries.size() - 1;
        }
        if (number <= s.first || s.entries.empty()) {
            s.entries.insert(s.entries.begin(), object);
            // Only a number directly below the run extends it downwards. With first 5, asking for
            // 4 makes first 4 and the others keep their numbers; asking for 2 or 5 gives the
            // object 5 and pushes the others up by one.
            if (number + 1 == s.first) s.first = number;
            return s.first;
        }
        // Index of the entry the object goes behind, capped at the last one. With five entries
        // from 0, asking for 3 gives before = 2 and number 3, while asking for 9 gives before = 4
        // and number 5. The branch above has ruled out number <= first, so the subtraction cannot
        // wrap.
        size_t before = std::min<size_t>(number - s.first - 1, s.entries.size() - 1);
        s.entries.insert(s.entries.begin() + static_cast<long>(before) + 1, object);
        return s.first + before + 1;
    }
};

// Objects appear by ID because their numbers change with the moves. Both overloads write the same
// format, so comparing two strings compares subsections, entry order and first numbers at once.
std::string Describe(const Model& model) {
    std::string text;
    for (const auto& run : model.runs) {
        text += std::to_string(run.first) + ":";
        for (PDF_Object_S* o : run.entries) text += " " + std::to_string(PDF_Object__ID(o));
        text += "\n";
    }
    return text;
}

std::string Describe(const PDF_Xref_S* table) {
    std::string text;
    for (const PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        text += std::to_string(s->first) + ":";
        uint64_t count = 0;
        for (const PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next, ++count)
            text += " " + std::to_string(PDF_Object__ID(e->object));
        // The model never writes this suffix, so a stored count that disagrees with the linked
        // entries makes the comparison fail.
        if (count != s->count) text += " (count " + std::to_string(s->count) + ")";
        text += "\n";
    }
    return text;
}

}  // namespace

// Holds two tables of one file with a model for each; index i of tables and models must describe
// the same state.
class PdfXrefMovesTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&tables[0], file, false));
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&tables[1], file, false));
        file->referencesLinked = true;  // moves need it
    }
    void TearDown() override {
        // Deleting a table takes file, so this comes before the base class's teardown.
        for (PDF_Xref_S*& t : tables)
            if (t) {
                EXPECT_STATUS_OK(PDF_Xref__Delete(&t, file));
            }
        PdfTest::TearDown();
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void.
    PDF_Object_S* NewObject() {
        PDF_Data_Object_S* data = nullptr;
        EXPECT_GT(Read("null", &data), 0);
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, data, 0, 0, PDF_OBJECT_NONE));
        return object;
    }
    // `count` objects in `side`, numbered from `first` in one subsection.
    std::vector<PDF_Object_S*> Fill(size_t side, uint64_t first, size_t count) {
        std::vector<PDF_Object_S*> made;
        for (size_t i = 0; i < count; ++i) {
            made.push_back(NewObject());
            EXPECT_STATUS_OK(PDF_Object__Set_Number(made.back(), first + i));
            EXPECT_STATUS_OK(PDF_Xref__Add_Object(tables[side], file, made.back(), 0, 0, 0, 0));
        }
        // The run is written down directly instead of through put, which fits because callers fill
        // a table that was just created.
        models[side].runs.push_back(Model::Run{first, made});
        return made;
    }
    PDF_Xref_S* tables[2] = {nullptr, nullptr};
    Model models[2];
};

TEST_F(PdfXrefMovesTest, LongMoveSequencesKeepTheTablesShape) {
    struct Row {
        const char* name;
        unsigned seed;
        int otherTable;  // in how many of 8 moves the target is the other table
        int fromFirst;   // in how many of 8 moves the object comes from the first subsection
        bool numbering;  // counters counting up as the layout's passes do
    };
    const Row rows[] = {
        {"numbering passes in one table", 1, 0, 1, true},
        {"numbering passes, some objects to the other table", 2, 2, 1, true},
        {"numbering, objects often from the first subsection", 3, 0, 5, true},
        {"numbers at random, both tables", 4, 4, 2, false},
    };
    for (const Row& row : rows) {
        for (PDF_Xref_S*& t : tables) ASSERT_STATUS_OK(PDF_Xref__Delete(&t, file));
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&tables[0], file, false));
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&tables[1], file, false));
        models[0] = Model{};
        models[1] = Model{};
        std::vector<PDF_Object_S*> all = Fill(0, 0, 300);
        std::vector<PDF_Object_S*> second = Fill(1, 1, 40);
        all.insert(all.end(), second.begin(), second.end());
        std::mt19937 random(row.seed);
        // A plain remainder repeats the same picks for a seed with every standard library, which
        // the standard distributions do not promise.
        auto pick = [&](size_t bound) { return static_cast<size_t>(random() % bound); };
        uint64_t counter = 1;
        for (int step = 0; step < 600; ++step) {
            size_t from = pick(8) == 0 ? 1 : 0;
            size_t to = static_cast<int>(pick(8)) < row.otherTable ? 1 - from : from;
            PDF_Object_S* object = nullptr;
            if (static_cast<int>(pick(8)) < row.fromFirst && !models[from].runs.empty()) {
                const auto& e = models[from].runs.front().entries;
                // The size is never zero here, since take drops emptied runs.
                object = e[pick(e.size())];
            } else {
                // This may pick an object that the source table does not hold, which exercises the
                // refusal checked below.
                object = all[pick(all.size())];
            }
            // Random numbers reach 399, beyond the 340 objects there are, so positions past the
            // end are asked for too.
            uint64_t number = row.numbering ? counter : (pick(4) == 0 ? 0 : pick(400));
            bool held = std::any_of(
                models[from].runs.begin(), models[from].runs.end(), [&](const Model::Run& r) {
                    return std::count(r.entries.begin(), r.entries.end(), object) != 0;
                });
            long status = PDF_Xref__Move_Object(tables[to], tables[from], object, number);
            std::string label = std::string(row.name) + ", step " + std::to_string(step);
            if (!held) {
                ASSERT_EQ(PDF_ERR_NO_OBJECT, status) << label;
                continue;
            }
            ASSERT_STATUS_OK(status) << label;
            // The object leaves before it is placed, which matters within one table: moving the
            // first of 1 to 4 to number 3 first leaves a run from 2, then puts it behind that
            // run's first entry.
            models[from].take(object);
            uint64_t expected = models[to].put(object, number);
            ASSERT_EQ(expected, PDF_Object__Number(object)) << label;
            ASSERT_EQ(Describe(models[0]), Describe(tables[0])) << label;
            ASSERT_EQ(Describe(models[1]), Describe(tables[1])) << label;
            if (row.numbering && pick(50) == 0) counter = 1;  // the next pass starts again
            ++counter;
        }
    }
}

TEST_F(PdfXrefMovesTest, RefusedSubsectionForAnEmptyTargetKeepsTheEntry) {
    // Object 2 of 0 to 4 lies in the middle, so taking it out must split the source.
    std::vector<PDF_Object_S*> objects = Fill(0, 0, 5);
    std::string before = Describe(tables[0]);
    // Each allocation of the move refused in turn: the subsection of the empty
    // target, then the tail of the split source.
    for (size_t failing = 1;; ++failing) {
        size_t live = allocator.live.size();
        // Counts from the calls made so far, so exactly the failing-th allocation of the move is
        // refused. The loop ends once the move needs fewer than that.
        allocator.failAt = allocator.calls + failing;
        long status = PDF_Xref__Move_Object(tables[1], tables[0], objects[2], 9);
        allocator.failAt = 0;
        if (status == PDF_OK) break;
        ASSERT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << failing;
        EXPECT_EQ(before, Describe(tables[0])) << failing;
        EXPECT_EQ(nullptr, tables[1]->first) << failing;
        EXPECT_EQ(live, allocator.live.size()) << failing;
        EXPECT_EQ(objects[2], PDF_Xref__Get_Object(tables[0], 2, 0)) << failing;
        // Keeps a move that never succeeds from looping forever.
        ASSERT_LT(failing, 10u);
    }
    EXPECT_EQ("9: " + std::to_string(PDF_Object__ID(objects[2])) + "\n", Describe(tables[1]));
    EXPECT_EQ(9u, PDF_Object__Number(objects[2]));
}

TEST_F(PdfTest, MovingEntriesKeepsTheEntryWhoseAddIsRefused) {
    PDF_Data_Object_S *to = nullptr, *from = nullptr;
    // The dictionaries are read anew each round because a refused move has already changed both.
    for (size_t failing = 1; failing <= 3; ++failing) {
        ASSERT_GT(Read("<</A 1>>", &to), 0);
        ASSERT_GT(Read("<</B 2/C 3/D 4>>", &from), 0);
        size_t live = allocator.live.size();
        allocator.failAt = allocator.calls + failing;
        long status =
            PDF_Dictionary__Move_Entries(static_cast<PDF_Dictionary_S*>(to->data),
                                         static_cast<PDF_Dictionary_S*>(from->data), file);
        allocator.failAt = 0;
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << failing;
        // Entries move one at a time in order. With failing = 2, B has moved and C is refused, so
        // C and D stay behind; no entry is lost or held twice.
        const char* moved[] = {"<</A 1>>", "<</A 1/B 2>>", "<</A 1/B 2/C 3>>"};
        const char* left[] = {"<</B 2/C 3/D 4>>", "<</C 3/D 4>>", "<</D 4>>"};
        EXPECT_EQ(moved[failing - 1], Write(to)) << failing;
        EXPECT_EQ(left[failing - 1], Write(from)) << failing;
        // Fewer live blocks than before are allowed, more would be a leak.
        EXPECT_GE(live, allocator.live.size()) << failing;
        Delete(&to);
        Delete(&from);
    }
}
