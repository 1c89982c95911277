#include "srt/SRT_Aerosol_Define.hpp"

#include <algorithm>
#include <new>
#include <cmath>
#include <string>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Aerosol_Define {
namespace {

constexpr std::string_view kVersion = "SRT_Aerosol_Define 1.0";
constexpr std::string_view kRoutine = "SRT_Aerosol_IsValid";
constexpr std::int32_t kMaxType = 8;

using Layers = hesk::Array<double, 1>;

// The per-layer arrays of a record, in the order the checks and printouts take them.
std::array<Layers*, 2> arrays(SRT_Aerosol& r) { return {&r.Effective_Radius, &r.Concentration}; }
std::array<const Layers*, 2> arrays(const SRT_Aerosol& r) { return {&r.Effective_Radius, &r.Concentration}; }

constexpr std::array<std::string_view, 2> kNegativeMessage = {"Negative Aerosol effective radius found",
                                                             "Negative Aerosol concentration found"};

// Both records hold arrays of the same allocated extent.
bool same_extent(const SRT_Aerosol& x, const SRT_Aerosol& y)
{
    const auto ax = arrays(x);
    const auto ay = arrays(y);
    for (std::size_t i = 0; i < ax.size(); ++i)
        if (ax[i]->size() != ay[i]->size()) return false;
    return true;
}

// Every per-layer array holds at least layers 1..n.
bool holds_layers(const SRT_Aerosol& r, std::int32_t n)
{
    for (const Layers* a : arrays(r))
        if (!a->allocated() || a->size() < n) return false;
    return true;
}

}  // namespace

bool srt_aerosol_associated(const SRT_Aerosol& Aerosol) { return Aerosol.Is_Allocated; }

void srt_aerosol_destroy(SRT_Aerosol& Aerosol) { Aerosol = SRT_Aerosol{}; }

void srt_aerosol_create(SRT_Aerosol& Aerosol, std::int32_t n_Layers)
{
    srt_aerosol_destroy(Aerosol);
    if (n_Layers < 1) return;
    for (Layers* a : arrays(Aerosol)) {
        if (!hesk::try_allocate(*a, n_Layers)) {
            srt_aerosol_destroy(Aerosol);
            return;
        }
    }
    Aerosol.Max_Layers = n_Layers;
    Aerosol.n_Layers = n_Layers;
    Aerosol.Is_Allocated = true;
}

void srt_aerosol_zero(SRT_Aerosol& Aerosol)
{
    if (!srt_aerosol_associated(Aerosol)) return;
    for (Layers* a : arrays(Aerosol)) a->fill(0.0);
}

SRT_Aerosol srt_aerosol_addlayercopy(const SRT_Aerosol& Aerosol, std::int32_t n_Added)
{
    const std::int32_t na = std::max(n_Added, 0);
    const std::int32_t n = Aerosol.n_Layers;
    SRT_Aerosol r;
    srt_aerosol_create(r, n + na);
    if (!srt_aerosol_associated(r)) return r;
    if (n > 0 && !holds_layers(Aerosol, n)) {
        srt_aerosol_destroy(r);
        return r;
    }
    r.n_Added_Layers = Aerosol.n_Added_Layers + na;
    r.Type = Aerosol.Type;
    const auto src = arrays(Aerosol);
    const auto dst = arrays(r);
    for (std::size_t i = 0; i < src.size(); ++i)
        for (std::int32_t k = 1; k <= n; ++k) (*dst[i])(na + k) = (*src[i])(k);
    return r;
}

SRT_Aerosol srt_aerosol_add(const SRT_Aerosol& x, const SRT_Aerosol& y)
{
    SRT_Aerosol r;
    if (!srt_aerosol_associated(x) || !srt_aerosol_associated(y)) return r;
    if (x.Type != y.Type || x.n_Layers != y.n_Layers || x.n_Added_Layers != y.n_Added_Layers) return r;
    const std::int32_t n = x.n_Layers;
    if (n > 0 && (!holds_layers(x, n) || !holds_layers(y, n))) return r;
    // The copy allocates: a failed allocation gives the default record, not an exception.
    try {
        r = x;
    } catch (const std::bad_alloc&) {
        return SRT_Aerosol{};
    }
    const auto ay = arrays(y);
    const auto ar = arrays(r);
    for (std::size_t i = 0; i < ar.size(); ++i)
        for (std::int32_t k = 1; k <= n; ++k) (*ar[i])(k) += (*ay[i])(k);
    return r;
}

bool srt_aerosol_isvalid(const SRT_Aerosol& Aerosol)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    if (!srt_aerosol_associated(Aerosol)) {
        display_message(kRoutine, "Aerosol structure not allocated", INFORMATION);
        return false;
    }
    if (Aerosol.n_Layers < 1) {
        display_message(kRoutine, "Aerosol structure dimension invalid", INFORMATION);
        return false;
    }
    bool valid = true;
    if (Aerosol.Type < 1 || Aerosol.Type > kMaxType) {
        display_message(kRoutine, "Invalid Aerosol type", INFORMATION);
        valid = false;
    }
    // A NaN is as invalid as a negative value: it would come back later as a NaN result.
    const auto a = arrays(Aerosol);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::any_of(a[i]->begin(), a[i]->end(), [](double v) { return !(v >= 0.0); })) {
            display_message(kRoutine, kNegativeMessage[i], INFORMATION);
            valid = false;
        }
    }
    return valid;
}

bool srt_aerosol_compare(const SRT_Aerosol& x, const SRT_Aerosol& y, std::optional<std::int32_t> n_SigFig)
{
    if (!srt_aerosol_associated(x) || !srt_aerosol_associated(y)) return false;
    if (x.n_Layers != y.n_Layers || x.Type != y.Type) return false;
    if (!same_extent(x, y)) return false;
    const std::int32_t n = n_SigFig ? std::abs(*n_SigFig) : 6;
    const auto ax = arrays(x);
    const auto ay = arrays(y);
    for (std::size_t i = 0; i < ax.size(); ++i) {
        const double* px = ax[i]->data();
        const double* py = ay[i]->data();
        for (std::int64_t k = 0; k < ax[i]->size(); ++k)
            if (!Compare_Float_Numbers::cwt_real_double(px[k], py[k], n)) return false;
    }
    return true;
}

bool srt_aerosol_equal(const SRT_Aerosol& x, const SRT_Aerosol& y)
{
    if (!srt_aerosol_associated(x) || !srt_aerosol_associated(y)) return false;
    if (x.n_Layers != y.n_Layers || x.Type != y.Type) return false;
    if (!same_extent(x, y)) return false;
    const std::int32_t n = x.n_Layers;
    if (n > 0 && !holds_layers(x, n)) return false;
    const auto ax = arrays(x);
    const auto ay = arrays(y);
    for (std::size_t i = 0; i < ax.size(); ++i)
        for (std::int32_t k = 1; k <= n; ++k)
            if (!Compare_Float_Numbers::equalto_real_double((*ax[i])(k), (*ay[i])(k))) return false;
    return true;
}

void srt_aerosol_inspect(const SRT_Aerosol& Aerosol)
{
    using SRT_Print_Utility::print_line;
    const std::string five(5, ' ');
    print_line(five + "Aerosol n_Layers: " + hesk::fmt::I(Aerosol.n_Layers, 0));
    const std::int32_t t = (Aerosol.Type >= 1 && Aerosol.Type <= kMaxType) ? Aerosol.Type : 0;
    print_line(five + "Aerosol type    : " + std::string(aerosol_type_name[static_cast<std::size_t>(t)]));
    if (!srt_aerosol_associated(Aerosol)) return;
    print_line(five + "Aerosol Reff    :");
    SRT_Print_Utility::print_reals(Aerosol.Effective_Radius.data(), Aerosol.Effective_Radius.size());
    print_line(five + "Aerosol concentration:");
    SRT_Print_Utility::print_reals(Aerosol.Concentration.data(), Aerosol.Concentration.size());
}

void srt_aerosol_defineversion(std::string& Id) { Id = kVersion; }

void setlayers_scalar(std::int32_t n_Layers, SRT_Aerosol& Aerosol)
{
    if (n_Layers < Aerosol.Max_Layers) {
        Aerosol.n_Layers = n_Layers;
        srt_aerosol_zero(Aerosol);
    } else {
        srt_aerosol_destroy(Aerosol);
        srt_aerosol_create(Aerosol, n_Layers);
    }
}

std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Aerosol> Aerosols)
{
    for (SRT_Aerosol& r : Aerosols) setlayers_scalar(n_Layers, r);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_Aerosol_Define
