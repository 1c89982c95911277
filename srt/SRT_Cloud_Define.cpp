#include "srt/SRT_Cloud_Define.hpp"

#include <algorithm>
#include <new>
#include <cmath>
#include <string>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Cloud_Define {
namespace {

constexpr std::string_view kVersion = "SRT_Cloud_Define 1.0";
constexpr std::string_view kRoutine = "SRT_Cloud_IsValid";
constexpr std::int32_t kMaxType = 6;

using Layers = hesk::Array<double, 1>;

// The per-layer arrays of a record, in the order the checks and printouts take them.
std::array<Layers*, 3> arrays(SRT_Cloud& r) { return {&r.Effective_Radius, &r.Effective_Variance, &r.Water_Content}; }
std::array<const Layers*, 3> arrays(const SRT_Cloud& r) { return {&r.Effective_Radius, &r.Effective_Variance, &r.Water_Content}; }

constexpr std::array<std::string_view, 3> kNegativeMessage = {"Negative cloud effective radius found", "Negative cloud effective variance found",
                                                             "Negative cloud water content found"};

// Both records hold arrays of the same allocated extent.
bool same_extent(const SRT_Cloud& x, const SRT_Cloud& y)
{
    const auto ax = arrays(x);
    const auto ay = arrays(y);
    for (std::size_t i = 0; i < ax.size(); ++i)
        if (ax[i]->size() != ay[i]->size()) return false;
    return true;
}

// Every per-layer array holds at least layers 1..n.
bool holds_layers(const SRT_Cloud& r, std::int32_t n)
{
    for (const Layers* a : arrays(r))
        if (!a->allocated() || a->size() < n) return false;
    return true;
}

}  // namespace

bool srt_cloud_associated(const SRT_Cloud& Cloud) { return Cloud.Is_Allocated; }

void srt_cloud_destroy(SRT_Cloud& Cloud) { Cloud = SRT_Cloud{}; }

void srt_cloud_create(SRT_Cloud& Cloud, std::int32_t n_Layers)
{
    srt_cloud_destroy(Cloud);
    if (n_Layers < 1) return;
    for (Layers* a : arrays(Cloud)) {
        if (!hesk::try_allocate(*a, n_Layers)) {
            srt_cloud_destroy(Cloud);
            return;
        }
    }
    Cloud.Max_Layers = n_Layers;
    Cloud.n_Layers = n_Layers;
    Cloud.Is_Allocated = true;
}

void srt_cloud_zero(SRT_Cloud& Cloud)
{
    if (!srt_cloud_associated(Cloud)) return;
    for (Layers* a : arrays(Cloud)) a->fill(0.0);
}

SRT_Cloud srt_cloud_addlayercopy(const SRT_Cloud& Cloud, std::int32_t n_Added)
{
    const std::int32_t na = std::max(n_Added, 0);
    const std::int32_t n = Cloud.n_Layers;
    SRT_Cloud r;
    srt_cloud_create(r, n + na);
    if (!srt_cloud_associated(r)) return r;
    if (n > 0 && !holds_layers(Cloud, n)) {
        srt_cloud_destroy(r);
        return r;
    }
    r.n_Added_Layers = Cloud.n_Added_Layers + na;
    r.Type = Cloud.Type;
    const auto src = arrays(Cloud);
    const auto dst = arrays(r);
    for (std::size_t i = 0; i < src.size(); ++i)
        for (std::int32_t k = 1; k <= n; ++k) (*dst[i])(na + k) = (*src[i])(k);
    return r;
}

SRT_Cloud srt_cloud_add(const SRT_Cloud& x, const SRT_Cloud& y)
{
    SRT_Cloud r;
    if (!srt_cloud_associated(x) || !srt_cloud_associated(y)) return r;
    if (x.Type != y.Type || x.n_Layers != y.n_Layers || x.n_Added_Layers != y.n_Added_Layers) return r;
    const std::int32_t n = x.n_Layers;
    if (n > 0 && (!holds_layers(x, n) || !holds_layers(y, n))) return r;
    // The copy allocates: a failed allocation gives the default record, not an exception.
    try {
        r = x;
    } catch (const std::bad_alloc&) {
        return SRT_Cloud{};
    }
    const auto ay = arrays(y);
    const auto ar = arrays(r);
    for (std::size_t i = 0; i < ar.size(); ++i)
        for (std::int32_t k = 1; k <= n; ++k) (*ar[i])(k) += (*ay[i])(k);
    return r;
}

bool srt_cloud_isvalid(const SRT_Cloud& Cloud)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    if (!srt_cloud_associated(Cloud)) {
        display_message(kRoutine, "Cloud structure not allocated", INFORMATION);
        return false;
    }
    if (Cloud.n_Layers < 1) {
        display_message(kRoutine, "Cloud structure dimension invalid", INFORMATION);
        return false;
    }
    bool valid = true;
    if (Cloud.Type < 1 || Cloud.Type > kMaxType) {
        display_message(kRoutine, "Invalid cloud type", INFORMATION);
        valid = false;
    }
    // A NaN is as invalid as a negative value: it would come back later as a NaN result.
    const auto a = arrays(Cloud);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::any_of(a[i]->begin(), a[i]->end(), [](double v) { return !(v >= 0.0); })) {
            display_message(kRoutine, kNegativeMessage[i], INFORMATION);
            valid = false;
        }
    }
    return valid;
}

bool srt_cloud_compare(const SRT_Cloud& x, const SRT_Cloud& y, std::optional<std::int32_t> n_SigFig)
{
    if (!srt_cloud_associated(x) || !srt_cloud_associated(y)) return false;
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

bool srt_cloud_equal(const SRT_Cloud& x, const SRT_Cloud& y)
{
    if (!srt_cloud_associated(x) || !srt_cloud_associated(y)) return false;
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

void srt_cloud_inspect(const SRT_Cloud& Cloud)
{
    using SRT_Print_Utility::print_line;
    const std::string five(5, ' ');
    print_line(five + "Cloud n_Layers: " + hesk::fmt::I(Cloud.n_Layers, 0));
    const std::int32_t t = (Cloud.Type >= 1 && Cloud.Type <= kMaxType) ? Cloud.Type : 0;
    print_line(five + "Cloud type    : " + std::string(cloud_type_name[static_cast<std::size_t>(t)]));
    if (!srt_cloud_associated(Cloud)) return;
    print_line(five + "Cloud Reff    :");
    SRT_Print_Utility::print_reals(Cloud.Effective_Radius.data(), Cloud.Effective_Radius.size());
    print_line(five + "Cloud water content:");
    SRT_Print_Utility::print_reals(Cloud.Water_Content.data(), Cloud.Water_Content.size());
}

void srt_cloud_defineversion(std::string& Id) { Id = kVersion; }

void setlayers_scalar(std::int32_t n_Layers, SRT_Cloud& Cloud)
{
    if (n_Layers < Cloud.Max_Layers) {
        Cloud.n_Layers = n_Layers;
        srt_cloud_zero(Cloud);
    } else {
        srt_cloud_destroy(Cloud);
        srt_cloud_create(Cloud, n_Layers);
    }
}

std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Cloud> Clouds)
{
    for (SRT_Cloud& r : Clouds) setlayers_scalar(n_Layers, r);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_Cloud_Define
