// Matching the classes of a group with those of the previous, at most one
// row shorter, group: a class whose root looks like a previous root is coded
// from it.
#include <algorithm>

#include "symbols/component_group.h"

namespace {

// Scores the root of each class in a group against the roots of the previous group's classes and
// links it to the best one that passes the quality threshold. rootOf resolves a class to its
// component, findBest picks the candidate, and the public function applies the threshold, chooses
// the vertical shift and records the match. One match object serves the whole loop, so its buffer
// is reused from class to class.
constexpr uint64_t kMinAcceptance = 40;

JB2_Component_S* rootOf(const JB2_Component_Class_S* c, JB2_Component_Array_S* components,
                        uint64_t* index) {
    JB2_Component_S* root = nullptr;
    if (JB2_Component_Class_Get_Root(c, index, nullptr) != JB2_OK ||
        JB2_Component_Array_Get_Component(components, *index, &root) != JB2_OK)
        return nullptr;
    return root;
}

// A null root means no candidate was found.
struct Best {
    uint32_t score = kJB2NoScore;
    JB2_Component_S* root = nullptr;
    uint64_t index = 0;
    JB2_Component_Class_S* owner = nullptr;
};

// The previous root that scores lowest against R and keeps its topology.
long findBest(JB2_Component_Group_S* g, JB2_Component_Group_S* previous,
              JB2_Component_Array_S* components, JB2_Memory_S* memory, JB2_Component_Match_S* match,
              JB2_Component_S* r, Best* best) {
    const bool heightsDiffer = g->height != previous->height;
    for (uint64_t k = 0; k < previous->classCount; ++k) {
        JB2_Component_Class_S* p = previous->classes[k];
        uint64_t own = 0;
        JB2_Component_Class_Get_Match(p, &own, nullptr);
        // Between groups of different height, only classes whose own match value is 0xFFFFFFFF are
        // candidates; at equal heights the value is ignored.
        if (heightsDiffer && own != 0xFFFFFFFF) continue;
        uint64_t index = 0;
        JB2_Component_S* q = rootOf(p, components, &index);
        if (!q) return JB2_ERROR_INVALID_ARGUMENT;
        if (q->width + 1 < r->width) continue;
        // Stopping here relies on the previous classes being in ascending order of root width. For
        // r 20 wide, 18 is skipped, 19 to 21 are scored and 22 ends the search.
        if (q->width > r->width + 1) break;
        uint32_t score = kJB2NoScore;
        long status =
            JB2_Component_Match_Calculate_Score(match, memory, q, 0, &score, !g->lossless);
        if (status != JB2_OK) return status;
        // Ties keep the earlier class, and a pair left at kJB2NoScore never gets in. The topology
        // check runs only for a would-be winner.
        if (score >= best->score) continue;
        int same = 0;
        status = _JB2_Component_Check_Topology(r, memory, q, &same);
        if (status != JB2_OK) return status;
        if (same) *best = Best{score, q, index, p};
    }
    return JB2_OK;
}

}  // namespace

long JB2_Component_Group_Match_Previous(JB2_Component_Group_S* g, JB2_Component_Group_S* previous,
                                        JB2_Component_Array_S* components, JB2_Memory_S* memory,
                                        JB2_Message_S* sink) {
    if (!g || !previous || !components) return JB2_ERROR_INVALID_ARGUMENT;
    if (g->height != previous->height && g->height != previous->height + 1) return JB2_OK;
    if (g->classCount == 0) return JB2_OK;
    JB2_Component_Match_S* match = nullptr;
    long status = JB2_OK;
    for (uint64_t k = 0; k < g->classCount && status == JB2_OK; ++k) {
        JB2_Component_Class_S* c = g->classes[k];
        uint64_t rootIndex = 0;
        JB2_Component_S* r = rootOf(c, components, &rootIndex);
        if (!r) {
            status = JB2_ERROR_INVALID_ARGUMENT;
            break;
        }
        status = match ? JB2_Component_Match_Initialize(match, memory, r, sink)
                       : JB2_Component_Match_New(&match, memory, r, sink);
        Best best;
        if (status == JB2_OK) status = findBest(g, previous, components, memory, match, r, &best);
        // A failure also goes through continue: the loop condition then ends the loop, so the
        // match object is still released.
        if (status != JB2_OK || !best.root) continue;
        // Roots of 30 and 50 pixels give 30, raised to 40; at quality 0.5 a score of 19 is
        // accepted and 20 is not.
        const double smaller = static_cast<double>(
            std::max<uint64_t>(kMinAcceptance, std::min(r->pixels, best.root->pixels)));
        if (best.score >= static_cast<uint64_t>(smaller * g->quality)) continue;
        signed char shift = 0;
        // The previous group is one row shorter here. Lossy coding takes shift 1 unscored;
        // lossless takes it only if it scores strictly lower than shift 0.
        if (g->height != previous->height) {
            shift = 1;
            if (g->lossless) {
                uint32_t shifted = kJB2NoScore;
                status =
                    JB2_Component_Match_Calculate_Score(match, memory, best.root, 1, &shifted, 0);
                shift = shifted < best.score ? 1 : 0;
            }
        }
        if (status == JB2_OK) status = JB2_Component_Class_Set_Match(c, best.index, shift);
        if (status == JB2_OK) status = JB2_Component_Class_Increment_Node_Degree(c, 0);
        if (status == JB2_OK) status = JB2_Component_Class_Increment_Node_Degree(best.owner, 0);
    }
    if (match) JB2_Component_Match_Delete(&match, memory);
    return status;
}
