// The sea-surface emissivity table: reading, refusals and the look-up.
//
// The tables written here hold E = 0.9 + 0.01 c + 0.001 iz^2 + 0.002 iw + 0.003 it +
// 0.004 if at channel c and node indices (iz, iw, it, if). The look-up is linear along
// each axis, so at a point it must give the sum of the per-axis linear interpolations of
// these terms in the node index, which the test works out from the nodes itself.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "HeskMod_Emissivity/HeskSSEModel.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskSSEModel;

namespace {

// Defaults describe a *LUTS table with three zenith, two wind and two temperature nodes for map
// indices 8 and 9; each refusal case changes one field. An empty fourth list writes a *LUTS
// section, a non-empty one a *LAKE section with a fourth node list.
struct TableSpec {
    std::vector<float> zen{0.0f, 30.0f, 60.0f};
    std::vector<float> wind{0.0f, 10.0f};
    std::vector<float> temp{270.0f, 300.0f};
    std::vector<float> fourth{};  // empty: *LUTS
    std::vector<int> maps{8, 9};
    bool identification = true;
    // A string, so the written count can disagree with the number of map indices, e.g. "11" while
    // only two channel lines follow.
    std::string channel_count;  // replaces the channel count when not empty
};

double table_value(int c, int iz, int iw, int it, int i4)
{
    return 0.9 + 0.01 * c + 0.001 * iz * iz + 0.002 * iw + 0.003 * it + 0.004 * i4;
}

// Each value is followed by a space, and default stream formatting writes 30.0f as "30".
std::string list(const std::vector<float>& v)
{
    std::ostringstream s;
    for (float x : v) s << x << ' ';
    return s.str();
}

// The sections go in this order: a comment, the optional *IDENTIFICATION block with comment lines
// and three text lines, the *LUTS or *LAKE header with counts and node lists, an unrelated
// *SOMETHING ELSE section, then *CHANNELS and *EMISSIVITY.
std::string table_text(const TableSpec& t)
{
    std::ostringstream s;
    s << "! a sea-surface emissivity table\n";
    if (t.identification) s << "*IDENTIFICATION\n! comment\n   ! indented comment\nsatellite\nsensor\ndate\n";
    const bool lake = !t.fourth.empty();
    s << (lake ? "*LAKE ! with a fourth axis\n" : "*LUTS\n");
    s << (t.channel_count.empty() ? std::to_string(t.maps.size()) : t.channel_count) << "\n";
    s << t.zen.size() << "\n" << list(t.zen) << "\n";
    s << t.wind.size() << "\n" << list(t.wind) << "\n";
    s << t.temp.size() << "\n" << list(t.temp) << "\n";
    if (lake) s << t.fourth.size() << "\n" << list(t.fourth) << "\n";
    s << "*SOMETHING ELSE\n1 2 3\n";
    s << "*CHANNELS\n";
    // Each channel line holds two filler numbers followed by the map index in the third column.
    for (std::size_t c = 0; c < t.maps.size(); ++c) s << 10.5 + c << ' ' << c + 4 << ' ' << t.maps[c] << "\n";
    s << "*EMISSIVITY\n";
    // A *LUTS table has no fourth axis, so the loops below write a single fourth slab, with i4
    // equal to 1 in every row.
    const std::size_t nf = lake ? t.fourth.size() : 1;
    // The fourth index is outermost and zenith innermost. Each line is one node point holding
    // every channel, so the default table has 1*2*2*3 = 12 lines of two values.
    for (std::size_t f = 1; f <= nf; ++f)
        for (std::size_t k = 1; k <= t.temp.size(); ++k)
            for (std::size_t w = 1; w <= t.wind.size(); ++w)
                for (std::size_t z = 1; z <= t.zen.size(); ++z) {
                    for (std::size_t c = 1; c <= t.maps.size(); ++c)
                        s << table_value(static_cast<int>(c), static_cast<int>(z), static_cast<int>(w),
                                         static_cast<int>(k), static_cast<int>(f))
                          << ' ';
                    s << "\n";
                }
    return s.str();
}

// Fractional node position of x on ascending nodes: the bracket of the look-up (the
// largest k below the last with node(k) <= x, else 1) and its linear weight.
double position(const std::vector<float>& nodes, double x)
{
    // k starts at 0, so x below the first node gets a negative weight and is extrapolated. Wind
    // {0,10} at x=-5 gives 1+(-5)/10 = 0.5. Zenith {0,30,60} at x=75 picks k=1 and gives 2+45/30 =
    // 3.5.
    std::size_t k = 0;
    for (std::size_t j = 0; j + 1 < nodes.size(); ++j)
        if (nodes[j] <= x) k = j;
    return static_cast<double>(k + 1) + (x - nodes[k]) / (nodes[k + 1] - nodes[k]);
}

// The squared zenith index interpolated linearly between the bracketing nodes.
double zen_term(const std::vector<float>& nodes, double x)
{
    const double p = position(nodes, x);
    // The bracket is clamped to the last interval, so positions past the last node extrapolate
    // along the last segment. With p=3.5 on three nodes, k=2 and w=1.5, giving
    // 0.001*(-0.5*4+1.5*9) = 0.0115.
    const double k = std::min(std::floor(p), static_cast<double>(nodes.size() - 1));
    const double w = p - k;
    return 0.001 * ((1.0 - w) * k * k + w * (k + 1) * (k + 1));
}

double expected(const TableSpec& t, int c, double z, double w, double k, double f)
{
    // position needs at least two nodes to form a bracket. With one node every row has i4=1, so
    // the fourth term is 0.004 whatever f is.
    const double pf = t.fourth.size() >= 2 ? position(t.fourth, f) : 1.0;
    return 0.9 + 0.01 * c + zen_term(t.zen, z) + 0.002 * position(t.wind, w) + 0.003 * position(t.temp, k) +
           0.004 * pf;
}

class SseModel : public hesk_test::DirLogTest {
protected:
    // Writes the spec's text into the test directory and returns read_sse_coef's status; the
    // result lands in table.
    std::int32_t load(const TableSpec& t, const std::string& name = "sse.dat")
    {
        write_text(name, table_text(t));
        return read_sse_coef(path(name), table);
    }
    SseCoef table;
};

TEST_F(SseModel, LutsTableNodesInterpolationAndExtrapolation)
{
    const TableSpec t;
    ASSERT_EQ(load(t), 0);
    ASSERT_TRUE(loaded(table));
    // A *LUTS table is expected to load as a single fourth node at 350.
    EXPECT_EQ(table.NFourth, 1);
    EXPECT_EQ(table.Fourth(1), 350.0f);
    // Chan_Of_Map gives the 1-based table channel for a map index, and 0 when the table lacks that
    // index.
    EXPECT_EQ(table.Chan_Of_Map(9), 2);
    EXPECT_EQ(table.Chan_Of_Map(7), 0);

    struct Point {
        double z, w, k;
    } points[] = {
        {30, 10, 270},   // a node
        {45, 5, 285},    // between nodes on every axis
        {75, 10, 300},   // zenith beyond the last node
        {10, -5, 310},   // wind below the first node, temperature beyond the last
        {0, 0, 270},     // the first node
    };
    for (const Point& p : points) {
        // With a single fourth node, values far outside that node still give the same emissivity.
        for (double fourth : {0.0, 350.0, 1.0e4}) {  // one fourth node: no influence
            float out[2] = {};
            // An empty channel list fills out with every table channel in order, so channel c
            // lands in out[c-1].
            lookup_sse(table, static_cast<float>(p.z), static_cast<float>(p.w), static_cast<float>(p.k),
                       static_cast<float>(fourth), {}, out);
            for (int c = 1; c <= 2; ++c)
                EXPECT_NEAR(out[c - 1], expected(t, c, p.z, p.w, p.k, 1.0), 2e-6)
                    << "channel " << c << " at " << p.z << " " << p.w << " " << p.k;
        }
    }
}

TEST_F(SseModel, LakeTableFourthAxis)
{
    TableSpec t;
    t.fourth = {0.0f, 1.0f, 3.0f};
    ASSERT_EQ(load(t), 0);
    // On nodes {0,1,3}: f=2 is at position 2.5, f=4.5 at 3.75 (extrapolated) and f=-1 at 0.
    for (double f : {0.0, 1.0, 2.0, 3.0, 4.5, -1.0}) {
        float out = 0.0f;
        const std::int32_t ch = 2;
        lookup_sse(table, 30.0f, 10.0f, 270.0f, static_cast<float>(f), std::span<const std::int32_t>(&ch, 1),
                   std::span<float>(&out, 1));
        EXPECT_NEAR(out, expected(t, 2, 30.0, 10.0, 270.0, f), 2e-6) << "fourth " << f;
    }
}

TEST_F(SseModel, ProfileEmissivitiesByMapIndex)
{
    HeskGlobals::NwpProfile p;
    p.emissivity.fill(0.5f);
    // Even when it fails on an unloaded table, the call sets every map index from 1 to 30 to 0.98.
    EXPECT_EQ(get_profile_sse(table, p), -1);  // nothing loaded yet
    for (int m = 1; m <= 30; ++m) EXPECT_EQ(p.emissivity(m), 0.98f);

    TableSpec t;
    t.maps = {7, 9};
    ASSERT_EQ(load(t), 0);
    p.sat_zenith = 45.0f;
    p.wind_speed = 5.0f;
    p.surface_temp = 285.0f;
    ASSERT_EQ(get_profile_sse(table, p), 0);
    EXPECT_NEAR(p.emissivity(7), expected(t, 1, 45, 5, 285, 1), 2e-6);
    EXPECT_NEAR(p.emissivity(9), expected(t, 2, 45, 5, 285, 1), 2e-6);
    EXPECT_EQ(p.emissivity(8), 0.98f);

    // Only the listed map indices that the table has.
    const std::int32_t maps[] = {9, 3, 31};
    // Map indices 3 and 31 are not in the table and are skipped. Map 7 drops back to 0.98 although
    // it is not listed, so each call resets all entries before filling the requested ones.
    ASSERT_EQ(get_profile_sse(table, p, maps), 0);
    EXPECT_EQ(p.emissivity(7), 0.98f);
    EXPECT_NEAR(p.emissivity(9), expected(t, 2, 45, 5, 285, 1), 2e-6);

    EXPECT_EQ(release_sse_model(table), 0);
    EXPECT_FALSE(loaded(table));
    EXPECT_EQ(table.NChan, 0);
    EXPECT_EQ(get_profile_sse(table, p), -1);
    // A second release of an already released table returns 1 rather than 0.
    EXPECT_EQ(release_sse_model(table), 1);
}

TEST_F(SseModel, IncompleteOrRefusedTablesAreNotLoaded)
{
    struct Case {
        const char* what;
        void (*spoil)(TableSpec&);
        // An empty message stands for the file-not-found text, which the reader also logs when the
        // *IDENTIFICATION block is absent.
        const char* message;  // expected in the log; empty: "Cannot find SSE coef file:<path>"
    } cases[] = {
        {"no identification", [](TableSpec& t) { t.identification = false; }, ""},
        {"11 channels", [](TableSpec& t) { t.channel_count = "11"; }, "channel count 11 outside 1 to 10"},
        {"one zenith node", [](TableSpec& t) { t.zen = {10.0f}; }, "zenith node count 1 outside 2 to 40"},
        {"41 zenith nodes", [](TableSpec& t) { t.zen.assign(41, 0.0f); }, "zenith node count 41 outside 2 to 40"},
        {"one wind node", [](TableSpec& t) { t.wind = {5.0f}; }, "wind node count 1 outside 2 to 10"},
        {"11 fourth nodes",
         [](TableSpec& t) {
             for (int k = 0; k < 11; ++k) t.fourth.push_back(static_cast<float>(k));
         },
         "fourth node count 11 outside 1 to 10"},
        {"map index 31", [](TableSpec& t) { t.maps = {8, 31}; }, "map index 31 outside 1 to 30"},
        {"map index 0", [](TableSpec& t) { t.maps = {0}; }, "map index 0 outside 1 to 30"},
        {"repeated temperature", [](TableSpec& t) { t.temp = {270.0f, 270.0f}; },
         "temperature nodes not strictly ascending"},
    };
    for (const Case& c : cases) {
        TableSpec t;
        c.spoil(t);
        clear_log();
        EXPECT_EQ(load(t), -1) << c.what;
        EXPECT_FALSE(loaded(table)) << c.what;
        // Testing only the first character is enough to tell the empty message apart.
        const std::string want = *c.message ? std::string(c.message) : "Cannot find SSE coef file:" + path("sse.dat");
        EXPECT_NE(log().find(want), std::string::npos) << c.what << "\n" << log();
    }
    // A missing file, and a file cut short in the emissivities.
    EXPECT_EQ(read_sse_coef(path("none.dat"), table), -1);
    EXPECT_NE(log().find("Cannot find SSE coef file:" + path("none.dat")), std::string::npos);
    std::string text = table_text(TableSpec{});
    // Dropping the last ten characters cuts into the final emissivity row.
    write_text("short.dat", text.substr(0, text.size() - 10));
    EXPECT_EQ(read_sse_coef(path("short.dat"), table), -1);
    EXPECT_FALSE(loaded(table));
}

TEST_F(SseModel, FileNameBySatellite)
{
    // The file name depends on Platform_ID, Number and Sensor_ID; an unsupported combination gives
    // an empty name. Number 3 on platform 12 maps to the msg_2 file.
    struct Case {
        std::int32_t family, number, sensor;
        const char* name;
    } cases[] = {
        {4, 8, 0, "sse_goes_8_imager.dat"},   {4, 13, 0, "sse_goes_13_imager.dat"}, {4, 14, 0, ""},
        {8, 1, 14, "sse_ers_1_atsr.dat"},     {8, 2, 14, "sse_ers_2_atsr.dat"},     {8, 1, 13, ""},
        {11, 1, 14, "sse_envisat_1_atsr.dat"}, {12, 1, 21, "sse_msg_1_seviri.dat"},  {12, 3, 21, "sse_msg_2_seviri.dat"},
        {15, 1, 21, "sse_mtsat_1_imager.dat"}, {15, 2, 21, "sse_mtsat_2_imager.dat"}, {15, 2, 14, ""},
        {1, 18, 0, ""},
    };
    for (const Case& c : cases) {
        HeskGlobals::SatelliteInfo sat;
        sat.Platform_ID = c.family;
        sat.Number = c.number;
        sat.Sensor_ID = c.sensor;
        EXPECT_EQ(get_sse_coeff_file_name(sat), c.name) << c.family << " " << c.number << " " << c.sensor;
    }

    HeskGlobals::SatelliteInfo msg;
    msg.Platform_ID = 12;
    msg.Number = 2;
    msg.Sensor_ID = 21;
    // The table file is written under the name the look-up gives for this satellite. The table is
    // then reset, so initialize_sse_model must load it again from dir_slash plus that name.
    ASSERT_EQ(load(TableSpec{}, "sse_msg_2_seviri.dat"), 0);
    table = SseCoef{};
    EXPECT_EQ(initialize_sse_model(table, msg, dir_slash()), 0);
    EXPECT_TRUE(loaded(table));
    msg.Platform_ID = 1;
    // Platform 1 has no name at all, so initialization fails and logs this before any file is
    // opened.
    EXPECT_EQ(initialize_sse_model(table, msg, dir_slash()), -1);
    EXPECT_NE(log().find("Unable to determine satellite name"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
