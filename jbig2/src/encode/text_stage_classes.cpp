// Class-based matching in the text stage: components cut into groups of one
// height, groups into classes, each class coded from its spanning tree, with
// one group of delay so that a class can be matched with the previous group.
#include <algorithm>

#include "encode/text_stage.h"

namespace {

// Turns the components of a stripe into symbol instances, one run of equal height at a time. The
// entry point first looks for signs of noise, then cuts a group, lets it match the group held back
// before it, and codes that held group. A class is coded from its root outwards along the spanning
// tree: a node takes its symbol reference and vertical shift from its parent, so parents have to
// be coded before their children. The symbol pointer left in a component is what links classes,
// groups and calls.
constexpr uint64_t kManyComponents = 32768;
constexpr uint64_t kNoiseHeight = 8;
constexpr uint64_t kMaxGroupLossless = 2000;
constexpr uint64_t kMaxGroupLossy = 1500;
constexpr uint64_t kMatchPreviousMinHeight = 19;
constexpr uint64_t kNoMatch = 0xFFFFFFFF;

// The status of the lookup is dropped and the pointer starts as null. Callers that take indices
// from a class therefore test for null, while loops bounded by the array size use the result
// directly.
JB2_Component_S* componentAt(JB2_Text_Stage_S* t, uint64_t index) {
    JB2_Component_S* c = nullptr;
    JB2_Component_Array_Get_Component(t->components, index, &c);
    return c;
}

// Many tiny components mean noise; then the low ones are left to the generic region.
void noiseTest(JB2_Text_Stage_S* t, uint64_t count, uint64_t scaling) {
    if (count >= kManyComponents) t->stripe->genericRegionFlag = 1;
    // The empty test has to come first, because component 0 is read right after it.
    if (count == 0 || componentAt(t, 0)->height > kNoiseHeight) return;
    uint64_t highest = componentAt(t, 0)->height;
    for (uint64_t k = 1; k < count; ++k) {
        const uint64_t height = componentAt(t, k)->height;
        highest = std::max(highest, height);
        if (highest > kNoiseHeight) break;
        // Position stands in for a count when heights rise with the index. With a scaling of 100,
        // component 200 still being 1 high, or component 300 being at most 3 high, marks the
        // stripe as noisy.
        if ((k == 2 * scaling && height == 1) || (k == 3 * scaling && height <= 3))
            t->stripe->genericRegionFlag = 1;
    }
}

// Counts neighbours only, so a height that returns later in the array forms a run of its own.
// `start` must lie below the array size; the length is then at least 1 and the caller always moves
// on.
void runDetails(JB2_Text_Stage_S* t, uint64_t start, uint64_t* length, uint64_t* height) {
    const uint64_t count = JB2_Component_Array_Get_Size(t->components);
    *height = componentAt(t, start)->height;
    *length = 0;
    while (start + *length < count && componentAt(t, start + *length)->height == *height) ++*length;
}

// The next group from `*start`, or none when the rest is skipped; advances `*start`.
long nextGroup(JB2_Text_Stage_S* t, uint64_t* start, uint64_t scaling,
               JB2_Component_Group_S** group) {
    const uint64_t count = JB2_Component_Array_Get_Size(t->components);
    *group = nullptr;
    while (*start < count) {
        uint64_t length = 0, height = 0;
        runDetails(t, *start, &length, &height);
        // In a noisy stripe heights below 4 are skipped whatever their number, and heights 4 to 8
        // only in long runs: with a scaling of 100, from 25 components on.
        if (t->stripe->genericRegionFlag &&
            (height < 4 || (height <= kNoiseHeight && length >= scaling / 4))) {
            *start += length;
            // The skipped components get no instance, so the text region no longer covers the
            // whole stripe.
            t->stripe->fullyEncoded = 0;
            continue;
        }
        // A longer run is split over several calls: 4500 equal heights in lossless mode give
        // groups of 2000, 2000 and 500.
        length = std::min(length, t->lossless ? kMaxGroupLossless : kMaxGroupLossy);
        long status = JB2_Component_Group_New(group, t->memory, height, length, t->sink);
        if (status == JB2_OK) status = JB2_Component_Group_Set_Lossless(*group, t->lossless);
        if (status == JB2_OK)
            status = JB2_Component_Group_Set_Match_Quality(*group,
                                                           static_cast<unsigned long>(t->quality));
        for (uint64_t k = 0; k < length && status == JB2_OK; ++k)
            status = JB2_Component_Group_Add(*group, componentAt(t, *start + k));
        // `*start` is passed before it moves on, as the position of the group's first component;
        // processClass later uses class indices on the whole component array.
        if (status == JB2_OK)
            status =
                JB2_Component_Group_Create_Classes(*group, t->memory, nullptr, *start, t->sink);
        *start += length;
        return status;
    }
    // Success with a null group means that everything up to the end was skipped.
    return JB2_OK;
}

long processClass(JB2_Text_Stage_S* t, JB2_Component_Class_S* c) {
    uint64_t rootIndex = 0, rootDegree = 0, matched = kNoMatch;
    signed char shift = 0;
    long status = JB2_Component_Class_Get_Root(c, &rootIndex, &rootDegree);
    if (status == JB2_OK) status = JB2_Component_Class_Get_Match(c, &matched, &shift);
    if (status != JB2_OK) return status;
    JB2_Component_S* root = componentAt(t, rootIndex);
    JB2_Component_S* m = matched == kNoMatch ? nullptr : componentAt(t, matched);
    if (!root || (matched != kNoMatch && !m)) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Symbol_S* reference = nullptr;
    // A partner that already has a symbol serves as the root's reference. One without a symbol has
    // to wait until the root is coded, and is then coded from the root.
    if (m && m->symbol) {
        reference = m->symbol;
        root->yShift = shift;
    } else if (!m) {
        // A root with no links at all gains nothing from matching, so in lossless or noisy stripes
        // it is left out of the text region and the stripe is marked as not fully covered.
        if ((t->lossless || t->stripe->genericRegionFlag) && rootDegree == 0) {
            t->stripe->fullyEncoded = 0;
            return JB2_OK;
        }
        // A single component has no edge inside its class, so a degree of 1 must come from a link
        // outside it. No instance is made for it here.
        if (JB2_Component_Class_Get_Number_Components(c) == 1 && rootDegree == 1) return JB2_OK;
    }
    // With a null reference this makes a direct symbol. In lossless mode a root with a single link
    // is refined in its instance instead of taking up a dictionary entry.
    status = _JB2_Stripe_Text_Create_Instance_SPM(t, root, reference, !t->lossless,
                                                  rootDegree == 1 && t->lossless);
    if (status == JB2_OK && m && !m->symbol) {
        // The shift was given for the root relative to its partner, so the partner takes the
        // opposite sign: 2 becomes -2.
        m->yShift = static_cast<signed char>(-shift);
        status = _JB2_Stripe_Text_Create_Instance_SPM(t, m, root->symbol, !t->lossless, true);
    }
    for (uint64_t i = 1; status == JB2_OK && i < JB2_Component_Class_Get_Number_Components(c);
         ++i) {
        uint64_t index = 0, parentIndex = 0, degree = 0;
        uint32_t score = 0;
        status =
            JB2_Component_Class_Get_Spanning_Tree_Node(c, i, &index, &parentIndex, &degree, &score);
        if (status != JB2_OK) break;
        JB2_Component_S* x = componentAt(t, index);
        JB2_Component_S* parent = componentAt(t, parentIndex);
        if (!x || !parent) return JB2_ERROR_INVALID_ARGUMENT;
        // Shifts are handed down unchanged, so the whole tree carries the root's shift.
        x->yShift = parent->yShift;
        // A score of 0 allows plain reuse even in lossless mode. Otherwise a leaf is refined in
        // its instance, while an inner node gets a refined dictionary symbol that its children can
        // refer to.
        status = _JB2_Stripe_Text_Create_Instance_SPM(t, x, parent->symbol,
                                                      !t->lossless || score == 0, degree == 1);
    }
    return status;
}

long processGroup(JB2_Text_Stage_S* t, JB2_Component_Group_S* g) {
    long status = JB2_OK;
    for (uint64_t k = 0; k < JB2_Component_Group_Get_Number_Of_Classes(g) && status == JB2_OK;
         ++k) {
        JB2_Component_Class_S* c = nullptr;
        status = JB2_Component_Group_Get_Class(g, k, &c);
        if (status == JB2_OK) status = processClass(t, c);
    }
    return status;
}

}  // namespace

long _JB2_Stripe_Text_Add_Class_Instances(JB2_Text_Stage_S* t) {
    const uint64_t count = JB2_Component_Array_Get_Size(t->components);
    uint64_t scaling = 0;
    JB2_Stripe_Encoder_Get_Scaling_Factor(t->stripe, &scaling);
    noiseTest(t, count, scaling);
    JB2_Component_Group_S* held = nullptr;
    uint64_t start = 0;
    long status = JB2_OK;
    while (status == JB2_OK && start < count) {
        JB2_Component_Group_S* group = nullptr;
        status = nextGroup(t, &start, scaling, &group);
        // The held group is coded only after the newer one has been matched with it, since
        // matching can still change the links that processClass reads.
        if (status == JB2_OK && group && held) {
            // Matching across groups is limited to lossy coding and heights from 19 up.
            if (!t->lossless && group->height >= kMatchPreviousMinHeight)
                status = JB2_Component_Group_Match_Previous(group, held, t->components, t->memory,
                                                            t->sink);
            if (status == JB2_OK) status = processGroup(t, held);
            JB2_Component_Group_Delete(&held, t->memory);
        }
        if (group) held = group;
        if (status != JB2_OK && held) JB2_Component_Group_Delete(&held, t->memory);
    }
    // The last group has no successor to wait for, so it is coded after the loop.
    if (status == JB2_OK && held) status = processGroup(t, held);
    if (held) JB2_Component_Group_Delete(&held, t->memory);
    return status;
}

long _JB2_Stripe_Text_Create_Instance_SPM(JB2_Text_Stage_S* t, JB2_Component_S* x,
                                          JB2_Symbol_S* reference, bool reuse,
                                          bool textRefinement) {
    // Qualities 3 and 4 drop single pixels, 2 and below also drop pairs. The call still succeeds
    // but sets no symbol, so a component coded from such a parent gets a null reference and
    // becomes a direct symbol.
    if (!t->lossless && ((x->pixels < 2 && t->quality <= 4) || (x->pixels < 3 && t->quality <= 2)))
        return JB2_OK;  // specks vanish in lossy coding
    long status = JB2_OK;
    unsigned long refine = 0;
    JB2_Symbol_S* symbol = nullptr;
    if (!reference) {
        status =
            JB2_Symbol_Dict_Add_Direct_Component(t->dictionary, t->memory, x, &symbol, t->sink);
    } else if (reuse) {
        symbol = reference;
    } else if (textRefinement) {
        symbol = reference;
        // The dictionary stays as it is; the instance itself carries the refinement against the
        // reference.
        refine = 1;
    } else {
        status = JB2_Symbol_Dict_Add_Refine_Component(t->dictionary, t->memory, x, reference,
                                                      &symbol, t->sink);
    }
    if (status != JB2_OK) return status;
    if (!symbol) return JB2_ERROR_INVALID_ARGUMENT;
    // Later calls read this pointer as their reference, so it has to be set for each kind of
    // symbol, new or reused.
    x->symbol = symbol;
    return JB2_Symbol_Instance_Array_Append_Instance(t->instances, t->memory, symbol, x, refine, 1,
                                                     t->sink);
}
