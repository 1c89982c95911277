#include "VOND/VOND_RetrieveST.hpp"
#include "VOND/VOND_RetrieveST_Physical.hpp"

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;

RetrievalSetup rtv;
bool smooth_st = false;
bool physical_sst = false;
bool physical_ml = false;
bool physical_nro = false;
bool physical_mtls = false;
bool physical_use_regression_sst = false;
std::int32_t nday = 0;
ChannelList day_list{};
std::int32_t nnight = 0;
ChannelList night_list{};
std::int32_t stored_num_states = 0;
ChannelList stored_states{};
bool initialized_use_37 = false;
bool use_37_value = false;
bool allocated_matrix = false;

namespace {

constexpr const char* kInitRoutine = "Init_ST_Retrieval";
constexpr const char* kCoefRoutine = "ST_Retrieval_Func_Coef";
constexpr const char* kCoeffFile = "SST_REG_COEFF.ASC";

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

template <typename... Items>
void log_items(const Items&... items)
{
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, items...);
}

// Copy a count and the first count entries of a list, checking the count.
void copy_list(std::int32_t n, const ChannelList& from, std::int32_t& count, ChannelList& to, const char* what)
{
    hesk_critical(n < 0 || n > 30, std::string(what) + " count " + std::to_string(n) + " outside 0 to 30",
                  kInitRoutine, kModule);
    count = n;
    to.fill(0);
    for (std::int32_t i = 1; i <= n; ++i) to(i) = from(i);
}

// Rows of the table each regression function reads.
std::int32_t rows_needed(std::int32_t func)
{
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

std::int32_t function_number(std::string_view id)
{
    std::int32_t f = 0;
    if (starts_with(id, "GOES")) f = 1;
    if (starts_with(id, "MTSAT")) f = 1;
    if (starts_with(id, "MSG1")) f = 1;
    if (starts_with(id, "MSG2")) f = 1;
    if (starts_with(id, "MSG3")) f = 1;
    if (starts_with(id, "NLSST")) f = 10;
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
    hesk::freefmt::Reader in(path);
    hesk_critical(!in.is_open(), "Cannot open regression coefficient file " + path, kInitRoutine, kModule);

    const std::string id(trim_right(rtv.ID));
    std::string value;
    while (std::string(trim_right(value)) != id) {
        if (in.read({hesk::freefmt::Text{&value, 256}}) != hesk::freefmt::Status::Ok) break;
        if (trim_right(value) == "NO MATCH") {
            log_items("##### Unknown satellite #####", id);
            hesk::stop_run(hesk::kExitAbandoned, "     Unknown satellite - abort process");
        }
        if (trim_right(value) != id) continue;

        std::int32_t nrows = 0;
        std::int32_t ncols = 0;
        in.read_or_stop({&nrows}, "number of coefficient rows");
        in.read_or_stop({&ncols}, "number of coefficient columns");
        hesk_critical(nrows < 1 || ncols < 1 || ncols > 2,
                      "Coefficient table " + id + " in " + path + " has " + std::to_string(nrows) + " x " +
                          std::to_string(ncols) + " values; 1 or 2 columns of at least one row are needed",
                      kInitRoutine, kModule);
        rtv.NRows = nrows;
        rtv.NCols = ncols;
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
    reset_retrieval_state();
    if (HeskErrorHandler::hesk_verbosity > 1) log_items("  Initialize ST Retrieval Structure");
    if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Define ST Retrieval Functions");

    std::string_view m = trim_right(method);
    if (m.size() > kIDLength) m = m.substr(0, kIDLength);
    rtv.ID = std::string(m);

    const std::size_t smooth = rtv.ID.find("-SMOOTH");
    smooth_st = smooth != std::string::npos;
    if (smooth_st) {
        rtv.ID = std::string(trim_right(rtv.ID.substr(0, smooth)));
        if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Using Atmospheric Smoothing algorithm");
    }

    physical_sst = false;
    physical_use_regression_sst = false;
    if (starts_with(rtv.ID, "PHYSICAL")) {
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
        copy_list(nday_in, day_in, nday, day_list, "Day channel");
        copy_list(nnight_in, night_in, nnight, night_list, "Night channel");

        const std::size_t dash = rtv.ID.find('-');
        if (dash != std::string::npos) {
            rtv.ID = std::string(trim_right(rtv.ID.substr(dash + 1)));
            physical_use_regression_sst = true;
            log_items("    Using regression SST as prior SST");
        }
        copy_list(nstates, states, stored_num_states, stored_states, "State");
    }

    rtv.Loaded = false;
    if (physical_sst && !physical_use_regression_sst) return;

    log_items("    Load ST Retrieval Coefficients");
    if (HeskErrorHandler::hesk_verbosity > 3) log_items("      Retrieval Function : ", rtv.ID);

    std::string path(trim_right(data_dir));
    path += (!path.empty() && path.back() == '/') ? kCoeffFile : std::string("/") + kCoeffFile;
    load_coefficients(path);

    // A table that is not there would be read by every regression pixel.
    hesk_critical(!rtv.Coeff.allocated(),
                  "Regression coefficients for '" + rtv.ID + "' not found in " + path, kInitRoutine, kModule);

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
    hesk_critical(rtv.NRows < rows,
                  "Coefficient table " + rtv.ID + " has " + std::to_string(rtv.NRows) + " rows; regression function " +
                      std::to_string(rtv.Func_ID) + " needs " + std::to_string(rows),
                  kInitRoutine, kModule);
    hesk_critical(rtv.Func_ID == 10 && rtv.NCols < 2,
                  "Coefficient table " + rtv.ID + " has no second column; regression function 10 needs it",
                  kInitRoutine, kModule);
    rtv.Loaded = true;
}

std::int32_t release_st_coeff()
{
    if (rtv.Coeff.allocated()) rtv.Coeff.deallocate();
    rtv.Loaded = false;
    return 0;
}

bool use_37_daytime(const PixelData& pixel)
{
    if (!initialized_use_37) {
        use_37_value = false;
        if (physical_sst) {
            for (std::int32_t p = 1; p <= nday; ++p) {
                const std::int32_t pos = day_list(p);
                if (pos >= 1 && pos <= 30 && pixel.Chan(pos) == 6) use_37_value = true;
            }
        } else {
            use_37_value = rtv.Func_ID == 1 && rtv.Coeff.allocated() && rtv.NRows >= 4 && rtv.Coeff(3, 1) != 0.0f &&
                           rtv.Coeff(4, 1) != 0.0f;
        }
        initialized_use_37 = true;
    }
    if (pixel.SolZA > 90.0f) return false;
    return use_37_value;
}

bool st_use_physical() { return physical_sst; }
bool st_use_regression() { return !physical_sst; }
bool st_use_mtls() { return physical_mtls; }
bool st_physical_use_regression_sst() { return physical_use_regression_sst; }
std::int32_t st_get_number_of_states() { return stored_num_states; }
std::int32_t st_get_states(std::int32_t i) { return stored_states(i); }

// ---------------------------------------------------------------------------------
// Per-pixel dispatch.

void st_retrieval_func(PixelData& pixel, std::int32_t nstates, bool use_regression)
{
    if ((pixel.Flags & 8) != 0) return;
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
    hesk_critical(func < 1 || func > 10, "Cannot match RTV%ID to any known function", kCoefRoutine, kModule);
    hesk_critical(!rtv.Coeff.allocated(), "No regression coefficients are loaded", kCoefRoutine, kModule);

    const std::int32_t mask = pixel.SurfaceType;
    const bool sea = mask == 1;
    const float T6 = pixel.Obs(6);
    const float T7 = pixel.Obs(7);
    const float T8 = pixel.Obs(8);
    const float T9 = pixel.Obs(9);
    const float SolZA = pixel.SolZA;
    const std::int32_t by_time = SolZA < 90.0f ? 1 : 2;

    if (mask == 127) {
        if (func == 1 || func == 10)
            reject(pixel);
        else if (func == 2 || func == 3)
            pixel.ST = kMissingSST;
        else
            pixel.ST = 0.0f;
        return;
    }
    if (func == 10 && !sea) {
        reject(pixel);
        return;
    }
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
    const float* column = &rtv.Coeff(1, col);
    auto c = [column](int k) { return column[k - 1]; };  // coefficient k of the column

    const float S = 1.0f / std::cos(pixel.SatZA * kDegToRad) - 1.0f;

    switch (func) {
    case 1:
        if (sea && ((c(3) != 0.0f && T6 < 200.0f) || (c(5) != 0.0f && T8 < 200.0f) || (c(7) != 0.0f && T9 < 200.0f))) {
            reject(pixel);
            return;
        }
        pixel.ST = c(2) * S + c(1) + (c(4) * S + c(3)) * T6 + (c(6) * S + c(5)) * T8 + (c(8) * S + c(7)) * T9;
        return;
    case 2: {
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        const float sb = pixel.SSTb - kCelsius;
        float st = t8 * (c(2) * S + c(1)) + ((c(4) * S + c(3)) + c(5) * sb) * (t8 - t9) + c(6) + c(7) * S + c(8);
        pixel.ST = st + kCelsius;
        return;
    }
    case 3: {
        const float t6 = T6 - kCelsius;
        const float t7 = T7 - kCelsius;
        const float t8 = T8 - kCelsius;
        const float t9 = T9 - kCelsius;
        float st = t6 * (c(2) * S + c(1)) + t7 * (c(4) * S + c(3)) + t8 * (c(6) * S + c(5)) + t9 * (c(8) * S + c(7)) +
                   c(9) + c(10) * S + c(11);
        pixel.ST = st + kCelsius;
        return;
    }
    case 4:
    case 5:
    case 6:
    case 9: pixel.ST = c(2) * T9 + c(1) + c(3) * T8 + c(4) * T6; return;
    case 7:
    case 8: pixel.ST = c(5) * T9 + c(1) + c(6) * T8 + c(7) * T6; return;
    case 10:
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

// ---------------------------------------------------------------------------------
// Physical retrievals: VOND_RetrieveST_Physical.cpp.

std::int32_t clean_up_st()
{
    if (!allocated_matrix) return 0;
    return release_physical_matrices();
}

void set_physical_retrieve_oe(std::int32_t mode)
{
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
    if (parts.first == n || parts.second == 0) parts = split(a[0]);
    return parts;
}

void qsort(std::span<double> values)
{
    if (values.size() < 2) return;
    const auto [lt, gt] = partition(values);
    qsort(values.subspan(0, lt));
    qsort(values.subspan(gt));
}

void reset_retrieval_state()
{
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

}  // namespace VOND_RetrieveST
