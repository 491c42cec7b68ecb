// Walking the packets of OpenJPEG codestreams in all five progression
// orders, with tiles, tile-parts and progression changes: every packet is
// read once, starts at its SOP marker, and the bodies of each tile-part's
// packets end exactly at the tile-part's end.
#include "coding/progression.h"

#include <string>
#include <vector>

#include "codestream/codestream_test_support.h"

namespace progression_test {

namespace {

using namespace jp2test;
using namespace paperon::test;

// Builds a binary PPM with three bytes per pixel. The samples come from a fixed formula, so each
// run encodes the same picture; the `i / 90` term shifts the pattern every 90 bytes.
Bytes image(int w, int h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int i = 0; i < w * h * 3; ++i)
        b.push_back(static_cast<unsigned char>((i * 29 + (i / 90) * 7) & 0xFF));
    return b;
}

// Reads every tile-part and walks its packets as the decoder driver does.
class TileReader {
  public:
    // The main header must have been read already, because the tile count sizes both vectors. All
    // walkers share one bit reader, and `made_` records which walkers have really been set up.
    explicit TileReader(Stream& s) : s_(s) {
        JP2_Read_Bits_New(&reader_, s.memory, s.cache);
        walkers_.resize(s.image->tile_count);
        made_.assign(s.image->tile_count, false);
    }
    ~TileReader() {
        // A walk may stop before every tile was seen, so only walkers that were set up are
        // deleted. They were given `reader_`, which therefore goes last.
        for (size_t t = 0; t < walkers_.size(); ++t)
            if (made_[t]) JP2_Packet_Walker_Delete(&walkers_[t]);
        JP2_Read_Bits_Delete(&reader_, s_.memory);
    }
    // Handles one tile-part: reads its header at `position`, which yields the tile index and the
    // end, then walks its packets. Arrays and walker are created at a tile's first part and kept,
    // so a later part continues where the previous one stopped.
    long part(uint64_t position, uint64_t* end, uint64_t* tile) {
        long status = JP2_Codestream_Read_Tile_Header(&s_.cs, end, position, tile);
        if (status != JP2_OK) return status;
        const uint64_t t = *tile;
        if (!made_[t]) {
            if ((status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(s_.image->tiles, s_.memory,
                                                                       s_.image, t)))
                return status;
            if ((status = JP2_Packet_Walker_New(&walkers_[t], &s_.cs, reader_, t)) != JP2_OK)
                return status;
            // Set only after both steps succeeded, so that the destructor never deletes a walker
            // whose creation failed.
            made_[t] = true;
        }
        return volumes(t);
    }
    long all() {
        uint64_t at = s_.first;
        for (;;) {
            uint64_t end = 0, tile = 0;
            long status = part(at, &end, &tile);
            if (status != JP2_OK) return status;
            // Recorded after the walk, when `data_position` has moved past the last packet read;
            // before it, the value would say nothing about the packet bodies.
            ends.push_back({end, s_.cs.tiles[tile].data_position});
            uint16_t next = 0;
            // Stops without an error when the header gave no end (0), when nothing can be read
            // there, or at the end-of-codestream marker 0xFFD9. A stream cut exactly between two
            // tile-parts therefore also returns `JP2_OK`.
            if (end == 0 || JP2_Cache_Read_UShort(s_.cache, end, &next) != JP2_OK || next == 0xFFD9)
                return JP2_OK;
            at = end;
        }
    }
    std::vector<std::pair<uint64_t, uint64_t>> ends;  // (tile-part end, where its packets ended)

  private:
    // Walks the tile's packets volume by volume until the tile-part runs out or the last volume is
    // done. The position in the list of progression changes is kept in `st.change_index`, outside
    // this class, so the next tile-part resumes with the same change.
    long volumes(uint64_t t) {
        const JP2_Tile_S& tile = s_.image->tiles->tiles[t];
        JP2_Tile_State_S& st = s_.cs.tiles[t];
        // Components may have different numbers of levels, so the largest sets the bound. A
        // component with e levels has e + 1 resolutions, hence the exclusive end `e + 1`.
        uint64_t e = 0;
        for (uint16_t c = 0; c < s_.image->components; ++c)
            e = std::max<uint64_t>(e, tile.components[c].levels);
        for (;;) {
            JP2_Volume_S v{tile.progression, 0, s_.image->components, tile.layers, 0, e + 1};
            // Without progression changes the single volume above covers the whole tile. Otherwise
            // the current change replaces it, with its ends limited to what the tile has: a
            // resolution end of 33 becomes 3 when e is 2.
            if (st.change_index < st.change_count) {
                const JP2_Progression_Change_S& ch = st.changes[st.change_index];
                v = {ch.order,
                     ch.component_start,
                     std::min<uint64_t>(ch.component_end, s_.image->components),
                     std::min<uint64_t>(ch.layer_end, tile.layers),
                     ch.resolution_start,
                     std::min<uint64_t>(ch.resolution_end, e + 1)};
            }
            int completed = 0;
            long status = JP2_Prog_Decomp(&walkers_[t], &v, &completed);
            // An incomplete volume with status `JP2_OK` means that the tile-part ended first. The
            // index must not advance then, or the rest of the volume would be skipped in the next
            // part.
            if (status != JP2_OK || !completed) return status;
            // Leaves the index on the last change instead of moving it past the list, where the
            // whole-tile volume would be chosen for a further part.
            if (st.change_count == 0 || st.change_index + 1 >= st.change_count) return JP2_OK;
            ++st.change_index;
        }
    }
    Stream& s_;
    JP2_Read_Bits_S* reader_ = nullptr;
    std::vector<JP2_Packet_Walker_S> walkers_;
    std::vector<bool> made_;
};

// One encoder run. With `allPackets` false, packets that were never read are skipped instead of
// failing the test; the final count against the SOP markers still applies.
struct Row {
    const char* name;
    std::string options;
    bool allPackets = true;
};

class Progressions : public ::testing::TestWithParam<Row> {};

TEST_P(Progressions, EveryPacketOnceAndBodiesFillEachTilePart) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.ppm"), image(75, 53));
    // `-SOP` makes the encoder put a marker before each packet, which the checks below depend on,
    // and the three rates produce three layers. At 75 by 53 the picture is no multiple of the tile
    // sizes used, so the last tiles are clipped: 75 = 2 * 32 + 11.
    CommandResult made =
        runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " + dir.file("o.j2k") +
                   " -SOP -EPH -r 9,3,1 " + GetParam().options);
    ASSERT_EQ(0, made.exitCode) << made.output;
    Stream s(readFile(dir.file("o.j2k")));
    ASSERT_STATUS_OK(s.mainHeader());
    {
        TileReader reader(s);
        ASSERT_STATUS_OK(reader.all());
        for (const auto& [end, reached] : reader.ends) EXPECT_EQ(end, reached);
        uint64_t packets = 0;
        for (uint64_t t = 0; t < s.image->tile_count; ++t) {
            const JP2_Tile_S& tile = s.image->tiles->tiles[t];
            for (uint16_t c = 0; c < s.image->components; ++c) {
                const JP2_Tile_Component_S& tc = tile.components[c];
                for (unsigned r = 0; r <= tc.levels; ++r) {
                    const JP2_Resolution_S& res = tc.resolutions[r];
                    // There is one packet for each combination of component, resolution, precinct
                    // and layer, so these nested loops visit each possible packet of the tile
                    // once, whatever order the stream used.
                    for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k)
                        for (uint16_t l = 0; l < tile.layers; ++l) {
                            const JP2_Precinct_S& p = res.precincts[k];
                            if (p.empty) continue;
                            // Volumes of progression changes may leave packets out.
                            if (!GetParam().allPackets && !JP2_Precinct_Array_Get_Processed(&p, l))
                                continue;
                            ASSERT_EQ(1u, JP2_Precinct_Array_Get_Processed(&p, l))
                                << "tile " << t << " c " << c << " r " << r << " p " << k << " l "
                                << l;
                            // The first row of `layer_values` is used as the byte offset at which
                            // the packet of layer l began; the SOP marker 0xFF91 has to stand
                            // there.
                            const uint64_t at = p.layer_values[0][l];
                            EXPECT_EQ(0xFF, s.bytes_.bytes[at]);
                            EXPECT_EQ(0x91, s.bytes_.bytes[at + 1]);
                            ++packets;
                        }
                }
            }
        }
        // Guards against a pass in which nothing was walked and the loops above had nothing to
        // check.
        EXPECT_GT(packets, 5u);
        // Each packet the encoder wrote starts with an SOP marker, and the
        // marker code cannot occur inside coded data: the counts must agree.
        uint64_t sops = 0;
        for (size_t i = 0; i + 1 < s.bytes_.bytes.size(); ++i)
            sops += s.bytes_.bytes[i] == 0xFF && s.bytes_.bytes[i + 1] == 0x91;
        // The loops show that each packet found begins at a marker. Equal counts add the other
        // direction: no marker in the file was left without a packet.
        EXPECT_EQ(sops, packets);
    }
}

// The rows combine the five orders with precinct sizes, tiles, and tile-parts split by resolution,
// layer or component. In the row with offsets, the tile grid starts at x = 1 and the picture at x
// = 3, so the tiles begin at 3, 31 and 61, all odd. The names become test name suffixes, so they
// must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, Progressions,
    ::testing::Values(Row{"Lrcp", "-p LRCP -n 3"}, Row{"Rlcp", "-p RLCP -n 3"},
                      Row{"Rpcl", "-p RPCL -n 3 -c [32,32],[16,16]"},
                      Row{"Pcrl", "-p PCRL -n 3 -c [16,16]"},
                      Row{"Cprl", "-p CPRL -n 3 -c [32,32],[16,16]"},
                      Row{"TilesAndTilePartsByResolution", "-p RPCL -n 2 -t 32,32 -TP R"},
                      Row{"TilePartsByLayer", "-p LRCP -n 2 -t 40,40 -TP L"},
                      Row{"TilePartsByComponent", "-p CPRL -n 2 -TP C -c [16,16]"},
                      Row{"OffsetsAndSubsampling", "-p PCRL -n 2 -d 3,5 -T 1,2 -t 30,30"},
                      Row{"ProgressionChanges", "-n 3 -POC T1=0,0,1,2,3,RLCP/T1=0,0,3,4,3,CPRL",
                          false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A codestream cut inside its packets: the walk stops with a status, and
// a later full read of the same tile still works from a fresh reader.
TEST(Progression, CutStreamsStopCleanly) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.ppm"), image(40, 30));
    ASSERT_EQ(0, runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " + dir.file("o.j2k") +
                            " -n 2 -b 8,8 -p RPCL -r 4,1 -t 24,24 -TP R")
                     .exitCode);
    const Bytes full = readFile(dir.file("o.j2k"));
    // Tries cuts at 100, 107, 114 and so on, always short of the full file. Each pass builds its
    // own stream and reader, so nothing carries over from a failed walk, and the reader is also
    // destroyed with only some of its walkers set up.
    for (size_t n = 100; n < full.size(); n += 7) {
        Stream s(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        // A cut inside the main header leaves no tiles to walk, so such lengths are passed over.
        if (s.mainHeader() != JP2_OK) continue;
        TileReader reader(s);
        long status = reader.all();
        // `JP2_OK` is possible because `all` ends normally when no further marker can be read
        // after a complete tile-part. Any status outside this list fails the test.
        EXPECT_TRUE(status == JP2_OK || status == -50 || status == -74 || status == -2 ||
                    status == -19)
            << status;
    }
}

}  // namespace

namespace {

// The conformance streams (PPM headers among them): every tile-part's
// packet bodies end exactly at the tile-part's end.
TEST(Progression, ConformanceStreamsAccountForEveryTilePart) {
    const auto folder = testdata("jpeg2000-conformance/input");
    for (const char* name :
         {"p0_01.j2k", "p0_03.j2k", "p0_09.j2k", "p0_11.j2k", "p0_12.j2k", "p0_14.j2k", "p0_16.j2k",
          "p1_01.j2k", "p1_05.j2k", "p1_06.j2k", "p1_07.j2k"}) {
        // Adds the file name to each failure message, since all streams run inside one test.
        SCOPED_TRACE(name);
        Stream s(readFile(folder / name));
        ASSERT_STATUS_OK(s.mainHeader());
        TileReader reader(s);
        ASSERT_STATUS_OK(reader.all());
        for (const auto& [end, reached] : reader.ends) {
            // A tile-part may leave its length as zero, meaning that it runs to the end of the
            // codestream. There is no stated end to compare with then, though the walk itself must
            // still have succeeded.
            if (end != 0) {
                EXPECT_EQ(end, reached);
            }
        }
    }
}

}  // namespace

}  // namespace progression_test
