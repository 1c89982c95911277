// Set-up of the retrieval from the job, the queries of the pixel loop, the per-pixel
// dispatch and the sort.
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;

namespace {

// Routine name that every critical error raised during set-up reports.
constexpr const char* kInitRoutine = "Init_ST_Retrieval";
// File name appended to data_dir by init_st_retrieval.
constexpr const char* kCoeffFile = "SST_REG_COEFF.ASC";

// Removes trailing blanks only; tabs and leading blanks are kept.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// If s is shorter than prefix, the whole of s is compared, so the test fails unless the two are
// equal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

template <typename... Items>
void log_items(const Items&... items)
{
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, items...);
}

// Copy a count and the first count entries of a list, checking the count.
void copy_list(std::int32_t n, const ChannelList& from, std::int32_t& count, ChannelList& to, const char* what)
{
    // The count must lie in 0 to 30. The target is zero-filled first, so entries past n read 0.
    hesk_critical(n < 0 || n > 30, std::string(what) + " count " + std::to_string(n) + " outside 0 to 30",
                  kInitRoutine, kModule);
    count = n;
    to.fill(0);
    for (std::int32_t i = 1; i <= n; ++i) to(i) = from(i);
}

// Rows of the table each regression function reads.
std::int32_t rows_needed(std::int32_t func)
{
    // The highest row each regression formula reads: function 3 reads c(11), and function 10 at
    // night reads c(6). An unknown number needs no rows.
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

// Prefix tests run first and whole-name tests after them, and the last match wins. "MSG1_X" gives
// 1, "NLSST..." gives 10, and an unmatched ID gives 0, which st_retrieval_func_coef rejects as an
// unknown function.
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
void load_coefficients(RetrievalSetup& rtv, const std::string& path)
{
    hesk::freefmt::Reader in(path);
    hesk_critical(!in.is_open(), "Cannot open regression coefficient file " + path + in.refusal(), kInitRoutine, kModule);

    const std::string id(trim_right(rtv.ID));
    std::string value;
    // Text items are read until one equals the ID. A "NO MATCH" item stops the run. A failed read
    // ends the loop with Coeff unallocated, which the caller checks. Once a table is loaded, value
    // still equals the ID, so the first matching table is the one kept.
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
        // Only 1 or 2 columns are accepted, matching the day/night and sea/land column choices of
        // the regressions.
        hesk_critical(nrows < 1 || ncols < 1 || ncols > 2,
                      "Coefficient table " + id + " in " + path + " has " + std::to_string(nrows) + " x " +
                          std::to_string(ncols) + " values; 1 or 2 columns of at least one row are needed",
                      kInitRoutine, kModule);
        // The table is text: its size says nothing of how many values it holds, so the
        // row count is limited before the table is allocated.
        hesk_critical(nrows > kMaxCoeffRows,
                      "Coefficient table " + id + " in " + path + " states " + std::to_string(nrows) +
                          " rows; at most " + std::to_string(kMaxCoeffRows) + " are read",
                      kInitRoutine, kModule);
        rtv.NRows = nrows;
        rtv.NCols = ncols;
        // A table from an earlier matching pass is freed before the new one is allocated.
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
        // Each value is checked, so a NaN or infinity stops set-up rather than reaching a pixel.
        for (std::int32_t j = 1; j <= ncols; ++j)
            for (std::int32_t i = 1; i <= nrows; ++i)
                hesk_critical(!std::isfinite(rtv.Coeff(i, j)),
                              "Coefficient table " + id + " in " + path + ": coefficient (" + std::to_string(i) + ", " +
                                  std::to_string(j) + ") is not finite: " + hesk::number_text(rtv.Coeff(i, j)),
                              kInitRoutine, kModule);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Set-up.

void init_st_retrieval(Retrieval& r, std::string_view data_dir, std::string_view method, std::int32_t nday_in,
                       const ChannelList& day_in, std::int32_t nnight_in, const ChannelList& night_in,
                       std::int32_t nstates, const ChannelList& states)
{
    // Resetting the whole structure clears every flag, list and table of an earlier set-up.
    r = Retrieval{};  // whatever an earlier set-up held is released
    RetrievalSetup& rtv = r.rtv;
    if (HeskErrorHandler::hesk_verbosity > 1) log_items("  Initialize ST Retrieval Structure");
    if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Define ST Retrieval Functions");

    std::string_view m = trim_right(method);
    // The method string is cut to kIDLength characters before any flag is parsed from it.
    if (m.size() > kIDLength) m = m.substr(0, kIDLength);
    rtv.ID = std::string(m);

    // "-SMOOTH" anywhere turns smoothing on and cuts the ID there: "PHYSICAL-MSG2-SMOOTH" becomes
    // "PHYSICAL-MSG2".
    const std::size_t smooth = rtv.ID.find("-SMOOTH");
    rtv.smooth_st = smooth != std::string::npos;
    if (rtv.smooth_st) {
        rtv.ID = std::string(trim_right(rtv.ID.substr(0, smooth)));
        if (HeskErrorHandler::hesk_verbosity > 2) log_items("    Using Atmospheric Smoothing algorithm");
    }

    rtv.physical_sst = false;
    rtv.physical_use_regression_sst = false;
    if (starts_with(rtv.ID, "PHYSICAL")) {
        // ML is tested first, so "PHYSICAL_ML..." never selects NRO. With no flag set, optimal
        // estimation is used.
        rtv.physical_ml = starts_with(rtv.ID, "PHYSICAL_ML");
        rtv.physical_nro = !rtv.physical_ml && starts_with(rtv.ID, "PHYSICAL_NRM");
        rtv.physical_mtls = !rtv.physical_ml && !rtv.physical_nro && starts_with(rtv.ID, "PHYSICAL_MTLS");
        if (rtv.physical_ml)
            log_items("    Physical(ML) Retrieval selected");
        else if (rtv.physical_nro)
            log_items("    Physical(NRO) Retrieval selected");
        else if (rtv.physical_mtls)
            log_items("    Physical(MTLS) Retrieval selected");
        else
            log_items("    Physical(OE) Retrieval selected");

        rtv.physical_sst = true;
        copy_list(nday_in, day_in, rtv.nday, rtv.day_list, "Day channel");
        copy_list(nnight_in, night_in, rtv.nnight, rtv.night_list, "Night channel");

        // A dash left after the smoothing cut introduces a regression ID for the prior:
        // "PHYSICAL_MTLS-MSG2" leaves ID "MSG2".
        const std::size_t dash = rtv.ID.find('-');
        if (dash != std::string::npos) {
            rtv.ID = std::string(trim_right(rtv.ID.substr(dash + 1)));
            rtv.physical_use_regression_sst = true;
            log_items("    Using regression SST as prior SST");
        }
        copy_list(nstates, states, rtv.stored_num_states, rtv.stored_states, "State");
    }

    rtv.Loaded = false;
    // A purely physical retrieval reads no coefficient file, and Loaded stays false.
    if (rtv.physical_sst && !rtv.physical_use_regression_sst) return;

    log_items("    Load ST Retrieval Coefficients");
    if (HeskErrorHandler::hesk_verbosity > 3) log_items("      Retrieval Function : ", rtv.ID);

    std::string path(trim_right(data_dir));
    // A slash is inserted only when data_dir does not already end in one.
    path += (!path.empty() && path.back() == '/') ? kCoeffFile : std::string("/") + kCoeffFile;
    load_coefficients(rtv, path);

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

    // The function number is taken from the ID left after parsing, so a physical run with a
    // regression prior uses the regression named after the dash.
    rtv.Func_ID = function_number(rtv.ID);
    const std::int32_t rows = rows_needed(rtv.Func_ID);
    // For example, a table of 8 rows for function 3 stops set-up here.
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

// Always returns 0.
std::int32_t release_st_coeff(RetrievalSetup& rtv)
{
    if (rtv.Coeff.allocated()) rtv.Coeff.deallocate();
    rtv.Loaded = false;
    return 0;
}

// For physical runs, the 3.x um channel counts as used if any day-list position in 1 to 30 maps to
// it. For regressions, it counts only for function 1 with non-zero rows 3 and 4 of column 1, the
// terms that multiply T6.
void decide_use_37(Retrieval& r, const PixelData& pixel)
{
    const RetrievalSetup& rtv = r.rtv;
    RetrievalWork& w = r.work;
    w.use_37_value = false;
    if (rtv.physical_sst) {
        for (std::int32_t p = 1; p <= rtv.nday; ++p) {
            const std::int32_t pos = rtv.day_list(p);
            if (pos >= 1 && pos <= 30 && pixel.Chan(pos) == HeskGlobals::kMapIr03x) w.use_37_value = true;
        }
    } else {
        w.use_37_value = rtv.Func_ID == 1 && rtv.Coeff.allocated() && rtv.NRows >= 4 && rtv.Coeff(3, 1) != 0.0f &&
                         rtv.Coeff(4, 1) != 0.0f;
    }
    w.initialized_use_37 = true;
}

bool st_use_physical(const RetrievalSetup& rtv) { return rtv.physical_sst; }
bool st_use_regression(const RetrievalSetup& rtv) { return !rtv.physical_sst; }
bool st_use_mtls(const RetrievalSetup& rtv) { return rtv.physical_mtls; }
bool st_physical_use_regression_sst(const RetrievalSetup& rtv) { return rtv.physical_use_regression_sst; }
std::int32_t st_get_number_of_states(const RetrievalSetup& rtv) { return rtv.stored_num_states; }
std::int32_t st_get_states(const RetrievalSetup& rtv, std::int32_t i) { return rtv.stored_states(i); }

// Mode 1 clears all three flags (optimal estimation); modes 2, 3 and 4 set only ML, NRO or MTLS.
void set_physical_retrieve_oe(RetrievalSetup& rtv, std::int32_t mode)
{
    hesk_critical(mode < 1 || mode > 4, "Error Use_OE variabiable out of range", "Set_Physical_Retrieval_OE", kModule);
    rtv.physical_ml = mode == 2;
    rtv.physical_nro = mode == 3;
    rtv.physical_mtls = mode == 4;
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
    // it, and [gt, n) values above it.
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
    // Halving each value before adding keeps the mean finite for large values. With [5, 1, 4, 2]
    // the pivot is 3.5, leaving lt = gt = 2.
    auto parts = split(a[0] / 2 + a[n - 1] / 2);
    // If every value falls below the pivot (first == n) or above it (second == 0), a[0] is used as
    // the pivot instead, so a[0] lands in the equal part.
    if (parts.first == n || parts.second == 0) parts = split(a[0]);
    return parts;
}

void qsort(std::span<double> values)
{
    // Spans of zero or one value are already sorted.
    if (values.size() < 2) return;
    const auto [lt, gt] = partition(values);
    // Only the parts below and above the pivot are sorted further; the equal part [lt, gt) is
    // already in place.
    qsort(values.subspan(0, lt));
    qsort(values.subspan(gt));
}

}  // namespace VOND_RetrieveST
