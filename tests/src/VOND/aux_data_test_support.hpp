// A forecast model on GRID files for the auxiliary-data tests: a 2-line x 3-element
// forecast grid (unequal, so a transposed store shows), the forecast file GRID1000 and
// the surface file GRID1001 in a forecast directory of the test's own, an ozone table
// and a model land mask in the data directory, and an image of its own geometry.
//
// Stored values are chosen per (row r, column c) so every grid point differs:
//   temperature of wanted level l: 2000 + 10 l + 3 r + 7 c, scale exponent 1 (K x 10);
//   relative humidity of wanted level l: 100 l + r + 10 c, scale exponent 0 (%);
//   height of 1000 hPa: 1000 + 11 r + 5 c, scale exponent 0 (m);
//   surface: total column water vapour 300 + r + c (exponent 1), skin temperature
//   28000 + 10 r + c (exponent 2), 2 m humidity 80 + r + c, surface pressure
//   10132 + r + c (exponent 1), wind components from the winds table below.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskUnits.hpp"
#include "grid_writer/GridWriter.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/area_test_support.hpp"
#include "sst_test_support.hpp"

namespace aux_test {

namespace fs = std::filesystem;

inline constexpr int kRows = 2;  // forecast lines
inline constexpr int kCols = 3;  // forecast elements

// The wanted pressure levels (hPa), top first.
inline std::vector<int> wanted18()
{
    std::vector<int> v;
    for (int p = 150; p <= 1000; p += 50) v.push_back(p);
    return v;
}
inline std::vector<int> wanted26()
{
    std::vector<int> v = {10, 20, 30, 50, 70, 100};
    for (int p = 150; p <= 900; p += 50) v.push_back(p);
    for (int p : {925, 950, 975, 1000}) v.push_back(p);
    return v;
}

inline int t_stored(int l, int r, int c) { return 2000 + 10 * l + 3 * r + 7 * c; }
inline int rh_stored(int l, int r, int c) { return 100 * l + r + 10 * c; }
inline int z_stored(int r, int c) { return 1000 + 11 * r + 5 * c; }

// The winds of the six points, in the order of the data words (row fastest).
inline constexpr std::array<int, 6> kU = {30, 30, 3, 30, -40, 3};
inline constexpr std::array<int, 6> kV = {3, 30, 30, -5, 3, 4};
inline int point(int r, int c) { return (c - 1) * kRows + (r - 1); }

using Stored = std::function<int(int r, int c)>;

// How the level of a grid is written: (level, 0), (level / 10, 1) or (level, 1).
enum class LevelForm { Plain, Tens, PlainExp1 };

// A grid of rows x columns with the header words the loader reads.
inline GridWriter::Grid make_grid(int number, std::string_view name, int level, int level_exp, int scale,
                                  const Stored& stored, int rows = kRows, int cols = kCols)
{
    GridWriter::Grid g;
    g.number = number;
    g.header = GridWriter::grid_header(rows, cols);
    g.header[6] = GridWriter::text_word(name);
    g.header[7] = scale;
    g.header[9] = level;
    g.header[10] = level_exp;
    g.header[11] = GridWriter::text_word("MB  ");
    for (int c = 1; c <= cols; ++c)
        for (int r = 1; r <= rows; ++r) g.values.push_back(stored(r, c));
    return g;
}

inline GridWriter::Grid level_grid(int number, std::string_view name, int level, LevelForm form, int scale,
                                   const Stored& stored)
{
    switch (form) {
    case LevelForm::Tens: return make_grid(number, name, level / 10, 1, scale, stored);
    case LevelForm::PlainExp1: return make_grid(number, name, level, 1, scale, stored);
    default: return make_grid(number, name, level, 0, scale, stored);
    }
}

// The forecast file's grids: temperature on every level, humidity on every level, the
// height of 1000 hPa, numbered from 1 in that order.
inline std::vector<GridWriter::Grid> forecast_grids(const std::vector<int>& levels,
                                                    LevelForm form = LevelForm::Plain)
{
    std::vector<GridWriter::Grid> g;
    int n = 1;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = static_cast<int>(i) + 1;
        g.push_back(level_grid(n++, "T   ", levels[i], form, 1, [l](int r, int c) { return t_stored(l, r, c); }));
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = static_cast<int>(i) + 1;
        g.push_back(level_grid(n++, "RH  ", levels[i], form, 0, [l](int r, int c) { return rh_stored(l, r, c); }));
    }
    g.push_back(level_grid(n, "Z   ", 1000, form, 0, z_stored));
    return g;
}

// The surface file's grids at their fixed numbers (6 and 7 absent).
inline std::vector<GridWriter::Grid> surface_grids()
{
    return {
        make_grid(1, "PWAT", GridWriter::text_word("EATM"), 0, 1, [](int r, int c) { return 300 + r + c; }),
        make_grid(2, "T   ", 1001, 0, 2, [](int r, int c) { return 28000 + 10 * r + c; }),
        make_grid(3, "RH  ", 1001, 0, 0, [](int r, int c) { return 80 + r + c; }),
        make_grid(4, "U   ", 10, 0, 0, [](int r, int c) { return kU[static_cast<std::size_t>(point(r, c))]; }),
        make_grid(5, "V   ", 10, 0, 0, [](int r, int c) { return kV[static_cast<std::size_t>(point(r, c))]; }),
        make_grid(8, "P   ", 1001, 0, 1, [](int r, int c) { return 10132 + r + c; }),
    };
}

// A grid list with the grid of one number replaced (or added).
inline std::vector<GridWriter::Grid> with_grid(std::vector<GridWriter::Grid> grids, const GridWriter::Grid& g)
{
    for (auto& old : grids)
        if (old.number == g.number) {
            old = g;
            return grids;
        }
    grids.push_back(g);
    return grids;
}

class AuxDataTest : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        hesk::units::reset_log_settings(hesk::units::log_settings);
        hesk::units::redirect_stdout(&log_);

        fc_dir = dir() / "forecast";
        fs::create_directories(fc_dir);

        // The ozone table: partial pressure 1 (10^-6 hPa) for every band, month and level.
        std::ostringstream t;
        t << "h\nh\nh\n";
        for (int b = 1; b <= 18; ++b) {
            t << "b\nb\nb\n";
            for (int k = 1; k <= 91; ++k) {
                t << (k == 1 ? 0.005 : 10.0 * (k - 1)) << " 0";
                for (int m = 0; m < 12; ++m) t << " 1";
                t << "\n";
            }
        }
        write_text(dir() / "Orvane_PP_extended_table.txt", t.str());
        // Model land mask: one land point (1), the others sea.
        write_text(dir() / "MODEL_LANDSEA.DAT", std::string("\1\0\0\0\0\0", 6));
        // The global land/sea mask of the surface-temperature reset: all land.
        sst_test::write_global_mask(dir() / std::string(IMAGO_LoadImagery::kGlobalMaskFile), [](float, float) { return false; });
        init_records();
    }

    // The run records as a fresh run has them.
    void init_records()
    {
        aux = HeskGlobals::AuxData();
        image = HeskGlobals::ImageData();
        sat = HeskGlobals::SatelliteInfo();
        state = VOND_LoadAuxData::AuxLoadState();
        aux.DataPath = dir().string() + "/";
        image.DataPath = aux.DataPath;

        auto& m = aux.Model;
        m.Format = "IMAGO";
        m.FCMDataDir = fc_dir.string();
        m.FCMDataFile = "GRID1000";
        m.LandMask_File = "MODEL_LANDSEA.DAT";
        m.Grid.LatLon_Grid = true;
        m.Grid.NRows = kRows;
        m.Grid.NCols = kCols;
        m.Grid.NLevels = 18;
        m.Grid.Lat0 = -10.0f;
        m.Grid.DLat = 10.0f;
        m.Grid.Lon0 = 100.0f;
        m.Grid.DLon = 10.0f;

        // An image of 2 x 2 pixels over the grid, not an AREA file.
        image.Format = "binary";
        image.Npts.line = 2;
        image.Npts.elem = 2;
        for (auto* a : {&image.Lat, &image.Lon, &image.SatZA, &image.SolZA}) a->allocate(2, 2);
        for (int l = 1; l <= 2; ++l)
            for (int e = 1; e <= 2; ++e) {
                image.Lat(e, l) = -10.0f + 10.0f * static_cast<float>(l - 1);
                image.Lon(e, l) = 100.0f + 10.0f * static_cast<float>(e - 1);
                image.SatZA(e, l) = 20.0f;
                image.SolZA(e, l) = 60.0f;
            }
        image.Image_Time.month = 1;
        sat.Platform_ID = 1;
    }

    // A new case within a test: fresh records, an empty log, no GRID files.
    void fresh()
    {
        init_records();
        log_.str("");
        for (const auto& e : fs::directory_iterator(fc_dir)) fs::remove(e.path());
        ImFileCache::lwmop();
        errors();
    }

    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        AreaTest::TearDown();
    }

    static void write_text(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }

    // Write a GRID file of the forecast directory and let the runtime see the new file.
    void put(const std::string& name, const std::vector<GridWriter::Grid>& grids,
             GridWriter::ByteOrder order = GridWriter::ByteOrder::Native)
    {
        GridWriter::GridFile f;
        f.order = order;
        f.content = grids;
        std::string error;
        ASSERT_TRUE(GridWriter::write_grid_file((fc_dir / name).string(), f, error)) << error;
        ImFileCache::lwmop();
    }
    void put_standard(const std::vector<int>& levels = wanted18())
    {
        put("GRID1000", forecast_grids(levels));
        put("GRID1001", surface_grids());
    }

    int load(std::optional<std::int32_t> levels26 = std::nullopt)
    {
        return VOND_LoadAuxData::imago_load_aux_data(sat, image, aux, state, levels26);
    }
    std::string log() const { return log_.str(); }

    fs::path fc_dir;
    std::ostringstream log_;
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData image;
    HeskGlobals::AuxData aux;
    VOND_LoadAuxData::AuxLoadState state;
};

}  // namespace aux_test
