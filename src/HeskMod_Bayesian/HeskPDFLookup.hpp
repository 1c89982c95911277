// Probability-density tables held in netCDF files.
//
// A table is one variable (named "data" unless the caller names another) of up to six
// dimensions. Every dimension has a coordinate variable of the same name whose
// attributes give its bin layout ("lower_bound", "upper_bound", "bin_width",
// "num_bins") and the pixel quantity that indexes it:
//   "hesk_chan"  kind 1: the observation of a channel (0 means the solar zenith angle)
//   "diff_chan"  kind 2: the difference of two observations (-1: minus the background SST)
//   "nwp_var"    kind 3: the background surface temperature
//   "hesk_state" kind 4: 1 latitude, 2 longitude, 3 surface type, 5 satellite zenith,
//                6 solar zenith
//   "text_chan"  kind 5: the local standard deviation of a channel
//   "text_vchan" kind 6: its square, the local variance
// Table dimension 1 is the variable's fastest-varying dimension. Channels are map
// indices (1 to 30).
//
// A table is refused (ERROR lines naming the file, the item and the value; status -1;
// no values kept) when a file of the classic formats is smaller than the values its
// header states (checked before they are allocated; netCDF-4 files may compress, so
// only the count limit of 2^31 - 1 values holds for them), when a value is not finite or negative, a dimension has none of the
// quantity attributes, a bin width is zero, negative or not finite, num_bins lies
// outside 1 to the dimension's length, or a channel lies outside 1 to 30.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace HeskPDFLookup {

using HeskGlobals::NcPdfTable;
using HeskPixel::PixelData;

// Load the table from the file. 0 when loaded; -1 on any failure (reported as errors
// in the log), the table then holding no values.
std::int32_t load_pdf(std::string_view path, NcPdfTable& table, std::string_view variable = "data");

// Release the table's values: 0 when nothing was allocated, else the release status.
std::int32_t free_pdf(NcPdfTable& table);

// Zero-based bin of x in dimension k (1-based); x outside the table is put in the edge
// bin and raises out_of_range (1, else 0).
std::int32_t pdf_index(const NcPdfTable& table, std::int32_t k, float x, std::int32_t& out_of_range);

// Base-2 significand of the bin coordinate (x - lower_bound) / bin_width of dimension k
// when lower_bound <= x < upper_bound, else 0.
float pdf_index_fraction(const NcPdfTable& table, std::int32_t k, float x);

// Zero-based bins of the pixel in the six dimensions (0 beyond NDims).
std::array<std::int32_t, 6> pdf_get_lut_index(const NcPdfTable& table, const PixelData& pixel,
                                              std::int32_t& out_of_range);

// Table value at the pixel (edge bins outside the table); -1 when the table is not loaded.
float lookup_pdf(const NcPdfTable& table, const PixelData& pixel);

}  // namespace HeskPDFLookup
