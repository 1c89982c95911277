// Writes the sample job's auxiliary data into a directory (default examples/data/):
//   GRID5001, GRID5002   the forecast and the surface GRID file of the model grid of
//                        NWP_GLOBAL.INF (13 x 13 points, 1 degree, from -6 degrees
//                        latitude and longitude; 18 pressure levels);
//   NWP_GLOBAL_LANDSEA.DAT the model grid's land mask (1 land), column after column;
//   Orvane_PP_extended_table.txt the ozone climatology table;
//   BKG_COV_MSG.ASC      the background covariance of the job's two states (SST, total
//                        column water vapour), one band;
//   MSG_*_PDF_*.HDR/.DAT the probability-density tables of the job's channel selections.
// Everything is synthetic: a tropical standard atmosphere over a warm sea, the land
// box of the sample mask, smooth one-dimensional tables.
//
// Use: demo_aux [directory]
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grid_writer/GridWriter.hpp"

namespace {

constexpr int kN = 13;            // rows (latitudes) and columns (longitudes)
constexpr float kFirst = -6.0f;   // latitude of the first row, longitude of the first column
constexpr float kStep = 1.0f;

float lat_of(int row) { return kFirst + kStep * static_cast<float>(row - 1); }
float lon_of(int col) { return kFirst + kStep * static_cast<float>(col - 1); }
// The land box of the sample global mask.
bool land(int row, int col)
{
    const float lon = lon_of(col), lat = lat_of(row);
    return lon > 5.0f && lon < 15.0f && lat > -3.0f && lat < 4.0f;
}

using Stored = int (*)(int level, int row, int col);

GridWriter::Grid grid(int number, const char* name, int level, int scale, int level_index, Stored stored)
{
    GridWriter::Grid g;
    g.number = number;
    g.header = GridWriter::grid_header(kN, kN);
    g.header[6] = GridWriter::text_word(name);
    g.header[7] = scale;
    g.header[9] = level;
    g.header[11] = GridWriter::text_word(level == 1001 ? "SFC " : "MB  ");
    for (int c = 1; c <= kN; ++c)
        for (int r = 1; r <= kN; ++r) g.values.push_back(stored(level_index, r, c));
    return g;
}

const int kLevels[18] = {150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000};

// Temperature (K x 10): a tropical lapse rate down from 300 K at 1000 hPa, not below 200 K.
int temperature(int l, int row, int)
{
    const double p = kLevels[l - 1];
    const double t = std::max(200.0, 300.0 * std::pow(p / 1000.0, 0.19)) - 0.1 * std::abs(lat_of(row));
    return static_cast<int>(std::lround(10.0 * t));
}
// Relative humidity (%): 80 near the surface, 20 aloft.
int humidity(int l, int, int) { return static_cast<int>(std::lround(20.0 + 60.0 * kLevels[l - 1] / 1000.0)); }

bool write_grids(const std::string& dir)
{
    GridWriter::GridFile fc;
    fc.description = "SAMPLE FORECAST LEVELS";
    int n = 1;
    for (int l = 1; l <= 18; ++l) fc.content.push_back(grid(n++, "T   ", kLevels[l - 1], 1, l, temperature));
    for (int l = 1; l <= 18; ++l) fc.content.push_back(grid(n++, "RH  ", kLevels[l - 1], 0, l, humidity));
    fc.content.push_back(grid(n, "Z   ", 1000, 0, 0, [](int, int, int) { return 110; }));

    GridWriter::GridFile sfc;
    sfc.description = "SAMPLE FORECAST SURFACE";
    sfc.content = {
        grid(1, "PWAT", GridWriter::text_word("EATM"), 1, 0, [](int, int, int) { return 450; }),
        grid(2, "T   ", 1001, 2, 0,
             [](int, int r, int c) { return static_cast<int>(std::lround(100.0 * (300.5 - 0.1 * std::abs(lat_of(r)) - 0.05 * c))); }),
        grid(3, "RH  ", 1001, 0, 0, [](int, int, int) { return 80; }),
        grid(4, "U   ", 10, 0, 0, [](int, int, int) { return 5; }),
        grid(5, "V   ", 10, 0, 0, [](int, int, int) { return 2; }),
        grid(8, "P   ", 1001, 1, 0, [](int, int, int) { return 10120; }),
    };
    std::string error;
    return GridWriter::write_grid_file(dir + "GRID5001", fc, error) &&
           GridWriter::write_grid_file(dir + "GRID5002", sfc, error);
}

bool write_text(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

bool write_land_mask(const std::string& dir)
{
    std::string bytes;
    for (int c = 1; c <= kN; ++c)
        for (int r = 1; r <= kN; ++r) bytes += land(r, c) ? '\1' : '\0';
    return write_text(dir + "NWP_GLOBAL_LANDSEA.DAT", bytes);
}

// Ozone partial pressure (10^-6 hPa) at a pressure: a layer peaking near 30 hPa.
bool write_ozone(const std::string& dir)
{
    std::ostringstream t;
    t << "Ozone partial pressure, sample climatology\n18 bands of 10 degrees from the south\np z Jan..Dec\n";
    for (int b = 1; b <= 18; ++b) {
        t << "band " << b << "\n-\n-\n";
        for (int k = 1; k <= 91; ++k) {
            const double p = k == 1 ? 0.005 : 10.0 * (k - 1);
            const double x = std::log(p / 30.0);
            const long v = std::lround(1.0 + 150.0 * std::exp(-0.5 * x * x));
            t << (k == 1 ? std::string("0.005") : std::to_string(10 * (k - 1))) << " 0";
            for (int m = 0; m < 12; ++m) t << ' ' << v;
            t << '\n';
        }
    }
    return write_text(dir + "Orvane_PP_extended_table.txt", t.str());
}

bool write_covariance(const std::string& dir)
{
    std::string s;
    for (int i = 1; i <= 17; ++i) s += "sample background covariance, header line " + std::to_string(i) + "\n";
    s += "2 1 2\n7 1 1\n10 1 1\n1 -90.0 90.0\n1.0 0.0\n0.0 25.0\n";
    return write_text(dir + "BKG_COV_MSG.ASC", s);
}

// A one-dimensional table over channel `channel` (a satellite channel id): header file
// and data file of `bins` densities, a smooth bump centred on bin `centre`.
bool write_table(const std::string& dir, const std::string& name, int channel, int bins, float min, float width,
                 int centre, bool clear)
{
    std::string h = name + ".DAT\n1\n" + std::to_string(channel) + "\n" + std::to_string(bins) + "\n" +
                    std::to_string(min) + "\n" + std::to_string(width) + "\n";
    if (clear) h += "1\n";
    std::vector<float> v;
    double sum = 0.0;
    for (int i = 1; i <= bins; ++i) {
        const double x = (i - centre) / 4.0;
        v.push_back(static_cast<float>(std::exp(-0.5 * x * x) + 0.01));
        sum += v.back() * width;
    }
    for (float& d : v) d = static_cast<float>(d / sum);
    std::ofstream f(dir + name + ".DAT", std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(4 * v.size()));
    return static_cast<bool>(f) && write_text(dir + name + ".HDR", h);
}

// The sample job's table ids: the sum of 2^(channel - 1) over a selection. Spectral:
// day channels 9 and 10 (00768), twilight and night 4, 9 and 10 (00776); textural:
// channel 9 (00256).
bool write_tables(const std::string& dir)
{
    return write_table(dir, "MSG_SPEC_PDF_00768", 9, 30, 230.0f, 3.0f, 12, false) &&
           write_table(dir, "MSG_SPEC_PDF_00776", 9, 30, 230.0f, 3.0f, 12, false) &&
           write_table(dir, "MSG_TEXT_PDF_00256", 9, 20, 0.0f, 0.25f, 8, false) &&
           write_table(dir, "MSG_CLR_TEXT_PDF_00256", 9, 20, 0.0f, 0.05f, 3, true);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : "examples/data/";
    if (dir.back() != '/') dir += '/';
    const bool ok = write_grids(dir) && write_land_mask(dir) && write_ozone(dir) && write_covariance(dir) &&
                    write_tables(dir);
    if (!ok) {
        std::fprintf(stderr, "demo_aux: cannot write the sample auxiliary data in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
