/*
 * Builds, checks and combines atmosphere profile records: levels 0..K, layers 1..K, an absorber
 * matrix of K layers by J absorbers, and lists of cloud and aerosol records. Create allocates
 * everything and sets the counts and Is_Allocated only at the end, and any failure leaves the
 * default record, which is what destroy also produces. Addlayercopy, add, compare and equal first
 * re-check the array and list extents against the n_ counts, because setlayers can change the
 * counts without reallocating. Add and addlayercopy signal failure by returning an unallocated
 * record, which callers test with srt_atmosphere_associated. Setlayers either lowers the layer
 * count in place and zeroes the data, or rebuilds the record.
 */
#include "srt/SRT_Atmosphere_Define.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Atmosphere_Define {
namespace {

using SRT_Aerosol_Define::SRT_Aerosol;
using SRT_Cloud_Define::SRT_Cloud;

constexpr std::string_view kVersion = "SRT_Atmosphere_Define 1.0";
constexpr std::string_view kValidRoutine = "SRT_Atmosphere_IsValid";

// Allocate with explicit bounds without letting a failed allocation escape.
template <typename T, int Rank>
bool try_allocate_bounds(hesk::Array<T, Rank>& a, const std::array<std::int64_t, Rank>& lo,
                         const std::array<std::int64_t, Rank>& hi)
{
    // Both failures leave the array unallocated rather than half-set, and the function returns
    // false so that create can abandon the whole record.
    try {
        a.allocate_bounds(lo, hi);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    a.deallocate();
    return false;
}

// Both overloads walk every stored element through the array's iterators, whatever its bounds or
// the record's counts.
bool any_invalid(const hesk::Array<double, 1>& a)
{
    return std::any_of(a.begin(), a.end(), [](double v) { return !(v >= 0.0); });
}
bool any_invalid(const hesk::Array<double, 2>& a)
{
    return std::any_of(a.begin(), a.end(), [](double v) { return !(v >= 0.0); });
}

// The arrays hold levels 0..n and layers 1..n of every absorber.
bool holds_layers(const SRT_Atmosphere& a, std::int32_t n)
{
    // With n below 0 only the absorber id and units lists are checked. With n 3, Level_Pressure
    // must cover indices 0..3 and the layer arrays must hold at least 3 entries.
    const bool absorbers = a.Absorber_ID.size() >= a.n_Absorbers && a.Absorber_Units.size() >= a.n_Absorbers;
    if (n < 0) return absorbers;
    return absorbers && a.Level_Pressure.allocated() && a.Level_Pressure.lbound(1) <= 0 &&
           a.Level_Pressure.ubound(1) >= n && a.Pressure.size() >= n &&
           a.Temperature.size() >= n && a.Absorber.size(1) >= n && a.Absorber.size(2) >= a.n_Absorbers;
}

// Both records hold arrays and lists of the same allocated extents.
bool same_extents(const SRT_Atmosphere& x, const SRT_Atmosphere& y)
{
    // Allocated sizes are compared, not n_ counts, so two records with equal counts but different
    // allocations do not match.
    return x.Level_Pressure.size() == y.Level_Pressure.size() && x.Pressure.size() == y.Pressure.size() &&
           x.Temperature.size() == y.Temperature.size() && x.Absorber.size(1) == y.Absorber.size(1) &&
           x.Absorber.size(2) == y.Absorber.size(2) && x.Absorber_ID.size() == y.Absorber_ID.size() &&
           x.Absorber_Units.size() == y.Absorber_Units.size() && x.Cloud.size() == y.Cloud.size() &&
           x.Aerosol.size() == y.Aerosol.size();
}

bool ids_and_units_agree(const SRT_Atmosphere& x, const SRT_Atmosphere& y)
{
    // Indexing runs up to x.n_Absorbers in both records; each caller first checks that both lists
    // hold that many entries.
    for (std::int32_t j = 1; j <= x.n_Absorbers; ++j)
        if (x.Absorber_ID(j) != y.Absorber_ID(j) || x.Absorber_Units(j) != y.Absorber_Units(j)) return false;
    return true;
}

template <typename T>
std::span<T> list_of(hesk::Array<T, 1>& a)
{
    // The span covers the whole allocated list in storage order, including entries beyond n_Clouds
    // or n_Aerosols.
    return std::span<T>(a.data(), static_cast<std::size_t>(a.size()));
}

std::string_view table_name(std::span<const std::string_view> table, std::int32_t code)
{
    // An out-of-range code falls back to entry 0. For example, code 0, a negative code, or a code
    // equal to the table size all read table[0].
    if (code < 1 || code >= static_cast<std::int32_t>(table.size())) code = 0;
    return table[static_cast<std::size_t>(code)];
}

std::string_view rtrim(std::string_view s)
{
    // An empty or all-space string gives an empty view.
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

}  // namespace

// Only the flag is read, and create sets it last, after every allocation has succeeded.
bool srt_atmosphere_associated(const SRT_Atmosphere& Atm) { return Atm.Is_Allocated; }

// Replacing the record with a default one drops every array and list and resets all counts, the
// climatology and the flag.
void srt_atmosphere_destroy(SRT_Atmosphere& Atm) { Atm = SRT_Atmosphere{}; }

void srt_atmosphere_create(SRT_Atmosphere& Atm, std::int32_t n_Layers, std::int32_t n_Absorbers,
                           std::int32_t n_Clouds, std::int32_t n_Aerosols)
{
    // Starting from destroy means an invalid dimension or a failed allocation leaves a default
    // record. Such failures print no message, so callers must test srt_atmosphere_associated.
    srt_atmosphere_destroy(Atm);
    if (n_Layers < 1 || n_Absorbers < 1 || n_Clouds < 0 || n_Aerosols < 0) return;
    const std::int64_t k = n_Layers;
    const std::int64_t j = n_Absorbers;
    // The chain stops at the first failure. Level_Pressure runs from 0 to k, so 3 layers give 4
    // levels.
    const bool ok = hesk::try_allocate(Atm.Absorber_ID, j) && hesk::try_allocate(Atm.Absorber_Units, j) &&
                    try_allocate_bounds<double, 1>(Atm.Level_Pressure, {0}, {k}) &&
                    hesk::try_allocate(Atm.Pressure, k) && hesk::try_allocate(Atm.Temperature, k) &&
                    hesk::try_allocate(Atm.Absorber, k, j);
    if (!ok) {
        srt_atmosphere_destroy(Atm);
        return;
    }
    if (n_Clouds > 0) {
        if (!hesk::try_allocate(Atm.Cloud, n_Clouds)) {
            srt_atmosphere_destroy(Atm);
            return;
        }
        // Each cloud record is sized to n_Layers; the outcome of srt_cloud_create is not checked
        // here.
        for (SRT_Cloud& c : list_of(Atm.Cloud)) SRT_Cloud_Define::srt_cloud_create(c, n_Layers);
    }
    if (n_Aerosols > 0) {
        if (!hesk::try_allocate(Atm.Aerosol, n_Aerosols)) {
            srt_atmosphere_destroy(Atm);
            return;
        }
        for (SRT_Aerosol& a : list_of(Atm.Aerosol)) SRT_Aerosol_Define::srt_aerosol_create(a, n_Layers);
    }
    // Counts are set only after every allocation, with each Max_ count equal to its n_ count at
    // creation.
    Atm.Max_Layers = n_Layers;
    Atm.n_Layers = n_Layers;
    Atm.n_Absorbers = n_Absorbers;
    Atm.Max_Clouds = n_Clouds;
    Atm.n_Clouds = n_Clouds;
    Atm.Max_Aerosols = n_Aerosols;
    Atm.n_Aerosols = n_Aerosols;
    Atm.n_Added_Layers = 0;
    Atm.Is_Allocated = true;
}

void srt_atmosphere_zero(SRT_Atmosphere& Atm)
{
    // Calling zero on an unallocated record does nothing. Counts, ids, units and the climatology
    // are kept, while n_Added_Layers is reset. Clouds and aerosols are zeroed over the whole
    // allocated list.
    if (!srt_atmosphere_associated(Atm)) return;
    Atm.n_Added_Layers = 0;
    Atm.Level_Pressure.fill(0.0);
    Atm.Pressure.fill(0.0);
    Atm.Temperature.fill(0.0);
    Atm.Absorber.fill(0.0);
    if (Atm.n_Clouds > 0)
        for (SRT_Cloud& c : list_of(Atm.Cloud)) SRT_Cloud_Define::srt_cloud_zero(c);
    if (Atm.n_Aerosols > 0)
        for (SRT_Aerosol& a : list_of(Atm.Aerosol)) SRT_Aerosol_Define::srt_aerosol_zero(a);
}

SRT_Atmosphere srt_atmosphere_addlayercopy(const SRT_Atmosphere& Atm, std::int32_t n_Added)
{
    // A negative n_Added is treated as 0, giving a plain copy. For example, 3 layers with na 2
    // give 5 layers: caller level k goes to level k + 2, and caller layer k to layer k + 2. Levels
    // 0..1 and layers 1..2 are not filled here.
    const std::int32_t na = std::max(n_Added, 0);
    const std::int32_t n = Atm.n_Layers;
    SRT_Atmosphere r;
    srt_atmosphere_create(r, n + na, Atm.n_Absorbers, Atm.n_Clouds, Atm.n_Aerosols);
    if (!srt_atmosphere_associated(r)) return r;
    // A record whose counts exceed its arrays or lists gives no copy rather than a read past them.
    if (!holds_layers(Atm, n) || Atm.Cloud.size() < Atm.n_Clouds || Atm.Aerosol.size() < Atm.n_Aerosols) {
        srt_atmosphere_destroy(r);
        return r;
    }
    // The added count accumulates, so copying an already extended record adds to its previous
    // count.
    r.n_Added_Layers = Atm.n_Added_Layers + na;
    r.Climatology = Atm.Climatology;
    for (std::int32_t j = 1; j <= Atm.n_Absorbers; ++j) {
        r.Absorber_ID(j) = Atm.Absorber_ID(j);
        r.Absorber_Units(j) = Atm.Absorber_Units(j);
    }
    if (n >= 0)
        for (std::int32_t k = 0; k <= n; ++k) r.Level_Pressure(na + k) = Atm.Level_Pressure(k);
    for (std::int32_t k = 1; k <= n; ++k) {
        r.Pressure(na + k) = Atm.Pressure(k);
        r.Temperature(na + k) = Atm.Temperature(k);
    }
    for (std::int32_t j = 1; j <= Atm.n_Absorbers; ++j)
        for (std::int32_t k = 1; k <= n; ++k) r.Absorber(na + k, j) = Atm.Absorber(k, j);
    // Each cloud and aerosol record made by create is replaced by the cloud or aerosol module's
    // own layer-added copy.
    for (std::int32_t i = 1; i <= Atm.n_Clouds; ++i)
        r.Cloud(i) = SRT_Cloud_Define::srt_cloud_addlayercopy(Atm.Cloud(i), na);
    for (std::int32_t i = 1; i <= Atm.n_Aerosols; ++i)
        r.Aerosol(i) = SRT_Aerosol_Define::srt_aerosol_addlayercopy(Atm.Aerosol(i), na);
    return r;
}

SRT_Atmosphere srt_atmosphere_add(const SRT_Atmosphere& x, const SRT_Atmosphere& y)
{
    SRT_Atmosphere r;
    // Every mismatch returns the default, unallocated record, which callers test with
    // srt_atmosphere_associated. The checks cover climatology, counts, added layers, extents, ids
    // and units.
    if (!srt_atmosphere_associated(x) || !srt_atmosphere_associated(y)) return r;
    if (x.Climatology != y.Climatology || x.n_Layers != y.n_Layers || x.n_Absorbers != y.n_Absorbers ||
        x.n_Clouds != y.n_Clouds || x.n_Aerosols != y.n_Aerosols || x.n_Added_Layers != y.n_Added_Layers)
        return r;
    const std::int32_t n = x.n_Layers;
    if (!holds_layers(x, n) || !holds_layers(y, n) || x.Cloud.size() < x.n_Clouds || y.Cloud.size() < y.n_Clouds ||
        x.Aerosol.size() < x.n_Aerosols || y.Aerosol.size() < y.n_Aerosols)
        return r;
    if (!ids_and_units_agree(x, y)) return r;
    // The copy allocates: a failed allocation gives the default record, not an exception.
    try {
        // r starts as x, then y's values are added in. Only levels 0..n and layers 1..n are
        // summed, so entries beyond n keep x's values.
        r = x;
    } catch (const std::bad_alloc&) {
        return SRT_Atmosphere{};
    }
    if (n >= 0)
        for (std::int32_t k = 0; k <= n; ++k) r.Level_Pressure(k) += y.Level_Pressure(k);
    for (std::int32_t k = 1; k <= n; ++k) {
        r.Pressure(k) += y.Pressure(k);
        r.Temperature(k) += y.Temperature(k);
    }
    for (std::int32_t j = 1; j <= x.n_Absorbers; ++j)
        for (std::int32_t k = 1; k <= n; ++k) r.Absorber(k, j) += y.Absorber(k, j);
    for (std::int32_t i = 1; i <= x.n_Clouds; ++i) r.Cloud(i) = SRT_Cloud_Define::srt_cloud_add(r.Cloud(i), y.Cloud(i));
    for (std::int32_t i = 1; i <= x.n_Aerosols; ++i)
        r.Aerosol(i) = SRT_Aerosol_Define::srt_aerosol_add(r.Aerosol(i), y.Aerosol(i));
    return r;
}

bool srt_atmosphere_isvalid(const SRT_Atmosphere& Atm)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    // The first three checks return at once. Later checks go through fail, which records every
    // problem, so one record can print several messages, all at INFORMATION level.
    if (!srt_atmosphere_associated(Atm)) {
        display_message(kValidRoutine, "Atmosphere structure not allocated", INFORMATION);
        return false;
    }
    if (Atm.n_Layers < 1 || Atm.n_Absorbers < 1) {
        display_message(kValidRoutine, "Atmosphere structure dimensions invalid", INFORMATION);
        return false;
    }
    if (Atm.n_Layers > MAX_N_LAYERS) {
        display_message(kValidRoutine,
                        "No. of atmosphere structure layers [" + hesk::fmt::I(Atm.n_Layers, 0) + "(added:" +
                            hesk::fmt::I(Atm.n_Added_Layers, 0) + ")] is larger than maximum allowed [" +
                            hesk::fmt::I(MAX_N_LAYERS, 0) + "]",
                        INFORMATION);
        return false;
    }
    bool valid = true;
    auto fail = [&valid](std::string_view message) {
        display_message(kValidRoutine, message, INFORMATION);
        valid = false;
    };
    if (Atm.Climatology < 1 || Atm.Climatology > N_VALID_CLIMATOLOGY_MODELS) fail("Invalid climatology");
    const auto& ids = Atm.Absorber_ID;
    // The whole allocated id list is scanned, not just the first n_Absorbers entries. H2O and O3
    // must each appear at least once.
    if (std::any_of(ids.begin(), ids.end(), [](std::int32_t id) { return id < 1 || id > N_VALID_ABSORBER_IDS; }))
        fail("Invalid absorber ID");
    if (std::find(ids.begin(), ids.end(), H2O_ID) == ids.end()) fail("H2O absorber profile must be specified");
    if (std::find(ids.begin(), ids.end(), O3_ID) == ids.end()) fail("O3 absorber profile must be specified");
    const auto& units = Atm.Absorber_Units;
    if (std::any_of(units.begin(), units.end(), [](std::int32_t u) { return u < 1 || u > N_VALID_ABSORBER_UNITS; }))
        fail("Invalid absorber units ID");
    // A NaN is as invalid as a negative value: it would come back later as a NaN result.
    if (any_invalid(Atm.Level_Pressure)) fail("Negative level pressure found");
    if (any_invalid(Atm.Pressure)) fail("Negative layer pressure found");
    if (any_invalid(Atm.Temperature)) fail("Negative layer temperature found");
    if (any_invalid(Atm.Absorber)) fail("Negative level absorber found");
    // The first invalid cloud or aerosol ends the scan.
    for (std::int32_t i = 1; valid && i <= Atm.n_Clouds; ++i) {
        // A cloud count beyond the list size is reported under the cloud routine's name.
        if (i > Atm.Cloud.size()) {
            display_message("SRT_Cloud_IsValid", "Cloud structure not allocated", INFORMATION);
            valid = false;
            break;
        }
        valid = SRT_Cloud_Define::srt_cloud_isvalid(Atm.Cloud(i));
    }
    for (std::int32_t i = 1; valid && i <= Atm.n_Aerosols; ++i) {
        if (i > Atm.Aerosol.size()) {
            display_message("SRT_Aerosol_IsValid", "Aerosol structure not allocated", INFORMATION);
            valid = false;
            break;
        }
        valid = SRT_Aerosol_Define::srt_aerosol_isvalid(Atm.Aerosol(i));
    }
    return valid;
}

void srt_atmosphere_inspect(const SRT_Atmosphere& Atm)
{
    using SRT_Print_Utility::print_line;
    using SRT_Print_Utility::print_reals;
    const std::string three(3, ' ');
    print_line(" ATMOSPHERE OBJECT");
    print_line(three + "n_Layers   : " + hesk::fmt::I(Atm.n_Layers, 0));
    print_line(three + "n_Absorbers: " + hesk::fmt::I(Atm.n_Absorbers, 0));
    print_line(three + "n_Clouds   : " + hesk::fmt::I(Atm.n_Clouds, 0));
    print_line(three + "n_Aerosols : " + hesk::fmt::I(Atm.n_Aerosols, 0));
    print_line(three + "Climatology    :" + std::string(table_name(climatology_model_name, Atm.Climatology)));
    // An unallocated record still prints its counts and climatology name before this early return.
    if (!srt_atmosphere_associated(Atm)) return;
    // The layer count is capped by the Pressure size. For example, n_Layers 5 with Pressure
    // holding 3 entries prints 4 levels, 0..3, and 3 layers.
    const std::int32_t n = std::min<std::int64_t>(Atm.n_Layers, Atm.Pressure.size());
    print_line(three + "Level pressure:");
    if (n >= 0) print_reals(&Atm.Level_Pressure(0), n + 1);
    print_line(three + "Layer pressure:");
    if (n > 0) print_reals(&Atm.Pressure(1), n);
    print_line(three + "Layer temperature:");
    if (n > 0) print_reals(&Atm.Temperature(1), n);
    print_line(three + "Layer absorber:");
    // The loop is capped by the id list size, and names are shown with trailing spaces trimmed.
    for (std::int32_t j = 1; j <= std::min<std::int64_t>(Atm.n_Absorbers, Atm.Absorber_ID.size()); ++j) {
        print_line(std::string(5, ' ') + std::string(rtrim(table_name(absorber_id_name, Atm.Absorber_ID(j)))) + "(" +
                   std::string(rtrim(table_name(absorber_units_name, Atm.Absorber_Units(j)))) + ")");
        if (n > 0) print_reals(&Atm.Absorber(1, j), n);
    }
    for (std::int32_t i = 1; i <= std::min<std::int64_t>(Atm.n_Clouds, Atm.Cloud.size()); ++i)
        SRT_Cloud_Define::srt_cloud_inspect(Atm.Cloud(i));
    for (std::int32_t i = 1; i <= std::min<std::int64_t>(Atm.n_Aerosols, Atm.Aerosol.size()); ++i)
        SRT_Aerosol_Define::srt_aerosol_inspect(Atm.Aerosol(i));
}

void srt_atmosphere_defineversion(std::string& Id) { Id = kVersion; }

bool srt_atmosphere_compare(const SRT_Atmosphere& x, const SRT_Atmosphere& y, std::optional<std::int32_t> n_SigFig)
{
    if (!srt_atmosphere_associated(x) || !srt_atmosphere_associated(y)) return false;
    if (x.n_Layers != y.n_Layers || x.n_Absorbers != y.n_Absorbers || x.n_Clouds != y.n_Clouds ||
        x.n_Aerosols != y.n_Aerosols || x.Climatology != y.Climatology)
        return false;
    // Records whose counts agree but whose arrays differ in extent (after a layer-count
    // reset) are not the same profile.
    if (!same_extents(x, y) || x.Absorber_ID.size() < x.n_Absorbers) return false;
    if (!ids_and_units_agree(x, y)) return false;
    // The sign of n_SigFig is dropped, so -4 means 4 significant figures; with no argument, 6 are
    // used.
    const std::int32_t s = n_SigFig ? std::abs(*n_SigFig) : 6;
    auto close = [s](const double* a, const double* b, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            if (!Compare_Float_Numbers::cwt_real_double(a[i], b[i], s)) return false;
        return true;
    };
    if (!close(x.Level_Pressure.data(), y.Level_Pressure.data(), x.Level_Pressure.size()) ||
        !close(x.Pressure.data(), y.Pressure.data(), x.Pressure.size()) ||
        !close(x.Temperature.data(), y.Temperature.data(), x.Temperature.size()) ||
        !close(x.Absorber.data(), y.Absorber.data(), x.Absorber.size()))
        return false;
    // Every allocated cloud and aerosol is compared, not only the first n_Clouds or n_Aerosols.
    if (x.n_Clouds > 0)
        for (std::int64_t i = 1; i <= x.Cloud.size(); ++i)
            if (!SRT_Cloud_Define::srt_cloud_compare(x.Cloud(i), y.Cloud(i), s)) return false;
    if (x.n_Aerosols > 0)
        for (std::int64_t i = 1; i <= x.Aerosol.size(); ++i)
            if (!SRT_Aerosol_Define::srt_aerosol_compare(x.Aerosol(i), y.Aerosol(i), s)) return false;
    return true;
}

bool srt_atmosphere_equal(const SRT_Atmosphere& x, const SRT_Atmosphere& y)
{
    if (!srt_atmosphere_associated(x) || !srt_atmosphere_associated(y)) return false;
    if (x.n_Layers != y.n_Layers || x.n_Absorbers != y.n_Absorbers || x.n_Clouds != y.n_Clouds ||
        x.n_Aerosols != y.n_Aerosols || x.Climatology != y.Climatology)
        return false;
    const std::int32_t n = x.n_Layers;
    if (!same_extents(x, y) || !holds_layers(x, n) || x.Absorber_ID.size() < x.n_Absorbers ||
        x.Cloud.size() < x.n_Clouds || x.Aerosol.size() < x.n_Aerosols)
        return false;
    if (!ids_and_units_agree(x, y)) return false;
    using Compare_Float_Numbers::equalto_real_double;
    // Levels are compared over the whole allocation, but layers and absorbers only over
    // 1..n_Layers.
    for (std::int64_t i = 0; i < x.Level_Pressure.size(); ++i)
        if (!equalto_real_double(x.Level_Pressure.data()[i], y.Level_Pressure.data()[i])) return false;
    for (std::int32_t k = 1; k <= n; ++k)
        if (!equalto_real_double(x.Pressure(k), y.Pressure(k)) ||
            !equalto_real_double(x.Temperature(k), y.Temperature(k)))
            return false;
    for (std::int32_t j = 1; j <= x.n_Absorbers; ++j)
        for (std::int32_t k = 1; k <= n; ++k)
            if (!equalto_real_double(x.Absorber(k, j), y.Absorber(k, j))) return false;
    // Clouds and aerosols enter only when every one of both lists is allocated.
    auto all_clouds = [](const SRT_Atmosphere& a) {
        for (std::int32_t i = 1; i <= a.n_Clouds; ++i)
            if (!SRT_Cloud_Define::srt_cloud_associated(a.Cloud(i))) return false;
        return true;
    };
    auto all_aerosols = [](const SRT_Atmosphere& a) {
        for (std::int32_t i = 1; i <= a.n_Aerosols; ++i)
            if (!SRT_Aerosol_Define::srt_aerosol_associated(a.Aerosol(i))) return false;
        return true;
    };
    if (x.n_Clouds > 0 && all_clouds(x) && all_clouds(y))
        for (std::int32_t i = 1; i <= x.n_Clouds; ++i)
            if (!SRT_Cloud_Define::srt_cloud_equal(x.Cloud(i), y.Cloud(i))) return false;
    if (x.n_Aerosols > 0 && all_aerosols(x) && all_aerosols(y))
        for (std::int32_t i = 1; i <= x.n_Aerosols; ++i)
            if (!SRT_Aerosol_Define::srt_aerosol_equal(x.Aerosol(i), y.Aerosol(i))) return false;
    return true;
}

std::int32_t srt_get_absorberidx(const SRT_Atmosphere& Atm, std::int32_t Absorber_Id)
{
    std::int32_t count = 0;
    std::int32_t pos = -1;
    // The whole id list is scanned. A position is returned only when the id occurs exactly once:
    // ids {1, 3, 1} give -1 for id 1 and 2 for id 3.
    for (std::int64_t j = 1; j <= Atm.Absorber_ID.size(); ++j) {
        if (Atm.Absorber_ID(j) == Absorber_Id) {
            ++count;
            pos = static_cast<std::int32_t>(j);
        }
    }
    return count == 1 ? pos : -1;
}

// A count below Max_Layers is set in place and every value is then zeroed, so the profile data is
// lost. For example, with Max_Layers 10, a count of 6 stays in place, while 10 or 12 reallocates.
std::int32_t setlayers_scalar(std::int32_t n_Layers, SRT_Atmosphere& Atm)
{
    if (n_Layers < Atm.Max_Layers) {
        Atm.n_Layers = n_Layers;
        if (Atm.n_Clouds > 0) SRT_Cloud_Define::setlayers_rank1(n_Layers, list_of(Atm.Cloud));
        if (Atm.n_Aerosols > 0) SRT_Aerosol_Define::setlayers_rank1(n_Layers, list_of(Atm.Aerosol));
        srt_atmosphere_zero(Atm);
        return Message_Handler::SUCCESS;
    }
    // The counts are read before destroy resets them. The rebuilt record allocates the larger of
    // the n_ and Max_ counts of clouds and aerosols, then sets n_ to the smaller, and its ids,
    // units and climatology start from defaults.
    const std::int32_t j = Atm.n_Absorbers;
    const std::int32_t max_clouds = std::max(Atm.n_Clouds, Atm.Max_Clouds);
    const std::int32_t min_clouds = std::min(Atm.n_Clouds, Atm.Max_Clouds);
    const std::int32_t max_aerosols = std::max(Atm.n_Aerosols, Atm.Max_Aerosols);
    const std::int32_t min_aerosols = std::min(Atm.n_Aerosols, Atm.Max_Aerosols);
    srt_atmosphere_destroy(Atm);
    srt_atmosphere_create(Atm, n_Layers, j, max_clouds, max_aerosols);
    if (!srt_atmosphere_associated(Atm)) {
        Message_Handler::display_message("SRT_SetLayers_Atmosphere(scalar)", "Error reallocating atmosphere structure",
                                         Message_Handler::FAILURE);
        return Message_Handler::FAILURE;
    }
    Atm.n_Clouds = min_clouds;
    Atm.n_Aerosols = min_aerosols;
    return Message_Handler::SUCCESS;
}

std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Atmosphere> Atm)
{
    std::int32_t status = Message_Handler::SUCCESS;
    // Every element is tried even after a failure, and any failure makes the status FAILURE.
    // Messages give each element's 1-based position.
    for (std::size_t i = 0; i < Atm.size(); ++i) {
        if (setlayers_scalar(n_Layers, Atm[i]) != Message_Handler::SUCCESS) {
            status = Message_Handler::FAILURE;
            Message_Handler::display_message(
                "SRT_SetLayers_Atmosphere(rank-1)",
                "Error resetting element " + hesk::fmt::I(static_cast<std::int64_t>(i + 1), 0) +
                    " Atmosphere array n_Layers",
                Message_Handler::FAILURE);
        }
    }
    return status;
}

std::int32_t setlayers_rank2(std::int32_t n_Layers, hesk::Array<SRT_Atmosphere, 2>& Atm)
{
    std::int32_t status = Message_Handler::SUCCESS;
    // An unallocated array returns SUCCESS with no change. Otherwise elements are visited with the
    // first index varying fastest.
    if (!Atm.allocated()) return status;
    for (std::int64_t j = Atm.lbound(2); j <= Atm.ubound(2); ++j) {
        for (std::int64_t i = Atm.lbound(1); i <= Atm.ubound(1); ++i) {
            if (setlayers_scalar(n_Layers, Atm(i, j)) != Message_Handler::SUCCESS) {
                status = Message_Handler::FAILURE;
                Message_Handler::display_message("SRT_SetLayers_Atmosphere(rank-2)",
                                                 "Error resetting element (" + hesk::fmt::I(i, 0) + "," +
                                                     hesk::fmt::I(j, 0) + ") Atmosphere array n_Layers",
                                                 Message_Handler::FAILURE);
            }
        }
    }
    return status;
}

}  // namespace SRT_Atmosphere_Define
