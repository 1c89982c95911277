#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"

namespace HeskCovMatLoaders {

namespace {

constexpr int kHeaderLines = 17;
constexpr std::int32_t kMaxDim = kMaxCovDimension;


std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// Stop the run on a read that failed or a value that does not fit the record.
void check(bool bad, const std::string& path, std::string_view what, const CovFileRules& routine)
{
    if (!bad) return;
    std::string msg = "Covariance file ";
    msg += path;
    msg += ": ";
    msg += what;
    HeskErrorHandler::hesk_critical(true, msg, routine.routine, routine.module);
}

void check_read(hesk::freefmt::Status st, const hesk::freefmt::Reader& in, std::string_view item,
                const CovFileRules& routine)
{
    if (st == hesk::freefmt::Status::Ok) return;
    std::string what = "cannot read ";
    what += item;
    what += " (line " + std::to_string(in.line_number()) + ": " + in.last_error() + ")";
    check(true, in.path(), what, routine);
}

// A state line read whole: id, size and kind, or id and size with kind 1.
void read_state_line(hesk::freefmt::Reader& in, std::int32_t i, std::int32_t& id, std::int32_t& count,
                     std::int32_t& kind, const CovFileRules& routine)
{
    using hesk::freefmt::Status;
    std::string line;
    const Status st = in.read_line(line, 256);
    if (st == Status::Ok && hesk::freefmt::parse(line, {&id, &count, &kind}) == Status::Ok) return;
    kind = 1;
    if (st == Status::Ok && hesk::freefmt::parse(line, {&id, &count}) == Status::Ok) return;
    HeskErrorHandler::hesk_critical(true,
                                    "Error reading line (COV MATRIX) - state " + std::to_string(i) + " of " +
                                        in.path() + " (line " + std::to_string(in.line_number()) + ": '" + line +
                                        "')",
                                    routine.routine, routine.module);
}

// Steps shared by the readers once the file is known to exist: sizes, states,
// values array, bands and matrices.
std::int32_t read_cov_file(const std::string& path, CovarianceMatrix& cov, bool release_first,
                           const CovFileRules& routine)
{
    using hesk::freefmt::Status;
    using hesk::freefmt::Text;
    hesk::freefmt::Reader in(path);
    check(!in.is_open(), path, "cannot be opened" + in.refusal(), routine);

    std::string header;
    for (int i = 1; i <= kHeaderLines; ++i)
        check_read(in.read({Text{&header, 256}}), in, "header line " + std::to_string(i), routine);

    std::int32_t n = 0, nm = 0, nv = 0;
    check_read(in.read({&n, &nm, &nv}), in, "the matrix dimension, matrix count and state count", routine);
    check(n < 1, path, "matrix dimension " + std::to_string(n) + " is not positive", routine);
    check(n > kMaxDim, path,
          "matrix dimension " + std::to_string(n) + " is above " + std::to_string(kMaxDim), routine);
    check(nm < 1 || nm > HeskGlobals::Hesk_Max_Cov_Bands, path,
          "matrix count " + std::to_string(nm) + " is outside 1 to 10", routine);
    check(nv < 1 || nv > HeskGlobals::Hesk_Max_Cov_States, path,
          "state count " + std::to_string(nv) + " is outside 1 to 31", routine);
    cov.NMatrices = nm;
    cov.NStates = nv;
    cov.NDim = n;

    std::int64_t t = 0;
    for (std::int32_t i = 1; i <= nv; ++i) {
        std::int32_t id = 0, count = 0, kind = 0;
        if (routine.state_kind)
            read_state_line(in, i, id, count, kind, routine);
        else
            check_read(in.read({&id, &count}), in, "state variable " + std::to_string(i), routine);
        check(count < 1, path,
              "value count " + std::to_string(count) + " of state variable " + std::to_string(i) +
                  " is not positive",
              routine);
        cov.State_ID(i) = id;
        cov.State_NVals(i) = count;
        if (routine.state_kind) cov.State_Mult(i) = kind;
        t += count;
        check(t > kMaxDim, path,
              "value counts of state variables 1 to " + std::to_string(i) + " sum to " + std::to_string(t) +
                  ", above " + std::to_string(kMaxDim),
              routine);
    }

    // The matrix is square: its rows and columns are the state variables' values.
    check(t != n, path,
          "matrix dimension " + std::to_string(n) + " differs from the sum " + std::to_string(t) +
              " of the value counts of its state variables",
          routine);

    if (release_first && cov.Values.allocated()) cov.Values.deallocate();
    if (cov.Values.allocated()) return 1;  // an array that is already there is not replaced
    if (!hesk::try_allocate(cov.Values, static_cast<std::int64_t>(n), t, static_cast<std::int64_t>(nm))) return 1;

    const std::size_t per_matrix = static_cast<std::size_t>(n) * static_cast<std::size_t>(t);
    // The bounds of this file only: an entry no band line names holds 0 to 0.
    cov.Lat_Lo.fill(0.0f);
    cov.Lat_Hi.fill(0.0f);
    for (std::int32_t k = 1; k <= nm; ++k) {
        std::int32_t j = 0;
        float lo = 0.0f, hi = 0.0f;
        check_read(in.read({&j, &lo, &hi}), in, "the latitude bounds of matrix " + std::to_string(k), routine);
        check(j < 1 || j > HeskGlobals::Hesk_Max_Cov_Bands, path,
              "band index " + std::to_string(j) + " is outside 1 to 10", routine);
        // A pixel takes the matrix k of the band whose bounds are in entry k, so with more
        // than one matrix a band numbered otherwise than by its place would apply each
        // matrix at another band's latitudes. A lone matrix serves every latitude.
        check(nm > 1 && j != k, path,
              "band line " + std::to_string(in.line_number()) + " gives the number " + std::to_string(j) +
                  " to matrix " + std::to_string(k) +
                  ": with more than one matrix, each band is numbered by its place in the file (1, 2, ...)",
              routine);
        check(!(lo >= -90.0f && lo <= hi && hi <= 90.0f), path,
              "latitude bounds " + hesk::number_text(lo) + " to " + hesk::number_text(hi) + " of matrix " + std::to_string(k) +
                  " are reversed or outside -90 to 90",
              routine);
        cov.Lat_Lo(j) = lo;
        cov.Lat_Hi(j) = hi;
        std::span<float> values(cov.Values.data() + (k - 1) * per_matrix, per_matrix);
        check_read(in.read({values}), in, "the values of matrix " + std::to_string(k), routine);
        for (std::size_t p = 0; p < per_matrix; ++p) {
            const std::size_t i = p % static_cast<std::size_t>(n) + 1, c = p / static_cast<std::size_t>(n) + 1;
            const std::string at = "(" + std::to_string(i) + ", " + std::to_string(c) + ") of matrix " + std::to_string(k);
            check(!std::isfinite(values[p]), path, "value " + at + " is not finite: " + hesk::number_text(values[p]), routine);
            check(i == c && values[p] < 0.0f, path, "variance " + at + " is negative: " + hesk::number_text(values[p]),
                  routine);
        }
    }
    return 0;
}

// The error block of a missing file, then the end of the run.
[[noreturn]] void missing_file(const std::string& path, std::string_view routine)
{
    const int unit = HeskErrorHandler::hesk_log_file_unit;
    hesk::units::write_line(unit, " ERROR : File does not exist");
    hesk::units::write_line(unit, "         " + path);
    hesk::units::write_line(unit, "         SUBROUTINE " + std::string(routine));
    hesk::units::write_line(unit, "         CODE - /HeskPrg_DataReaders/HeskCovMatLoaders");
    hesk::stop_run(hesk::kExitAbandoned);
}

}  // namespace

std::int32_t read_cov_mat(std::string_view dir, std::string_view file, CovarianceMatrix& cov,
                          const CovFileRules& rules)
{
    std::string path(trim_right(dir));
    path += trim_right(file);
    if (!HeskSystemTools::file_exists(path)) missing_file(path, "Load_Cov_Matrix");
    return read_cov_file(path, cov, true, rules);
}

void check_retrieved_states(std::string_view job_file, std::int32_t nstates, const std::int32_t* states,
                            std::string_view dir, std::string_view file, const CovarianceMatrix& cov)
{
    const std::string path = "covariance file " + std::string(trim_right(dir)) + std::string(trim_right(file));
    const std::string job = " States of " + std::string(job_file);
    const auto stop = [](const std::string& text) {
        HeskErrorHandler::hesk_critical(true, text, "Check_Retrieved_States", kModule);
    };
    const std::int32_t nv = std::clamp(cov.NStates, 0, HeskGlobals::Hesk_Max_Cov_States);
    for (std::int32_t s = 0; s < nstates; ++s) {
        const std::int32_t id = states[s];
        const std::string state = "State " + std::to_string(id);
        if (std::find(states, states + s, id) != states + s)
            stop(state + " is named twice in" + job + " (" + path + ")");
        std::int32_t first = 0;  // rows of the states before it
        std::int32_t at = 0;
        for (std::int32_t i = 1; i <= nv && at == 0; ++i) {
            if (cov.State_ID(i) == id)
                at = i;
            else
                first += cov.State_NVals(i);
        }
        if (at == 0) stop(state + " of" + job + " is not a state of " + path);
        if (!cov.Values.allocated()) continue;
        for (std::int32_t k = 1; k <= cov.NMatrices; ++k)
            for (std::int32_t r = first + 1; r <= first + cov.State_NVals(at); ++r) {
                const float v = cov.Values(r, r, k);
                if (!(v > 0.0f))
                    stop(state + " of" + job + " has variance " + hesk::number_text(v) + ", not above 0, at (" +
                         std::to_string(r) + ", " + std::to_string(r) + ") of matrix " + std::to_string(k) + " of " +
                         path);
            }
    }
}

namespace {

// The ids of a list, separated by blanks.
std::string id_list(std::int32_t n, const std::int32_t* ids)
{
    std::string text;
    for (std::int32_t i = 0; i < n; ++i) text += (i == 0 ? "" : " ") + std::to_string(ids[i]);
    return text;
}

std::string covariance_ids(const CovarianceMatrix& cov)
{
    const std::int32_t nv = std::clamp(cov.NStates, 0, HeskGlobals::Hesk_Max_Cov_States);
    return id_list(nv, &cov.State_ID(1));
}

// "Matrix k (latitudes lo to hi)": matrix k with the bounds written above it. With more
// than one matrix they are those of entry k (the reader holds each band to its place);
// a lone matrix may be written under any band number, whose entry is then the only one
// the reader filled.
std::string matrix_text(const CovarianceMatrix& cov, std::int32_t k)
{
    std::int32_t e = k;
    if (cov.NMatrices == 1)
        for (std::int32_t b = HeskGlobals::Hesk_Max_Cov_Bands; b >= 1; --b)
            if (cov.Lat_Lo(b) != 0.0f || cov.Lat_Hi(b) != 0.0f) e = b;
    return "Matrix " + std::to_string(k) + " (latitudes " + hesk::number_text(cov.Lat_Lo(e)) + " to " +
           hesk::number_text(cov.Lat_Hi(e)) + ")";
}

// Where the symmetric part of a matrix stops being positive semi-definite: row 0 when
// it does not. row alone: the pivot of that row is below -tau of its variance; row and
// other: row other's pivot is within tau of 0 (the row depends on the rows before it),
// but its reduced covariance with the later row is not.
struct Indefinite {
    std::int32_t row = 0;
    std::int32_t other = 0;
};

// Semi-definite Cholesky factorisation, lower and column by column, of the n x n matrix
// a (column-major, its symmetric part; overwritten), measured on the correlation scale:
// a pivot is compared with tau times its own variance v(j, j), a reduced covariance
// with tau sqrt(v(i, i) v(j, j)). A row that depends on the rows before it adds nothing
// to the factor and is skipped. Comparisons are written so that a value that is not a
// number fails.
Indefinite semi_definite_cholesky(std::vector<double>& a, const std::vector<double>& var, std::int32_t n)
{
    const std::size_t ld = static_cast<std::size_t>(n);
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i + j * ld]; };
    for (std::size_t j = 0; j < ld; ++j) {
        const double d = at(j, j);
        const double tol = kSemiDefiniteTolerance * var[j];
        if (!(d >= -tol)) return {static_cast<std::int32_t>(j + 1), 0};
        if (d <= tol) {
            for (std::size_t i = j + 1; i < ld; ++i)
                if (!(std::abs(at(i, j)) <= kSemiDefiniteTolerance * std::sqrt(var[i] * var[j])))
                    return {static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1)};
            continue;
        }
        const double l = std::sqrt(d);
        for (std::size_t i = j + 1; i < ld; ++i) at(i, j) /= l;
        // The rows below take off this column's share; a zero multiplier (a state the
        // column does not touch) leaves its column as it is.
        for (std::size_t k = j + 1; k < ld; ++k) {
            const double lk = at(k, j);
            if (lk == 0.0) continue;
            for (std::size_t i = k; i < ld; ++i) at(i, k) -= at(i, j) * lk;
        }
    }
    return {};
}

}  // namespace

void check_state_order(std::string_view job_file, std::int32_t states_line, bool physical, std::int32_t nstates,
                       const std::int32_t* states, std::string_view dir, std::string_view file,
                       const CovarianceMatrix& cov)
{
    const std::string path = "covariance file " + std::string(trim_right(dir)) + std::string(trim_right(file));
    const auto stop = [](const std::string& text) {
        HeskErrorHandler::hesk_critical(true, text, "Check_State_Order", kModule);
    };
    const std::int32_t nv = std::clamp(cov.NStates, 0, HeskGlobals::Hesk_Max_Cov_States);
    const auto surface_temperature = [](std::int32_t id) { return id == 7 || id == 4 || id == 5; };
    bool sound = nv >= 1 && surface_temperature(cov.State_ID(1)) && cov.State_NVals(1) == 1;
    for (std::int32_t i = 1; i <= nv; ++i)
        if (cov.State_ID(i) == 10 && (i != 2 || cov.State_NVals(i) != 1)) sound = false;
    if (!sound)
        stop("The states of " + path + " are " + covariance_ids(cov) +
             ": the first must be a surface temperature (7, 5 or 4), water vapour (10) only the second, each of "
             "one value");
    if (!physical) return;
    const std::int32_t want[2] = {cov.State_ID(1), 10};
    if (nstates != 2 || states[0] != want[0] || states[1] != want[1])
        stop("States of " + std::string(job_file) + " at line " + std::to_string(states_line) + " are " +
             (nstates > 0 ? id_list(nstates, states) : std::string("none")) + ": the physical retrieval takes " +
             id_list(2, want) + ", the surface temperature and the water vapour in the order of " + path + " (" +
             covariance_ids(cov) + ")");
}

void check_covariance_matrices(std::string_view job_file, std::int32_t nstates, const std::int32_t* states,
                               std::string_view dir, std::string_view file, const CovarianceMatrix& cov)
{
    if (!cov.Values.allocated()) return;
    const std::string path = "covariance file " + std::string(trim_right(dir)) + std::string(trim_right(file));
    const auto stop = [](const std::string& text) {
        HeskErrorHandler::hesk_critical(true, text, "Check_Covariance_Matrices", kModule);
    };
    const std::int32_t n = static_cast<std::int32_t>(std::min(cov.Values.size(1), cov.Values.size(2)));
    const std::int32_t nm = static_cast<std::int32_t>(cov.Values.size(3));

    // The state id of every row, and the rows of the states retrieved, in the
    // covariance's order.
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> row_state(static_cast<std::size_t>(n) + 1, 0);
    const std::int32_t nv = std::clamp(cov.NStates, 0, HeskGlobals::Hesk_Max_Cov_States);
    std::int32_t first = 0;
    for (std::int32_t i = 1; i <= nv; ++i) {
        const bool retrieved = std::find(states, states + nstates, cov.State_ID(i)) != states + nstates;
        for (std::int32_t r = first + 1; r <= first + cov.State_NVals(i) && r <= n; ++r) {
            row_state[static_cast<std::size_t>(r)] = cov.State_ID(i);
            if (retrieved) rows.push_back(r);
        }
        first += cov.State_NVals(i);
    }
    const auto row_text = [&](std::int32_t r) {
        return "row " + std::to_string(r) + " (state " + std::to_string(row_state[static_cast<std::size_t>(r)]) + ")";
    };
    const std::size_t m = rows.size();
    std::vector<double> l(m * m);
    std::vector<double> whole(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    std::vector<double> var(static_cast<std::size_t>(n));

    for (std::int32_t k = 1; k <= nm; ++k) {
        const auto v = [&](std::int32_t i, std::int32_t j) { return static_cast<double>(cov.Values(i, j, k)); };
        // Symmetric to the precision a value printed with six digits keeps.
        for (std::int32_t j = 2; j <= n; ++j)
            for (std::int32_t i = 1; i < j; ++i)
                if (!(std::abs(v(i, j) - v(j, i)) <= 1e-5 * std::sqrt(v(i, i) * v(j, j))))
                    stop(matrix_text(cov, k) + " of " + path + " is not symmetric: (" + std::to_string(i) + ", " +
                         std::to_string(j) + ") holds " + hesk::number_text(cov.Values(i, j, k)) + " and (" +
                         std::to_string(j) + ", " + std::to_string(i) + ") holds " +
                         hesk::number_text(cov.Values(j, i, k)));
        // Positive definite over the block of the states retrieved, with a margin: each
        // pivot of its Cholesky factor (lower, column by column, in double precision) at
        // least kPivotMargin of its variance. The pixel's B is this block rounded to 32 bits
        // (the square of TCWVb, the land pixels' variances, the reduction to the
        // retrieval's states): the margin is what keeps it positive definite there. A
        // state not retrieved may keep a variance of 0.
        for (std::size_t c = 0; c < m; ++c) {
            const double vcc = v(rows[c], rows[c]);
            double d = vcc;
            for (std::size_t p = 0; p < c; ++p) d -= l[c + p * m] * l[c + p * m];
            if (!(d > 0.0 && d >= kPivotMargin * vcc)) {
                std::string text = matrix_text(cov, k) + " of " + path + " is not positive definite over the states " +
                                   id_list(nstates, states) + " of " + std::string(job_file) +
                                   ": its leading minor of order " + std::to_string(c + 1) + " is not positive";
                if (d > 0.0)
                    text += " with the margin each pivot keeps: its pivot is " +
                            hesk::number_text(static_cast<float>(d / vcc)) + " of its variance, below " +
                            hesk::number_text(kPivotMargin);
                stop(text);
            }
            const double lcc = std::sqrt(d);
            l[c + c * m] = lcc;
            for (std::size_t r = c + 1; r < m; ++r) {
                double e = v(rows[r], rows[c]);
                for (std::size_t p = 0; p < c; ++p) e -= l[r + p * m] * l[c + p * m];
                l[r + c * m] = e / lcc;
            }
        }
        // Positive semi-definite over every state, retrieved or not: the cloud detection
        // of every job, regression jobs included, forms S = H^T B H + R over them all.
        for (std::int32_t j = 1; j <= n; ++j) {
            var[static_cast<std::size_t>(j - 1)] = v(j, j);
            for (std::int32_t i = j; i <= n; ++i)
                whole[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)] =
                    0.5 * (v(i, j) + v(j, i));
        }
        const Indefinite bad = semi_definite_cholesky(whole, var, n);
        if (bad.row != 0)
            stop(matrix_text(cov, k) + " of " + path + " is not positive semi-definite over its states " +
                 covariance_ids(cov) + ": its factorisation fails at " + row_text(bad.row) +
                 (bad.other != 0 ? ", against " + row_text(bad.other) + ", which the rows before it determine" : ""));
    }
}

std::int32_t load_cov_mat(std::string_view dir, std::string_view file, CovarianceMatrix& cov)
{
    return read_cov_mat(dir, file, cov, {"Load_Cov_Matrix", kModule, false});
}

std::int32_t load_mo_cov_mat(CovarianceMatrix& cov)
{
    if (cov.Values.allocated()) return 1;
    const std::string path(kMoCovFile);
    if (!HeskSystemTools::file_exists(path)) missing_file(path, "Load_MO_Cov_Matrix");
    return read_cov_file(path, cov, false, {"Load_MO_Cov_Matrix", kModule, false});
}

}  // namespace HeskCovMatLoaders
