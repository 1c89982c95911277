/*
 * Lifecycle, checks, comparison, addition and printing for one sensor's record of channel numbers
 * and brightness temperatures. Create resets to defaults and then allocates both per-channel
 * arrays, so only an allocated record has n_Channels set. Comparison, equality and addition all
 * first pass through same_sensor, which demands allocated records with matching arrays, ids and
 * channel lists; only then are the brightness temperatures compared or summed channel by channel.
 * isvalid reports each problem it finds through the message handler instead of stopping at the
 * first one.
 */
#include "srt/SRT_SensorData_Define.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_SensorData_Define {
namespace {

constexpr std::string_view kVersion = "SRT_SensorData_Define 1.0";
constexpr std::string_view kValidRoutine = "SRT_SensorData_IsValid";

bool arrays_hold(const SRT_SensorData& sd)
{
    // Guards the 1..n_Channels loops below: a record whose array sizes disagree with its count is
    // treated as not matching anything, so those loops never index past either array.
    return sd.Sensor_Channel.size() == sd.n_Channels && sd.Tb.size() == sd.n_Channels;
}

// Same sensor and channels: the fields that must match before values are compared or added.
bool same_sensor(const SRT_SensorData& x, const SRT_SensorData& y)
{
    // An unallocated record never matches, not even another default record, so comparing two
    // default records returns false and adding them gives the default record.
    if (!x.Is_Allocated || !y.Is_Allocated || x.n_Channels != y.n_Channels) return false;
    if (!arrays_hold(x) || !arrays_hold(y)) return false;
    // The ids are compared in the form sensor_id_text gives, so ids that differ only in trailing
    // blanks match.
    if (sensor_id_text(x.Sensor_Id) != sensor_id_text(y.Sensor_Id) || x.WMO_Satellite_Id != y.WMO_Satellite_Id ||
        x.WMO_Sensor_Id != y.WMO_Sensor_Id)
        return false;
    // The channel lists must match in the same order; arrays_hold has already made both lengths
    // n_Channels, so reading y alongside x stays in bounds.
    return std::equal(x.Sensor_Channel.begin(), x.Sensor_Channel.end(), y.Sensor_Channel.begin());
}

}  // namespace

std::string sensor_id_text(const std::string& Sensor_Id) { return SRT_Print_Utility::padded(Sensor_Id, SENSOR_ID_LENGTH); }

bool srt_sensordata_associated(const SRT_SensorData& SD) { return SD.Is_Allocated; }

void srt_sensordata_destroy(SRT_SensorData& SD) { SD = SRT_SensorData{}; }

void srt_sensordata_create(SRT_SensorData& SD, std::int32_t n_Channels)
{
    srt_sensordata_destroy(SD);
    // A count below 1 leaves the default record, with Is_Allocated false.
    if (n_Channels < 1) return;
    if (!hesk::try_allocate(SD.Sensor_Channel, n_Channels) || !hesk::try_allocate(SD.Tb, n_Channels)) {
        srt_sensordata_destroy(SD);
        return;
    }
    SD.n_Channels = n_Channels;
    SD.Is_Allocated = true;
}

void srt_sensordata_zero(SRT_SensorData& SD)
{
    // Only the temperatures are cleared; the ids and the channel numbers stay, and an unallocated
    // record is left as it is.
    if (SD.Is_Allocated) SD.Tb.fill(0.0);
}

bool srt_sensordata_isvalid(const SRT_SensorData& SD)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    // These two checks return at once because the ones below read the arrays; past them every
    // check runs, so each problem found is reported.
    if (!SD.Is_Allocated) {
        display_message(kValidRoutine, "SensorData structure not allocated", INFORMATION);
        return false;
    }
    if (SD.n_Channels < 1) {
        display_message(kValidRoutine, "SensorData structure dimension invalid", INFORMATION);
        return false;
    }
    bool valid = true;
    auto fail = [&valid](std::string_view message) {
        display_message(kValidRoutine, message, INFORMATION);
        valid = false;
    };
    // An empty id or one made only of blanks is rejected.
    if (SD.Sensor_Id.find_first_not_of(' ') == std::string::npos) fail("Invalid Sensor Id found");
    if (SD.WMO_Satellite_Id == INVALID_WMO_SATELLITE_ID) fail("Invalid WMO Satellite Id found");
    if (SD.WMO_Sensor_Id == INVALID_WMO_SENSOR_ID) fail("Invalid WMO Sensor Id");
    if (std::any_of(SD.Sensor_Channel.begin(), SD.Sensor_Channel.end(), [](std::int32_t c) { return c < 1; }))
        fail("Invalid Sensor Channel found");
    // The record fails only when no temperature is at or above zero: {-1.0, 0.0} passes because
    // 0.0 >= 0.0, while {-1.0, -2.0} fails.
    if (std::none_of(SD.Tb.begin(), SD.Tb.end(), [](double t) { return t >= 0.0; }))
        fail("All input SensorData brightness temperatures are negative");
    return valid;
}

bool srt_sensordata_compare(const SRT_SensorData& x, const SRT_SensorData& y, std::optional<std::int32_t> n_SigFig)
{
    if (!same_sensor(x, y)) return false;
    // The count of significant figures is taken by magnitude, with 6 when none is given.
    const std::int32_t n = n_SigFig ? std::abs(*n_SigFig) : 6;
    // Channels are indexed from 1, and the loop stops at the first channel whose temperatures
    // differ.
    for (std::int32_t i = 1; i <= x.n_Channels; ++i)
        if (!Compare_Float_Numbers::cwt_real_double(x.Tb(i), y.Tb(i), n)) return false;
    return true;
}

bool srt_sensordata_equal(const SRT_SensorData& x, const SRT_SensorData& y)
{
    if (!same_sensor(x, y)) return false;
    for (std::int32_t i = 1; i <= x.n_Channels; ++i)
        if (!Compare_Float_Numbers::equalto_real_double(x.Tb(i), y.Tb(i))) return false;
    return true;
}

SRT_SensorData srt_sensordata_add(const SRT_SensorData& x, const SRT_SensorData& y)
{
    // A mismatch gives the default record, which callers can tell apart through its Is_Allocated
    // flag.
    if (!same_sensor(x, y)) return SRT_SensorData{};
    SRT_SensorData r;
    // The copy allocates: a failed allocation gives the default record, not an exception.
    try {
        r = x;
    } catch (const std::bad_alloc&) {
        return SRT_SensorData{};
    }
    // The copy keeps x's ids and channel numbers; only the temperatures are summed, for example
    // 250.0 and 1.5 give 251.5.
    for (std::int32_t i = 1; i <= x.n_Channels; ++i) r.Tb(i) += y.Tb(i);
    return r;
}

void srt_sensordata_inspect(const SRT_SensorData& SD)
{
    using SRT_Print_Utility::print_line;
    const std::string three(3, ' ');
    print_line(" SENSORDATA OBJECT");
    print_line(three + "n_Channels: " + hesk::fmt::I(SD.n_Channels, 0));
    print_line(three + "Sensor Id       : " + sensor_id_text(SD.Sensor_Id));
    print_line(three + "WMO Satellite Id: " + hesk::fmt::I(SD.WMO_Satellite_Id, 0));
    print_line(three + "WMO Sensor Id   : " + hesk::fmt::I(SD.WMO_Sensor_Id, 0));
    // The header fields are printed for every record; the channel and temperature arrays only for
    // an allocated one.
    if (!SD.Is_Allocated) return;
    print_line(three + "Sensor channels:");
    SRT_Print_Utility::print_integers(SD.Sensor_Channel.data(), SD.Sensor_Channel.size(), 10, 5);
    print_line(three + "Brightness temperatures:");
    SRT_Print_Utility::print_reals(SD.Tb.data(), SD.Tb.size(), 10);
}

void srt_sensordata_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_SensorData_Define
