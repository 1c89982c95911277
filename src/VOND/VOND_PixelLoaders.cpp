#include "VOND/VOND_PixelLoaders.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskConstants.hpp"

namespace VOND_PixelLoaders {

namespace {

constexpr float kSpecFloor = 1e-10f;    // cloudy spectral density floor
constexpr float kTextFloor = 3e-5f;     // cloudy textural density floor of the table form
constexpr float kNoVisFactor = -999.9f;
constexpr std::int32_t kMaxReflectanceMap = HeskGlobals::kMapNir01;  // map indices 1 to 5 observe reflectances

// Product of the analytic cloudy densities of the visible reflectances among the
// pixel's spectral channels; 1 when there is none.
[[gnu::noinline]] float visible_product(const PixelData& pixel)
{
    float f = 1.0f;
    for (std::int32_t k = 1; k <= pixel.NSpec; ++k) {
        const std::int32_t c = pixel.Chan(pixel.Spec_Chan(k));
        if (c <= kMaxReflectanceMap) f = HeskPixelLoaders::prob_visobs_cld_func1(pixel.Obs(c), c) * f;
    }
    return f;
}

// visible_product, inlined up to the first reflectance: a day pixel of infrared channels
// alone, the usual one, runs its channel loop without a call and takes the product's 1.
[[gnu::always_inline]] inline float visible_factor(const PixelData& pixel)
{
    const std::int32_t n = pixel.NSpec;
    for (std::int32_t k = 1; k <= n; ++k)
        if (pixel.Chan(pixel.Spec_Chan(k)) <= kMaxReflectanceMap) return visible_product(pixel);
    return 1.0f;
}

// Pixel class as the tables know it: 0 day, 1 twilight, anything else night.
std::int32_t table_class(const PixelData& pixel)
{
    return (pixel.DayNight == 0 || pixel.DayNight == 1) ? pixel.DayNight : 2;
}

}  // namespace

namespace {

// vond_get_cloudy_pdf_from_lut_old with the look-up of the class's spectral (textural
// false) or textural table given as look_up(textural, cls).
// The densities go to store(spectral, textural).
template <typename LookUp, typename Store>
[[gnu::always_inline]] inline std::int32_t cloudy_pdf_from_tables(PixelData& pixel, LookUp look_up, Store store)
{
    const bool textural = pixel.NText >= 1;
    if (pixel.NSpec < 1) {
        store(static_cast<double>(kSpecFloor),
              textural ? static_cast<double>(kTextFloor) : HeskPixelLoaders::kNoTexturalTest);
        return 0;
    }
    const std::int32_t cls = table_class(pixel);
    const float d = look_up(false, cls);
    pixel.CldPDFSpec_LUT = d;
    float s = d;
    if (cls == 0) {
        const float f = visible_factor(pixel);
        pixel.CldPDFSpec_Vis = f;
        s = f * d;
    } else {
        pixel.CldPDFSpec_Vis = kNoVisFactor;
    }
    if (s <= kSpecFloor) s = kSpecFloor;

    // Without a textural test the textural densities are neutral, not the table's value
    // at textures that were never computed.
    double t = HeskPixelLoaders::kNoTexturalTest;
    if (textural) {
        float v = look_up(true, cls);
        if (v < kTextFloor) v = kTextFloor;
        t = static_cast<double>(v);
    }

    store(static_cast<double>(s), t);
    return 0;
}

// The cloudy densities stored in the pixel's class vectors.
[[gnu::always_inline]] inline auto cloudy_entries(PixelData& pixel)
{
    return [&pixel](double spectral, double textural) {
        pixel.PDF_Spec(2) = spectral;
        pixel.PDF_Text(2) = textural;
    };
}

// The look-up of the cloudy tables of a class through the run's forms of aux's tables.
[[gnu::always_inline]] inline auto run_table_look_up(const AuxData& aux, const PixelData& pixel,
                                                     const HeskPDFLoaders::RunTables& tables)
{
    return [&](bool textural, std::int32_t cls) {
        const auto& class_tables = tables.classes[static_cast<std::size_t>(cls)];
        const int first = textural ? HeskGlobals::PDF_Text_Day : HeskGlobals::PDF_Spec_Day;
        const auto& direct = textural ? class_tables.cloudy_textural : class_tables.cloudy_spectral;
        return HeskPDFLoaders::look_up_pdf(direct, aux.PDF(first + cls), pixel);
    };
}

}  // namespace

std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel)
{
    return cloudy_pdf_from_tables(
        pixel,
        [&](bool textural, std::int32_t cls) {
            const int first = textural ? HeskGlobals::PDF_Text_Day : HeskGlobals::PDF_Spec_Day;
            return HeskPDFLoaders::look_up_pdf(aux.PDF(first + cls), pixel);
        },
        cloudy_entries(pixel));
}

std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel,
                                              const HeskPDFLoaders::RunTables& tables)
{
    return cloudy_pdf_from_tables(pixel, run_table_look_up(aux, pixel, tables), cloudy_entries(pixel));
}

void densities_and_prior(const AuxData& aux, PixelData& pixel, const HeskPDFLoaders::RunTables& tables,
                         HeskPDFLoaders::ClearTextPdfWork& work, bool constant_prior,
                         const HeskBayesian::ClassVectors& vectors)
{
    if (!(vectors.prior && vectors.from_one)) {
        vond_get_cloudy_pdf_from_lut_old(aux, pixel, tables);
        HeskPixelLoaders::get_clear_txt_pdf_from_lut(aux, pixel, work, tables);
        VOND_LoadCldPrior::get_cloud_prior(aux, pixel, constant_prior);
        return;
    }
    // Two classes from 1: entry 1 at [0], entry 2 at [1]. The three steps write only
    // these entries and read nothing another of them writes.
    cloudy_pdf_from_tables(pixel, run_table_look_up(aux, pixel, tables), [&](double spectral, double textural) {
        vectors.pdf_spec[1] = spectral;
        vectors.pdf_text[1] = textural;
    });
    vectors.pdf_text[0] = HeskPixelLoaders::clear_txt_pdf_value(aux, pixel, work, tables);
    const VOND_LoadCldPrior::PriorPair prior = VOND_LoadCldPrior::cloud_prior_values(aux, pixel, constant_prior);
    vectors.prior[0] = prior.clear;
    vectors.prior[1] = prior.cloudy;
}

std::int32_t get_cloudy_pdf_from_lut_new(const AuxData& aux, PixelData& pixel)
{
    if (pixel.NSpec < 1) {
        pixel.PDF_Spec(2) = static_cast<double>(kSpecFloor);
        pixel.PDF_Text(2) = pixel.NText >= 1 ? static_cast<double>(kSpecFloor) : HeskPixelLoaders::kNoTexturalTest;
        return 0;
    }
    const std::int32_t cls = table_class(pixel);
    const auto& spectral = aux.NcPDF(cls == 2 ? HeskGlobals::NcPDF_Spec_Night : HeskGlobals::NcPDF_Spec_DayTwi);
    const float d = HeskPDFLookup::lookup_pdf(spectral, pixel);
    pixel.CldPDFSpec_LUT = d;
    float s = d;
    if (cls == 0) {
        const auto& vis = aux.NcPDF(HeskGlobals::NcPDF_Vis);
        const float f = vis.Data.allocated() ? HeskPDFLookup::lookup_pdf(vis, pixel) : visible_factor(pixel);
        pixel.CldPDFSpec_Vis = f;
        s = d * f;
    } else {
        pixel.CldPDFSpec_Vis = kNoVisFactor;
    }
    if (s <= kSpecFloor) s = kSpecFloor;

    float t = 1.0f;
    if (pixel.NText >= 1) {
        t = HeskPDFLookup::lookup_pdf(aux.NcPDF(HeskGlobals::NcPDF_Text), pixel);
        if (t <= kSpecFloor) t = kSpecFloor;
    }
    pixel.PDF_Spec(2) = static_cast<double>(s);
    pixel.PDF_Text(2) = static_cast<double>(t);
    return 0;
}

// ---- Error matrices ---------------------------------------------------------

namespace {

constexpr char kRoutine[] = "VOND_Get_B_Matrix";
constexpr char kModule[] = "VOND/VOND_PixelLoaders";

// Create a square work matrix of zeros; a failure is critical.
void allocate_square(hesk::Array<float, 2>& a, std::int32_t n, std::string_view message)
{
    if (a.allocated()) a.deallocate();
    HeskErrorHandler::hesk_critical(!hesk::try_allocate(a, n, n), message, kRoutine, kModule);
    a.fill(0.0f);
}

// Orders known at compile time (the pixel chain's two states) or at run time.
template <std::int32_t K>
using Order = std::integral_constant<std::int32_t, K>;

// Whether stored (n x n, 32-bit) holds the full B (n x n of B, leading dimension ldb).
template <typename N>
bool same_full_b(N n, const double* b, std::int64_t ldb, const float* stored)
{
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            if (static_cast<double>(stored[i + j * n]) != b[i + j * ldb]) return false;
    return true;
}

// Keep the full B in stored as 32-bit reals.
template <typename N>
void keep_full_b(N n, const double* b, std::int64_t ldb, float* stored)
{
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) stored[i + j * n] = static_cast<float>(b[i + j * ldb]);
}

// Reduce B (n states with the covariance's ids, leading dimension ldb) to the m states
// of the retrieval (their ids in states) through reduced (m x m, 32-bit), then write the
// reduction back into B's leading m x m block.
// Entry (s, r) of the reduction is B(j, i) for the pair of B's states whose ids are
// the retrieval's states s and r. Where an id occurs more than once in B's list, the
// last pair in the order i, then j, wins: the last i and the last j with those ids.
// Position 0 marks a retrieval state that B does not hold: its rows and columns of
// the reduction are left as they were.
template <typename N, typename M>
void reduce_b(N n, M m, const std::int32_t* ids, const std::int32_t* states, double* b, std::int64_t ldb,
              float* reduced)
{
    std::int32_t from[VOND_RetrieveST::ChannelList::size()];  // B's position of each state, from 1
    for (std::int32_t r = 0; r < m; ++r) {
        const std::int32_t id = states[r];
        std::int32_t f = 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (ids[i] == id) f = i + 1;
        from[r] = f;
    }
    for (std::int32_t r = 0; r < m; ++r) {
        if (from[r] == 0) continue;
        const double* const bi = b + (from[r] - 1) * ldb;
        for (std::int32_t s = 0; s < m; ++s)
            if (from[s] != 0) reduced[s + r * m] = static_cast<float>(bi[from[s] - 1]);
    }
    for (std::int32_t r = 0; r < m; ++r)
        for (std::int32_t s = 0; s < m; ++s) b[s + r * ldb] = static_cast<double>(reduced[s + r * m]);
}

}  // namespace

std::int32_t vond_get_b_matrix(AuxData& aux, PixelData& pixel, bool reduce, const VOND_RetrieveST::RetrievalSetup& rtv,
                               BMatrixWork& work)
{
    pixel.Cov_Band = -1;
    HeskPixelLoaders::get_b_matrix(aux, pixel);

    const std::int32_t n = aux.Cov.NStates;
    hesk::Array<double, 2>& B = pixel.B;

    // Over land the surface-temperature error grows with terrain height (1 K per 600 m)
    // and with the slant path; the new errors serve the later pixels as well.
    if (pixel.SurfaceType == 0) {
        const float mu = std::cos(pixel.SatZA * hesk::kDegToRad);
        const float inv_mu = 1.0f / mu;
        const float h_term = pixel.Orography * 0.0016666667f;
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t id = aux.Cov.State_ID(i);
            if (id == 7) {
                const double sigma = std::sqrt(B(i, i));
                const float s = static_cast<float>((1.5 * sigma + h_term) * inv_mu);
                B(i, i) = static_cast<double>(s * s);
                aux.Model.SST_Bkg_Error = s;
            } else if (id == 10) {
                const float s = static_cast<float>(std::sqrt(B(i, i)));
                B(i, i) = static_cast<double>(s * s);
                aux.Model.TCWV_Bkg_Error = s;
            }
        }
    }
    if (!reduce) return 0;

    if (n != work.nstored_b_matrix) {
        allocate_square(work.stored_b_matrix, n, "Cannot allocate Stored_B_Matrix");
        work.nstored_b_matrix = n;
    }
    double* const b = n >= 1 ? &B(1, 1) : nullptr;
    const std::int64_t ldb = B.size(1);
    float* const stored = work.stored_b_matrix.data();
    // The pixel chain's two states run with their orders fixed; every other order takes
    // the same body with loops. An unchanged B ends the call only while there is no
    // reduction yet; after that its comparison decides nothing and is not made.
    const bool two = n == 2;
    if (work.ntemp_b_matrix == 0 && (two ? same_full_b(Order<2>{}, b, ldb, stored) : same_full_b(n, b, ldb, stored)))
        return 0;
    if (two)
        keep_full_b(Order<2>{}, b, ldb, stored);
    else
        keep_full_b(n, b, ldb, stored);

    const std::int32_t m = rtv.stored_num_states;
    if (m > n || m > pixel.NState)
        HeskErrorHandler::hesk_critical(true, "Retrieval has more state variables than the background covariance",
                                        kRoutine, kModule);
    if (m != work.ntemp_b_matrix) {
        allocate_square(work.temp_b_matrix, m, "Cannot allocate work.temp_b_matrix");
        work.ntemp_b_matrix = m;
    }
    const std::int32_t* const ids = aux.Cov.State_ID.data();
    const std::int32_t* const states = rtv.stored_states.data();
    float* const reduced = work.temp_b_matrix.data();
    if (two && m == 2)
        reduce_b(Order<2>{}, Order<2>{}, ids, states, b, ldb, reduced);
    else
        reduce_b(n, m, ids, states, b, ldb, reduced);
    return 0;
}

BMatrixReuse b_matrix_reuse(const AuxData& aux)
{
    BMatrixReuse reuse;
    const HeskGlobals::CovarianceMatrix& cov = aux.Cov;
    const std::int32_t n = std::min(cov.NStates, static_cast<std::int32_t>(cov.State_Mult.size()));
    for (std::int32_t k = 1; k <= n; ++k)
        if (cov.State_Mult(k) == 2) reuse.by_tcwv = true;
    return reuse;
}

std::int32_t vond_get_b_matrix(AuxData& aux, PixelData& pixel, bool reduce, const VOND_RetrieveST::RetrievalSetup& rtv,
                               BMatrixWork& work, BMatrixReuse& reuse)
{
    const std::int32_t band = HeskPixelLoaders::covariance_band(aux.Cov, pixel.Loc.lat);
    const std::uint32_t tcwv_bits = reuse.by_tcwv ? std::bit_cast<std::uint32_t>(pixel.TCWVb) : 0u;
    const bool land = pixel.SurfaceType == 0;
    if (reuse.valid && !land && band == reuse.band && reduce == reuse.reduce && tcwv_bits == reuse.tcwv_bits)
        return 0;
    vond_get_b_matrix(aux, pixel, reduce, rtv, work);
    // A land pixel's B also depends on its angle and height: the next pixel makes its own.
    reuse.valid = !land;
    reuse.reduce = reduce;
    reuse.band = band;
    reuse.tcwv_bits = tcwv_bits;
    return 0;
}

std::int32_t vond_get_r_matrix(PixelData& pixel)
{
    HeskPixelLoaders::zero_matrix(pixel.R);
    return vond_get_r_matrix_diagonal(pixel);
}

std::int32_t vond_get_r_matrix_diagonal(PixelData& pixel)
{
    const float mu = std::cos(pixel.SatZA * hesk::kDegToRad);
    const float inv_mu = 1.0f / mu;
    for (std::int32_t k = 1; k <= pixel.NChan; ++k) {
        const std::int32_t c = pixel.Chan(k);
        const float e = inv_mu * pixel.RTM_Error(c);
        const float r = e * e + pixel.Noise(c) * pixel.Noise(c);
        pixel.R(k, k) = static_cast<double>(r);
    }
    return 0;
}

std::int32_t clean_up_st_all(BMatrixWork& work, VOND_RetrieveST::RetrievalWork& retrieval_work)
{
    if (work.temp_b_matrix.allocated()) work.temp_b_matrix.deallocate();
    if (work.stored_b_matrix.allocated()) work.stored_b_matrix.deallocate();
    work.ntemp_b_matrix = 0;
    work.nstored_b_matrix = 0;
    return VOND_RetrieveST::clean_up_st(retrieval_work);
}

}  // namespace VOND_PixelLoaders
