/*
 * Turns a GoesNav of physical values into the 40-word "GOES" navigation block and supplies a
 * sample image for tests. goes_nav_block starts from a zeroed vector and writes each field at its
 * 1-based word number, so unassigned words such as 4 and 24 to 28 stay 0. Angles and times go
 * through ScanAngleNavBlocks::packed_degrees; other reals go through area_writer::scaled_word with
 * the block's factor.
 */
#include "area_writer/GoesNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace GoesNavBlock {

// Hours pack as hhmmss the same way degrees pack as dddmmss, so the degree packer is reused
// unchanged.
std::int32_t packed_time(double hours) { return ScanAngleNavBlocks::packed_degrees(hours); }

std::vector<std::int32_t> goes_nav_block(const GoesNav& nav)
{
    std::vector<std::int32_t> b(40, 0);
    // Maps block word n to b[n - 1], so each assignment below names the block's own word number; n
    // of 0 or above 40 is out of range.
    const auto word = [&b](std::size_t n) -> std::int32_t& { return b[n - 1]; };
    word(1) = area_writer::text_word("GOES");
    // Example: satellite 5 and day 24180 give 524180.
    word(2) = nav.satellite * 100000 + nav.image_day;
    word(3) = packed_time(nav.image_start);
    word(5) = nav.epoch_date;
    // 17.75 h gives 106500 hundredths, then 17 x 10000 + 1065 % 60 x 100 + 0 = 174500, that is hh,
    // mm and the hundredths of a minute.
    const long hundredths = std::lround(nav.epoch_time * 6000.0);  // of a minute
    word(6) = static_cast<std::int32_t>(hundredths / 6000 * 10000 + hundredths / 100 % 60 * 100 + hundredths % 100);
    word(7) = area_writer::scaled_word(nav.semi_major, 100.0);
    word(8) = area_writer::scaled_word(nav.eccentricity, 1e6);
    word(9) = area_writer::scaled_word(nav.inclination, 1000.0);
    word(10) = area_writer::scaled_word(nav.mean_anomaly, 1000.0);
    word(11) = area_writer::scaled_word(nav.perigee, 1000.0);
    word(12) = area_writer::scaled_word(nav.node, 1000.0);
    word(13) = ScanAngleNavBlocks::packed_degrees(nav.spin_declination);
    word(14) = ScanAngleNavBlocks::packed_degrees(nav.spin_right_ascension);
    // A whole centre line is stored unscaled; 1821.5 is not whole, so it becomes 18215000.
    word(15) = nav.centre_line == std::floor(nav.centre_line) ? area_writer::scaled_word(nav.centre_line, 1.0)
                                                              : area_writer::scaled_word(nav.centre_line, 10000.0);
    word(16) = area_writer::scaled_word(nav.spin, 1000.0);
    word(17) = ScanAngleNavBlocks::packed_degrees(nav.line_angle);
    // Two detectors of 1821 scans give 201821.
    word(18) = nav.detectors * 100000 + nav.scans;
    word(19) = ScanAngleNavBlocks::packed_degrees(nav.element_angle);
    word(20) = nav.elements;
    word(21) = ScanAngleNavBlocks::packed_degrees(nav.pitch);
    word(22) = ScanAngleNavBlocks::packed_degrees(nav.yaw);
    word(23) = ScanAngleNavBlocks::packed_degrees(nav.roll);
    word(29) = area_writer::scaled_word(nav.skew, 100000.0);
    word(31) = nav.first_scan;
    word(32) = packed_time(nav.first_time);
    word(35) = nav.last_scan;
    word(36) = packed_time(nav.last_time);
    word(39) = area_writer::scaled_word(nav.element_offset, 100.0);
    word(40) = area_writer::scaled_word(nav.drift, 100.0);
    return b;
}

// Fields the sample does not set keep the struct's defaults, for example a 42164 km semi-major
// axis and a 100 spin.
GoesNav sample_goes_nav()
{
    GoesNav nav;
    nav.satellite = 5;
    nav.image_day = 24180;
    nav.image_start = 17.75;
    nav.epoch_date = 240628;
    nav.epoch_time = 17.75;
    nav.node = 191.588;
    nav.centre_line = 1821.5;
    nav.line_angle = nav.element_angle = 19.5;
    nav.detectors = 2;
    nav.scans = 1821;
    nav.elements = 3642;
    return nav;
}

}  // namespace GoesNavBlock
