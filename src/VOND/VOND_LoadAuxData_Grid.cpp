// Forecast fields from the forecast and the surface GRID file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "VOND/VOND_GetAncilliaryData.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImGridFiles.hpp"

namespace VOND_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskErrorHandler::hesk_log_file_unit;
using HeskErrorHandler::hesk_verbosity;
using HeskErrorHandler::hesk_warning;
using HeskForecastModel::register_2d_field;
using HeskForecastModel::register_3d_field;
using HeskGlobals::ForecastModelData;

// Routine and module names of the messages (three spellings are in use).
constexpr char kGridRoutine[] = "IMAGO_Load_Aux_Data";
constexpr char kRoutineC[] = "IMAGO_Load_AUX_Data";
constexpr char kModuleA[] = "VOND_LoadAuxData";
constexpr char kGridModule[] = "VOND/VOND_LoadAuxData";

// List numbers of the two files in the GRID layer's explicit name list.
constexpr std::int32_t kForecastFile = 1;
constexpr std::int32_t kSurfaceFile = 2;

// Unit codes of the shared unit table.
constexpr std::int32_t kUnitK = 4, kUnitHPa = 7, kUnitM = 10, kUnitMs = 17, kUnitKgM2 = 18,
                       kUnitPercent = 19;

constexpr std::int32_t kMaxScaleExponent = 20;  // |word 8| beyond this is no real scale

constexpr std::array<std::int32_t, 18> kWanted18 = {150, 200, 250, 300, 350, 400, 450, 500, 550,
                                                    600, 650, 700, 750, 800, 850, 900, 950, 1000};
constexpr std::array<std::int32_t, 26> kWanted26 = {10,  20,  30,  50,  70,  100, 150, 200, 250,
                                                    300, 350, 400, 450, 500, 550, 600, 650, 700,
                                                    750, 800, 850, 900, 925, 950, 975, 1000};
constexpr float kTopPressure = 0.005f;  // hPa, the added top level
constexpr float kTopTemperature = 190.0f;
constexpr float kTopHumidity = 0.0f;

// The four characters of a header word in file order. Bytes that are no printing
// characters show as '.', so a numeric word never puts control bytes into the log.
std::string chars4(std::int32_t word)
{
    char c[4];
    std::memcpy(c, &word, 4);
    std::string s(c, 4);
    for (char& ch : s)
        if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '.';
    return s;
}

// The raw four bytes of a header word, for comparisons with names.
std::string raw4(std::int32_t word)
{
    char c[4];
    std::memcpy(c, &word, 4);
    return std::string(c, 4);
}

// A level value word times ten to the power e in integer arithmetic (a negative
// exponent gives 0), as a real. Exponents that no level can carry give a value that
// matches no wanted level.
float level_value(std::int32_t word, std::int32_t e)
{
    if (e < 0) return 0.0f;
    if (e > 18) return -1.0f;
    std::int64_t p = 1;
    for (std::int32_t i = 0; i < e; ++i) p *= 10;
    const double v = static_cast<double>(word) * static_cast<double>(p);
    return static_cast<float>(v);
}

void say(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// One open pair of GRID files: the layer's name list holds the forecast and the surface
// file for as long as the load runs, and is removed again however the load ends.
struct GridFiles {
    std::string forecast_path;
    std::string surface_path;

    GridFiles(std::string fc, std::string sfc) : forecast_path(std::move(fc)), surface_path(std::move(sfc))
    {
        const std::array<std::string, 2> names{forecast_path, surface_path};
        ImGridFiles::igfullpathname(2, names);
    }
    ~GridFiles() { ImGridFiles::igfullpathname(0, std::span<const std::string>()); }
    GridFiles(const GridFiles&) = delete;
    GridFiles& operator=(const GridFiles&) = delete;

    const std::string& path(std::int32_t list_number) const
    {
        return list_number == kForecastFile ? forecast_path : surface_path;
    }
};

// The working data of one call.
struct GridWork {
    std::vector<std::int32_t> integer_in;  // Nlines x Nelems words, rows fastest
    std::int32_t nlines = 0;
    std::int32_t nelems = 0;
};

enum class Read { Ok, WrongSize, Failed };

struct GridRead {
    Read result = Read::Failed;
    std::int32_t status = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// A size text of a grid for messages: rows x columns, or its word count when the
// rows do not divide it.
std::string grid_size_text(const ImGridFiles::GridHeader& h, std::int32_t rows, std::int32_t cols)
{
    if (cols > 0) return std::to_string(rows) + " x " + std::to_string(cols);
    return std::to_string(h[0]) + " values in " + std::to_string(h[1]) + " rows";
}

// Read grid n of a file into the buffer and the state's header. A grid that reads but
// is not of the forecast grid's size is WrongSize and never stored; a grid of exactly
// that size whose values run past the end of the file is critical; any other failure
// is Failed with its status.
GridRead read_grid(const GridFiles& files, std::int32_t file, std::int32_t n, GridWork& w, AuxLoadState& state,
                   std::string_view routine)
{
    GridRead r;
    std::int32_t ngrid = n;
    const auto words = static_cast<std::int32_t>(w.integer_in.size());
    ImGridFiles::GridHeader& h = state.grid_header;
    r.status = ImGridFiles::igget(file, ngrid, words, std::span<std::int32_t>(w.integer_in), r.rows, r.cols, h);
    if (r.status == 0) {
        r.result = (r.rows == w.nlines && r.cols == w.nelems) ? Read::Ok : Read::WrongSize;
        return r;
    }
    if (r.status == -4) {
        const bool forecast_size = h[0] == words && h[1] == w.nlines;
        hesk_critical(forecast_size,
                      "GRID file " + files.path(file) + ": the values of grid " + std::to_string(n) +
                          " run past the end of the file",
                      routine, kGridModule);
        r.result = Read::WrongSize;
        return r;
    }
    r.result = Read::Failed;
    return r;
}

// Ten to the power of a value scale exponent, as a real; an exponent outside -20 to
// 20 is critical.
double scale_of(std::int32_t s, const GridFiles& files, std::int32_t file, std::int32_t n,
                std::string_view routine)
{
    hesk_critical(s < -kMaxScaleExponent || s > kMaxScaleExponent,
                  "GRID file " + files.path(file) + ": grid " + std::to_string(n) + " has the value scale exponent " +
                      std::to_string(s) + ", outside -20 to 20",
                  routine, kGridModule);
    return std::pow(10.0, s);
}

// The grid in the buffer divided by 10^s, into (element, line) of a field: data word
// k is row (k mod Nlines) + 1, column (k div Nlines) + 1. A negative exponent
// multiplies by 10^-s, so the values come out exactly as the exponent means. The
// field is written in its storage order, the buffer read across.
template <typename Store>
void convert(const GridWork& w, std::int32_t s, Store&& store)
{
    const bool divide = s >= 0;
    const float f = static_cast<float>(std::pow(10.0, divide ? s : -s));
    const auto nlines = static_cast<std::size_t>(w.nlines);
    for (std::int32_t r = 1; r <= w.nlines; ++r) {
        std::size_t k = static_cast<std::size_t>(r - 1);
        for (std::int32_t c = 1; c <= w.nelems; ++c, k += nlines) {
            const float v = static_cast<float>(w.integer_in[k]);
            store(c, r, divide ? v / f : v * f);
        }
    }
}

// Make a field grid of the given shape: kept when it has it already, made anew
// otherwise, its values unwritten; a failed allocation is critical with msg. Every
// caller writes the whole grid before anything reads it, or zeroes what it leaves
// unwritten of a grid made anew: true when the grid was made anew.
template <int Rank, typename... E>
bool make_field(hesk::Array<float, Rank>& a, const char* msg, E... extents)
{
    const std::array<std::int64_t, Rank> ext{static_cast<std::int64_t>(extents)...};
    bool same = a.allocated();
    for (int d = 1; same && d <= Rank; ++d) same = a.size(d) == ext[static_cast<std::size_t>(d - 1)];
    if (same) return false;
    if (a.allocated()) a.deallocate();
    hesk_critical(!HeskImageMemory::try_allocate_image(a, extents...), msg, kRoutineC, kGridModule);
    return true;
}

// The file name's GRID number: characters 5 to 8 read as one integer.
std::int32_t grid_number(const std::string& name)
{
    std::int32_t n = 0;
    const bool ok = name.size() > 4 && hesk::freefmt::parse(std::string_view(name).substr(4, 4), {&n}) ==
                                           hesk::freefmt::Status::Ok;
    // A number that names no pair of GRID files is refused as unreadable too.
    hesk_critical(!ok || n < 1 || n >= ImGridFiles::kMaxFileNumber,
                  " ERROR: Cannot parse GRID number from " + name, kRoutineC, kGridModule);
    return n;
}

// ---------------------------------------------------------------------------------
// Level fields.

// The level of grid n of the forecast file: word 10 times ten to the power of word 11
// less the offset. A level exponent outside -20 to 20 is no level a file carries (and
// its reduction could wrap): critical, naming the file and the grid.
float grid_level(const GridFiles& files, std::int32_t n, const ImGridFiles::GridHeader& h, std::int32_t offset,
                 std::string_view routine)
{
    hesk_critical(h[10] < -kMaxScaleExponent || h[10] > kMaxScaleExponent,
                  "GRID file " + files.path(kForecastFile) + ": grid " + std::to_string(n) + " has the level exponent " +
                      std::to_string(h[10]) + ", outside -20 to 20",
                  routine, kGridModule);
    return level_value(h[9], h[10] - offset);
}

// Whether the pass finds a grid at 950 hPa with the level-exponent offset.
// Whether some grid of the forecast grid's size lies at 950 hPa under the level-exponent
// offset; skipped counts the grids of another size passed over.
bool finds_950(const GridFiles& files, std::int32_t ngrids, std::int32_t offset, GridWork& w, AuxLoadState& state,
               std::int32_t& skipped)
{
    bool found = false;
    skipped = 0;
    for (std::int32_t n = 1; n <= ngrids; ++n) {
        const GridRead r = read_grid(files, kForecastFile, n, w, state, kGridRoutine);
        if (r.result == Read::Failed) break;
        if (r.result == Read::WrongSize) {
            ++skipped;  // each reported by the level scan
            continue;
        }
        const auto& h = state.grid_header;
        if (grid_level(files, n, h, offset, kGridRoutine) == 950.0f) found = true;
    }
    return found;
}

void level_scan(const GridFiles& files, std::int32_t ngrids, std::int32_t offset, std::span<const std::int32_t> wanted,
                std::span<std::int32_t> found, GridWork& w, AuxLoadState& state, ForecastModelData& fcm)
{
    const std::int32_t nlev = fcm.Grid.NLevels + 1;
    state.found_z1000 = false;
    // The levels of temperature and humidity written, of each field made anew here: the
    // levels the files do not give are zero after the scan.
    struct Written {
        std::int32_t code;
        std::vector<char> levels;
    };
    std::array<Written, 2> written{{{3, {}}, {4, {}}}};
    const auto written_of = [&](std::int32_t code) -> Written& { return written[code == 3 ? 0 : 1]; };
    for (std::int32_t n = 1; n <= ngrids; ++n) {
        const GridRead r = read_grid(files, kForecastFile, n, w, state, kGridRoutine);
        if (r.result == Read::Failed) break;
        const auto& h = state.grid_header;
        if (r.result == Read::WrongSize) {
            hesk_warning(true,
                         "GRID file " + files.forecast_path + ": grid " + std::to_string(n) + " is " +
                             grid_size_text(h, r.rows, r.cols) + ", not the forecast grid's " +
                             std::to_string(w.nlines) + " x " + std::to_string(w.nelems) + " - skipped",
                         kGridRoutine, kGridModule);
            continue;
        }
        const std::int32_t s = h[7];
        const double scale = scale_of(s, files, kForecastFile, n, kGridRoutine);
        hesk::write_log_line(hesk::units::kStdout, "Grid header(8)", s);
        hesk::write_log_line(hesk::units::kStdout, "Grid Scale", static_cast<float>(scale));

        const std::string cvar = raw4(h[6]);
        const std::string name2 = cvar.substr(0, 2);
        const float level = grid_level(files, n, h, offset, kGridRoutine);

        // Temperature and humidity: stored at level l + 1; the first wanted level also
        // sets the added top and registers the field.
        const auto store_level = [&](std::int32_t code, const char* msg, float top, std::int32_t unit,
                                     std::int32_t l) {
            auto& a = fcm.Atm(code);
            std::vector<char>& levels = written_of(code).levels;
            if (make_field(a, msg, w.nelems, w.nlines, nlev)) levels.assign(static_cast<std::size_t>(nlev), 0);
            convert(w, s, [&](std::int32_t c, std::int32_t row, float v) { a(c, row, l + 1) = v; });
            if (!levels.empty()) levels[static_cast<std::size_t>(l)] = 1;
            if (l != 1) return;
            for (std::int32_t row = 1; row <= w.nlines; ++row)
                for (std::int32_t c = 1; c <= w.nelems; ++c) a(c, row, 1) = top;
            if (!levels.empty()) levels[0] = 1;
            register_3d_field(fcm, code, unit);
        };
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (level != static_cast<float>(wanted[i])) continue;
            const auto l = static_cast<std::int32_t>(i) + 1;
            if (name2 == "T ") {
                store_level(3, "Allocating T 3D", kTopTemperature, kUnitK, l);
                found[i] = 1;
            } else if (name2 == "RH") {
                store_level(4, "Allocating WV 3D", kTopHumidity, kUnitPercent, l);
            }
            break;  // the first wanted level that matches decides
        }

        if (name2 == "Z " && level == 1000.0f) {
            auto& z = fcm.Srf(18);
            make_field(z, "Allocating z1000", w.nelems, w.nlines);
            convert(w, s, [&](std::int32_t c, std::int32_t row, float v) { z(c, row) = v; });
            register_2d_field(fcm, 18, kUnitM);
            state.found_z1000 = true;
        }
    }
    for (const Written& f : written) {
        auto& a = fcm.Atm(f.code);
        for (std::size_t k = 0; k < f.levels.size(); ++k) {
            if (f.levels[k] != 0) continue;
            const auto l = static_cast<std::int32_t>(k) + 1;
            std::fill_n(&a(1, 1, l), static_cast<std::size_t>(w.nelems) * static_cast<std::size_t>(w.nlines), 0.0f);
        }
    }
}

// ---------------------------------------------------------------------------------
// Surface fields.

constexpr std::int32_t kSurfaceLevel = 1001;  // word 10 of the surface grids
constexpr std::int32_t kTenMetreLevel = 10;
constexpr std::int32_t kByClev = 0;           // accepted when word 10 reads "EATM"

// A surface field: where it comes from, when its grid is accepted, its messages and
// the layout of its diagnostic lines.
struct SurfaceField {
    std::int32_t code;
    std::int32_t unit;
    std::int32_t grid;         // grid number in the surface file
    const char* name;          // accepted name (word 7)
    std::int32_t level;        // accepted level (word 10), or kByClev
    const char* allocating;    // allocation failure message
    const char* read_error;    // followed by the status in five columns
    const char* check_error;   // neither acceptance condition holds
    // Diagnostics: the two header lines; the title; words 1 to 29 before the title
    // rather than after the name line; those words with their integers; words 30 to 64
    // (but 60) as characters at the end.
    bool header_lines;
    const char* title;
    bool words_first;
    bool word_integers;
    bool all_words;
};

// In the order of making and registering; the wind speed follows the v component.
constexpr SurfaceField kSurface[] = {
    {5, kUnitK, 2, "T   ", kSurfaceLevel, "Allocating T Skin", "IGGET (GRID1001): T Skin - Error status returned : ",
     "IGGET (GRID1000): Cannot find T (SURF)", false, "Surface Temperature", false, true, true},
    {10, kUnitKgM2, 1, "PWAT", kByClev, "Allocating TCWV", "IGGET (GRID1001): TCWV - Error status returned : ",
     "IGGET (GRID1000): Cannot find TCWV (SURF)", true, "PWAT ", false, true, false},
    {11, kUnitMs, 4, "U   ", kTenMetreLevel, "Allocating U Surf", "IGGET (GRID1001): Wind U - Error status returned : ",
     "IGGET (GRID1001): Cannot find U (10M)", true, "U ", true, false, false},
    {12, kUnitMs, 5, "V   ", kTenMetreLevel, "Allocating V Surf", "IGGET (GRID1001): Wind V - Error status returned : ",
     "IGGET (GRID1000): Cannot find V (10M)", true, "V ", false, false, false},
    {2, kUnitHPa, 8, "P   ", kSurfaceLevel, "Allocating P Surf",
     "IGGET (GRID1001): Surface Pressure - Error status returned : ",
     "IGGET (GRID1000): Cannot find Surface Pressure", true, "Surface Preassure ", false, true, false},
    {9, kUnitPercent, 3, "RH  ", kSurfaceLevel, "Allocating 2n WV", "IGGET (GRID1001): 2m WV - Error status returned : ",
     "IGGET (GRID1000): Cannot find 2m WV", true, "Surface RH ", false, true, false},
};

// Word lines first to last, with the integer or as characters only; `skip` is left out.
void word_lines(const ImGridFiles::GridHeader& h, std::int32_t first, std::int32_t last, bool with_integer,
                std::int32_t skip = 0)
{
    for (std::int32_t k = first; k <= last; ++k) {
        if (k == skip) continue;
        const std::string label = "(" + std::to_string(k) + ")";
        const std::int32_t word = h[static_cast<std::size_t>(k - 1)];
        say(with_integer ? hesk::log_line(label, " ", chars4(word), word) : hesk::log_line(label, " ", chars4(word)));
    }
}

void diagnostics(const SurfaceField& f, std::int32_t s, double scale, const ImGridFiles::GridHeader& h)
{
    if (f.header_lines) {
        say(hesk::log_line("Grid 1001 header(8)", s));
        say(hesk::log_line("Grid 1001 Scale", static_cast<float>(scale)));
    }
    if (f.words_first) word_lines(h, 1, 29, f.word_integers);
    say(hesk::log_line(f.title));
    say(hesk::log_line("cvar=", chars4(h[6]), " clu=", chars4(h[11]), " clev=", chars4(h[9])));
    if (!f.words_first) word_lines(h, 1, 29, f.word_integers);
    if (f.all_words) word_lines(h, 30, 64, false, 60);
}

// Read a surface grid, write its diagnostic lines, check it and store it.
void surface_field(const SurfaceField& f, const GridFiles& files, GridWork& w, AuxLoadState& state,
                   ForecastModelData& fcm)
{
    auto& field = fcm.Srf(f.code);
    make_field(field, f.allocating, w.nelems, w.nlines);
    const GridRead r = read_grid(files, kSurfaceFile, f.grid, w, state, kRoutineC);
    const auto& h = state.grid_header;
    if (r.result != Read::Ok) {
        // A grid of another size reads as -4 when larger than the buffer; any other size
        // is reported the same way.
        const std::int32_t status = r.result == Read::WrongSize ? -4 : r.status;
        std::string msg = std::string(f.read_error) + hesk::fmt::I(status, 5);
        if (r.result == Read::WrongSize)
            msg += " - grid " + std::to_string(f.grid) + " of " + files.surface_path + " is " +
                   grid_size_text(h, r.rows, r.cols) + ", not the forecast grid's " + std::to_string(w.nlines) +
                   " x " + std::to_string(w.nelems);
        hesk_critical(true, msg, kRoutineC, kGridModule);
    }
    const std::int32_t s = h[7];
    const double scale = scale_of(s, files, kSurfaceFile, f.grid, kRoutineC);
    diagnostics(f, s, scale, h);
    const bool level_ok = f.level == kByClev ? raw4(h[9]) == "EATM" : h[9] == f.level;
    hesk_critical(!level_ok && raw4(h[6]) != f.name, f.check_error, kRoutineC, kGridModule);
    convert(w, s, [&](std::int32_t c, std::int32_t row, float v) { field(c, row) = v; });
    register_2d_field(fcm, f.code, f.unit);
}

// Wind speed at 10 m; a component above 25 m/s is taken as spurious.
void wind_speed(GridWork& w, ForecastModelData& fcm)
{
    auto& speed = fcm.Srf(13);
    make_field(speed, "Allocating 10m Wind", w.nelems, w.nlines);
    const auto& u = fcm.Srf(11);
    const auto& v = fcm.Srf(12);
    for (std::int32_t r = 1; r <= w.nlines; ++r)
        for (std::int32_t c = 1; c <= w.nelems; ++c) {
            const float uu = u(c, r), vv = v(c, r);
            const bool bad_u = uu > 25.0f, bad_v = vv > 25.0f;
            speed(c, r) = bad_u && bad_v ? 8.0f : bad_u ? vv : bad_v ? uu : std::sqrt(uu * uu + vv * vv);
        }
    register_2d_field(fcm, 13, kUnitMs);
}

void surface_fields(const GridFiles& files, GridWork& w, AuxLoadState& state, ForecastModelData& fcm)
{
    if (hesk_verbosity > 2) hesk::write_log_line(hesk_log_file_unit, "    Load Forecast Model 2-D Fields");
    fcm.NSrf = 0;

    // Orography: none in the files.
    auto& orog = fcm.Srf(1);
    make_field(orog, "Allocating OROG", w.nelems, w.nlines);
    orog.fill(0.0f);
    register_2d_field(fcm, 1, kUnitM);

    for (const SurfaceField& f : kSurface) {
        surface_field(f, files, w, state, fcm);
        if (f.code == 12) wind_speed(w, fcm);
    }
}

}  // namespace

std::int32_t imago_load_aux_data(const SatelliteInfo& sat, const ImageData& image, AuxData& aux, AuxLoadState& state,
                                 std::optional<std::int32_t> levels26)
{
    auto& fcm = aux.Model;
    auto& grid = fcm.Grid;

    // 1. Level set.
    const bool use26 = levels26.has_value() && *levels26 != 0;
    const std::span<const std::int32_t> wanted =
        use26 ? std::span<const std::int32_t>(kWanted26) : std::span<const std::int32_t>(kWanted18);
    const auto n = static_cast<std::int32_t>(wanted.size());
    std::vector<std::int32_t> found(wanted.size(), 0);

    // 2. Grid checks.
    if (grid.NLevels <= 1 || grid.NCols <= 1 || grid.NRows <= 1) {
        hesk::write_log_line(hesk::units::kStdout, grid.NLevels, grid.NCols, grid.NRows);
        hesk_critical(true, "Model (AUX) Nlevels/Nelems/Nlines not sensible", kGridRoutine, kModuleA);
    }
    if (grid.NLevels != n) {
        hesk::write_log_line(hesk::units::kStdout, grid.NLevels, n);
        hesk_critical(true, "Model (AUX) Nlevels mismatch between AUX$Model%Grid and wanterLevels", kGridRoutine,
                      kModuleA);
    }

    // 3. Grid geometry, by the imagery format (not the forecast format).
    if (image.Format == "IMAGO")
        VOND_GetAncilliaryData::imago_get_ancilliary_data(aux, image);
    else
        VOND_GetAncilliaryData::notimago_get_ancilliary_data(aux, image, sat);

    // 4. GRID number and the two files of the forecast-model directory.
    const std::int32_t number = grid_number(fcm.FCMDataFile);
    say("    Loading AUX data from GRID" + hesk::fmt::I(number, 4, 4));
    std::string dir = fcm.FCMDataDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    ImGridFiles::igfullpathname(0, std::span<const std::string>());
    std::string surface_name;
    ImGridFiles::igfilename(number + 1, surface_name);
    const GridFiles files(dir + fcm.FCMDataFile, dir + surface_name);

    // 5. Progress.
    if (hesk_verbosity > 2) hesk::write_log_line(hesk_log_file_unit, "    Load Forecast Model 3-D Fields");

    // 6. Pressure field: the profile table at every point, the added top first.
    fcm.NAtm = 0;
    GridWork w;
    w.nlines = grid.NRows;
    w.nelems = grid.NCols;
    const std::int64_t words = static_cast<std::int64_t>(w.nlines) * w.nelems;
    hesk_critical(words > std::numeric_limits<std::int32_t>::max(), "Allocating integer_in", kRoutineC, kGridModule);
    try {
        w.integer_in.assign(static_cast<std::size_t>(words), 0);
    } catch (const std::bad_alloc&) {
        hesk_critical(true, "Allocating integer_in", kRoutineC, kGridModule);
    }
    const std::int32_t nlev = grid.NLevels + 1;
    auto& p = fcm.Atm(2);
    if (p.allocated()) p.deallocate();
    // Written whole below.
    hesk_critical(!HeskImageMemory::try_allocate_image(p, w.nelems, w.nlines, nlev), "Allocating P 3D", kRoutineC,
                  kGridModule);
    for (std::int32_t l = 1; l <= nlev; ++l) {
        const float pl = l == 1 ? kTopPressure : static_cast<float>(wanted[static_cast<std::size_t>(l - 2)]);
        for (std::int32_t r = 1; r <= w.nlines; ++r)
            for (std::int32_t c = 1; c <= w.nelems; ++c) p(c, r, l) = pl;
    }
    register_3d_field(fcm, 2, kUnitHPa);

    // 7. Grid count.
    std::int32_t start = 0;
    const std::int32_t ngrids = ImGridFiles::iggmax(kForecastFile, start);
    if (ngrids == 0) {
        say("    Grid file = " + files.forecast_path);
        // A FIFO, a device or a folder at the name holds no grids: the message says what it is.
        hesk_critical(true, "Cannot read GRID%%%% file - no grids found" + hesk::bin::refusal_text(files.forecast_path),
                      kGridRoutine, kGridModule);
    }

    // 8. Level-exponent offset: the one under which some grid lies at 950 hPa.
    std::int32_t offset = 0;
    std::int32_t skipped = 0;
    if (!finds_950(files, ngrids, 0, w, state, skipped)) {
        offset = 1;
        if (!finds_950(files, ngrids, 1, w, state, skipped)) {
            // Most often the descriptor's grid is not the GRID file's: say which were compared.
            say("    Forecast model descriptor " + fcm.FCMDescriptorFile + ": no grid of " + std::to_string(w.nlines) +
                " x " + std::to_string(w.nelems) + " points at 950 hPa in GRID file " + files.forecast_path + "; " +
                std::to_string(skipped) + " grids of another size skipped");
            hesk_critical(true, "Cannot determine scale for 950 MB level", kGridRoutine, kModuleA);
        }
    }

    // 9. Level scan.
    level_scan(files, ngrids, offset, wanted, found, w, state, fcm);

    // 10. Completeness.
    std::int32_t sum = 0;
    for (const std::int32_t f : found) sum += f;
    hesk_critical(sum != n, "Missing levels in Imago GRID file", kGridRoutine, kGridModule);
    hesk_critical(!state.found_z1000, "Cannot find Z (1000MB) in GRID file", kGridRoutine, kGridModule);
    say("       Read in " + hesk::fmt::I(n, 2) + " levels from GRID file");

    // 11. Ozone on the raised level count (the climatology registers it).
    auto& o3 = fcm.Atm(5);
    make_field(o3, "Allocating O3 3D", w.nelems, w.nlines, nlev);
    grid.NLevels = nlev;
    VOND_OzoneClimatology::get_ozone_climatology(image.Image_Time.month, aux, state.ozone_top);

    // 12. Surface fields.
    surface_fields(files, w, state, fcm);
    return 0;
}

}  // namespace VOND_LoadAuxData
