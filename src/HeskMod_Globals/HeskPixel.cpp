/*
 * Writes the pixel's ten observation-time fields to standard output, one integer per log line, in
 * the listed order from year to UTC milliseconds.
 */
#include "HeskMod_Globals/HeskPixel.hpp"

#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace HeskPixel {

void test(const PixelData& pixel)
{
    const HeskDateTime::DateTime& t = pixel.Time;
    const std::int32_t values[10] = {t.year,    t.month,   t.day,     t.utc_offset, t.hour,
                                     t.minute,  t.seconds, t.sec1000, t.daynum,     t.utc_msecs};
    for (std::int32_t v : values) hesk::write_log_line(hesk::units::kStdout, v);
}

}  // namespace HeskPixel
