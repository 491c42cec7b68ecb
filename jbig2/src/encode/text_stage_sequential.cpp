// Sequential matching in the text stage: each component is compared with the
// symbols made so far, newest first, by the fast score.
#include "encode/text_stage.h"

namespace {

// Codes components greedily, in array order: one that is close enough to an existing candidate
// symbol points to it, another becomes a direct symbol. When all are placed, rare instances are
// removed, the rest are sorted and the stripe's buffer is updated. Only then is the dictionary
// cleaned and given its indices, since the removal can leave symbols without an instance.
constexpr uint32_t kNoScore = 0xFFFFFFFF;

// The candidate that differs least from x within P, or null.
long bestCandidate(JB2_Text_Stage_S* t, JB2_Component_S* x, uint64_t limit, JB2_Symbol_S** best,
                   uint64_t* bestScore) {
    JB2_Component_Match_S* match = nullptr;
    long status = JB2_Component_Match_New(&match, t->memory, x, t->sink);
    *best = nullptr;
    *bestScore = limit;
    // Counts down from the newest candidate to index 0; the test precedes the decrement, so an
    // empty dictionary gives no round.
    for (uint64_t k = JB2_Symbol_Dict_Get_Number_Of_Candidate_Symbols(t->dictionary);
         status == JB2_OK && k-- > 0;) {
        JB2_Symbol_S* candidate = nullptr;
        status = JB2_Symbol_Dict_Get_Candidate_Symbol(t->dictionary, k, &candidate);
        if (status != JB2_OK) break;
        // Stops the search instead of skipping one candidate. This relies on components arriving
        // in rising height, so that older candidates are no taller.
        if (candidate->height < x->height) break;
        auto* component = static_cast<JB2_Component_S*>(candidate->component);
        if (!component) continue;
        uint32_t score = kNoScore;
        // The best score so far is the limit for the next comparison, so the bar tightens as the
        // search goes on.
        status = JB2_Component_Match_Calculate_Score_Fast(match, component, *bestScore, &score);
        // On a tie the later hit wins, which is the older symbol.
        if (status == JB2_OK && score != kNoScore && score <= *bestScore) {
            *bestScore = score;
            *best = candidate;
        }
    }
    if (match) JB2_Component_Match_Delete(&match, t->memory);
    if (status != JB2_OK) JB2_REPORT_ERROR(t->sink, "Failure matching symbols for text region!");
    return status;
}

long codeComponent(JB2_Text_Stage_S* t, JB2_Component_S* x, uint64_t* fully) {
    // Seven percent of the bounding box, rounded: 20 by 30 gives (4200 + 50) / 100 = 42.
    uint64_t area = (x->width * x->height * 7 + 50) / 100;
    // Twenty percent of the black pixels, rounded down: 250 gives 50. Both limits are at least 2.
    uint64_t pixels = (x->pixels * 20) / 100;
    if (area < 3) area = 2;
    if (pixels < 3) pixels = 2;
    JB2_Symbol_S* best = nullptr;
    uint64_t bestScore = 0;
    long status = bestCandidate(t, x, pixels, &best, &bestScore);
    if (status != JB2_OK) return status;
    JB2_Symbol_S* symbol = nullptr;
    unsigned long refine = 0;
    // A score equal to the limit passes the search but counts as no match here: with a limit of
    // 50, 49 is reused and 50 becomes a new symbol.
    if (bestScore == pixels || !best) {
        status =
            JB2_Symbol_Dict_Add_Direct_Component(t->dictionary, t->memory, x, &symbol, t->sink);
    } else {
        symbol = best;
        auto* other = static_cast<JB2_Component_S*>(best->component);
        // Refinement is dropped only in lossy mode, for a small difference and an equal number of
        // holes; the hole count keeps apart shapes that differ in few pixels, such as "c" and "e".
        refine = !(!t->lossless && bestScore < area &&
                   JB2_Component_Get_Number_Holes(x, t->memory) ==
                       JB2_Component_Get_Number_Holes(other, t->memory));
        *fully = 0;
    }
    if (status == JB2_OK) {
        x->symbol = symbol;
        status = JB2_Symbol_Instance_Array_Append_Instance(t->instances, t->memory, symbol, x,
                                                           refine, 1, t->sink);
    }
    if (status != JB2_OK)
        JB2_REPORT_ERROR(t->sink, "Failure creating symbol instance for text region!");
    return status;
}

}  // namespace

long _JB2_Stripe_Text_Sequential(JB2_Text_Stage_S* t) {
    uint64_t fully = t->stripe->fullyEncoded;
    long status = JB2_OK;
    for (uint64_t k = 0; k < JB2_Component_Array_Get_Size(t->components) && status == JB2_OK; ++k) {
        JB2_Component_S* x = nullptr;
        status = JB2_Component_Array_Get_Component(t->components, k, &x);
        if (status == JB2_OK) status = codeComponent(t, x, &fully);
    }
    // Removal may drop instances whose pixels are then no longer in the text region; a changed
    // count reveals this.
    const uint64_t before = JB2_Symbol_Instance_Array_Get_Number_Of_Instances(t->instances);
    if (status == JB2_OK) status = JB2_Symbol_Instance_Array_Remove_Infrequent(t->instances, 2);
    if (status == JB2_OK &&
        JB2_Symbol_Instance_Array_Get_Number_Of_Instances(t->instances) != before)
        fully = 0;
    if (status == JB2_OK) status = JB2_Symbol_Instance_Array_Sort(t->instances);
    if (status == JB2_OK) status = _JB2_Stripe_Text_Update_Buffer(t);
    if (status == JB2_OK) t->stripe->fullyEncoded = fully;
    if (status == JB2_OK) status = JB2_Symbol_Dict_Remove_Unused_Symbols(t->dictionary, t->memory);
    if (status == JB2_OK)
        status =
            JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(t->dictionary, t->memory, t->sink);
    return status;
}
