// Lossy clusters of a component group: tight clusters first, then merged
// along the cheapest pairs while the quality-dependent thresholds, widths and
// topology allow.
#include <algorithm>

#include "symbols/component_group.h"

namespace {

// Divides a lossy group's members into clusters, using the score matrix that the caller has filled
// and mirrored. Members linked by very low pair scores are grouped first; the remaining pairs
// across clusters are then taken from the lowest score up, and each may merge the two clusters it
// joins. The upper triangle keeps the pair scores unchanged, while the lower one collects cluster
// scores, looked up by the lowest member of each cluster. Renumbering comes last, because the
// merge steps find cluster records by the old labels.
constexpr uint64_t kClusterDivisor = 16;
constexpr uint64_t kWidthSlack = 2;
constexpr uint64_t kTopologyFreePixels = 30;
constexpr uint64_t kManyMembers = 50;

// Cluster-level scores live in the lower triangle; a member with itself is 0.
uint32_t& clusterScore(JB2_Component_Group_S* g, uint64_t x, uint64_t y) {
    return _JB2_Component_Group_Score(g, std::max(x, y), std::min(x, y));
}

uint32_t clusterScoreOrZero(JB2_Component_Group_S* g, uint64_t x, uint64_t y) {
    return x == y ? 0 : clusterScore(g, x, y);
}

// Complete linkage: (min(b, c), i) takes the larger of (b, i) and (c, i).
void updateClusterScores(JB2_Component_Group_S* g, uint64_t b, uint64_t c) {
    const uint64_t k = std::min(b, c);
    for (uint64_t i = 0; i < g->capacity; ++i) {
        if (i == k) continue;
        const uint32_t x = clusterScoreOrZero(g, b, i);
        const uint32_t y = clusterScoreOrZero(g, c, i);
        // A missing score gives way to the other: 4 and 9 give 9, but 4 and no score give 4. Only
        // entries of the lower member k are written, and k stands for the union afterwards.
        clusterScore(g, k, i) = x == kJB2NoScore ? y : y == kJB2NoScore ? x : std::max(x, y);
    }
}

// Before the quality factor, the threshold rises from about 1.63 times the mean pixel count for
// one member to 3.2 times for 50 or more; 25 members averaging 100 pixels give 240. The product is
// cut to a whole number.
void setThreshold(const JB2_Component_Group_S* g, JB2_Cluster_S* c) {
    const double f =
        c->count > kManyMembers ? 3.2 : static_cast<double>(c->count) * 1.6 / kManyMembers + 1.6;
    c->threshold = static_cast<uint64_t>(c->meanPixels * f * g->quality);
}

bool tight(JB2_Component_Group_S* g, uint64_t i, uint64_t j) {
    // Pair scores stay in the upper triangle.
    const uint32_t score = _JB2_Component_Group_Score(g, std::min(i, j), std::max(i, j));
    if (score == kJB2NoScore || score == kJB2ScorePixelCountsApart) return false;
    // This is integer division: with 170 and 200 pixels the score may be at most 10, and below 16
    // pixels only a score of 0 passes.
    return score <= std::min(g->members[i]->pixels, g->members[j]->pixels) / kClusterDivisor;
}

// Clusters reached depth first through tight pairs, with their statistics.
void tightClusters(JB2_Component_Group_S* g) {
    const uint64_t n = g->capacity;
    std::fill_n(g->clusterOf, n, 0);
    g->clusterCount = 0;
    for (uint64_t start = 0; start < n; ++start) {
        if (g->clusterOf[start]) continue;
        const uint64_t label = ++g->clusterCount;
        JB2_Cluster_S& cluster = g->clusters[label];
        cluster = JB2_Cluster_S{0, 0.0, 15000, 0, 0, start};
        double pixelSum = 0;
        uint64_t depth = 0;
        // Members are labelled when pushed, not when popped, so each enters the stack once and
        // capacity entries are enough.
        g->clusterOf[start] = label;
        g->walk[depth++] = start;
        while (depth > 0) {
            const uint64_t i = g->walk[--depth];
            ++cluster.count;
            pixelSum += static_cast<double>(g->members[i]->pixels);
            cluster.minWidth = std::min(cluster.minWidth, g->members[i]->width);
            cluster.maxWidth = std::max(cluster.maxWidth, g->members[i]->width);
            // All members below start already have labels, so start is the lowest of its cluster
            // and the cluster's scores gather there.
            if (i != start) updateClusterScores(g, start, i);
            for (uint64_t j = 0; j < n; ++j) {
                if (g->clusterOf[j] || !tight(g, i, j)) continue;
                g->clusterOf[j] = label;
                g->walk[depth++] = j;
            }
        }
        cluster.meanPixels = pixelSum / static_cast<double>(cluster.count);
        setThreshold(g, &cluster);
    }
}

long candidateEdges(JB2_Component_Group_S* g, JB2_Memory_S* memory) {
    const uint64_t n = g->capacity;
    auto candidate = [g](uint64_t i, uint64_t j) {
        return g->clusterOf[i] != g->clusterOf[j] &&
               _JB2_Component_Group_Score(g, i, j) < kJB2ScorePixelCountsApart;
    };
    // Sized to the candidates, not to every pair of the group.
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = i + 1; j < n; ++j)
            if (candidate(i, j)) ++count;
    if (count > g->edgeCapacity) {
        if (g->edges) JB2_Memory_Release(memory, &g->edges);
        g->edges = JB2_Memory_New_Array<JB2_Group_Edge_S>(memory, count);
        if (!g->edges) {
            // The old array is already gone, so its capacity must not be kept.
            g->edgeCapacity = 0;
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        g->edgeCapacity = count;
    }
    g->edgeCount = 0;
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = i + 1; j < n; ++j)
            if (candidate(i, j))
                g->edges[g->edgeCount++] =
                    JB2_Group_Edge_S{static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                     _JB2_Component_Group_Score(g, i, j)};
    // Ties are settled by member numbers, so the merge order does not depend on how std::sort
    // places equal scores.
    std::sort(g->edges, g->edges + g->edgeCount,
              [](const JB2_Group_Edge_S& x, const JB2_Group_Edge_S& y) {
                  if (x.score != y.score) return x.score < y.score;
                  return x.a != y.a ? x.a < y.a : x.b < y.b;
              });
    return JB2_OK;
}

// Reads the current labels, so the answer for an edge can change as clusters merge.
bool between(const JB2_Component_Group_S* g, const JB2_Group_Edge_S& e, uint64_t a, uint64_t b) {
    const uint64_t x = g->clusterOf[e.a], y = g->clusterOf[e.b];
    return (x == a && y == b) || (x == b && y == a);
}

// A pair passes when the smaller component is tiny or the topologies agree.
long pairTopologyPasses(JB2_Component_Group_S* g, JB2_Memory_S* memory, JB2_Group_Edge_S* e,
                        bool* passes) {
    JB2_Component_S* x = g->members[e->a];
    JB2_Component_S* y = g->members[e->b];
    *passes = true;
    if (std::min(x->pixels, y->pixels) <= kTopologyFreePixels) return JB2_OK;
    int same = 0;
    long status = _JB2_Component_Check_Topology(x, memory, y, &same);
    if (status != JB2_OK) return status;
    if (!same) {
        e->score = kJB2ScoreTopologyDiffers;
        *passes = false;
    }
    return JB2_OK;
}

void merge(JB2_Component_Group_S* g, uint64_t a, uint64_t b) {
    JB2_Cluster_S& ca = g->clusters[a];
    JB2_Cluster_S& cb = g->clusters[b];
    for (uint64_t m = 0; m < g->capacity; ++m)
        if (g->clusterOf[m] == b) g->clusterOf[m] = a;
    const uint64_t count = ca.count + cb.count;
    // The mean is weighted by members: three averaging 100 and one of 120 give 105.
    ca.meanPixels = (ca.meanPixels * static_cast<double>(ca.count) +
                     cb.meanPixels * static_cast<double>(cb.count)) /
                    static_cast<double>(count);
    ca.count = count;
    ca.minWidth = std::min(ca.minWidth, cb.minWidth);
    ca.maxWidth = std::max(ca.maxWidth, cb.maxWidth);
    setThreshold(g, &ca);
    // Needs both old first members, so it runs before ca.first changes. It writes the scores under
    // the lower one, which ca.first names afterwards.
    updateClusterScores(g, ca.first, cb.first);
    ca.first = std::min(ca.first, cb.first);
    cb.count = 0;
}

// Decides the pair of clusters that edge k joins: merge or not, then the
// clusters' other pairs are consumed either way.
long considerEdge(JB2_Component_Group_S* g, JB2_Memory_S* memory, uint64_t k) {
    const JB2_Group_Edge_S& edge = g->edges[k];
    const uint64_t a = g->clusterOf[edge.a], b = g->clusterOf[edge.b];
    // An earlier merge may already have brought both members together.
    if (a == b) return JB2_OK;
    const JB2_Cluster_S& ca = g->clusters[a];
    const JB2_Cluster_S& cb = g->clusters[b];
    const uint64_t threshold = std::max(ca.threshold, cb.threshold);
    const uint32_t r = clusterScore(g, ca.first, cb.first);
    // One cheap edge is not enough: r, the largest known score between the clusters, must be below
    // the threshold too. Neither cluster's widest member may exceed the other's narrowest by more
    // than two pixels, so widths 10 to 11 can join 11 to 12 but not 12 to 13.
    bool join = edge.score < threshold && ca.minWidth + kWidthSlack >= cb.maxWidth &&
                cb.minWidth + kWidthSlack >= ca.maxWidth && r < threshold;
    for (uint64_t m = k; join && m < g->edgeCount && g->edges[m].score <= r; ++m) {
        JB2_Group_Edge_S& e = g->edges[m];
        if (e.score == kJB2NoScore || !between(g, e, a, b)) continue;
        bool passes = false;
        long status = pairTopologyPasses(g, memory, &e, &passes);
        if (status != JB2_OK) return status;
        if (passes)
            e.score = kJB2NoScore;
        else
            join = false;
    }
    // Must come before the merge, because between needs the two labels to be still apart. After a
    // refusal these pairs do not raise the question again, but a cluster that later joins either
    // side brings its own edges.
    for (uint64_t m = k; m < g->edgeCount; ++m)
        if (between(g, g->edges[m], a, b)) g->edges[m].score = kJB2NoScore;
    if (join) merge(g, a, b);
    return JB2_OK;
}

// Numbers the clusters 1, 2, ... in the order of their members.
void renumber(JB2_Component_Group_S* g) {
    uint64_t* newLabel = g->walk;  // scratch: old label -> new, via the members' order
    std::fill_n(newLabel, g->capacity, 0);
    uint64_t next = 0;
    // Merging leaves gaps, and makeClassObjects rejects a label without members: 1, 3, 1, 4
    // becomes 1, 2, 1, 3. Only clusterOf is rewritten; the records in clusters stay in their old
    // places.
    for (uint64_t m = 0; m < g->capacity; ++m) {
        uint64_t old = g->clusterOf[m];
        // Labels run from 1 to capacity; store new labels at old - 1.
        if (newLabel[old - 1] == 0) newLabel[old - 1] = ++next;
        g->clusterOf[m] = newLabel[old - 1];
    }
    g->clusterCount = next;
}

}  // namespace

long _JB2_Component_Group_Make_Clusters(JB2_Component_Group_S* g, JB2_Memory_S* memory) {
    tightClusters(g);
    long status = candidateEdges(g, memory);
    if (status != JB2_OK) return status;
    // An edge can have been used up while an earlier one was decided.
    for (uint64_t k = 0; k < g->edgeCount && status == JB2_OK; ++k)
        if (g->edges[k].score != kJB2NoScore) status = considerEdge(g, memory, k);
    if (status == JB2_OK) renumber(g);
    // Runs after a failed merge step too. The capacity is zeroed along with it, so the next run
    // allocates a new array before it writes edges.
    if (g->edges) JB2_Memory_Release(memory, &g->edges);
    g->edgeCount = g->edgeCapacity = 0;
    return status;
}
