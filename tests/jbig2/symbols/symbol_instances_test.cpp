// Symbol instances: placement from components, (T, S) order, removal of
// rarely used symbols, and aggregation of pairs that recur at one offset.
#include "symbols/symbol_instances.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jbig2_test_support.h"
#include "segments/region_fields.h"
#include "segments/segment.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// Shared state for the tests below: one instance array, plus the symbols and components its
// instances are built from. The fixture owns everything its helpers hand out, so a test keeps
// plain pointers and frees nothing.
class Instances : public SinkFixture {
  public:
    Instances() { EXPECT_STATUS_OK(JB2_Symbol_Instance_Array_New(&array, memory(), 0, sink())); }
    // The array goes first, while the symbols its instances point at still exist. The components
    // outlive this body and are freed when the members are destroyed. The segment exists only if
    // dictionary() was called.
    ~Instances() {
        JB2_Symbol_Instance_Array_Delete(&array, memory());
        for (JB2_Symbol_S*& s : symbols) JB2_Symbol_Delete(&s, memory());
        if (segment) JB2_Segment_Delete(&segment);
    }
    JB2_Symbol_S* symbol(uint64_t width, uint64_t height) {
        JB2_Symbol_S* s = nullptr;
        EXPECT_STATUS_OK(JB2_Symbol_New(&s, memory(), sink()));
        JB2_Symbol_Set_Width(s, width);
        JB2_Symbol_Set_Height(s, height);
        symbols.push_back(s);
        return s;
    }
    // Width and height are fixed at 9, which differs from the symbol sizes used here, so a test
    // can tell whether an instance took its size from the component or from the symbol. Holding
    // each component through a unique_ptr keeps its address stable when the vector grows.
    JB2_Component_S* component(uint32_t left, uint32_t top, uint64_t pixels = 20,
                               signed char yShift = 0) {
        auto c = std::make_unique<JB2_Component_S>();
        c->left = left;
        c->top = top;
        c->width = c->height = 9;
        c->pixels = pixels;
        c->yShift = yShift;
        components.push_back(std::move(c));
        return components.back().get();
    }
    // A failed assertion returns from this helper only; the calling test carries on with one
    // instance fewer.
    void append(JB2_Symbol_S* s, JB2_Component_S* c, unsigned long refine = 0) {
        ASSERT_STATUS_OK(
            JB2_Symbol_Instance_Array_Append_Instance(array, memory(), s, c, refine, 1, sink()));
    }
    // A failed lookup is recorded but does not stop the test, and callers dereference the result,
    // so k has to be below count().
    JB2_Symbol_Instance_S* at(uint64_t k) {
        JB2_Symbol_Instance_S* i = nullptr;
        EXPECT_STATUS_OK(JB2_Symbol_Instance_Array_Get_Instance(array, k, &i));
        return i;
    }
    uint64_t count() { return JB2_Symbol_Instance_Array_Get_Number_Of_Instances(array); }
    // Call this at most once per fixture: a second call would overwrite `segment`, and the
    // destructor deletes just the one it finds there. The dictionary is reached through the
    // segment and is not deleted separately.
    JB2_Symbol_Dict_S* dictionary() {
        JB2_Segment_New_Create(&segment, memory(), 0, 0, nullptr);
        JB2_Symbol_Dict_S* d = nullptr;
        JB2_Segment_Symbol_Dict_Get_Dictionary(segment, &d);
        return d;
    }

    JB2_Symbol_Instance_Array_S* array = nullptr;
    std::vector<JB2_Symbol_S*> symbols;
    std::vector<std::unique_ptr<JB2_Component_S>> components;
    JB2_Segment_S* segment = nullptr;
};

}  // namespace

// Both instances share an 8 x 10 symbol and components with a vertical shift of 1; they differ
// only in the refine flag, which decides where the shift and the size end up.
TEST(SymbolInstances, AppendPlacesTheComponentAndHoldsAUse) {
    Instances f;
    JB2_Symbol_S* s = f.symbol(8, 10);
    f.append(s, f.component(30, 40, 20, 1), 1);
    f.append(s, f.component(50, 40, 20, 1), 0);
    EXPECT_EQ(2u, JB2_Symbol_Get_Used_Count(s));
    JB2_Symbol_Instance_S* refined = f.at(0);
    EXPECT_EQ(30, JB2_Symbol_Instance_Get_S_Coordinate(refined));
    EXPECT_EQ(40, JB2_Symbol_Instance_Get_T_Coordinate(refined));
    EXPECT_EQ(1, JB2_Symbol_Instance_Get_Y_Offset(refined));
    EXPECT_EQ(9u, JB2_Symbol_Instance_Get_Width(refined)) << "refined: the component's size";
    JB2_Symbol_Instance_S* plain = f.at(1);
    // Without refinement the shift is folded into the position, 40 + 1 = 41, and no offset
    // remains. The refined instance keeps T at 40 and carries the 1 as its offset.
    EXPECT_EQ(41, JB2_Symbol_Instance_Get_T_Coordinate(plain));
    EXPECT_EQ(0, JB2_Symbol_Instance_Get_Y_Offset(plain));
    EXPECT_EQ(8u, JB2_Symbol_Instance_Get_Width(plain)) << "plain: the symbol's size";

    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Symbol_Instance_Array_Append_Instance(f.array, f.memory(), s, f.component(0, 0),
                                                        2, 1, f.sink()));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Symbol_Instance_Array_Append_Instance(f.array, f.memory(), nullptr,
                                                        f.component(0, 0), 0, 1, f.sink()));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Symbol_Instance_Set_Update_Mode(plain, 2));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Symbol_Instance_Set_Symbol(plain, nullptr));
    // Index 2 is the first one past the two instances appended above. It would be valid if either
    // of the refused appends had still added something.
    JB2_Symbol_Instance_S* none = nullptr;
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Symbol_Instance_Array_Get_Instance(f.array, 2, &none));
}

TEST(SymbolInstances, GrowthAndSortByTThenS) {
    Instances f;
    // The loop below starts at k = 19 with (S, T) = (70, 4), then (80, 4), (90, 4), (100, 4), (70,
    // 3) and so on, so T falls while S rises within a line. Sorting has to reverse the lines but
    // keep the order inside each.
    JB2_Symbol_S* s = f.symbol(5, 5);
    // Twenty instances, three growth steps, in reverse page order.
    for (int k = 19; k >= 0; --k)
        f.append(s, f.component(static_cast<uint64_t>(100 - (k % 4) * 10),
                                static_cast<uint64_t>(k / 4)));
    ASSERT_STATUS_OK(JB2_Symbol_Instance_Array_Sort(f.array));
    ASSERT_EQ(20u, f.count());
    // The twenty positions are all different, so the comparison can be strict. Together with the
    // count this also rules out an instance being lost and another doubled.
    for (uint64_t k = 1; k < f.count(); ++k) {
        const JB2_Symbol_Instance_S* a = f.at(k - 1);
        const JB2_Symbol_Instance_S* b = f.at(k);
        EXPECT_TRUE(a->t < b->t || (a->t == b->t && a->s < b->s)) << k;
    }
}

// Each kind of symbol meets the limit of 2 differently. `once` has a single use and nothing to
// fall back on, so its instance goes. `refinement` also has one, but its instance is moved to
// `reference`. `twice` reaches the limit, and `aggregate` stays despite its single use. Five
// instances become four.
TEST(SymbolInstances, InfrequentSymbolsAreRemovedOrRefined) {
    Instances f;
    JB2_Symbol_S* once = f.symbol(5, 5);
    JB2_Symbol_S* twice = f.symbol(5, 5);
    JB2_Symbol_S* reference = f.symbol(6, 6);
    JB2_Symbol_S* refinement = f.symbol(6, 6);
    ASSERT_STATUS_OK(JB2_Symbol_Set_Refine_Symbol(refinement, f.memory(), reference, 2, -1));
    JB2_Symbol_S* aggregate = f.symbol(12, 6);
    ASSERT_STATUS_OK(
        JB2_Symbol_Set_Aggregated_Symbols(aggregate, f.memory(), twice, reference, 6, 0));

    f.append(once, f.component(0, 0));
    f.append(twice, f.component(10, 0));
    f.append(refinement, f.component(20, 0));
    f.append(twice, f.component(30, 0));
    f.append(aggregate, f.component(40, 0));
    ASSERT_STATUS_OK(JB2_Symbol_Instance_Array_Remove_Infrequent(f.array, 2));

    ASSERT_EQ(4u, f.count());
    EXPECT_EQ(0u, JB2_Symbol_Get_Used_Count(once));
    EXPECT_EQ(0u, JB2_Symbol_Get_Used_Count(refinement));
    EXPECT_EQ(1u, JB2_Symbol_Get_Used_Count(reference)) << "the instance now uses the reference";
    EXPECT_EQ(1u, JB2_Symbol_Get_Used_Count(aggregate)) << "aggregates are kept";
    // Guards the checks inside the loop, which would pass unnoticed if no instance had been moved
    // to the reference.
    bool sawRefined = false;
    for (uint64_t k = 0; k < f.count(); ++k) {
        JB2_Symbol_Instance_S* i = f.at(k);
        EXPECT_NE(once, i->symbol);
        if (i->symbol == reference) {
            sawRefined = true;
            EXPECT_EQ(1u, JB2_Symbol_Instance_Get_Refine(i));
            // The offsets 2 and -1 given to JB2_Symbol_Set_Refine_Symbol have to travel to the
            // instance, since it no longer points at the symbol that held them.
            EXPECT_EQ(2, i->xOffset);
            EXPECT_EQ(-1, i->yOffset);
        }
    }
    EXPECT_TRUE(sawRefined);
}

// Pairs of symbols A (10 x 12) and B at (dx, 0) to its right, `pairs` times
// along a line, then aggregation.
struct AggregationCase {
    const char* name;
    int pairs;
    uint64_t widthA;
    // Measured from the left edge of A to the left edge of B, so in the rows with a 200 wide A the
    // second symbol starts inside the first.
    int64_t dx;
    uint64_t pixels;  // per component
    bool aggregated;
};

TEST(SymbolInstances, AggregationOfRecurringPairs) {
    // The rows sit on both sides of each condition: five pairs are enough and four are not, an
    // offset of 126 is accepted and 127 is not, and 20 pixels per component suffice where 14 do
    // not.
    const std::vector<AggregationCase> cases = {
        {"five pairs", 5, 10, 12, 20, true},      {"four pairs", 4, 10, 12, 20, false},
        {"offset 127", 5, 200, 127, 20, false},   {"offset 126", 5, 200, 126, 20, true},
        {"too few pixels", 5, 10, 12, 14, false},
    };
    for (const AggregationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instances f;
        JB2_Symbol_S* a = f.symbol(c.widthA, 12);
        JB2_Symbol_S* b = f.symbol(10, 12);
        for (int k = 0; k < c.pairs; ++k) {
            // Pairs start 400 apart, which leaves 388 from B to the next A at dx 12 and 274 at dx
            // 126. Both lie beyond the accepted offset, so only the intended pairs can recur.
            uint64_t x = static_cast<uint64_t>(k) * 400;
            f.append(a, f.component(x, 10, c.pixels));
            f.append(b, f.component(x + static_cast<uint64_t>(c.dx), 10, c.pixels));
        }
        JB2_Symbol_Dict_S* dictionary = f.dictionary();
        // All instances share T = 10, so sorting leaves A and B alternating by S. The checks below
        // rely on that: even indexes are A, odd ones B.
        ASSERT_STATUS_OK(JB2_Symbol_Instance_Array_Sort(f.array));
        ASSERT_STATUS_OK(
            JB2_Symbol_Instance_Array_Aggregate(f.array, f.memory(), dictionary, f.sink()));
        const uint64_t made = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(dictionary);
        if (!c.aggregated) {
            EXPECT_EQ(0u, made);
            for (uint64_t k = 0; k < f.count(); ++k)
                EXPECT_EQ(0u, JB2_Symbol_Instance_Array_Get_Aggregated(f.array, k));
            continue;
        }
        ASSERT_EQ(1u, made);
        JB2_Symbol_S* aggregate = nullptr;
        ASSERT_STATUS_OK(JB2_Symbol_Dict_Get_New_Symbol(dictionary, 0, &aggregate));
        // The aggregate spans both symbols: max(12 + 10, 10) = 22 for the first row, and max(126 +
        // 10, 200) = 200 where A reaches further right than B.
        EXPECT_EQ(std::max<uint64_t>(10 + static_cast<uint64_t>(c.dx), c.widthA),
                  JB2_Symbol_Get_Width(aggregate));
        EXPECT_EQ(12u, JB2_Symbol_Get_Height(aggregate));
        EXPECT_EQ(static_cast<uint64_t>(c.pairs), JB2_Symbol_Get_Used_Count(aggregate));
        EXPECT_EQ(1u, JB2_Symbol_Get_Used_Count(a)) << "only the aggregate's own use is left";
        EXPECT_EQ(static_cast<uint64_t>(c.pairs) + 1, JB2_Symbol_Get_Used_Count(b))
            << "partners keep their symbol";
        // Both members of a pair stay in the array and carry the same number, the index of the
        // first plus one: 1 for instances 0 and 1, 3 for instances 2 and 3. That leaves 0 for an
        // instance in no pair, as the rejected rows expect.
        for (uint64_t k = 0; k < f.count(); k += 2) {
            EXPECT_EQ(aggregate, f.at(k)->symbol);
            EXPECT_EQ(b, f.at(k + 1)->symbol);
            EXPECT_EQ(k + 1, JB2_Symbol_Instance_Array_Get_Aggregated(f.array, k));
            EXPECT_EQ(k + 1, JB2_Symbol_Instance_Array_Get_Aggregated(f.array, k + 1));
        }
    }
}
