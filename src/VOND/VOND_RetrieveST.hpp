// SST retrieval: set-up from the job's method string, the regression retrievals and
// the per-pixel dispatch.
//
// The method string selects a regression (its identifier names a table of the
// coefficient file "SST_REG_COEFF.ASC" in the data directory) or a physical retrieval
// ("PHYSICAL" optimal estimation, "PHYSICAL_ML" its maximum-likelihood variant,
// "PHYSICAL_NRM" NRO, "PHYSICAL_MTLS" MTLS). A physical method may name a regression
// after a "-" whose SST then serves as its prior; "-SMOOTH" anywhere asks for the
// retrieved field to be smoothed after the pixel loop.
//
// The state is set once per run by init_st_retrieval and read for the rest of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"

namespace VOND_RetrieveST {

using HeskPixel::PixelData;

inline constexpr const char* kModule = "VOND/VOND_RetrieveST";
inline constexpr std::size_t kIDLength = 50;

// The retrieval set-up and the regression coefficients.
struct RetrievalSetup {
    std::string ID;               // method without "-SMOOTH", or the regression identifier
    std::int32_t Func_ID = 0;     // regression function 1..10; 0 none matched
    std::int32_t NRows = 0;
    std::int32_t NCols = 0;       // column 1 day, column 2 night (or land)
    hesk::Array<float, 2> Coeff;  // (NRows, NCols); row k holds coefficient k
    bool Loaded = false;          // the coefficient stage has run
};

using ChannelList = hesk::List<std::int32_t, 30>;

// Module state.
extern RetrievalSetup rtv;
extern bool smooth_st;
extern bool physical_sst;
extern bool physical_ml;
extern bool physical_nro;
extern bool physical_mtls;
extern bool physical_use_regression_sst;
extern std::int32_t nday;
extern ChannelList day_list;      // positions in the pixel's channel list
extern std::int32_t nnight;
extern ChannelList night_list;
extern std::int32_t stored_num_states;
extern ChannelList stored_states;
extern bool initialized_use_37;
extern bool use_37_value;
extern bool allocated_matrix;     // the physical retrievals hold work matrices

// Set the retrieval up from the job: data directory, method string, day and night
// channel lists (positions), and the retrieved states.
void init_st_retrieval(std::string_view data_dir, std::string_view method, std::int32_t nday_in,
                       const ChannelList& day_in, std::int32_t nnight_in, const ChannelList& night_in,
                       std::int32_t nstates, const ChannelList& states);

// Release the coefficient table; 0 on success.
std::int32_t release_st_coeff();

// Whether the 3.x um channel takes part in the retrieval by day; false above 90
// degrees solar zenith.
bool use_37_daytime(const PixelData& pixel);

bool st_use_physical();
bool st_use_regression();
bool st_use_mtls();
bool st_physical_use_regression_sst();
std::int32_t st_get_number_of_states();
std::int32_t st_get_states(std::int32_t i);

// Retrieve the pixel's SST: nothing for a pixel flagged 8; the regression when
// use_regression is true; else the selected physical retrieval.
void st_retrieval_func(PixelData& pixel, std::int32_t nstates, bool use_regression);

// The regression retrieval of one pixel with the loaded table.
void st_retrieval_func_coef(PixelData& pixel);

// The physical retrievals, one pixel each (VOND_RetrieveST_Physical.cpp, whose header
// also holds their work matrices and the smoothing st_smooth).
void st_physical_oe(PixelData& pixel, std::int32_t nstates);
void st_physical_nro(PixelData& pixel, std::int32_t nstates);
void st_physical_mtls(PixelData& pixel, std::int32_t nstates);

// Release the physical retrievals' work matrices.
std::int32_t clean_up_st();

// Select 1 optimal estimation, 2 maximum likelihood, 3 NRO, 4 MTLS.
void set_physical_retrieve_oe(std::int32_t mode);

// Sort ascending in place by recursive partitioning around the mean of the first and
// last values of each part.
void qsort(std::span<double> values);
// One partitioning step into values below, equal to and above the pivot; returns the
// end of the lower part and the start of the upper part.
std::pair<std::size_t, std::size_t> partition(std::span<double> values);

// Bring the module state back to its start. For tests.
void reset_retrieval_state();

}  // namespace VOND_RetrieveST
