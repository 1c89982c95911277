/*
 * Operates on a surface record that holds four coverage fractions, a type code with real
 * properties for each of land, water, snow and ice, and sensor data. The per-kind routines for
 * zeroing, validation, comparison, equality and printing all go through four Kind tables. These
 * tables reach the type field and the real fields through member pointers, so each generic helper
 * loops over a table instead of naming fields. The whole-surface routines combine the coverages,
 * the four kinds and the sensor data, and pass the sensor data to its own module. Validation
 * reports each problem through the message handler at INFORMATION level and returns a boolean.
 */
#include "srt/SRT_Surface_Define.hpp"

#include <cmath>
#include <cstdlib>
#include <new>
#include <span>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Surface_Define {
namespace {

constexpr std::string_view kVersion = "SRT_Surface_Define 1.0";
// The same slack applies to each fraction's bounds and to their sum.
constexpr double kCoverageTolerance = 1.0e-10;

// One surface kind described as data: its type code, its real properties in record
// order with their printout labels, the valid type range, its names and messages.
struct Kind {
    std::int32_t SRT_Surface::*type;
    // Only the first n_reals entries are used, and every helper loops below n_reals, so the
    // nullptr slots are never dereferenced.
    std::array<double SRT_Surface::*, 5> reals;
    std::size_t n_reals;
    std::array<std::string_view, 6> labels;  // type label, then one per real
    std::int32_t n_valid_types;
    // Indexed by type code; kind_inspect uses index 0 for any code outside 1..n_valid_types, so
    // the list needs n_valid_types+1 entries.
    std::span<const std::string_view> names;
    std::string_view routine;
    std::string_view bad_type;
    std::string_view bad_data;
};

// Land is the only kind with five reals, so its labels fill all six slots.
const Kind kLand{&SRT_Surface::Land_Type,
                 {&SRT_Surface::Land_Temperature, &SRT_Surface::Soil_Moisture_Content,
                  &SRT_Surface::Canopy_Water_Content, &SRT_Surface::Vegetation_Fraction,
                  &SRT_Surface::Soil_Temperature},
                 5,
                 {"Land type", "Land Temperature", "Soil Moisture Content", "Canopy Water Content",
                  "Vegetation Fraction", "Soil Temperature"},
                 N_VALID_LAND_TYPES,
                 land_type_name,
                 "SRT_LandSurface_IsValid",
                 "Invalid Land Surface type",
                 "Invalid Land Surface data"};
// The empty sixth label goes with the unused sixth slot. kind_inspect never reads it, because its
// width loop stops at n_reals.
const Kind kWater{&SRT_Surface::Water_Type,
                  {&SRT_Surface::Water_Temperature, &SRT_Surface::Wind_Speed, &SRT_Surface::Wind_Direction,
                   &SRT_Surface::Salinity, nullptr},
                  4,
                  {"Water Type", "Water Temperature", "Wind Speed", "Wind Direction", "Salinity", ""},
                  N_VALID_WATER_TYPES,
                  water_type_name,
                  "SRT_WaterSurface_IsValid",
                  "Invalid Water Surface type",
                  "Invalid Water Surface data"};
const Kind kSnow{&SRT_Surface::Snow_Type,
                 {&SRT_Surface::Snow_Temperature, &SRT_Surface::Snow_Depth, &SRT_Surface::Snow_Density,
                  &SRT_Surface::Snow_Grain_Size, nullptr},
                 4,
                 {"Snow Type", "Snow Temperature", "Snow Depth", "Snow Density", "Snow Grain_Size", ""},
                 N_VALID_SNOW_TYPES,
                 snow_type_name,
                 "SRT_SnowSurface_IsValid",
                 "Invalid Snow Surface type",
                 "Invalid Snow Surface data"};
const Kind kIce{&SRT_Surface::Ice_Type,
                {&SRT_Surface::Ice_Temperature, &SRT_Surface::Ice_Thickness, &SRT_Surface::Ice_Density,
                 &SRT_Surface::Ice_Roughness, nullptr},
                4,
                {"Ice Type", "Ice Temperature", "Ice Thickness", "Ice Density", "Ice Roughness", ""},
                N_VALID_ICE_TYPES,
                ice_type_name,
                "SRT_IceSurface_IsValid",
                "Invalid Ice Surface type",
                "Invalid Ice Surface data"};

// Only the real properties become 0; the type code keeps its value.
void zero_kind(SRT_Surface& s, const Kind& k)
{
    for (std::size_t i = 0; i < k.n_reals; ++i) s.*(k.reals[i]) = 0.0;
}

// Both checks always run, so the type message and the data message can both appear.
bool kind_isvalid(const SRT_Surface& s, const Kind& k)
{
    bool valid = true;
    const std::int32_t t = s.*(k.type);
    if (t < 1 || t > k.n_valid_types) {
        Message_Handler::display_message(k.routine, k.bad_type, Message_Handler::INFORMATION);
        valid = false;
    }
    bool data_ok = true;
    for (std::size_t i = 0; i < k.n_reals; ++i)
        if (!(s.*(k.reals[i]) >= 0.0)) data_ok = false;
    if (!data_ok) {
        Message_Handler::display_message(k.routine, k.bad_data, Message_Handler::INFORMATION);
        valid = false;
    }
    return valid;
}

// Returns at the first difference. Type codes must be identical, while reals go through the given
// predicate.
template <typename Same>
bool kind_match(const SRT_Surface& x, const SRT_Surface& y, const Kind& k, Same same)
{
    if (x.*(k.type) != y.*(k.type)) return false;
    for (std::size_t i = 0; i < k.n_reals; ++i)
        if (!same(x.*(k.reals[i]), y.*(k.reals[i]))) return false;
    return true;
}

void kind_inspect(const SRT_Surface& s, const Kind& k)
{
    std::size_t width = 0;
    // The width is the longest of the type label and the used real labels, so the values line up;
    // for land that is "Soil Moisture Content", 21 characters.
    for (std::size_t i = 0; i <= k.n_reals; ++i) width = std::max(width, k.labels[i].size());
    std::int32_t t = s.*(k.type);
    // A code out of range prints the name at index 0.
    if (t < 1 || t > k.n_valid_types) t = 0;
    SRT_Print_Utility::print_line(
        SRT_Print_Utility::labelled(3, k.labels[0], width, k.names[static_cast<std::size_t>(t)]));
    for (std::size_t i = 0; i < k.n_reals; ++i)
        SRT_Print_Utility::print_line(
            SRT_Print_Utility::labelled(3, k.labels[i + 1], width, SRT_Print_Utility::es13(s.*(k.reals[i]))));
}

// Defaults to 6 significant figures, and a negative count is taken by magnitude, so -4 gives 4.
std::int32_t sig_fig(std::optional<std::int32_t> n) { return n ? std::abs(*n) : 6; }

// Builds the predicate once so that the same tolerance applies to every field compared with it.
auto within(std::int32_t n)
{
    return [n](double a, double b) { return Compare_Float_Numbers::cwt_real_double(a, b, n); };
}
bool equal_reals(double a, double b) { return Compare_Float_Numbers::equalto_real_double(a, b); }

bool coverages_match(const SRT_Surface& x, const SRT_Surface& y, auto same)
{
    return same(x.Land_Coverage, y.Land_Coverage) && same(x.Water_Coverage, y.Water_Coverage) &&
           same(x.Snow_Coverage, y.Snow_Coverage) && same(x.Ice_Coverage, y.Ice_Coverage);
}

}  // namespace

// Adds the kind constant for each fraction above zero; for example, land 0.6 with water 0.4 gives
// LAND_SURFACE + WATER_SURFACE. A fraction of zero or below adds nothing.
std::int32_t srt_surface_coveragetype(const SRT_Surface& Sfc)
{
    std::int32_t t = 0;
    if (Sfc.Land_Coverage > 0.0) t += LAND_SURFACE;
    if (Sfc.Water_Coverage > 0.0) t += WATER_SURFACE;
    if (Sfc.Snow_Coverage > 0.0) t += SNOW_SURFACE;
    if (Sfc.Ice_Coverage > 0.0) t += ICE_SURFACE;
    return t;
}

bool srt_surface_associated(const SRT_Surface& Sfc)
{
    return SRT_SensorData_Define::srt_sensordata_associated(Sfc.SensorData);
}

// Assigning a default record also replaces the sensor data with a default one.
void srt_surface_destroy(SRT_Surface& Sfc) { Sfc = SRT_Surface{}; }

// Earlier content is discarded first. With n_Channels of 0 or less, the record stays default and
// has no sensor data created.
void srt_surface_create(SRT_Surface& Sfc, std::int32_t n_Channels)
{
    srt_surface_destroy(Sfc);
    if (n_Channels > 0) SRT_SensorData_Define::srt_sensordata_create(Sfc.SensorData, n_Channels);
}

void srt_landsurface_zero(SRT_Surface& Sfc) { zero_kind(Sfc, kLand); }
void srt_watersurface_zero(SRT_Surface& Sfc) { zero_kind(Sfc, kWater); }
void srt_snowsurface_zero(SRT_Surface& Sfc) { zero_kind(Sfc, kSnow); }
void srt_icesurface_zero(SRT_Surface& Sfc) { zero_kind(Sfc, kIce); }

// Type codes keep their values; only the coverages, the reals and the sensor data are zeroed.
void srt_surface_zero(SRT_Surface& Sfc)
{
    Sfc.Land_Coverage = 0.0;
    Sfc.Water_Coverage = 0.0;
    Sfc.Snow_Coverage = 0.0;
    Sfc.Ice_Coverage = 0.0;
    srt_landsurface_zero(Sfc);
    srt_watersurface_zero(Sfc);
    srt_snowsurface_zero(Sfc);
    srt_icesurface_zero(Sfc);
    SRT_SensorData_Define::srt_sensordata_zero(Sfc.SensorData);
}

bool srt_surface_iscoveragevalid(const SRT_Surface& Sfc)
{
    constexpr std::string_view routine = "SRT_Surface_IsCoverageValid";
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    bool valid = true;
    const std::array<double, 4> coverage = {Sfc.Land_Coverage, Sfc.Water_Coverage, Sfc.Snow_Coverage,
                                            Sfc.Ice_Coverage};
    constexpr std::array<std::string_view, 4> name = {"Land", "Water", "Snow", "Ice"};
    const double total = Sfc.Water_Coverage + Sfc.Land_Coverage + Sfc.Snow_Coverage + Sfc.Ice_Coverage;
    const std::string tol = SRT_Print_Utility::es13(kCoverageTolerance);
    // The range checks stop at the first fraction that fails, and the sum check runs afterwards
    // regardless. For example, land 1.2 with water -0.2 fails on land alone, while the sum of 1.0
    // still passes, so the result is false with a single range message.
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        bool failed = false;
        // The negated form makes a NaN fraction fail too.
        if (!(coverage[i] >= -kCoverageTolerance)) {
            display_message(routine, std::string(name[i]) + " coverage fraction is < " +
                                         SRT_Print_Utility::es13(-kCoverageTolerance),
                            INFORMATION);
            failed = true;
        }
        if (coverage[i] > 1.0 + kCoverageTolerance) {
            display_message(routine, std::string(name[i]) + " coverage fraction is > 1 +" + tol, INFORMATION);
            failed = true;
        }
        if (failed) {
            valid = false;
            break;
        }
    }
    if (std::fabs(total - 1.0) > kCoverageTolerance) {
        display_message(routine, "Total coverage fraction does not sum to 1 +/- " + tol, INFORMATION);
        valid = false;
    }
    return valid;
}

bool srt_landsurface_isvalid(const SRT_Surface& Sfc) { return kind_isvalid(Sfc, kLand); }
bool srt_watersurface_isvalid(const SRT_Surface& Sfc) { return kind_isvalid(Sfc, kWater); }
bool srt_snowsurface_isvalid(const SRT_Surface& Sfc) { return kind_isvalid(Sfc, kSnow); }
bool srt_icesurface_isvalid(const SRT_Surface& Sfc) { return kind_isvalid(Sfc, kIce); }

bool srt_surface_isvalid(const SRT_Surface& Sfc)
{
    bool valid = true;
    if (!srt_surface_iscoveragevalid(Sfc)) {
        Message_Handler::display_message("SRT_Surface_IsValid", "Invalid surface coverage fraction(s) found",
                                         Message_Handler::INFORMATION);
        valid = false;
    }
    // A kind is validated only where its fraction is above zero. Its check comes before "&& valid"
    // so that it still runs and reports after an earlier failure.
    if (Sfc.Land_Coverage > 0.0) valid = srt_landsurface_isvalid(Sfc) && valid;
    if (Sfc.Water_Coverage > 0.0) valid = srt_watersurface_isvalid(Sfc) && valid;
    if (Sfc.Snow_Coverage > 0.0) valid = srt_snowsurface_isvalid(Sfc) && valid;
    if (Sfc.Ice_Coverage > 0.0) valid = srt_icesurface_isvalid(Sfc) && valid;
    if (SRT_SensorData_Define::srt_sensordata_associated(Sfc.SensorData))
        valid = SRT_SensorData_Define::srt_sensordata_isvalid(Sfc.SensorData) && valid;
    return valid;
}

bool srt_landsurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig)
{
    return kind_match(x, y, kLand, within(sig_fig(n_SigFig)));
}
bool srt_watersurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig)
{
    return kind_match(x, y, kWater, within(sig_fig(n_SigFig)));
}
bool srt_snowsurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig)
{
    return kind_match(x, y, kSnow, within(sig_fig(n_SigFig)));
}
bool srt_icesurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig)
{
    return kind_match(x, y, kIce, within(sig_fig(n_SigFig)));
}

bool srt_surface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig)
{
    const auto same = within(sig_fig(n_SigFig));
    if (!coverages_match(x, y, same)) return false;
    // All four kinds are compared whatever their coverage, so unused type codes and properties
    // must also agree.
    for (const Kind* k : {&kLand, &kWater, &kSnow, &kIce})
        if (!kind_match(x, y, *k, same)) return false;
    // Sensor data is compared only when both sides have it; when just one side does, the records
    // still match.
    if (x.SensorData.Is_Allocated && y.SensorData.Is_Allocated)
        return SRT_SensorData_Define::srt_sensordata_compare(x.SensorData, y.SensorData, sig_fig(n_SigFig));
    return true;
}

bool srt_landsurface_equal(const SRT_Surface& x, const SRT_Surface& y) { return kind_match(x, y, kLand, equal_reals); }
bool srt_watersurface_equal(const SRT_Surface& x, const SRT_Surface& y) { return kind_match(x, y, kWater, equal_reals); }
bool srt_snowsurface_equal(const SRT_Surface& x, const SRT_Surface& y) { return kind_match(x, y, kSnow, equal_reals); }
bool srt_icesurface_equal(const SRT_Surface& x, const SRT_Surface& y) { return kind_match(x, y, kIce, equal_reals); }

bool srt_surface_equal(const SRT_Surface& x, const SRT_Surface& y)
{
    // Works like the tolerant compare but with exact equality, including its treatment of sensor
    // data.
    if (!coverages_match(x, y, equal_reals)) return false;
    for (const Kind* k : {&kLand, &kWater, &kSnow, &kIce})
        if (!kind_match(x, y, *k, equal_reals)) return false;
    if (x.SensorData.Is_Allocated && y.SensorData.Is_Allocated)
        return SRT_SensorData_Define::srt_sensordata_equal(x.SensorData, y.SensorData);
    return true;
}

SRT_Surface srt_surface_add(const SRT_Surface& x, const SRT_Surface& y)
{
    // The scalars of x field by field, so that only the sensor data can allocate.
    SRT_Surface r;
    r.Land_Coverage = x.Land_Coverage;
    r.Water_Coverage = x.Water_Coverage;
    r.Snow_Coverage = x.Snow_Coverage;
    r.Ice_Coverage = x.Ice_Coverage;
    for (const Kind* k : {&kLand, &kWater, &kSnow, &kIce}) {
        // The type codes and coverages come from x alone, and only the real properties are summed.
        r.*(k->type) = x.*(k->type);
        for (std::size_t i = 0; i < k->n_reals; ++i) r.*(k->reals[i]) = x.*(k->reals[i]) + y.*(k->reals[i]);
    }
    // Sensor data is summed only when both sides are allocated; otherwise x's is copied, whether
    // or not it is allocated.
    if (x.SensorData.Is_Allocated && y.SensorData.Is_Allocated) {
        r.SensorData = SRT_SensorData_Define::srt_sensordata_add(x.SensorData, y.SensorData);
    } else {
        // A failed allocation leaves the result's sensor data unallocated.
        try {
            r.SensorData = x.SensorData;
        } catch (const std::bad_alloc&) {
            r.SensorData = {};
        }
    }
    return r;
}

void srt_landsurface_inspect(const SRT_Surface& Sfc) { kind_inspect(Sfc, kLand); }
void srt_watersurface_inspect(const SRT_Surface& Sfc) { kind_inspect(Sfc, kWater); }
void srt_snowsurface_inspect(const SRT_Surface& Sfc) { kind_inspect(Sfc, kSnow); }
void srt_icesurface_inspect(const SRT_Surface& Sfc) { kind_inspect(Sfc, kIce); }

void srt_surface_inspect(const SRT_Surface& Sfc)
{
    using SRT_Print_Utility::print_line;
    print_line(" Surface OBJECT");
    // Coverages print with width 6 and 3 decimals. All four kinds print whatever their coverage,
    // and the sensor data prints only when it exists.
    print_line("   Land Coverage : " + hesk::fmt::F(Sfc.Land_Coverage, 6, 3));
    print_line("   Water Coverage: " + hesk::fmt::F(Sfc.Water_Coverage, 6, 3));
    print_line("   Snow Coverage : " + hesk::fmt::F(Sfc.Snow_Coverage, 6, 3));
    print_line("   Ice Coverage  : " + hesk::fmt::F(Sfc.Ice_Coverage, 6, 3));
    srt_landsurface_inspect(Sfc);
    srt_watersurface_inspect(Sfc);
    srt_snowsurface_inspect(Sfc);
    srt_icesurface_inspect(Sfc);
    if (SRT_SensorData_Define::srt_sensordata_associated(Sfc.SensorData))
        SRT_SensorData_Define::srt_sensordata_inspect(Sfc.SensorData);
}

void srt_surface_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_Surface_Define
