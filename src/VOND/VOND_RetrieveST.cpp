/*
 * Retrieves a surface temperature for each pixel, either from a regression coefficient table read
 * from SST_REG_COEFF.ASC or by a physical inversion of observation-minus-background departures:
 * optimal estimation, maximum likelihood, NRO or MTLS. init_st_retrieval must run first. It clears
 * all module state, turns the method string into flags, the day, night and state lists, and loads
 * and checks the coefficient table when a regression is needed. st_retrieval_func then sends each
 * pixel to one retrieval. Each physical method builds, on first use, one shared set of global work
 * arrays sized from the stored channel counts and the state count, and rebuilds it when the method
 * or those sizes change. st_store_retrieval copies results into the product, st_smooth averages
 * the field, and release_physical_matrices or reset_retrieval_state free the shared arrays.
 */
#include "VOND/VOND_RetrieveST.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;

// Regression set-up: the method ID, the coefficient table with its row and column counts, the
// chosen function number and whether loading passed every check.
RetrievalSetup rtv;
// Set when the method string carried "-SMOOTH"; st_smooth does nothing otherwise.
bool smooth_st = false;
// True for any method starting with PHYSICAL; it chooses between regression and physical retrieval
// in the st_use_* queries.
bool physical_sst = false;
// At most one of these three is true; all false with physical_sst true means optimal estimation.
bool physical_ml = false;
bool physical_nro = false;
bool physical_mtls = false;
// Set when a PHYSICAL method names a regression after a dash; the regression SST then serves as
// the prior.
bool physical_use_regression_sst = false;
// Day and night channel lists hold positions into the pixel's channel record, entries 1 to nday or
// nnight being used and the rest zero.
std::int32_t nday = 0;
ChannelList day_list{};
std::int32_t nnight = 0;
ChannelList night_list{};
// State list kept for st_get_states; copy_list limits its count to 0 to 30.
std::int32_t stored_num_states = 0;
ChannelList stored_states{};
// use_37_daytime works its answer out once, from the first pixel it sees, and caches it in
// use_37_value.
bool initialized_use_37 = false;
bool use_37_value = false;
// True while the physical work arrays exist; release_physical_matrices clears it.
bool allocated_matrix = false;

namespace {

// Routine names passed to the error handler so that messages say where they arose.
constexpr const char* kInitRoutine = "Init_ST_Retrieval";
constexpr const char* kCoefRoutine = "ST_Retrieval_Func_Coef";
constexpr const char* kCoeffFile = "SST_REG_COEFF.ASC";

// Drops trailing blanks only, so that fixed-width, blank-padded IDs compare equal to their trimmed
// forms.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Safe for a prefix longer than s, since substr then returns all of s, which cannot equal the
// longer prefix.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

template <typename... Items>
void log_items(const Items&... items)
{
    // Writes every item as one line of the run log.
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, items...);
}

// Copy a count and the first count entries of a list, checking the count.
void copy_list(std::int32_t n, const ChannelList& from, std::int32_t& count, ChannelList& to, const char* what)
{
    // The lists hold 30 entries, so a count outside 0 to 30 is critical before anything is copied;
    // entries past n are left zero.
    hesk_critical(n < 0 || n > 30, std::string(what) + " count " + std::to_string(n) + " outside 0 to 30",
                  kInitRoutine, kModule);
    count = n;
    to.fill(0);
    for (std::int32_t i = 1; i <= n; ++i) to(i) = from(i);
}

// Rows of the table each regression function reads.
std::int32_t rows_needed(std::int32_t func)
{
    // Each count is the highest coefficient index the function reads: function 3 reads c(1) to
    // c(11), functions 7 and 8 read c(1) and c(5) to c(7), and function 10 reads up to c(6).
    // Unknown IDs give 0, so the row check in init_st_retrieval passes them and
    // st_retrieval_func_coef rejects them later.
    switch (func) {
    case 1:
    case 2: return 8;
    case 3: return 11;
    case 4:
    case 5:
    case 6:
    case 9: return 4;
    case 7:
    case 8: return 7;
    case 10: return 6;
    default: return 0;
    }
}

// Maps the method ID to a regression function number, 0 when nothing matches.
std::int32_t function_number(std::string_view id)
{
    std::int32_t f = 0;
    // Prefix tests come first and exact names after, so a later match overwrites an earlier one;
    // "NLSST..." gives 10 whatever follows it.
    if (starts_with(id, "GOES")) f = 1;
    if (starts_with(id, "MTSAT")) f = 1;
    if (starts_with(id, "MSG1")) f = 1;
    if (starts_with(id, "MSG2")) f = 1;
    if (starts_with(id, "MSG3")) f = 1;
    if (starts_with(id, "NLSST")) f = 10;
    // The exact names are compared with trailing blanks removed, so "ATSR" matches but
    // "ATSR2_NADIR_2C" does not give 4.
    const std::string_view whole = trim_right(id);
    if (whole == "MSG_NLS") f = 2;
    if (whole == "MSG_AEROSOL") f = 3;
    if (whole == "ATSR") f = 4;
    if (whole == "ATSR2_NADIR_2C") f = 5;
    if (whole == "ATSR2_NADIR_3C") f = 6;
    if (whole == "ATSR2_FWARD_2C") f = 7;
    if (whole == "ATSR2_FWARD_3C") f = 8;
    if (whole == "AATSR") f = 9;
    return f;
}

// Find the table of rtv.ID in the coefficient file and load it.
void load_coefficients(const std::string& path)
{
    // The file is a sequence of free-format records: a name, then the row and column counts of its
    // table, then the values; a record reading NO MATCH ends the list.
    hesk::freefmt::Reader in(path);
    hesk_critical(!in.is_open(), "Cannot open regression coefficient file " + path, kInitRoutine, kModule);

    const std::string id(trim_right(rtv.ID));
    std::string value;
    // Reads one name per pass until the name equals the ID; once a table is read the loop ends,
    // because value then holds the ID.
    while (std::string(trim_right(value)) != id) {
        // End of file or a read error leaves the loop with no table allocated, and
        // init_st_retrieval then treats that as critical.
        if (in.read({hesk::freefmt::Text{&value, 256}}) != hesk::freefmt::Status::Ok) break;
        if (trim_right(value) == "NO MATCH") {
            log_items("##### Unknown satellite #####", id);
            // Reaching the NO MATCH record stops the run, since no later record can hold the
            // table.
            hesk::stop_run(hesk::kExitAbandoned, "     Unknown satellite - abort process");
        }
        if (trim_right(value) != id) continue;

        std::int32_t nrows = 0;
        std::int32_t ncols = 0;
        in.read_or_stop({&nrows}, "number of coefficient rows");
        in.read_or_stop({&ncols}, "number of coefficient columns");
        // Only one or two columns are accepted, because the regression functions read at most
        // column 2.
        hesk_critical(nrows < 1 || ncols < 1 || ncols > 2,
                      "Coefficient table " + id + " in " + path + " has " + std::to_string(nrows) + " x " +
                          std::to_string(ncols) + " values; 1 or 2 columns of at least one row are needed",
                      kInitRoutine, kModule);
        rtv.NRows = nrows;
        rtv.NCols = ncols;
        // A table left from an earlier load is freed before the new one is allocated.
        if (rtv.Coeff.allocated()) rtv.Coeff.deallocate();
        try {
            rtv.Coeff.allocate(nrows, ncols);
        } catch (const std::bad_alloc&) {
            log_items("     Unable to allocate space for retrieval coefficients");
            hesk::stop_run(hesk::kExitAbandoned);
        }
        // All rows of column 1, then all rows of column 2: the array's own order.
        in.read_or_stop({std::span<float>(rtv.Coeff.data(), static_cast<std::size_t>(rtv.Coeff.size()))},
                        "regression coefficients");
    }
}

// Single-precision pieces of the regression formulas.
constexpr float kDegToRad = 0.017453292f;
constexpr float kCelsius = 273.15f;
constexpr float kMissingSST = -1.0e30f;

// Regression or physical rejection: zero ST with flag bit 4 set; st_smooth skips pixels that carry
// that bit.
void reject(PixelData& pixel)
{
    pixel.ST = 0.0f;
    pixel.Flags |= 4;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Set-up.

void init_st_retrieval(std::string_view data_dir, std::string_view method, std::int32_t nday_in,
                       const ChannelList& day_in, std::int32_t nnight_in, const ChannelList& night_in,
                       std::int32_t nstates, const ChannelList& states)
{
    // Every flag, list, table and work array is cleared first, so a second initialisation starts
    // from nothing.
    reset_retrieval_state();
    if (HeskErrorHandler::hesk_verbosity > 1) log_items("  Initialize ST Retrieval Structure");
    if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Define ST Retrieval Functions");

    std::string_view m = trim_right(method);
    // The ID is cut to kIDLength characters before any of the suffixes are looked for.
    if (m.size() > kIDLength) m = m.substr(0, kIDLength);
    rtv.ID = std::string(m);

    // For example "PHYSICAL-NLSST-SMOOTH" becomes "PHYSICAL-NLSST" with smoothing on; the PHYSICAL
    // branch below then leaves "NLSST" with the regression prior on.
    const std::size_t smooth = rtv.ID.find("-SMOOTH");
    smooth_st = smooth != std::string::npos;
    if (smooth_st) {
        rtv.ID = std::string(trim_right(rtv.ID.substr(0, smooth)));
        if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Using Atmospheric Smoothing algorithm");
    }

    physical_sst = false;
    physical_use_regression_sst = false;
    if (starts_with(rtv.ID, "PHYSICAL")) {
        // The prefixes are tested in order, ML first, so only one of the three flags can be set;
        // none set means optimal estimation.
        physical_ml = starts_with(rtv.ID, "PHYSICAL_ML");
        physical_nro = !physical_ml && starts_with(rtv.ID, "PHYSICAL_NRM");
        physical_mtls = !physical_ml && !physical_nro && starts_with(rtv.ID, "PHYSICAL_MTLS");
        if (physical_ml)
            log_items("    Physical(ML) Retrieval selected");
        else if (physical_nro)
            log_items("    Physical(NRO) Retrieval selected");
        else if (physical_mtls)
            log_items("    Physical(MTLS) Retrieval selected");
        else
            log_items("    Physical(OE) Retrieval selected");

        physical_sst = true;
        // Channel lists are stored only for physical methods; a pure regression never reads them.
        copy_list(nday_in, day_in, nday, day_list, "Day channel");
        copy_list(nnight_in, night_in, nnight, night_list, "Night channel");

        // Any dash after the PHYSICAL prefix splits off a regression ID, and the table for that ID
        // is loaded as for a regression method.
        const std::size_t dash = rtv.ID.find('-');
        if (dash != std::string::npos) {
            rtv.ID = std::string(trim_right(rtv.ID.substr(dash + 1)));
            physical_use_regression_sst = true;
            log_items("    Using regression SST as prior SST");
        }
        copy_list(nstates, states, stored_num_states, stored_states, "State");
    }

    rtv.Loaded = false;
    // A physical method without a regression prior needs no table, so it returns with Loaded still
    // false.
    if (physical_sst && !physical_use_regression_sst) return;

    log_items("    Load ST Retrieval Coefficients");
    if (HeskErrorHandler::hesk_verbosity > 3) log_items("      Retrieval Function : ", rtv.ID);

    std::string path(trim_right(data_dir));
    // Joins directory and file name, adding a slash only when the directory does not already end
    // in one.
    path += (!path.empty() && path.back() == '/') ? kCoeffFile : std::string("/") + kCoeffFile;
    load_coefficients(path);

    // A table that is not there would be read by every regression pixel.
    hesk_critical(!rtv.Coeff.allocated(),
                  "Regression coefficients for '" + rtv.ID + "' not found in " + path, kInitRoutine, kModule);

    // At verbosity 4 and above the table is logged one row at a time, with the row number and then
    // every column.
    if (HeskErrorHandler::hesk_verbosity > 3) {
        for (std::int32_t i = 1; i <= rtv.NRows; ++i) {
            std::string line(8, ' ');
            line += hesk::fmt::I(i, 2);
            for (std::int32_t j = 1; j <= rtv.NCols; ++j) line += hesk::fmt::F(rtv.Coeff(i, j), 10, 5);
            hesk::units::write_line(HeskErrorHandler::hesk_log_file_unit, line);
        }
    }

    rtv.Func_ID = function_number(rtv.ID);
    const std::int32_t rows = rows_needed(rtv.Func_ID);
    // Checking here, once, lets the per-pixel formulas read coefficients 1 to rows_needed without
    // testing the table again.
    hesk_critical(rtv.NRows < rows,
                  "Coefficient table " + rtv.ID + " has " + std::to_string(rtv.NRows) + " rows; regression function " +
                      std::to_string(rtv.Func_ID) + " needs " + std::to_string(rows),
                  kInitRoutine, kModule);
    // Function 10 always reads column 2, whatever the time of day.
    hesk_critical(rtv.Func_ID == 10 && rtv.NCols < 2,
                  "Coefficient table " + rtv.ID + " has no second column; regression function 10 needs it",
                  kInitRoutine, kModule);
    rtv.Loaded = true;
}

// Always returns 0; Loaded is cleared even when no table was held.
std::int32_t release_st_coeff()
{
    if (rtv.Coeff.allocated()) rtv.Coeff.deallocate();
    rtv.Loaded = false;
    return 0;
}

// Caches the answer from the first pixel seen, so later pixels with a different channel map still
// get that first answer.
bool use_37_daytime(const PixelData& pixel)
{
    if (!initialized_use_37) {
        use_37_value = false;
        if (physical_sst) {
            // Physical case: true when any day-list position maps to channel index 6 in the first
            // pixel's record.
            for (std::int32_t p = 1; p <= nday; ++p) {
                const std::int32_t pos = day_list(p);
                if (pos >= 1 && pos <= 30 && pixel.Chan(pos) == 6) use_37_value = true;
            }
        } else {
            // Regression case: only function 1 qualifies, and only when both its coefficients for
            // T6, c(3) and c(4), are non-zero.
            use_37_value = rtv.Func_ID == 1 && rtv.Coeff.allocated() && rtv.NRows >= 4 && rtv.Coeff(3, 1) != 0.0f &&
                           rtv.Coeff(4, 1) != 0.0f;
        }
        initialized_use_37 = true;
    }
    // Night pixels, with solar zenith above 90 degrees, never use it, whatever the cached value.
    if (pixel.SolZA > 90.0f) return false;
    return use_37_value;
}

bool st_use_physical() { return physical_sst; }
bool st_use_regression() { return !physical_sst; }
bool st_use_mtls() { return physical_mtls; }
bool st_physical_use_regression_sst() { return physical_use_regression_sst; }
std::int32_t st_get_number_of_states() { return stored_num_states; }
// Index i is taken as given; no range check is made here.
std::int32_t st_get_states(std::int32_t i) { return stored_states(i); }

// ---------------------------------------------------------------------------------
// Per-pixel dispatch.

void st_retrieval_func(PixelData& pixel, std::int32_t nstates, bool use_regression)
{
    // Pixels with flag bit 8 set are skipped and left untouched.
    if ((pixel.Flags & 8) != 0) return;
    // use_regression is chosen by the caller and overrides the physical method; the physical
    // methods are tested NRO first, then MTLS, and optimal estimation, which also covers maximum
    // likelihood, comes last.
    if (use_regression)
        st_retrieval_func_coef(pixel);
    else if (physical_nro)
        st_physical_nro(pixel, nstates);
    else if (physical_mtls)
        st_physical_mtls(pixel, nstates);
    else
        st_physical_oe(pixel, nstates);
}

void st_retrieval_func_coef(PixelData& pixel)
{
    const std::int32_t func = rtv.Func_ID;
    // Func_ID is 0 when the ID matched no function, so this turns an unknown regression into a
    // critical error on the first pixel.
    hesk_critical(func < 1 || func > 10, "Cannot match RTV%ID to any known function", kCoefRoutine, kModule);
    hesk_critical(!rtv.Coeff.allocated(), "No regression coefficients are loaded", kCoefRoutine, kModule);

    // SurfaceType 1 is treated as sea and 127 as a pixel without land/sea information.
    const std::int32_t mask = pixel.SurfaceType;
    const bool sea = mask == 1;
    const float T6 = pixel.Obs(6);
    const float T7 = pixel.Obs(7);
    const float T8 = pixel.Obs(8);
    const float T9 = pixel.Obs(9);
    const float SolZA = pixel.SolZA;
    const std::int32_t by_time = SolZA < 90.0f ? 1 : 2;

    // Without surface information, functions 1 and 10 reject the pixel, functions 2 and 3 give the
    // missing SST, and the others give 0.
    if (mask == 127) {
        if (func == 1 || func == 10)
            reject(pixel);
        else if (func == 2 || func == 3)
            pixel.ST = kMissingSST;
        else
            pixel.ST = 0.0f;
        return;
    }
    // Function 10 retrieves over sea only.
    if (func == 10 && !sea) {
        reject(pixel);
        return;
    }
    // Function 2 over land uses a fixed formula with no table values: m is the cosine of the
    // satellite zenith, e and d are the mean and difference of the channel 8 and 9 emissivities,
    // and w is TCWVb scaled by about 0.1, all worked in Celsius.
    if (func == 2 && !sea) {
        // Land surface temperature from the split window and the emissivities.
        const float m = std::cos(pixel.SatZA * kDegToRad);
        const float e = (pixel.Emissivity(8) + pixel.Emissivity(9)) * 0.5f;
        const float d = pixel.Emissivity(8) - pixel.Emissivity(9);
        const float w = pixel.TCWVb * 0.099999994f;
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        const float x = t8 - t9;
        const float lst = t8 + (3.17f - 0.64f * m) * x + (0.157f / m - 0.05f) * x * x +
                          (65.0f - 4.0f / (m * m)) * (1.0f - e) + (5.1f / m - 11.8f) * w * (1.0f - e) +
                          (24.0f / m - 180.0f) * d + (34.0f * m - 4.0f) * w * d - 0.6f;
        pixel.ST = lst + kCelsius;
        return;
    }

    // Functions 1 to 3 take column 1 by day and 2 by night; function 6 takes column 1 over sea and
    // 2 otherwise; function 10 takes column 2; the rest take column 1.
    std::int32_t col = 1;
    switch (func) {
    case 1:
    case 2:
    case 3: col = by_time; break;
    case 6: col = sea ? 1 : 2; break;
    case 10: col = 2; break;
    default: col = 1; break;
    }
    if (col > rtv.NCols)
        hesk_critical(true, "Coefficient table " + rtv.ID + " has no column " + std::to_string(col) + " for this pixel",
                      kCoefRoutine, kModule);
    // The table is stored column after column, so column col is contiguous from row 1, and c(k)
    // reads Coeff(k, col).
    const float* column = &rtv.Coeff(1, col);
    auto c = [column](int k) { return column[k - 1]; };  // coefficient k of the column

    // S is the secant of the satellite zenith minus one: at 0 degrees S is 0, and at 60 degrees,
    // where the cosine is 0.5, S is 1.
    const float S = 1.0f / std::cos(pixel.SatZA * kDegToRad) - 1.0f;

    switch (func) {
    case 1:
        // Over sea, a channel whose coefficient is non-zero and whose brightness temperature is
        // below 200 makes the pixel unusable, so it is rejected before the formula runs.
        if (sea && ((c(3) != 0.0f && T6 < 200.0f) || (c(5) != 0.0f && T8 < 200.0f) || (c(7) != 0.0f && T9 < 200.0f))) {
            reject(pixel);
            return;
        }
        // Each channel's weight grows linearly with S; for example, with S = 0 the result is c(1)
        // + c(3) T6 + c(5) T8 + c(7) T9.
        pixel.ST = c(2) * S + c(1) + (c(4) * S + c(3)) * T6 + (c(6) * S + c(5)) * T8 + (c(8) * S + c(7)) * T9;
        return;
    case 2: {
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        const float sb = pixel.SSTb - kCelsius;
        // The split-window difference t8 - t9 is weighted by a term that depends on the background
        // SST; c(6), c(7) S and c(8) are the offsets, and the result is worked in Celsius.
        float st = t8 * (c(2) * S + c(1)) + ((c(4) * S + c(3)) + c(5) * sb) * (t8 - t9) + c(6) + c(7) * S + c(8);
        pixel.ST = st + kCelsius;
        return;
    }
    case 3: {
        const float t6 = T6 - kCelsius;
        const float t7 = T7 - kCelsius;
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        // Four channels, each weighted linearly in S, with offsets c(9), c(10) S and c(11), worked
        // in Celsius and returned in kelvin.
        float st = t6 * (c(2) * S + c(1)) + t7 * (c(4) * S + c(3)) + t8 * (c(6) * S + c(5)) + t9 * (c(8) * S + c(7)) +
                   c(9) + c(10) * S + c(11);
        pixel.ST = st + kCelsius;
        return;
    }
    case 4:
    case 5:
    case 6:
    // These functions use fixed weights with no zenith term, and functions 7 and 8 skip
    // coefficients 2 to 4.
    case 9: pixel.ST = c(2) * T9 + c(1) + c(3) * T8 + c(4) * T6; return;
    case 7:
    case 8: pixel.ST = c(5) * T9 + c(1) + c(6) * T8 + c(7) * T6; return;
    case 10:
        // Function 10 by day uses T8 and the split window weighted by SSTb and S; by night it uses
        // T6 as well and is rejected when T6 is below 200.
        if (SolZA < 90.0f) {
            if (T9 < 200.0f || T8 < 200.0f) {
                reject(pixel);
                return;
            }
            pixel.ST = c(2) * T8 + c(1) + c(3) * pixel.SSTb * (T8 - T9) + c(4) * S * (T8 - T9) + c(5) * S;
        } else {
            if (T9 < 200.0f || T8 < 200.0f || T6 < 200.0f) {
                reject(pixel);
                return;
            }
            pixel.ST = c(2) * T6 + c(1) + c(3) * S * T6 + c(4) * (T8 - T9) + c(5) * S * (T8 - T9) + c(6) * S;
        }
        return;
    default: return;
    }
}

std::int32_t clean_up_st()
{
    // With no work arrays there is nothing to release, and the result is 0.
    if (!allocated_matrix) return 0;
    return release_physical_matrices();
}

void set_physical_retrieve_oe(std::int32_t mode)
{
    // Mode 1 is optimal estimation, with all three flags false, 2 maximum likelihood, 3 NRO and 4
    // MTLS; physical_sst itself is left as it is.
    hesk_critical(mode < 1 || mode > 4, "Error Use_OE variabiable out of range", "Set_Physical_Retrieval_OE", kModule);
    physical_ml = mode == 2;
    physical_nro = mode == 3;
    physical_mtls = mode == 4;
}

// ---------------------------------------------------------------------------------
// Sorting.

std::pair<std::size_t, std::size_t> partition(std::span<double> a)
{
    // Three parts: below, equal to and above the pivot, the mean of the first and last
    // values. Should rounding put that mean outside every value, the first value is
    // the pivot instead, so the equal part is never empty and every part that is
    // sorted further is smaller than the whole.
    const std::size_t n = a.size();
    // Three-way split in one pass: [0, lt) holds values below the pivot, [lt, gt) values equal to
    // it and [gt, n) values above it. For example, 5 1 9 with pivot 7 becomes 5 1 | | 9.
    auto split = [&](double pivot) {
        std::size_t lt = 0, i = 0, gt = n;
        while (i < gt) {
            if (a[i] < pivot)
                std::swap(a[lt++], a[i++]);
            else if (a[i] > pivot)
                std::swap(a[i], a[--gt]);
            else
                ++i;
        }
        return std::pair<std::size_t, std::size_t>(lt, gt);
    };
    auto parts = split(a[0] / 2 + a[n - 1] / 2);
    // A first value equal to every other keeps the equal part non-empty, so each recursion makes
    // progress.
    if (parts.first == n || parts.second == 0) parts = split(a[0]);
    return parts;
}

void qsort(std::span<double> values)
{
    // Empty and one-value spans are already in order, which ends the recursion.
    if (values.size() < 2) return;
    const auto [lt, gt] = partition(values);
    // Only the below and above parts are sorted further; the equal block is already in place.
    qsort(values.subspan(0, lt));
    qsort(values.subspan(gt));
}

void reset_retrieval_state()
{
    // The work arrays and the table are freed before the structure is reset, so that no allocation
    // is dropped while still held.
    release_physical_matrices();
    if (rtv.Coeff.allocated()) rtv.Coeff.deallocate();
    rtv = RetrievalSetup{};
    smooth_st = false;
    physical_sst = false;
    physical_ml = false;
    physical_nro = false;
    physical_mtls = false;
    physical_use_regression_sst = false;
    nday = 0;
    day_list.fill(0);
    nnight = 0;
    night_list.fill(0);
    stored_num_states = 0;
    stored_states.fill(0);
    initialized_use_37 = false;
    use_37_value = false;
    allocated_matrix = false;
}

// ---- Physical retrievals ----------------------------------------------------

Vector zb;
// Shared work arrays of the physical retrievals; the set setup function of each method decides
// which are allocated and in what shape.
Vector zret;
Matrix bmat, bmatinv;
Vector binv;
Vector deltaobs_day, deltaobs_night;
Matrix hmat_day, hmat_night;
Matrix rmat_day, rmat_night;
Matrix rmatinv_day, rmatinv_night;
Vector rinv_day, rinv_night;
Matrix smat_day, smat_night;
Vector lm_day, lm_night;
Matrix u_day, u_night;
Matrix v_day, v_night;
Matrix identity_day, identity_night;
Matrix invmat;
Matrix temp_day, temp_night;
Matrix gain_day, gain_night;
Matrix v2, temp2, temp3, mrm, temp4;
Vector rtv3, temp5;

// Pointers to the day or night arrays the latest pixel used; release_physical_matrices sets them
// back to null.
Vector* deltaobs = nullptr;
Matrix* hmat = nullptr;
Matrix* rmat = nullptr;
Matrix* rmatinv = nullptr;
Vector* rinv = nullptr;
Matrix* smat = nullptr;

// The sizes and owner the current set was built for, checked by needs_setup on every pixel.
std::int32_t nstate_stored = 0;
std::int32_t nday_array = 0;
std::int32_t nnight_array = 0;
bool bmat_cached = false;
bool bmat_singular = false;
// Positions of the two channels that MTLS adds as difference and mean rows, found once per work
// set.
std::int32_t day_extra_chan_1 = 0, day_extra_chan_2 = 0;
std::int32_t night_extra_chan_1 = 0, night_extra_chan_2 = 0;

namespace {

constexpr const char* kOERoutine = "ST_Physical_OE";
constexpr const char* kNRORoutine = "ST_Physical_NRO";
constexpr const char* kMTLSRoutine = "ST_Physical_MTLS";
// Some messages name the module as it was once spelled; the log keeps those texts.
constexpr const char* kModuleShort = "VOND_RetrieveST";
constexpr const char* kModuleOld = "VOND_RetrievaST";
constexpr const char* kPairRoutine = "PHYSICAL_MTLS";
constexpr const char* kSmoothModule = "VOND/VOND_RetrievaST";

// Largest state count and list length the fixed work buffers hold.
constexpr std::int32_t kMaxWork = 30;

using Departures = hesk::List<float, 30>;

template <typename A>
void release(A& a)
{
    if (a.allocated()) a.deallocate();
}

// The retrieval the work set was made for: the methods give the same names different
// shapes, and maximum likelihood keeps no inverse of B.
enum class SetOwner { None, OE, ML, NRO, MTLS };
// Lets needs_setup rebuild the set when the method changes, even at the same sizes.
SetOwner set_owner = SetOwner::None;

// Whether the work set must be (re)made for this retrieval and these sizes.
bool needs_setup(SetOwner owner, std::int32_t nstate)
{
    // Any change of method, state count or list count forces a full release and rebuild.
    return !allocated_matrix || owner != set_owner || nstate != nstate_stored || nnight != nnight_array ||
           nday != nday_array;
}

// Run an allocation step; a failure is critical.
template <typename F>
void allocate_set(F&& allocate, const char* routine)
{
    // bad_alloc and length_error both count as failure; everything allocated so far is released
    // before the critical call.
    bool failed = false;
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        failed = true;
    } catch (const std::length_error&) {
        failed = true;
    }
    if (failed) release_physical_matrices();
    hesk_critical(failed, "Cannot allocate arrays", routine, kModule);
}

// Called only after every allocation has succeeded, so allocated_matrix is never true for a
// partial set.
void record_sizes(SetOwner owner, std::int32_t nstate)
{
    set_owner = owner;
    nstate_stored = nstate;
    nday_array = nday;
    nnight_array = nnight;
    allocated_matrix = true;
}

void set_identity(Matrix& I, std::int32_t n)
{
    I.fill(0.0);
    for (std::int32_t i = 1; i <= n; ++i) I(i, i) = 1.0;
}

// Check, once per work set, that the pixel's record can serve the stored lists: every
// listed position names one of the pixel's channels, with a map index inside the
// observation table, and H (and B and R where the method reads them) are large enough.
// A list that breaks this would make every pixel read outside its record.
void check_pixel_record(const PixelData& pixel, std::int32_t nstate, bool uses_b_and_r, const char* routine)
{
    auto fail = [&](const std::string& what) { hesk_critical(true, what, routine, kModule); };
    // H is read as states by channels, so it must have at least nstate rows and NChan columns.
    if (!pixel.H.allocated() || pixel.H.size(1) < nstate || pixel.H.size(2) < pixel.NChan)
        fail("The pixel's H matrix does not hold " + std::to_string(nstate) + " states x " +
             std::to_string(pixel.NChan) + " channels");
    if (uses_b_and_r) {
        if (!pixel.B.allocated() || pixel.B.size(1) < nstate || pixel.B.size(2) < nstate)
            fail("The pixel's B matrix does not hold " + std::to_string(nstate) + " x " + std::to_string(nstate) +
                 " states");
        if (!pixel.R.allocated() || pixel.R.size(1) < pixel.NChan || pixel.R.size(2) < pixel.NChan)
            fail("The pixel's R matrix does not hold " + std::to_string(pixel.NChan) + " x " +
                 std::to_string(pixel.NChan) + " channels");
    }
    // Each list entry must be a position within NChan, and its map index must fall between 1 and
    // 30, the size of the departure buffer.
    auto check_list = [&](const ChannelList& list, std::int32_t n, const char* which) {
        for (std::int32_t k = 1; k <= n; ++k) {
            const std::int32_t p = list(k);
            if (p < 1 || p > pixel.NChan)
                fail(std::string(which) + " channel list entry " + std::to_string(k) + " is position " +
                     std::to_string(p) + ", outside the " + std::to_string(pixel.NChan) + " channels of the image");
            const std::int32_t map = pixel.Chan(p);
            if (map < 1 || map > 30)
                fail(std::string(which) + " channel list position " + std::to_string(p) + " has map index " +
                     std::to_string(map) + ", outside 1 to 30");
        }
    };
    check_list(day_list, nday, "Day");
    check_list(night_list, nnight, "Night");
}

// Observation minus background by channel position, single precision. With the
// regression prior the departures are re-based on the pixel's regression SST (held in
// ST): D = SSTb - ST moves every channel by D times its SST tangent linear.
void departures(const PixelData& pixel, Departures& t)
{
    if (!physical_use_regression_sst) {
        // Without the regression prior, all 30 departure entries are copied whatever NChan is.
        for (int p = 1; p <= 30; ++p) t(p) = static_cast<float>(pixel.ObsMinusBkg(p));
        return;
    }
    t.fill(0.0f);
    // For example, with SSTb 0.5 K above the regression SST and H(1, p) = 0.9, channel p's
    // departure rises by 0.45 K.
    const float D = pixel.SSTb - pixel.ST;
    for (std::int32_t p = 1; p <= pixel.NChan; ++p)
        t(p) = static_cast<float>(static_cast<double>(D) * pixel.H(1, p) + pixel.ObsMinusBkg(p));
}

// Every listed channel must be observed at 200 or more; a reflectance, a missing
// value or not-a-number fails.
bool listed_channels_valid(const PixelData& pixel, const ChannelList& list, std::int32_t n)
{
    // The test is written as not (value at least 200) so that NaN fails as well as small values.
    for (std::int32_t k = 1; k <= n; ++k)
        if (!(pixel.Obs(pixel.Chan(list(k))) >= 200.0f)) return false;
    return true;
}

// A matrix of the step could not be inverted: no SST for this pixel.
void reject_singular(PixelData& pixel)
{
    // kMissingST and flag bit 4 together mark the pixel as having no retrieval.
    pixel.ST = kMissingST;
    pixel.Flags |= 4;
}

// The normal matrix of NRO or MTLS is singular.
void mark_singular_normal(PixelData& pixel)
{
    pixel.ST = kMissingST;
    pixel.Retrieval_Diag(2) = static_cast<double>(kMissingST);
    pixel.Retrieval_Diag(3) = static_cast<double>(kMissingST);
    // Diagnostic 1 gets 1e30 so that the quality written to the product is obviously unusable.
    pixel.Retrieval_Diag(1) = static_cast<double>(1.0e30f);
}

// Whether a physical retrieval runs for the pixel: a pixel without land/sea
// information gets the missing SST; only two states are retrieved.
bool retrievable(PixelData& pixel, std::int32_t nstate, const char* routine)
{
    // Pixels without land/sea information return false before the state count is checked.
    if (pixel.SurfaceType == 127) {
        pixel.ST = kMissingST;
        return false;
    }
    // Only two states are supported: the OE prior fills zb(1) and zb(2), and the diagnostics store
    // zret(1) and zret(2).
    hesk_critical(nstate != 2, "Currently only supports 2 state variables", routine, kModule);
    return true;
}

// The regularised least-squares step of NRO and MTLS, h(k, i) being the tangent linear
// of channel k to state i: the normal matrix N = H^T H + reg I, its inverse in invmat,
// the gain G = H N^-1 (channels x states) and the increment zret = G^T y, which gives
// the pixel its SST. False, with the pixel marked, when N is singular.
template <typename Tangent>
bool regularised_step(PixelData& pixel, Tangent h, std::int32_t nchan, std::int32_t nstate, float reg,
                      const Matrix& I, Matrix& N, Matrix& G, const Vector& y)
{
    // N is symmetric, but both halves are computed; h is a functor so that NRO (states by
    // channels) and MTLS (channels by states) share this code.
    for (std::int32_t j = 1; j <= nstate; ++j)
        for (std::int32_t i = 1; i <= nstate; ++i) {
            double sum = 0.0;
            for (std::int32_t k = 1; k <= nchan; ++k) sum += h(k, i) * h(k, j);
            N(i, j) = static_cast<double>(reg) * I(i, j) + sum;
        }

    double det = 0.0;
    std::int32_t status = 0;
    // invmat is a shared work array, so NRO and MTLS both allocate it at nstate by nstate.
    HeskMatrixOps::invert(N, nstate, invmat, det, status);
    if (status != 0) {
        mark_singular_normal(pixel);
        return false;
    }

    for (std::int32_t j = 1; j <= nstate; ++j)
        for (std::int32_t k = 1; k <= nchan; ++k) {
            double sum = 0.0;
            for (std::int32_t i = 1; i <= nstate; ++i) sum += h(k, i) * invmat(i, j);
            G(k, j) = sum;
        }
    for (std::int32_t j = 1; j <= nstate; ++j) {
        double sum = 0.0;
        for (std::int32_t k = 1; k <= nchan; ++k) sum += G(k, j) * y(k);
        zret(j) = sum;
    }

    pixel.Retrieval_Diag(2) = zret(1);
    pixel.Retrieval_Diag(3) = zret(2);
    // zret is the increment on the background, so the SST is SSTb plus zret(1), here taken from
    // the background and not from the regression prior.
    pixel.ST = static_cast<float>(static_cast<double>(pixel.SSTb) + zret(1));
    return true;
}

// ---- Optimal estimation -------------------------------------------------------------

void setup_oe(const PixelData& pixel, std::int32_t n)
{
    // The pixel record is checked before the old set is released, so a bad list stops the run with
    // the earlier set still held.
    check_pixel_record(pixel, n, true, kOERoutine);
    release_physical_matrices();
    const std::int32_t d = nday;
    const std::int32_t m = nnight;
    allocate_set(
        [&] {
            zb.allocate(n);
            zret.allocate(n);
            bmat.allocate(n, n);
            bmatinv.allocate(n, n);
            binv.allocate(n);
            deltaobs_day.allocate(d);
            deltaobs_night.allocate(m);
            hmat_day.allocate(n, d);
            hmat_night.allocate(n, m);
            rmat_day.allocate(d, d);
            rmat_night.allocate(m, m);
            rmatinv_day.allocate(d, d);
            rmatinv_night.allocate(m, m);
            rinv_day.allocate(d);
            rinv_night.allocate(m);
            smat_day.allocate(n, n);
            smat_night.allocate(n, n);
        },
        kOERoutine);
    // OE and ML share this shape but get different owners, because ML has no B inverse.
    record_sizes(physical_ml ? SetOwner::ML : SetOwner::OE, n);
    // The cached B starts at zero, and bmat_cached false forces the first pixel to load and invert
    // its own B.
    bmat.fill(0.0);
    // The cache holds no B yet, so the first pixel's B is taken and inverted whatever
    // its values.
    bmat_cached = false;
    bmat_singular = false;
}

// ---- NRO ------------------------------------------------------------------------------

void setup_nro(const PixelData& pixel, std::int32_t n)
{
    // NRO reads no B or R from the pixel, so only H and the lists are checked.
    check_pixel_record(pixel, n, false, kNRORoutine);
    release_physical_matrices();
    const std::int32_t d = nday;
    const std::int32_t m = nnight;
    allocate_set(
        [&] {
            zret.allocate(n);
            deltaobs_day.allocate(d);
            deltaobs_night.allocate(m);
            hmat_day.allocate(n, d);
            hmat_night.allocate(n, m);
            // smat holds [H; dy], n+1 rows by d columns, for the SVD; lm has d+2 entries for the
            // singular values.
            smat_day.allocate(n + 1, d);
            smat_night.allocate(n + 1, m);
            lm_day.allocate(d + 2);
            lm_night.allocate(m + 2);
            identity_day.allocate(n, n);
            identity_night.allocate(n, n);
            // rmatinv is used here as the n by n normal matrix N, and temp as the gain, channels
            // by states.
            rmatinv_day.allocate(n, n);
            rmatinv_night.allocate(n, n);
            invmat.allocate(n, n);
            temp_day.allocate(d, n);
            temp_night.allocate(m, n);
            u_day.allocate(n + 1, d);
            u_night.allocate(n + 1, m);
            v_day.allocate(d, d);
            v_night.allocate(m, m);
        },
        kNRORoutine);
    record_sizes(SetOwner::NRO, n);
    set_identity(identity_day, n);
    set_identity(identity_night, n);
}

// ---- MTLS -----------------------------------------------------------------------------

// The first two listed positions whose map index is 6 (3.x um) or above 7 (10.x um
// and longer): they form the difference and mean rows of the extended system.
void find_pair(const PixelData& pixel, const ChannelList& list, std::int32_t n, std::int32_t& first,
               std::int32_t& second)
{
    first = 0;
    second = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t p = list(k);
        const std::int32_t map = pixel.Chan(p);
        // For example, a list whose map indices are 8, 6, 9 gives positions for 8 and 6; index 7
        // is never chosen.
        if (map == 6 || map > 7) {
            if (first == 0)
                first = p;
            else if (second == 0)
                second = p;
        }
    }
}

void setup_mtls(const PixelData& pixel, std::int32_t s)
{
    check_pixel_record(pixel, s, false, kMTLSRoutine);
    release_physical_matrices();
    // The MTLS system has two rows more than the channel list: the pair difference and the pair
    // mean.
    const std::int32_t d = nday + 2;
    const std::int32_t e = nnight + 2;
    allocate_set(
        [&] {
            zret.allocate(s);
            deltaobs_day.allocate(d);
            deltaobs_night.allocate(e);
            hmat_day.allocate(d, s);
            hmat_night.allocate(e, s);
            // smat holds [K y], rows by s+1 columns, so the state and departure columns are
            // decomposed together.
            smat_day.allocate(d, s + 1);
            smat_night.allocate(e, s + 1);
            lm_day.allocate(d);
            lm_night.allocate(e);
            u_day.allocate(d, s + 1);
            u_night.allocate(e, s + 1);
            v_day.allocate(d, d);
            v_night.allocate(e, e);
            identity_day.allocate(s, s);
            identity_night.allocate(s, s);
            rmatinv_day.allocate(s, s);
            rmatinv_night.allocate(s, s);
            gain_day.allocate(d, s);
            gain_night.allocate(e, s);
            invmat.allocate(s, s);
            v2.allocate(s, s);
            temp2.allocate(s, s);
            temp3.allocate(s, s);
            rtv3.allocate(s);
            mrm.allocate(s, s);
            temp4.allocate(s, s);
            temp5.allocate(s);
        },
        kMTLSRoutine);
    record_sizes(SetOwner::MTLS, s);
    set_identity(identity_day, s);
    set_identity(identity_night, s);

    find_pair(pixel, day_list, nday, day_extra_chan_1, day_extra_chan_2);
    // Without a full pair the set is released before the critical stop, so no half-built MTLS set
    // stays marked as allocated.
    if (day_extra_chan_1 == 0 || day_extra_chan_2 == 0) release_physical_matrices();
    hesk_critical(day_extra_chan_1 == 0 || day_extra_chan_2 == 0,
                  "3.9 or 11 mu channel missing from day list (PHYSICAL_MTLS)", kPairRoutine, kModuleOld);
    find_pair(pixel, night_list, nnight, night_extra_chan_1, night_extra_chan_2);
    if (night_extra_chan_1 == 0 || night_extra_chan_2 == 0) release_physical_matrices();
    hesk_critical(night_extra_chan_1 == 0 || night_extra_chan_2 == 0,
                  "3.9 or 11 mu channel missing from night list (PHYSICAL_MTLS)", kPairRoutine, kModuleOld);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Optimal estimation and maximum likelihood.

void calc_s_matrix_oe(const Matrix& H, const Matrix& Rinv, Matrix& S, std::int32_t nstate, std::int32_t nchan)
{
    // t holds one row of H Rinv, so more than kMaxWork channels would overrun it.
    hesk_critical(nchan > kMaxWork, "More than 30 channels in the S matrix", "Calc_S_Matrix_OE", kModule);
    double t[kMaxWork];
    for (std::int32_t i = 1; i <= nstate; ++i) {
        // Row i of H times Rinv.
        for (std::int32_t k = 1; k <= nchan; ++k) {
            double s = 0.0;
            for (std::int32_t l = 1; l <= nchan; ++l) s += H(i, l) * Rinv(l, k);
            t[k - 1] = s;
        }
        // Only the upper triangle is computed; each value is mirrored, so S = H Rinv H^T comes out
        // symmetric.
        for (std::int32_t j = i; j <= nstate; ++j) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= nchan; ++k) s += t[k - 1] * H(j, k);
            S(i, j) = s;
            S(j, i) = s;
        }
    }
}

double map_retrieval_fast(const Matrix& H, const Matrix& Rinv, const Vector& binv, const Vector& rinv,
                          const Matrix& S, const Vector& deltaobs, Vector& zret, std::int32_t nchan,
                          std::int32_t nstate, std::int32_t& status)
{
    hesk_critical(nchan > kMaxWork || nstate > kMaxWork, "More than 30 channels or states in the retrieval step",
                  "MAP_Retrieval_Fast", kModule);
    double Sinv[kMaxWork * kMaxWork];
    double T[kMaxWork * kMaxWork];
    double G[kMaxWork * kMaxWork];
    double dx[kMaxWork];
    // The local buffers are column-major with leading dimension nstate, so Sinv, T and G are
    // indexed alike.
    auto at = [nstate](std::int32_t i, std::int32_t j) { return (i - 1) + (j - 1) * nstate; };

    // 1. Inverse of S.
    double det = 0.0;
    HeskMatrixOps::invert(S.data(), nstate, Sinv, det, status);
    // A singular S returns cost 0 with status set, and the caller rejects the pixel.
    if (status != 0) return 0.0;

    // 2. T = H Rinv, then the gain G = Sinv T.
    for (std::int32_t k = 1; k <= nchan; ++k)
        for (std::int32_t i = 1; i <= nstate; ++i) {
            double s = 0.0;
            for (std::int32_t l = 1; l <= nchan; ++l) s += H(i, l) * Rinv(l, k);
            T[at(i, k)] = s;
        }
    for (std::int32_t k = 1; k <= nchan; ++k)
        for (std::int32_t i = 1; i <= nstate; ++i) {
            double s = 0.0;
            for (std::int32_t j = 1; j <= nstate; ++j) s += Sinv[at(i, j)] * T[at(j, k)];
            G[at(i, k)] = s;
        }

    // 3. Increment and update.
    for (std::int32_t i = 1; i <= nstate; ++i) {
        double s = 0.0;
        for (std::int32_t k = 1; k <= nchan; ++k) s += G[at(i, k)] * deltaobs(k);
        dx[i - 1] = s;
        // zret must hold the prior on entry; each state moves by dx, which is (S^-1 H Rinv)
        // applied to the departures.
        zret(i) = zret(i) + s;
    }

    // 4. and 5. Residual and cost, with the diagonals of B and R only.
    double cost = 0.0;
    // The cost adds dx weighted by the inverse variances of B and the fitted-minus-observed
    // residuals weighted by the inverse variances of R.
    for (std::int32_t i = 1; i <= nstate; ++i) cost += binv(i) * dx[i - 1] * dx[i - 1];
    for (std::int32_t k = 1; k <= nchan; ++k) {
        double r = 0.0;
        for (std::int32_t i = 1; i <= nstate; ++i) r += H(i, k) * dx[i - 1];
        r -= deltaobs(k);
        cost += rinv(k) * r * r;
    }
    return cost;
}

void st_physical_oe(PixelData& pixel, std::int32_t nstate)
{
    if (!retrievable(pixel, nstate, kOERoutine)) return;
    if (needs_setup(physical_ml ? SetOwner::ML : SetOwner::OE, nstate)) setup_oe(pixel, nstate);
    const std::int32_t n = nstate;

    Departures t{};
    departures(pixel, t);
    // The prior SST is the regression SST already in ST when a regression prior is used, and SSTb
    // otherwise.
    zb(1) = physical_use_regression_sst ? pixel.ST : pixel.SSTb;
    zb(2) = pixel.TCWVb;

    // The inverse of B is kept for as long as the pixels bring the same B.
    bool same = bmat_cached;
    // The inner break stops only the row loop; the outer loop ends because same is then false.
    for (std::int32_t j = 1; j <= n && same; ++j)
        for (std::int32_t i = 1; i <= n; ++i)
            if (pixel.B(i, j) != bmat(i, j)) {
                same = false;
                break;
            }
    if (!same) {
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i) bmat(i, j) = pixel.B(i, j);
        // binv holds only the inverse diagonal of B, for the cost; the full inverse is made only
        // for OE.
        for (std::int32_t i = 1; i <= n; ++i) binv(i) = 1.0 / bmat(i, i);
        bmat_cached = true;
        bmat_singular = false;
        // ML never weights the prior, so no inverse of B is made and bmat_singular stays false.
        if (!physical_ml) {
            double det = 0.0;
            std::int32_t status = 0;
            HeskMatrixOps::invert(bmat, n, bmatinv, det, status);
            bmat_singular = status != 0;
        }
    }

    // The lists are chosen by solar zenith below 90 degrees, so a NaN zenith counts as night here.
    const bool day = pixel.SolZA < 90.0f;
    const ChannelList& L = day ? day_list : night_list;
    const std::int32_t c = day ? nday : nnight;

    if (!listed_channels_valid(pixel, L, c)) {
        reject(pixel);
        return;
    }
    // Without the inverse of B the prior cannot be weighted.
    if (!physical_ml && bmat_singular) {
        reject_singular(pixel);
        return;
    }

    Vector& dobs = day ? deltaobs_day : deltaobs_night;
    Matrix& hm = day ? hmat_day : hmat_night;
    Matrix& rm = day ? rmat_day : rmat_night;
    Matrix& rmi = day ? rmatinv_day : rmatinv_night;
    // The departures, H columns and the R sub-block are gathered from the listed positions, so R
    // is reduced to the chosen channels.
    for (std::int32_t k = 1; k <= c; ++k) {
        const std::int32_t pk = L(k);
        dobs(k) = static_cast<double>(t(pk));
        for (std::int32_t i = 1; i <= n; ++i) hm(i, k) = pixel.H(i, pk);
        for (std::int32_t j = 1; j <= c; ++j) rm(j, k) = pixel.R(L(j), pk);
    }

    double det = 0.0;
    std::int32_t status = 0;
    HeskMatrixOps::invert(rm, c, rmi, det, status);
    if (status != 0) {
        reject_singular(pixel);
        return;
    }

    // The shared pointers are set to the arrays chosen for this pixel.
    deltaobs = &dobs;
    hmat = &hm;
    rmat = &rm;
    rmatinv = &rmi;
    smat = day ? &smat_day : &smat_night;
    rinv = day ? &rinv_day : &rinv_night;

    for (std::int32_t k = 1; k <= c; ++k) (*rinv)(k) = 1.0 / (*rmat)(k, k);

    calc_s_matrix_oe(*hmat, *rmatinv, *smat, n, c);
    // OE adds B^-1 to H Rinv H^T; ML leaves S as the data term alone.
    if (!physical_ml)
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i) (*smat)(i, j) = (*smat)(i, j) + bmatinv(i, j);

    // The step starts from the prior, so zret(1) after the step is the retrieved SST itself and
    // not an increment.
    for (std::int32_t i = 1; i <= n; ++i) zret(i) = zb(i);
    const double cost = map_retrieval_fast(*hmat, *rmatinv, binv, *rinv, *smat, *deltaobs, zret, c, n, status);
    if (status != 0) {
        reject_singular(pixel);
        return;
    }
    pixel.Retrieval_Diag(1) = cost;
    pixel.Retrieval_Diag(2) = zret(1);
    pixel.Retrieval_Diag(3) = zret(2);
    pixel.ST = static_cast<float>(zret(1));
}

// ---------------------------------------------------------------------------------
// NRO.

void st_physical_nro(PixelData& pixel, std::int32_t nstate)
{
    if (!retrievable(pixel, nstate, kNRORoutine)) return;
    if (needs_setup(SetOwner::NRO, nstate)) setup_nro(pixel, nstate);
    const std::int32_t n = nstate;

    Departures t{};
    departures(pixel, t);

    const bool day = pixel.SolZA < 90.0f;
    const ChannelList& L = day ? day_list : night_list;
    const std::int32_t c = day ? nday : nnight;
    if (!listed_channels_valid(pixel, L, c)) {
        reject(pixel);
        return;
    }

    Vector& dobs = day ? deltaobs_day : deltaobs_night;
    Matrix& hm = day ? hmat_day : hmat_night;
    for (std::int32_t k = 1; k <= c; ++k) {
        const std::int32_t pk = L(k);
        dobs(k) = static_cast<double>(t(pk));
        for (std::int32_t i = 1; i <= n; ++i) hm(i, k) = pixel.H(i, pk);
    }
    deltaobs = &dobs;
    hmat = &hm;
    smat = day ? &smat_day : &smat_night;
    rmatinv = day ? &rmatinv_day : &rmatinv_night;
    Vector& lm = day ? lm_day : lm_night;
    Matrix& u = day ? u_day : u_night;
    Matrix& v = day ? v_day : v_night;
    const Matrix& identity = day ? identity_day : identity_night;
    Matrix& temp = day ? temp_day : temp_night;

    // The SVD regularisation reads singular value n+1, which needs more channels than states.
    hesk_critical(c <= n, "Number of measurement channels <= number of retrieved states", kNRORoutine, kModuleShort);

    // The tangent linears with the departures as a last row.
    Matrix& A = *smat;
    // A is states by channels with the departures as row n+1, so its (n+1)-th singular value
    // measures how far the departures lie from the span of H.
    for (std::int32_t k = 1; k <= c; ++k) {
        for (std::int32_t i = 1; i <= n; ++i) A(i, k) = hm(i, k);
        A(n + 1, k) = dobs(k);
    }
    const std::int32_t svd_status = HeskMatrixOps::svdsingle(
        HeskMatrixOps::CView(A), HeskMatrixOps::VecView(lm), 0, HeskMatrixOps::View(u), 0, HeskMatrixOps::View(v));
    // A failed SVD is critical and not a per-pixel rejection, so it stops the whole run.
    hesk_critical(svd_status != 0, "Error in calculating SVD", kNRORoutine, kModuleOld);

    // Regularisation by the square of the (n+1)-th singular value as delivered; temp
    // holds H^T invmat, and the increment is (H H^T + sigma^2 I)^-1 H dy.
    const float sigma2 = static_cast<float>(lm(n + 1) * lm(n + 1));
    auto tangent = [&hm](std::int32_t k, std::int32_t i) { return hm(i, k); };  // hm is states x channels
    // The return value is ignored, because a singular N has already marked the pixel and nothing
    // follows.
    regularised_step(pixel, tangent, c, n, sigma2, identity, *rmatinv, temp, dobs);
}

// ---------------------------------------------------------------------------------
// MTLS.

void st_physical_mtls(PixelData& pixel, std::int32_t nstate)
{
    if (!retrievable(pixel, nstate, kMTLSRoutine)) return;
    if (needs_setup(SetOwner::MTLS, nstate)) setup_mtls(pixel, nstate);
    const std::int32_t s = nstate;

    Departures t{};
    departures(pixel, t);

    // Night from 90 degrees on; a solar zenith that is not a number counts as day.
    const bool night = pixel.SolZA >= 90.0f;
    const ChannelList& L = night ? night_list : day_list;
    const std::int32_t k = night ? nnight : nday;
    // a and b are the pair positions found at set-up from the first pixel's channel map.
    const std::int32_t a = night ? night_extra_chan_1 : day_extra_chan_1;
    const std::int32_t b = night ? night_extra_chan_2 : day_extra_chan_2;
    if (!listed_channels_valid(pixel, L, k)) {
        reject(pixel);
        return;
    }

    // Extended system: the listed channels, then the difference and the mean of the pair.
    const std::int32_t m = k + 2;
    Vector& y = night ? deltaobs_night : deltaobs_day;
    Matrix& K = night ? hmat_night : hmat_day;
    for (std::int32_t j = 1; j <= k; ++j) {
        const std::int32_t pj = L(j);
        y(j) = static_cast<double>(t(pj));
        for (std::int32_t i = 1; i <= s; ++i) K(j, i) = pixel.H(i, pj);
    }
    // The difference row has departure t(a) - t(b) and H row H(a) - H(b), and the mean row uses
    // half the sums, in the same units as the listed rows.
    y(k + 1) = static_cast<double>(t(a) - t(b));
    y(k + 2) = static_cast<double>((t(a) + t(b)) * 0.5f);
    for (std::int32_t i = 1; i <= s; ++i) {
        K(k + 1, i) = pixel.H(i, a) - pixel.H(i, b);
        K(k + 2, i) = (pixel.H(i, a) + pixel.H(i, b)) * 0.5;
    }

    deltaobs = &y;
    hmat = &K;
    smat = night ? &smat_night : &smat_day;
    rmatinv = night ? &rmatinv_night : &rmatinv_day;
    Vector& sigma = night ? lm_night : lm_day;
    Matrix& u = night ? u_night : u_day;
    Matrix& V = night ? v_night : v_day;
    const Matrix& I = night ? identity_night : identity_day;
    Matrix& G = night ? gain_night : gain_day;

    // [K y] and its singular values, with the right singular vectors.
    Matrix& Ky = *smat;
    for (std::int32_t r = 1; r <= m; ++r) {
        for (std::int32_t i = 1; i <= s; ++i) Ky(r, i) = K(r, i);
        Ky(r, s + 1) = y(r);
    }
    const std::int32_t svd_status = HeskMatrixOps::svdsingle(
        HeskMatrixOps::CView(Ky), HeskMatrixOps::VecView(sigma), 0, HeskMatrixOps::View(u), 1, HeskMatrixOps::View(V));
    hesk_critical(svd_status != 0, "Error in calculating SVD", kMTLSRoutine, kModuleOld);

    // Descending order, the columns of V following their values; equal values stay.
    const std::int64_t vrows = V.size(1);
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        // Bubble sort over the first s+1 singular values; the strict less-than leaves equal values
        // in their order, and their V columns move with them.
        for (std::int32_t i = 1; i <= s; ++i)
            if (sigma(i) < sigma(i + 1)) {
                std::swap(sigma(i), sigma(i + 1));
                for (std::int64_t r = 1; r <= vrows; ++r) std::swap(V(r, i), V(r, i + 1));
                exchanged = true;
            }
    }

    // lambda is the square of sigma(2) divided by channels times states: with 3 channels, 2 states
    // and sigma(2) = 1.2 the ratio is 0.2 and lambda is 0.04.
    const double ratio = sigma(2) / static_cast<double>(k * nstate);
    const float lambda = static_cast<float>(ratio * ratio);

    // Normal matrix A = K^T K + lambda I, gain G = K A^-1 and increment x = G^T y.
    auto tangent = [&K](std::int32_t r, std::int32_t i) { return K(r, i); };
    // After a singular normal matrix the pixel is already marked, and no quality is computed.
    if (!regularised_step(pixel, tangent, m, s, lambda, I, *rmatinv, G, y)) return;

    // Quality: r = W W^T x, W the leading s x s block of the ordered V, and
    // q = (I - K^T G)^T x; quality = |r| + 2 |q|.
    for (std::int32_t j = 1; j <= s; ++j)
        for (std::int32_t i = 1; i <= s; ++i) {
            // v2 is the transpose of W, the leading s by s block of V, and temp2 is W itself, so
            // temp3 = W W^T.
            v2(i, j) = V(j, i);
            temp2(j, i) = V(j, i);
        }
    for (std::int32_t j = 1; j <= s; ++j)
        for (std::int32_t i = 1; i <= s; ++i) {
            double sum = 0.0;
            for (std::int32_t l = 1; l <= s; ++l) sum += temp2(i, l) * v2(l, j);
            temp3(i, j) = sum;
        }
    for (std::int32_t j = 1; j <= s; ++j) {
        double sum = 0.0;
        for (std::int32_t l = 1; l <= s; ++l) sum += temp3(l, j) * zret(l);
        rtv3(j) = sum;
    }
    for (std::int32_t j = 1; j <= s; ++j)
        for (std::int32_t i = 1; i <= s; ++i) {
            double sum = 0.0;
            for (std::int32_t r = 1; r <= m; ++r) sum += K(r, i) * G(r, j);
            mrm(i, j) = sum;
            temp4(i, j) = I(i, j) - sum;
        }
    for (std::int32_t j = 1; j <= s; ++j) {
        double sum = 0.0;
        for (std::int32_t l = 1; l <= s; ++l) sum += temp4(l, j) * zret(l);
        temp5(j) = sum;
    }
    double rr = 0.0, qq = 0.0;
    for (std::int32_t j = 1; j <= s; ++j) {
        rr += rtv3(j) * rtv3(j);
        qq += temp5(j) * temp5(j);
    }
    // Only the quality goes into diagnostic 1; the SST was set by regularised_step.
    pixel.Retrieval_Diag(1) = std::sqrt(rr) + 2.0 * std::sqrt(qq);
}

// ---------------------------------------------------------------------------------
// Release.

std::int32_t release_physical_matrices()
{
    // release frees only what is allocated, so this is fine for any set, and the call works when
    // nothing is held.
    release(zb);
    release(zret);
    release(bmat);
    release(bmatinv);
    release(binv);
    release(deltaobs_day);
    release(deltaobs_night);
    release(hmat_day);
    release(hmat_night);
    release(rmat_day);
    release(rmat_night);
    release(rmatinv_day);
    release(rmatinv_night);
    release(rinv_day);
    release(rinv_night);
    release(smat_day);
    release(smat_night);
    release(lm_day);
    release(lm_night);
    release(u_day);
    release(u_night);
    release(v_day);
    release(v_night);
    release(identity_day);
    release(identity_night);
    release(invmat);
    release(temp_day);
    release(temp_night);
    release(gain_day);
    release(gain_night);
    release(v2);
    release(temp2);
    release(temp3);
    release(mrm);
    release(temp4);
    release(rtv3);
    release(temp5);
    deltaobs = nullptr;
    hmat = nullptr;
    rmat = nullptr;
    rmatinv = nullptr;
    rinv = nullptr;
    smat = nullptr;
    nstate_stored = 0;
    nday_array = 0;
    nnight_array = 0;
    // Clearing the owner and sizes makes needs_setup rebuild on the next physical pixel.
    set_owner = SetOwner::None;
    bmat_cached = false;
    bmat_singular = false;
    day_extra_chan_1 = day_extra_chan_2 = 0;
    night_extra_chan_1 = night_extra_chan_2 = 0;
    allocated_matrix = false;
    return 0;
}

// ---------------------------------------------------------------------------------
// Into the product.

void st_store_retrieval(const PixelData& pixel, VOND_Product::ProductData& prd, bool second_pass)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    prd.ST(e, l) = pixel.ST;
    // The MTLS quality is written only on the second pass; ST is written on every call.
    if (second_pass && physical_mtls) prd.MTLS_Quality(e, l) = static_cast<float>(pixel.Retrieval_Diag(1));
}

// ---------------------------------------------------------------------------------
// Smoothing.

void st_smooth(const HeskGlobals::ImageData& img, VOND_Product::ProductData& prd)
{
    // Runs only when the method carried "-SMOOTH".
    if (!smooth_st) return;
    constexpr const char* kRoutine = "ST_Smooth";
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;

    auto covers = [ne, nl](const auto& a) { return a.allocated() && a.size(1) >= ne && a.size(2) >= nl; };
    hesk_critical(!covers(prd.ST) || !covers(prd.Flags) || !covers(prd.PClr),
                  "The product does not hold the processed segment of " + std::to_string(ne) + " x " +
                      std::to_string(nl) + " pixels",
                  kRoutine, kSmoothModule);
    // The smoothing works on the difference from the 10.x um brightness temperature:
    // without that channel the field is left as retrieved.
    const hesk::Array<float, 2>& bt = img.Chan_Data(8);
    if (!covers(bt)) {
        HeskErrorHandler::hesk_warning(true, "No 10.x um channel: the SST field is not smoothed", kRoutine,
                                       kSmoothModule);
        return;
    }

    hesk::Array<float, 2> outST;
    hesk_critical(!hesk::try_allocate(outST, ne, nl), "Cannot allocate outST", kRoutine, kSmoothModule);

    // The output starts as a copy, so rejected pixels and pixels without usable neighbours keep
    // their retrieved values.
    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) outST(i, j) = prd.ST(i, j);

    hesk::write_log_line(hesk::units::kStdout, "     Smoothing ST field ");

    // Pixels with flag bits 2, 4, 8 or 128 are neither smoothed nor used as neighbours.
    auto usable = [&prd](std::int32_t i, std::int32_t j) { return (prd.Flags(i, j) & (2 | 4 | 8 | 128)) == 0; };
    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) {
            if (!usable(i, j)) continue;
            const std::int32_t i0 = std::max(i - 1, 1), i1 = std::min(i + 1, ne);
            // The window spans one element each side and two lines before to one line after, cut
            // at the segment edges.
            const std::int32_t j0 = std::max(j - 2, 1), j1 = std::min(j + 1, nl);
            float W = 0.0f;
            float A = 0.0f;
            for (std::int32_t q = j0; q <= j1; ++q)
                for (std::int32_t p = i0; p <= i1; ++p) {
                    if (!usable(p, q)) continue;
                    // The weight rises with PClr: PClr = 1 gives 1, and PClr = 0 gives about
                    // 0.0099.
                    const float w = (1.0f / (1.01f - prd.PClr(p, q))) * 0.01f;
                    W = W + w;
                    A = A + (prd.ST(p, q) - bt(p, q)) * w;
                }
            // Smoothed values go to outST, so every average reads only the unsmoothed ST of its
            // neighbours.
            if (W > 0.0f) outST(i, j) = (1.0f / W) * A + bt(i, j);
        }

    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) prd.ST(i, j) = outST(i, j);
}

}  // namespace VOND_RetrieveST
