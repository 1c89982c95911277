// The land-surface emissivity table: reading, refusals and the look-up by class and
// satellite zenith.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "HeskMod_Emissivity/HeskLSEModel.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskLSEModel;

namespace {

// Two channels (map indices 9 and 8), three classes, zenith nodes 0, 20, 50, 70; the
// emissivity of channel c, class s at node k is 0.9 + 0.01 c + 0.001 s + 0.0001 k^2.
double table_value(int c, int s, int k) { return 0.9 + 0.01 * c + 0.001 * s + 0.0001 * k * k; }
const float kNodes[4] = {0.0f, 20.0f, 50.0f, 70.0f};

std::string table_text(const std::string& maps = "9 8")
{
    std::ostringstream t;
    t << "land emissivity\n2\nchannels\n7 9\nmap indices\n" << maps << "\nclasses\n3\nzenith nodes\n4\nnodes\n";
    t << "0.0 20.0\n 50.0 70.0\n";  // a list may go on over lines
    for (int c = 1; c <= 2; ++c) {
        t << "channel " << c << "\nclass  zenith...\n";
        for (int s = 1; s <= 3; ++s) {
            t << s;
            for (int k = 1; k <= 4; ++k) t << ' ' << table_value(c, s, k);
            t << "\n";
        }
    }
    return t.str();
}

class LseModel : public hesk_test::DirLogTest {
protected:
    std::int32_t load(const std::string& text)
    {
        write_text(kTableFile, text);
        return initialize_lse_model(lut, HeskGlobals::SatelliteInfo{}, dir_slash());
    }
    LseLut lut;
    HeskGlobals::NwpProfile p;
};

TEST_F(LseModel, LookUpByClassAndZenith)
{
    EXPECT_EQ(get_profile_lse(lut, p), -1);  // nothing loaded
    ASSERT_EQ(load(table_text()), 0);
    EXPECT_EQ(lut.Loaded, 1);

    struct Case {
        std::int32_t cls;
        float zenith;
        double ch1, ch2;  // expected at map indices 9 and 8
    } cases[] = {
        {0, 30.0f, 0.98, 0.98},                                      // class 0: no table entry
        {4, 30.0f, 0.98, 0.98},                                      // beyond the class count
        {2, -5.0f, table_value(1, 2, 1), table_value(2, 2, 1)},     // below the first node: held
        {2, 0.0f, table_value(1, 2, 1), table_value(2, 2, 1)},
        {3, 50.0f, table_value(1, 3, 3), table_value(2, 3, 3)},     // an interior node, exactly
        {3, 80.0f, table_value(1, 3, 4), table_value(2, 3, 4)},     // beyond the last: held
        {1, 35.0f, 0.5 * (table_value(1, 1, 2) + table_value(1, 1, 3)), 0.5 * (table_value(2, 1, 2) + table_value(2, 1, 3))},
    };
    for (const Case& c : cases) {
        p.land_class = c.cls;
        p.sat_zenith = c.zenith;
        p.emissivity.fill(0.1f);
        EXPECT_EQ(get_profile_lse(lut, p), 0);
        if (c.cls == 3 && c.zenith == 50.0f) {
            EXPECT_EQ(p.emissivity(9), static_cast<float>(table_value(1, 3, 3)));
            EXPECT_EQ(p.emissivity(8), static_cast<float>(table_value(2, 3, 3)));
        }
        EXPECT_NEAR(p.emissivity(9), c.ch1, 1e-6) << c.cls << " " << c.zenith;
        EXPECT_NEAR(p.emissivity(8), c.ch2, 1e-6) << c.cls << " " << c.zenith;
        EXPECT_EQ(p.emissivity(1), 0.98f);
    }

    // A list of map indices: only those the table has.
    p.land_class = 2;
    p.sat_zenith = 20.0f;
    const std::int32_t maps[] = {8, 4};
    EXPECT_EQ(get_profile_lse(lut, p, maps), 0);
    EXPECT_NEAR(p.emissivity(8), table_value(2, 2, 2), 1e-6);
    EXPECT_EQ(p.emissivity(9), 0.98f);

    EXPECT_EQ(release_lse_model(lut), 0);
    EXPECT_EQ(lut.Loaded, 0);
    EXPECT_EQ(get_profile_lse(lut, p), -1);
    EXPECT_EQ(p.emissivity(8), 0.98f);
}

TEST_F(LseModel, MissingOrRefusedTable)
{
    EXPECT_EQ(initialize_lse_model(lut, HeskGlobals::SatelliteInfo{}, dir_slash()), -1);
    EXPECT_NE(log().find("Unable to load Land Surface Emissivity LUT"), std::string::npos);
    EXPECT_EQ(lut.Loaded, 0);

    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {table_text("9 31"), "map index 31 outside 1 to 30"},
        {"x\n31\n", "channel count 31 outside 1 to 30"},
        {"x\n0\n", "channel count 0 outside 1 to 30"},
        {[] {
             std::string t = table_text();
             return t.replace(t.find("0.0 20.0"), 8, "0.0 50.0");
         }(),
         "zenith nodes not strictly ascending"},
        {table_text().substr(0, table_text().size() - 8), "emissivities incomplete"},
    };
    for (const Case& c : cases) {
        clear_log();
        EXPECT_EQ(load(c.text), -1) << c.message;
        EXPECT_EQ(lut.Loaded, 0);
        EXPECT_NE(log().find(c.message), std::string::npos) << c.message << "\n" << log();
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
