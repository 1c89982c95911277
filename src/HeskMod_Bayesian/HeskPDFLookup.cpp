#include "HeskMod_Bayesian/HeskPDFLookup.hpp"

#include <netcdf.h>

#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace HeskPDFLookup {

namespace {

constexpr char kRoutine[] = "Load_PDF";
constexpr char kModule[] = "HeskMisc/HeskPDFLookup";
constexpr int kMaxDims = HeskGlobals::Hesk_Max_NcPDF_Dims;
constexpr int kMaxChan = HeskGlobals::Hesk_Max_Chans;

// The largest table: a netCDF-4 file may state far more values than it stores, and the
// table is allocated whole. The limits of the text tables serve: up to 1000 bins a
// dimension (a bin of 0.1 K over 100 K of brightness temperature, or of 0.1 degree over
// a half circle of angle) and 16,777,216 (2^24) values, 64 MiB of densities: four
// dimensions of 64 bins, or two of 1000 bins and one of 16.
constexpr std::size_t kMaxBins = 1000;
constexpr std::int64_t kMaxValues = 16777216;

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The library's text of a status, held in 80 characters without trailing blanks.
std::string nc_text(int status)
{
    std::string t = nc_strerror(status);
    if (t.size() > 80) t.resize(80);
    return std::string(trim_right(t));
}

void error(const std::string& message, bool with_source = true)
{
    if (with_source)
        HeskErrorHandler::hesk_error(true, message, kRoutine, kModule);
    else
        HeskErrorHandler::hesk_error(true, message);
}

// Closes the file on every way out of the loader.
struct NcFile {
    int id = -1;
    ~NcFile()
    {
        if (id >= 0) nc_close(id);
    }
    int close()
    {
        const int st = nc_close(id);
        id = -1;
        return st;
    }
};

bool channel_ok(std::int32_t c) { return c >= 1 && c <= kMaxChan; }

// Status of an attribute that exists but does not hold exactly one value (netCDF
// statuses are never this value).
constexpr int kNotOneValue = std::numeric_limits<int>::min();

// Read an attribute that must hold exactly one value. The library writes every value
// an attribute holds, so its length is checked first: a longer one would be written
// over whatever follows the target. count receives the number of values found.
template <typename T>
int get_one_att(int nc, int var, const char* name, T& out, std::size_t& count)
{
    count = 0;
    const int st = nc_inq_attlen(nc, var, name, &count);
    if (st != NC_NOERR) return st;
    if (count != 1) return kNotOneValue;
    if constexpr (std::is_same_v<T, float>)
        return nc_get_att_float(nc, var, name, &out);
    else
        return nc_get_att_int(nc, var, name, &out);
}

}  // namespace

std::int32_t load_pdf(std::string_view path_in, NcPdfTable& table, std::string_view variable)
{
    const std::string path(trim_right(path_in));
    // A load replaces the table: old values must not survive a failed load.
    if (table.Data.allocated()) table.Data.deallocate();

    // A header whose counts the file cannot hold never reaches the library, nor a
    // netCDF-4 file on which the library crashes or never returns (a child process opens
    // it first); when the library fails in the child, the file is not opened again. The
    // file is opened once: the checks and the library read that file, held open until the
    // library has closed it.
    const HeskNetCDFProbe::CheckedInput input = HeskNetCDFProbe::open_checked(path);
    const HeskNetCDFProbe::Verdict& probe = input.Result;
    if (!probe.Fault.empty()) {
        error("Unable to read PDF:" + path);
        error(probe.Fault, false);
        return -1;
    }
    NcFile f;
    int st = probe.Status != NC_NOERR ? probe.Status : nc_open(input.LibraryName.c_str(), NC_NOWRITE, &f.id);
    if (st != NC_NOERR) {
        f.id = -1;
        error("Unable to read PDF:" + path);
        error(nc_text(st), false);
        return -1;
    }

    int varid = -1;
    const std::string var(variable);
    if (nc_inq_varid(f.id, var.c_str(), &varid) != NC_NOERR) {
        error(path + " does not contain a PDF variable");
        return -1;
    }

    int ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    st = nc_inq_varndims(f.id, varid, &ndims);
    if (st == NC_NOERR && ndims > kMaxDims) {
        error("PDF variable of " + path + " has " + std::to_string(ndims) + " dimensions; at most " +
              std::to_string(kMaxDims) + " are supported");
        return -1;
    }
    if (st == NC_NOERR) st = nc_inq_vardimid(f.id, varid, dimids);
    if (st != NC_NOERR) {
        error("Unable to read PDF:" + path);
        error(nc_text(st), false);
        return -1;
    }
    table.NDims = ndims;

    // Table dimension k is the k-th fastest: the C interface lists the slowest first.
    const auto dimid_of = [&](int k) { return dimids[ndims - k]; };
    std::int64_t nvalues = 1;
    for (int k = 1; k <= ndims; ++k) {
        std::size_t len = 0;
        st = nc_inq_dimlen(f.id, dimid_of(k), &len);
        if (st != NC_NOERR) {
            error("Unable to read PDF:" + path);
            error(nc_text(st), false);
            return -1;
        }
        // Each factor is at most kMaxBins and the product at most kMaxValues before the
        // next factor, so the product cannot overflow.
        if (len < 1 || len > static_cast<std::size_t>(kMaxBins)) {
            error("PDF variable of " + path + ": dimension " + std::to_string(k) + " has " + std::to_string(len) +
                  " bins; wanted 1 to " + std::to_string(kMaxBins));
            return -1;
        }
        table.Dim_Len(k) = static_cast<std::int32_t>(len);
        table.Stride(k) = (k == 1) ? 1 : table.Stride(k - 1) * table.Dim_Len(k - 1);
        nvalues *= static_cast<std::int64_t>(len);
        if (nvalues > kMaxValues) {
            error("PDF variable of " + path + " holds more than " + std::to_string(kMaxValues) + " values");
            return -1;
        }
    }
    for (int k = ndims + 1; k <= kMaxDims; ++k) {
        table.Dim_Len(k) = 0;
        table.Stride(k) = 0;
    }

    // In a classic file the values must lie within the file (they are not read before
    // the table for them is allocated).
    if (const std::string fault =
            HeskNetCDFHeader::fd_data_fault(input.File.get(), path, std::array{std::string_view(var)});
        !fault.empty()) {
        error("PDF variable of " + fault);
        return -1;
    }

    try {
        table.Data.allocate(nvalues);
    } catch (const std::bad_alloc&) {
        error("Unable to allocate memory for PDF");
        return -1;
    }

    // The whole variable in the file's own order: table dimension 1 fastest.
    const std::span<float> values(table.Data.data(), static_cast<std::size_t>(nvalues));
    st = HeskNetCDFHeader::read_values(f.id, varid, nullptr, nullptr, values);
    if (st != NC_NOERR) {
        table.Data.deallocate();
        error("Unable to read PDF:" + path);
        error(nc_text(st), false);
        return -1;
    }
    // A density table has no missing points: a value the file never held is no density.
    if (const std::string fault = HeskNetCDFHeader::fill_fault(f.id, varid, std::span<const float>(values));
        !fault.empty()) {
        table.Data.deallocate();
        error("PDF variable " + var + " of " + path + ": " + fault);
        return -1;
    }
    // Densities: finite and not negative.
    for (std::int64_t i = 1; i <= nvalues; ++i) {
        const float v = table.Data(i);
        if (std::isfinite(v) && v >= 0.0f) continue;
        table.Data.deallocate();
        error("PDF variable of " + path + ": value " + std::to_string(i) +
              (std::isfinite(v) ? " is negative: " : " is not finite: ") + hesk::number_text(v));
        return -1;
    }

    for (int k = 1; k <= ndims; ++k) {
        char name[NC_MAX_NAME + 1] = {};
        int cvar = -1;
        int sts[6];
        std::size_t counts[6] = {1, 1, 1, 1, 1, 1};
        static constexpr char steps[6][12] = {"", "", "lower_bound", "upper_bound", "bin_width", "num_bins"};
        sts[0] = nc_inq_dimname(f.id, dimid_of(k), name);
        sts[1] = nc_inq_varid(f.id, name, &cvar);
        // Without its coordinate variable the attribute reads fail as well (never read
        // the file's global attributes in its place).
        if (sts[1] != NC_NOERR) cvar = -2;
        sts[2] = get_one_att(f.id, cvar, steps[2], table.lower_bound(k), counts[2]);
        sts[3] = get_one_att(f.id, cvar, steps[3], table.upper_bound(k), counts[3]);
        sts[4] = get_one_att(f.id, cvar, steps[4], table.bin_width(k), counts[4]);
        sts[5] = get_one_att(f.id, cvar, steps[5], table.num_bins(k), counts[5]);
        bool failed = false;
        for (int s : sts) failed = failed || s != NC_NOERR;
        if (failed) {
            table.Data.deallocate();
            error("Error reading NetCDF attributes : " + path);
            for (int i = 0; i < 6; ++i) {
                if (sts[i] == kNotOneValue)
                    error("Attribute " + std::string(steps[i]) + " of " + name + " holds " + std::to_string(counts[i]) +
                              " values, not one",
                          false);
                else if (sts[i] != NC_NOERR)
                    error(nc_text(sts[i]), false);
            }
            return -1;
        }

        // The optional attributes in this order; the last present one decides the kind.
        table.Dim_Kind(k) = -1;
        table.Dim_Chan(k) = 0;
        table.Dim_Chan2(k) = 0;
        struct Opt {
            char att[11];
            std::int32_t kind;
            bool second;
        };
        static constexpr Opt opts[] = {{"hesk_chan", 1, false},  {"diff_chan", 2, true},  {"nwp_var", 3, false},
                                       {"hesk_state", 4, false}, {"text_chan", 5, false}, {"text_vchan", 6, false}};
        for (const Opt& o : opts) {
            int v = 0;
            std::size_t count = 0;
            const int ost = get_one_att(f.id, cvar, o.att, v, count);
            if (ost == kNotOneValue) {
                table.Data.deallocate();
                error("PDF dimension " + std::string(name) + " of " + path + ": attribute " + o.att + " holds " +
                      std::to_string(count) + " values, not one");
                return -1;
            }
            if (ost == NC_NOERR) {
                table.Dim_Kind(k) = o.kind;
                if (o.second)
                    table.Dim_Chan2(k) = v;
                else
                    table.Dim_Chan(k) = v;
            }
        }
        const std::string dim = std::string(name);
        // A dimension no pixel quantity indexes would be looked up at its lower bound for
        // every pixel: the table is refused.
        if (table.Dim_Kind(k) == -1) {
            table.Data.deallocate();
            error("PDF dimension " + dim + " of " + path +
                  ": Unsupported channel dimension (none of hesk_chan, diff_chan, nwp_var, hesk_state, text_chan, "
                  "text_vchan)");
            return -1;
        }
        if (!(table.bin_width(k) > 0.0f) || !std::isfinite(table.bin_width(k))) {
            table.Data.deallocate();
            error("PDF dimension " + dim + " of " + path + " has bin_width " + hesk::number_text(table.bin_width(k)) +
                  "; a positive finite width is needed");
            return -1;
        }
        if (table.Dim_Kind(k) == 1 && table.Dim_Chan(k) == 0) {
            table.Dim_Kind(k) = 4;
            table.Dim_Chan(k) = 6;
        }

        // The bins span the bounds: an empty or unordered range has none.
        if (!(table.lower_bound(k) < table.upper_bound(k)) || !std::isfinite(table.lower_bound(k)) ||
            !std::isfinite(table.upper_bound(k))) {
            table.Data.deallocate();
            error("PDF dimension " + dim + " of " + path + " has the bounds " +
                  hesk::number_text(table.lower_bound(k)) + " to " + hesk::number_text(table.upper_bound(k)) +
                  "; a finite range from lower to upper is needed");
            return -1;
        }
        // One stored value per bin, and channels inside the channel lists, or a look-up
        // would read outside the table or the pixel record (or never reach its values).
        if (table.num_bins(k) != table.Dim_Len(k)) {
            table.Data.deallocate();
            error("PDF dimension " + dim + " of " + path + " has num_bins " + std::to_string(table.num_bins(k)) +
                  " but length " + std::to_string(table.Dim_Len(k)));
            return -1;
        }
        const std::int32_t kind = table.Dim_Kind(k);
        const bool chan_bad = ((kind == 1 || kind == 2 || kind == 5 || kind == 6) && !channel_ok(table.Dim_Chan(k))) ||
                              (kind == 2 && table.Dim_Chan2(k) != -1 && !channel_ok(table.Dim_Chan2(k)));
        if (chan_bad) {
            table.Data.deallocate();
            error("PDF dimension " + dim + " of " + path + " names a channel outside 1 to 30");
            return -1;
        }
    }

    st = f.close();
    if (st != NC_NOERR) {
        table.Data.deallocate();
        error(nc_text(st), false);
        return -1;
    }
    return 0;
}

std::int32_t free_pdf(NcPdfTable& table)
{
    if (!table.Data.allocated()) return 0;
    table.Data.deallocate();
    return 0;
}

std::int32_t pdf_index(const NcPdfTable& table, std::int32_t k, float x, std::int32_t& out_of_range)
{
    out_of_range = 0;
    const float v = (x - table.lower_bound(k)) / table.bin_width(k);
    const std::int32_t i = hesk::floor_int(v);
    if (i < 0) {
        out_of_range = 1;
        return 0;
    }
    if (i >= table.num_bins(k)) {
        out_of_range = 1;
        return table.num_bins(k) - 1;
    }
    return i;
}

float pdf_index_fraction(const NcPdfTable& table, std::int32_t k, float x)
{
    if (table.lower_bound(k) <= x && x < table.upper_bound(k)) {
        const float v = (x - table.lower_bound(k)) / table.bin_width(k);
        int e = 0;
        return std::frexp(v, &e);
    }
    return 0.0f;
}

std::array<std::int32_t, 6> pdf_get_lut_index(const NcPdfTable& table, const PixelData& pixel,
                                              std::int32_t& out_of_range)
{
    std::array<std::int32_t, 6> index{};
    out_of_range = 0;
    const int n = std::min<int>(table.NDims, kMaxDims);
    for (int k = 1; k <= n; ++k) {
        const std::int32_t c = table.Dim_Chan(k);
        float x = table.lower_bound(k);
        bool supported = true;
        switch (table.Dim_Kind(k)) {
        case 1: x = pixel.Obs(c); break;
        case 2: x = (table.Dim_Chan2(k) == -1) ? pixel.Obs(c) - pixel.SSTb : pixel.Obs(c) - pixel.Obs(table.Dim_Chan2(k)); break;
        case 3: x = pixel.SSTb; break;
        case 4:
            switch (c) {
            case 1: x = pixel.Loc.lat; break;
            case 2: x = pixel.Loc.lon; break;
            case 3: x = static_cast<float>(pixel.SurfaceType); break;
            case 5: x = pixel.SatZA; break;
            case 6: x = pixel.SolZA; break;
            default: supported = false;
            }
            break;
        case 5: x = pixel.LSD(c); break;
        case 6: x = pixel.LSD(c) * pixel.LSD(c); break;
        default: supported = false;
        }
        if (!supported) {
            hesk::write_log_line(hesk::units::kStdout, "unsupported pdf dim");
            x = table.lower_bound(k);
        }
        std::int32_t flag = 0;
        index[static_cast<std::size_t>(k - 1)] = pdf_index(table, k, x, flag);
        if (flag != 0) out_of_range = 1;
    }
    return index;
}

float lookup_pdf(const NcPdfTable& table, const PixelData& pixel)
{
    if (!table.Data.allocated()) return -1.0f;
    std::int32_t flag = 0;
    const std::array<std::int32_t, 6> index = pdf_get_lut_index(table, pixel, flag);
    std::int32_t position = 1;
    for (int k = 1; k <= kMaxDims; ++k)
        if (index[static_cast<std::size_t>(k - 1)] != 0) position += index[static_cast<std::size_t>(k - 1)] * table.Stride(k);
    return table.Data(position);
}

}  // namespace HeskPDFLookup
