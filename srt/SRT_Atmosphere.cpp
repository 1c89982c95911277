#include "srt/SRT_Atmosphere.hpp"

#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Model_Profiles.hpp"
#include "srt/iAtm_Define.hpp"

namespace SRT_Atmosphere {
namespace {

using Message_Handler::display_message;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_Atmosphere_Define::SRT_Atmosphere;
using SRT_Atmosphere_Define::srt_atmosphere_associated;

constexpr std::string_view kRoutine = "SRT_Atmosphere_AddLayers";
constexpr std::string_view kRoutineTL = "SRT_Atmosphere_AddLayers_TL";
constexpr std::string_view kRoutineAD = "SRT_Atmosphere_AddLayers_AD";

constexpr std::string_view kMsgNoExtra = "Error assigning Atmosphere structure with NO extra layers";
constexpr std::string_view kMsgCount = "Error determining extra layer count";
constexpr std::string_view kMsgCopy = "Error copying Atmosphere structure with extra layers";

// The record is allocated and its arrays hold levels 0..K + n and layers 1..K + n of its
// J absorbers (K, J the given counts), and its clouds and aerosols the same layers.
bool holds(const SRT_Atmosphere& a, std::int32_t K, std::int32_t J, std::int32_t n_Clouds, std::int32_t n_Aerosols,
           std::int32_t n = 0)
{
    const std::int64_t L = std::int64_t{K} + n;
    if (!srt_atmosphere_associated(a) || a.n_Absorbers < J) return false;
    if (!a.Level_Pressure.allocated() || a.Level_Pressure.lbound(1) != 0 || a.Level_Pressure.ubound(1) < L ||
        a.Pressure.size() < L || a.Temperature.size() < L || a.Absorber.size(1) < L || a.Absorber.size(2) < J ||
        a.Absorber_ID.size() < J)
        return false;
    if (a.Cloud.size() < n_Clouds || a.Aerosol.size() < n_Aerosols) return false;
    for (std::int32_t i = 1; i <= n_Clouds; ++i) {
        const auto& c = a.Cloud(i);
        if (c.Effective_Radius.size() < L || c.Effective_Variance.size() < L || c.Water_Content.size() < L)
            return false;
    }
    for (std::int32_t i = 1; i <= n_Aerosols; ++i) {
        const auto& r = a.Aerosol(i);
        if (r.Effective_Radius.size() < L || r.Concentration.size() < L) return false;
    }
    return true;
}

// The caller's profile holds what its counts say.
bool holds_profile(const SRT_Atmosphere& a)
{
    return a.n_Layers >= 1 && holds(a, a.n_Layers, a.n_Absorbers, a.n_Clouds, a.n_Aerosols);
}

// A copy, or the default (unallocated) record when the memory cannot be had.
SRT_Atmosphere copy_of(const SRT_Atmosphere& a)
{
    try {
        return a;
    } catch (const std::bad_alloc&) {
        return SRT_Atmosphere{};
    }
}

// Model column paired with an absorber id: 1 water vapour, 2 ozone, 0 none.
int model_column(std::int32_t id)
{
    if (id == SRT_Atmosphere_Define::H2O_ID) return 1;
    if (id == SRT_Atmosphere_Define::O3_ID) return 2;
    return 0;
}

// The checks shared by the three operations on the caller's profile: its arrays, and the
// count of layers to add (0 when its top reaches the top of the model atmosphere).
// FAILURE after a message when the profile cannot be extended.
std::int32_t layers_to_add(const SRT_Atmosphere& Atm, std::string_view routine, std::int32_t& n)
{
    n = 0;
    if (!holds_profile(Atm)) {
        display_message(routine, "Input Atmosphere structure not allocated or smaller than its layer count", FAILURE);
        return FAILURE;
    }
    if (Atm.Level_Pressure(0) <= TOA_PRESSURE) return SUCCESS;
    n = extra_layers(Atm);
    if (n < 1) {
        display_message(routine, kMsgCount, FAILURE);
        return FAILURE;
    }
    // The join extrapolates the caller's layers 1 and 2.
    if (Atm.n_Layers < 2) {
        display_message(routine,
                        "Profile needs at least two layers to be extended, it has " + hesk::fmt::I(Atm.n_Layers, 0),
                        FAILURE);
        return FAILURE;
    }
    return SUCCESS;
}

}  // namespace

std::int32_t extra_layers(const SRT_Atmosphere& Atm)
{
    if (!Atm.Level_Pressure.allocated() || Atm.Level_Pressure.lbound(1) > 0 || Atm.Level_Pressure.ubound(1) < 0)
        return 0;  // no top level to compare
    const double p0 = Atm.Level_Pressure(0);
    for (std::int32_t l = 1; l < SRT_Model_Profiles::N_MODEL_LEVELS; ++l)
        if (SRT_Model_Profiles::model_level_pressure[static_cast<std::size_t>(l)] >= p0) return l;
    return 0;
}

double interp_lpoly(double p, double p1, double p2) { return (std::log(p) - std::log(p1)) / (std::log(p2) - std::log(p1)); }

double interp_linear(double w, double y1, double y2) { return y1 + w * (y2 - y1); }

double layer_p(double p1, double p2) { return (p2 - p1) / std::log(p2 / p1); }

double layer_x(double x1, double x2) { return 0.5 * (x1 + x2); }

void shift_profile(double w, double y1, double y2, std::span<double> y)
{
    if (y.empty()) return;
    const double dy = interp_linear(w, y1, y2) - y.back();
    for (double& v : y) v += dy;
}

std::int32_t srt_atmosphere_addlayers(const SRT_Atmosphere& Atm_In, SRT_Atmosphere& Atm_Out)
{
    std::int32_t n = 0;
    if (layers_to_add(Atm_In, kRoutine, n) != SUCCESS) return FAILURE;
    if (n == 0) {
        if (&Atm_In != &Atm_Out) Atm_Out = copy_of(Atm_In);
        if (!srt_atmosphere_associated(Atm_Out)) {
            display_message(kRoutine, kMsgNoExtra, FAILURE);
            return FAILURE;
        }
        return SUCCESS;
    }

    const std::int32_t J = Atm_In.n_Absorbers;
    iAtm_Define::iAtm a;
    iAtm_Define::iatm_create(a, n, J);
    // The model's two absorbers on levels 0..n, before they are paired with the caller's.
    hesk::Array<double, 2> model_absorber;
    try {
        model_absorber.allocate_bounds({0, 1}, {n, SRT_Model_Profiles::N_MODEL_ABSORBERS});
    } catch (const std::bad_alloc&) {
        iAtm_Define::iatm_destroy(a);
    }
    if (!iAtm_Define::iatm_associated(a)) {
        display_message(kRoutine, "Error allocating iAtm internal structure", FAILURE);
        return FAILURE;
    }

    // The model levels 0..n; each absorber takes the model column of its id, or the
    // caller's top-layer amount.
    SRT_Model_Profiles::srt_get_model_profile(a.Level_Pressure, a.Level_Temperature, model_absorber,
                                              Atm_In.Climatology);
    for (std::int32_t j = 1; j <= J; ++j) {
        const int col = model_column(Atm_In.Absorber_ID(j));
        for (std::int32_t l = 0; l <= n; ++l)
            a.Level_Absorber(l, j) = col > 0 ? model_absorber(l, col) : Atm_In.Absorber(1, j);
    }

    // Join at the caller's top level, which lies between model levels n-1 and n.
    const double p0 = Atm_In.Level_Pressure(0);
    const double w = interp_lpoly(p0, a.Level_Pressure(n - 1), a.Level_Pressure(n));
    a.Level_Pressure(n) = p0;
    a.Level_Temperature(n) = interp_linear(w, a.Level_Temperature(n - 1), a.Level_Temperature(n));
    for (std::int32_t j = 1; j <= J; ++j)
        a.Level_Absorber(n, j) = interp_linear(w, a.Level_Absorber(n - 1, j), a.Level_Absorber(n, j));

    for (std::int32_t k = 1; k <= n; ++k) {
        a.Pressure(k) = layer_p(a.Level_Pressure(k - 1), a.Level_Pressure(k));
        a.Temperature(k) = layer_x(a.Level_Temperature(k - 1), a.Level_Temperature(k));
        for (std::int32_t j = 1; j <= J; ++j) a.Absorber(k, j) = layer_x(a.Level_Absorber(k - 1, j), a.Level_Absorber(k, j));
    }

    // Shift the added layers onto the caller's top two layers extrapolated upwards in ln p
    // (w2 < 0: the lowest added layer lies above the caller's first).
    const double w2 = interp_lpoly(a.Pressure(n), Atm_In.Pressure(1), Atm_In.Pressure(2));
    const auto un = static_cast<std::size_t>(n);
    shift_profile(w2, Atm_In.Temperature(1), Atm_In.Temperature(2), std::span<double>(&a.Temperature(1), un));
    for (std::int32_t j = 1; j <= J; ++j) {
        if (model_column(Atm_In.Absorber_ID(j)) == 0) continue;  // the caller's top-layer amount stays
        shift_profile(w2, Atm_In.Absorber(1, j), Atm_In.Absorber(2, j), std::span<double>(&a.Absorber(1, j), un));
    }
    for (std::int32_t j = 1; j <= J; ++j)
        for (std::int32_t k = 1; k <= n; ++k)
            if (a.Absorber(k, j) < 0.0) a.Absorber(k, j) = ZERO_ABSORBER_AMOUNT;

    // The working profile: the caller's moved down by n, the added part on top, no cloud
    // or aerosol in the added layers.
    SRT_Atmosphere r = SRT_Atmosphere_Define::srt_atmosphere_addlayercopy(Atm_In, n);
    if (!srt_atmosphere_associated(r)) {
        display_message(kRoutine, kMsgCopy, FAILURE);
        return FAILURE;
    }
    for (std::int32_t l = 0; l < n; ++l) r.Level_Pressure(l) = a.Level_Pressure(l);
    for (std::int32_t k = 1; k <= n; ++k) {
        r.Pressure(k) = a.Pressure(k);
        r.Temperature(k) = a.Temperature(k);
        for (std::int32_t j = 1; j <= J; ++j) r.Absorber(k, j) = a.Absorber(k, j);
    }
    for (std::int32_t i = 1; i <= r.n_Clouds; ++i) {
        auto& c = r.Cloud(i);
        for (std::int32_t k = 1; k <= n; ++k) {
            c.Effective_Radius(k) = 0.0;
            c.Effective_Variance(k) = 0.0;
            c.Water_Content(k) = 0.0;
        }
    }
    for (std::int32_t i = 1; i <= r.n_Aerosols; ++i) {
        auto& s = r.Aerosol(i);
        for (std::int32_t k = 1; k <= n; ++k) {
            s.Effective_Radius(k) = 0.0;
            s.Concentration(k) = 0.0;
        }
    }
    iAtm_Define::iatm_destroy(a);
    Atm_Out = std::move(r);
    return SUCCESS;
}

std::int32_t srt_atmosphere_addlayers_tl(const SRT_Atmosphere& Atm_In, const SRT_Atmosphere& Atm_In_TL,
                                         SRT_Atmosphere& Atm_Out_TL)
{
    std::int32_t n = 0;
    if (layers_to_add(Atm_In, kRoutineTL, n) != SUCCESS) return FAILURE;
    if (n == 0) {
        if (&Atm_In_TL != &Atm_Out_TL) Atm_Out_TL = copy_of(Atm_In_TL);
        if (!srt_atmosphere_associated(Atm_Out_TL)) {
            display_message(kRoutineTL, kMsgNoExtra, FAILURE);
            return FAILURE;
        }
        return SUCCESS;
    }
    SRT_Atmosphere r = SRT_Atmosphere_Define::srt_atmosphere_addlayercopy(Atm_In_TL, n);
    if (!srt_atmosphere_associated(r)) {
        display_message(kRoutineTL, kMsgCopy, FAILURE);
        return FAILURE;
    }
    Atm_Out_TL = std::move(r);
    return SUCCESS;
}

std::int32_t srt_atmosphere_addlayers_ad(const SRT_Atmosphere& Atm_In, SRT_Atmosphere& Atm_Out_AD,
                                         SRT_Atmosphere& Atm_In_AD)
{
    std::int32_t n = 0;
    if (layers_to_add(Atm_In, kRoutineAD, n) != SUCCESS) return FAILURE;
    const std::int32_t K = Atm_In.n_Layers;
    const std::int32_t J = Atm_In.n_Absorbers;
    const std::int32_t nc = Atm_In.n_Clouds;
    const std::int32_t na = Atm_In.n_Aerosols;
    if (&Atm_Out_AD == &Atm_In_AD || !holds(Atm_Out_AD, K, J, nc, na, n) || !holds(Atm_In_AD, K, J, nc, na)) {
        display_message(kRoutineAD, "Adjoint Atmosphere structures do not hold the profile's layers", FAILURE);
        return FAILURE;
    }

    // Only the caller's own layers and levels receive their adjoint: the added layers are
    // constants of the linearisation.
    for (std::int32_t k = 0; k <= K; ++k) Atm_In_AD.Level_Pressure(k) += Atm_Out_AD.Level_Pressure(n + k);
    for (std::int32_t k = 1; k <= K; ++k) {
        Atm_In_AD.Pressure(k) += Atm_Out_AD.Pressure(n + k);
        Atm_In_AD.Temperature(k) += Atm_Out_AD.Temperature(n + k);
    }
    for (std::int32_t j = 1; j <= J; ++j)
        for (std::int32_t k = 1; k <= K; ++k) Atm_In_AD.Absorber(k, j) += Atm_Out_AD.Absorber(n + k, j);
    for (std::int32_t i = 1; i <= nc; ++i) {
        auto& c = Atm_In_AD.Cloud(i);
        const auto& w = Atm_Out_AD.Cloud(i);
        for (std::int32_t k = 1; k <= K; ++k) {
            c.Water_Content(k) += w.Water_Content(n + k);
            c.Effective_Variance(k) += w.Effective_Variance(n + k);
            c.Effective_Radius(k) += w.Effective_Radius(n + k);
        }
        if (n > 0) c.Type = w.Type;
    }
    for (std::int32_t i = 1; i <= na; ++i) {
        auto& s = Atm_In_AD.Aerosol(i);
        const auto& w = Atm_Out_AD.Aerosol(i);
        for (std::int32_t k = 1; k <= K; ++k) {
            s.Concentration(k) += w.Concentration(n + k);
            s.Effective_Radius(k) += w.Effective_Radius(n + k);
        }
        if (n > 0) s.Type = w.Type;
    }
    SRT_Atmosphere_Define::srt_atmosphere_zero(Atm_Out_AD);
    return SUCCESS;
}

}  // namespace SRT_Atmosphere
