/*
 * Manages the life cycle of an AntCorr record: allocation, destruction, clearing, copying,
 * comparison, release checking and a summary line. Allocation and destruction keep n_Allocates in
 * step through count_allocation: one is added per allocation and one removed per destroy that
 * frees the arrays. Each public routine first stores the module id when RCS_Id is given and
 * reports problems through the shared record utilities.
 */
#include "srt/AntCorr_Define.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Coeff_Record_Utility.hpp"

namespace AntCorr_Define {
namespace {

namespace rec = SRT_Coeff_Record_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using rec::release_version;
using rec::report;

void set_id(std::string* RCS_Id) { rec::set_id(RCS_Id, MODULE_VERSION_ID); }

// Frees all four arrays without touching the dimensions or n_Allocates; used where a record may
// hold only some of them.
void free_arrays(AntCorr& AC)
{
    AC.Sensor_Channel.deallocate();
    AC.A_earth.deallocate();
    AC.A_space.deallocate();
    AC.A_platform.deallocate();
}

}  // namespace

// Defaults to the all-four test; ANY_Test = 1 asks whether at least one array exists, which is how
// a partly allocated record is detected.
bool associated_antcorr(const AntCorr& AC, std::optional<std::int32_t> ANY_Test)
{
    const bool a[4] = {AC.Sensor_Channel.allocated(), AC.A_earth.allocated(), AC.A_space.allocated(),
                       AC.A_platform.allocated()};
    if (ANY_Test.value_or(0) == 1) return a[0] || a[1] || a[2] || a[3];
    return a[0] && a[1] && a[2] && a[3];
}

void clear_antcorr(AntCorr& AC)
{
    AC.Release = ANTCORR_RELEASE;
    AC.Version = ANTCORR_VERSION;
    AC.Sensor_Id.clear();
    AC.WMO_Satellite_Id = 1023;
    AC.WMO_Sensor_Id = 2047;
}

// The dimensions are always zeroed, and the scalar fields are reset unless No_Clear = 1. Arrays
// are freed and the count lowered only when all four exist; a partly allocated record returns
// SUCCESS with its arrays kept.
std::int32_t destroy_antcorr(AntCorr& AC, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                             std::optional<std::string_view> Message_Log)
{
    set_id(RCS_Id);
    AC.n_FOVs = 0;
    AC.n_Channels = 0;
    if (No_Clear.value_or(0) != 1) clear_antcorr(AC);
    if (!associated_antcorr(AC)) return SUCCESS;
    free_arrays(AC);
    return rec::count_allocation(AC.n_Allocates, -1, "Destroy_AntCorr", 0, Message_Log);
}

std::int32_t allocate_antcorr(std::int32_t n_FOVs, std::int32_t n_Channels, AntCorr& AC, std::string* RCS_Id,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_AntCorr";
    set_id(RCS_Id);
    if (n_FOVs < 1 || n_Channels < 1) {
        report(routine, "Input AntCorr dimensions must all be > 0.", Message_Log);
        return FAILURE;
    }
    // Any existing array is removed before reallocating. destroy_antcorr keeps a partial set, so
    // those arrays are freed separately afterwards, without lowering n_Allocates.
    if (associated_antcorr(AC, 1)) {
        // A record with only some arrays is emptied all the same.
        const bool all = associated_antcorr(AC);
        if (destroy_antcorr(AC, 1, nullptr, Message_Log) != SUCCESS) {
            report(routine, "Error deallocating AntCorr prior to allocation.", Message_Log);
            return FAILURE;
        }
        if (!all) free_arrays(AC);
    }
    // If any allocation fails, the ones that succeeded are freed as well, so the record is left
    // with no arrays.
    if (!hesk::try_allocate(AC.Sensor_Channel, n_Channels) || !hesk::try_allocate(AC.A_earth, n_FOVs, n_Channels) ||
        !hesk::try_allocate(AC.A_space, n_FOVs, n_Channels) || !hesk::try_allocate(AC.A_platform, n_FOVs, n_Channels)) {
        free_arrays(AC);
        report(routine, "Error allocating AntCorr data arrays. STAT = " + hesk::fmt::I(1, 0), Message_Log);
        return FAILURE;
    }
    // Dimensions are stored only after every allocation succeeded, so they never describe arrays
    // that do not exist; only A_earth is filled here.
    AC.n_FOVs = n_FOVs;
    AC.n_Channels = n_Channels;
    for (auto& x : AC.A_earth) x = 1.0;
    return rec::count_allocation(AC.n_Allocates, 1, routine, 0, Message_Log);
}

std::int32_t assign_antcorr(const AntCorr& AntCorr_in, AntCorr& AntCorr_out, std::string* RCS_Id,
                            std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_AntCorr";
    set_id(RCS_Id);
    // begin_assign receives the input's association, whether input and output are the same object,
    // and a callback that allocates the output with the input's dimensions; when it returns a
    // status the routine ends with it.
    if (const auto done = rec::begin_assign(
            routine, associated_antcorr(AntCorr_in), &AntCorr_in == &AntCorr_out,
            [&] {
                return allocate_antcorr(AntCorr_in.n_FOVs, AntCorr_in.n_Channels, AntCorr_out, nullptr, Message_Log) ==
                       SUCCESS;
            },
            "Some or all INPUT AntCorr_in pointer members are NOT associated.", "Error allocating output structure",
            Message_Log))
        return *done;
    // Every field is the source's but the target's own allocation count.
    const std::int32_t n_Allocates = AntCorr_out.n_Allocates;
    AntCorr_out = AntCorr_in;
    AntCorr_out.n_Allocates = n_Allocates;
    return SUCCESS;
}

std::int32_t equal_antcorr(const AntCorr& L, const AntCorr& R, std::optional<std::int32_t> ULP_Scale,
                           std::optional<std::int32_t> Check_All, std::string* RCS_Id,
                           std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Equal_AntCorr";
    set_id(RCS_Id);
    rec::Comparison cmp(routine, ULP_Scale, Check_All, Message_Log);
    // Both records must be fully allocated and of equal dimensions; a dimension difference ends
    // the comparison with FAILURE, whatever Check_All says.
    if (!cmp.associated("AntCorr", associated_antcorr(L), associated_antcorr(R))) return FAILURE;
    if (L.n_FOVs != R.n_FOVs || L.n_Channels != R.n_Channels) {
        report(routine, "Structure dimensions are different.", Message_Log);
        return FAILURE;
    }
    const std::int32_t ulp = cmp.ulp();
    // Each difference is reported through differ; when it returns true the routine stops with the
    // comparison status, otherwise checking goes on.
    auto differ = [&](const std::string& text) { return cmp.differ(text); };
    if (L.Sensor_Id != R.Sensor_Id &&
        differ("AntCorr Sensor_Id values are different; >" + L.Sensor_Id + "< vs >" + R.Sensor_Id + "<"))
        return cmp.status();
    if (L.WMO_Satellite_Id != R.WMO_Satellite_Id &&
        differ("AntCorr scalar component WMO_Satellite_Id values are different."))
        return cmp.status();
    if (L.WMO_Sensor_Id != R.WMO_Sensor_Id && differ("AntCorr scalar component WMO_Sensor_Id values are different."))
        return cmp.status();
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        if (L.Sensor_Channel(l) != R.Sensor_Channel(l) &&
            differ("AntCorr array component Sensor_Channel values are different at index ( " + std::to_string(l) + ")"))
            return cmp.status();
    const struct {
        std::string_view name;
        const hesk::Array<double, 2>* a;
        const hesk::Array<double, 2>* b;
    } arrays[] = {{"A_earth", &L.A_earth, &R.A_earth},
                  {"A_space", &L.A_space, &R.A_space},
                  {"A_platform", &L.A_platform, &R.A_platform}};
    // Channel is outermost and field of view innermost, with 1-based indices; doubles match when
    // within the ulp count the comparison gives.
    for (const auto& arr : arrays)
        for (std::int32_t l = 1; l <= L.n_Channels; ++l)
            for (std::int32_t i = 1; i <= L.n_FOVs; ++i)
                if (!Compare_Float_Numbers::compare_real_double((*arr.a)(i, l), (*arr.b)(i, l), ulp) &&
                    differ("AntCorr array component " + std::string(arr.name) +
                           " values are different at indices ( " + std::to_string(i) + " " + std::to_string(l) + ")"))
                    return cmp.status();
    return cmp.status();
}

std::int32_t checkrelease_antcorr(const AntCorr& AC, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    set_id(RCS_Id);
    return rec::check_release("CheckRelease_AntCorr", "AntCorr", AC.Release, ANTCORR_RELEASE, 0, Message_Log);
}

void info_antcorr(const AntCorr& AC, std::string& Info, std::string* RCS_Id)
{
    set_id(RCS_Id);
    // For 30 fields of view and 15 channels the line ends in "  N_FOVS=30  N_CHANNELS=15".
    Info = "\r\n " + AC.Sensor_Id + " AntCorr RELEASE.VERSION: " + release_version(AC.Release, AC.Version) +
           "  N_FOVS=" + std::to_string(AC.n_FOVs) + "  N_CHANNELS=" + std::to_string(AC.n_Channels);
}

}  // namespace AntCorr_Define
