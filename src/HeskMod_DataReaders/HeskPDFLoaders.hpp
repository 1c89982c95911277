// Probability-density look-up tables of the cloud detection: loading from their files,
// look-up of a value at a pixel, and the theoretical clear-sky textural density.
//
// Table files live in the auxiliary data directory. Satellite families 4, 8, 11, 12
// and 15 have header files ("<prefix><identifier>.HDR") naming a direct-access data
// file whose record R holds one whole table of 32-bit reals in host byte order,
// first dimension fastest. Other families use the default free-format text tables
// ("DEFAULT_PDF_LUT_SD.ASC" and siblings), which carry the values themselves.
//
// Kinds: 0 spectral, 1 textural. Classes: 0 day, 1 twilight, 2 night.
// Loader status: 0 loaded; 1 no clear table files for the satellite family; 2 invalid
// kind and class; 3 a file does not exist; 4 the values cannot be allocated; 5 the
// table's channels are not those of its test. A table is a density over the satellite
// channels its dimensions name, and Bayes' theorem sets it against a clear density over
// the test's channels, which the table identifier of its kind and class encodes (bit
// c - 1 for channel c): both sets must be the same, except that a day spectral table
// leaves out the visible channels (map indices 1 to 5), whose cloudy density is formed
// analytically. A table that fails is reported with " ERROR : PDF LUT channels are not
// those of its test", its file, its channels and the test's; the caller stops the run
// for a cloudy table and takes the theoretical density for a clear one. A file
// that exists but does not hold a usable table (a header with more than 4 dimensions,
// a bin count below 1, a bin width that is not positive, a channel the satellite does
// not have, unreadable items, a data file shorter than the record) stops the run with
// a critical message naming the file.
//
// Sizes are checked before the table is allocated: a header table's data file must
// hold the whole record the header states (the message names the data file, its size
// and the bytes the record needs). A text table's size says nothing of how many values
// it holds (a repeat count stands for many), so it may state at most
// kMaxTextTableBins bins per dimension and kMaxTextTableValues values in all. Every
// density read, in either form, must be finite and not negative; the message names the
// file, the value's position (first dimension fastest, from 1) and the value.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskConvert.hpp"

namespace HeskPDFLoaders {

using HeskGlobals::AuxData;
using HeskGlobals::PdfTable;
using HeskGlobals::SatelliteInfo;
using HeskPixel::PixelData;

// Limits of a default text table.
inline constexpr std::int32_t kMaxTextTableBins = 1000;
inline constexpr std::int64_t kMaxTextTableValues = 16777216;

// Work arrays of the theoretical clear-sky textural density for one pixel class: set up
// by the first call of the class from its table and pixel (the channel positions of the
// table's dimensions) and kept for the run.
struct GaussWork {
    bool created = false;
    std::int32_t n = 0;
    hesk::Array<std::int32_t, 1> px_chan_store;
    hesk::Array<double, 1> ytb, dyt_add, dyt_sub, outvals;
    hesk::Array<double, 2> Matrix, invMatrix;
};

// The work of every class (day, twilight, night), owned by the caller for the run.
struct ClearTextPdfWork {
    std::array<GaussWork, 3> classes;
};

// Load a cloudy spectral (kind 0) or textural (kind 1) table of a class.
std::int32_t load_pdf_lut(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                          PdfTable& table);

// Load a clear-sky textural table of a class (kind must be 1). Its header carries
// LSD_Power after the bin widths; there is no default text table.
std::int32_t load_clr_pdf_lut(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                              PdfTable& table);

namespace look_up_detail {

// Bin (1..nbins) of a coordinate from the reciprocal r of the bin width, in single
// precision; bin k covers (min + (k-1) w, min + k w].
inline std::int32_t bin_at(float coord, float min_val, float r, std::int32_t nbins)
{
    const float p = (coord - min_val) * r;
    std::int32_t b = hesk::ceil_int(p);
    if (b <= 0) b = 1;
    if (b > nbins) b = nbins;
    return b;
}

// The smallest single-precision value not below nbins (at least 1). A single-precision
// p is at least nbins exactly when it is at least this value, so the comparison can be
// made in single precision.
inline float single_at_least(std::int32_t nbins)
{
    float f = static_cast<float>(nbins);
    if (static_cast<double>(f) < static_cast<double>(nbins)) f = std::nextafter(f, HUGE_VALF);
    return f;
}

// bin_at for nbins of at least 1, without the saturating conversion; nbins_up is
// single_at_least(nbins). A coordinate position p that is not above 0 (NaN included)
// has a ceiling of at most 0 (NaN converts to the lowest integer) and takes bin 1; one
// of at least nbins takes bin nbins; any other lies strictly between 0 and
// nbins < 2^31, where its ceiling is its truncation, raised by one when that is below p
// (exact in single precision: a p of 2^24 or more is a whole number).
inline std::int32_t bin_at_limited(float coord, float min_val, float r, std::int32_t nbins, float nbins_up)
{
    const float p = (coord - min_val) * r;
    if (!(p > 0.0f)) return 1;
    if (p >= nbins_up) return nbins;
    const auto t = static_cast<std::int32_t>(p);
    return static_cast<float>(t) < p ? t + 1 : t;
}

// Bin (1..nbins) of a coordinate: the reciprocal of the width is formed first and then
// multiplied, in single precision.
inline std::int32_t bin_of(float coord, float min_val, float width, std::int32_t nbins)
{
    return bin_at(coord, min_val, 1.0f / width, nbins);
}

// The look-ups below for every table: the bins of all its dimensions and their position.
float look_up_pdf_any(const PdfTable& table, const PixelData& pixel);
float look_up_clear_txt_pdf_any(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work);

}  // namespace look_up_detail

// Value of a loaded cloudy table at the pixel: observations feed a spectral table,
// texture values a textural one. A table without values ends the run. A loaded table of
// one dimension, the usual one, is looked up here at the caller (its bin is its
// position); every other table by the general form.
inline float look_up_pdf(const PdfTable& table, const PixelData& pixel)
{
    if (table.NDims == 1 && table.Densities.allocated()) {
        const std::int32_t c = table.Chan_Index(1);
        float x = table.Spectral != 0 ? pixel.Obs(c) : pixel.LSD(c);
        if (x < table.Min_Val(1)) x = table.Min_Val(1);
        return table.Densities(look_up_detail::bin_of(x, table.Min_Val(1), table.Bin_Width(1), table.NBins(1)));
    }
    return look_up_detail::look_up_pdf_any(table, pixel);
}

// Value of a clear textural table at the pixel (texture values, or their squares when
// LSD_Power is not 1); the theoretical density when the table holds no values. A loaded
// table of one dimension is looked up here at the caller, as in look_up_pdf.
inline float look_up_clear_txt_pdf(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work)
{
    if (table.NDims == 1 && table.Densities.allocated()) {
        const float t = pixel.LSD(table.Chan_Index(1));
        const float x = (table.LSD_Power == 1) ? t : t * t;
        return table.Densities(look_up_detail::bin_of(x, table.Min_Val(1), table.Bin_Width(1), table.NBins(1)));
    }
    return look_up_detail::look_up_clear_txt_pdf_any(table, pixel, work);
}

// A loaded table made ready for the look-ups of a run: what the look-up reads of the
// table at every pixel (its values, and for each dimension its edge, bin count, channel
// and the pixel quantity it looks at) found once, and the reciprocal of each bin width
// formed once, the value the look-up forms at every pixel. Both value pointers are null
// for a table that takes the general look-up: no dimensions or more than a table has, no
// values, a dimension without bins, or values that do not start at position 1 or cover
// every position.
struct DirectTable {
    const float* values1 = nullptr;  // a table of one dimension: bin b at values1[b - 1]
    const float* values = nullptr;   // one of more: position p (from 1, first dimension fastest) at values[p - 1]
    std::int32_t ndims = 0;
    std::array<float, HeskGlobals::Hesk_Max_PDF_Dims> min_val{}, reciprocal{};
    std::array<std::int32_t, HeskGlobals::Hesk_Max_PDF_Dims> nbins{}, chan{};
    std::array<float, HeskGlobals::Hesk_Max_PDF_Dims> nbins_up{};  // single_at_least of each nbins
    // The pixel's observations (a spectral table) or texture values (any other).
    hesk::List<float, HeskGlobals::Hesk_Max_Chans> PixelData::*quantity = &PixelData::LSD;
    bool squared = false;  // a clear textural table of the squares of the texture values
};

// The tables a pixel class is looked up in: the cloudy spectral and textural tables and
// the clear textural one.
struct ClassTables {
    DirectTable cloudy_spectral{}, cloudy_textural{}, clear_textural{};
};

// The tables of a run by class (0 day, 1 twilight, 2 night). Made by prepare_run_tables
// once the tables are loaded; a table replaced or released after that needs a new one.
struct RunTables {
    std::array<ClassTables, 3> classes{};
};

// The run's look-ups of the tables of aux.
RunTables prepare_run_tables(const AuxData& aux);

namespace look_up_detail {

// The value of a table of more than one dimension in its run's form: of a cloudy table
// (the quantity, raised to the edge) or a clear textural one (texture values or their
// squares).
float look_up_direct(const DirectTable& direct, const PixelData& pixel, bool clear);

}  // namespace look_up_detail

// look_up_pdf through the run's form of its table.
inline float look_up_pdf(const DirectTable& direct, const PdfTable& table, const PixelData& pixel)
{
    if (direct.values1) {
        float x = (pixel.*direct.quantity)(direct.chan[0]);
        if (x < direct.min_val[0]) x = direct.min_val[0];
        return direct.values1[look_up_detail::bin_at_limited(x, direct.min_val[0], direct.reciprocal[0],
                                                             direct.nbins[0], direct.nbins_up[0]) -
                              1];
    }
    if (direct.values) return look_up_detail::look_up_direct(direct, pixel, false);
    return look_up_pdf(table, pixel);
}

// look_up_clear_txt_pdf through the run's form of its table.
inline float look_up_clear_txt_pdf(const DirectTable& direct, const PdfTable& table, const PixelData& pixel,
                                   ClearTextPdfWork& work)
{
    if (direct.values1) {
        const float t = pixel.LSD(direct.chan[0]);
        const float x = direct.squared ? t * t : t;
        return direct.values1[look_up_detail::bin_at_limited(x, direct.min_val[0], direct.reciprocal[0],
                                                             direct.nbins[0], direct.nbins_up[0]) -
                              1];
    }
    if (direct.values) return look_up_detail::look_up_direct(direct, pixel, true);
    return look_up_clear_txt_pdf(table, pixel, work);
}

// Theoretical clear-sky textural density: 0.1 of the model with a front plus 0.9 of
// the model without one.
float calculate_clear_text_pdf(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work);

// Density of the pixel's texture values when each is the absolute value of a Gaussian
// variable centred at the texture that noise (and, with the front switch, a change of
// the first state element by front_weight) would produce: the Gaussian density summed
// over all 2^n sign patterns of the n texture values (n at most 4).
float calculate_clear_text_pdf_gauss(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work,
                                     std::optional<std::int32_t> front = std::nullopt,
                                     std::optional<float> front_weight = std::nullopt);

// Release the work arrays of the theoretical density (all classes); the next call for
// a class sets them up again from its table and pixel.
void release_clear_text_pdf_work(ClearTextPdfWork& work);

}  // namespace HeskPDFLoaders
