/*
 * Builds the 64-word "TIRO" block from a Tiro through a one-based word accessor, so unset words
 * stay 0. sample_scene supplies one filled-in Tiro for tests to pass to tiro_block.
 */
#include "area_writer/TiroNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace TiroNavBlock {

std::vector<std::int32_t> tiro_block(const Tiro& nav)
{
    std::vector<std::int32_t> w(64, 0);
    // at(n) maps word n to index n - 1, so n has to be between 1 and 64.
    const auto at = [&](int n) -> std::int32_t& { return w[static_cast<std::size_t>(n - 1)]; };
    at(1) = area_writer::text_word("TIRO");
    at(2) = nav.image_date;
    at(5) = nav.epoch_date;
    at(6) = nav.epoch_time;
    at(7) = area_writer::scaled_word(nav.semi_major_km, 100.0);
    at(8) = area_writer::scaled_word(nav.eccentricity, 1.0e6);
    at(9) = area_writer::scaled_word(nav.inclination, 1000.0);
    at(10) = area_writer::scaled_word(nav.mean_anomaly, 1000.0);
    at(11) = area_writer::scaled_word(nav.perigee, 1000.0);
    at(12) = area_writer::scaled_word(nav.node, 1000.0);
    at(13) = nav.elements_per_line;
    at(14) = area_writer::scaled_word(nav.scan_step, 1.0e6);
    // Extra seconds are stored in units of 1/60000 s; for example, 1.5 s is stored as 90000.
    at(15) = area_writer::scaled_word(nav.epoch_extra_seconds, 60000.0);
    at(47) = nav.window_lines;
    at(48) = nav.line1_ms;
    // A factor of 1 only rounds the period to a whole number.
    at(49) = area_writer::scaled_word(nav.line_period_ms, 1.0);
    at(50) = nav.flip;
    at(51) = nav.lines;
    at(52) = nav.elements;
    at(53) = area_writer::scaled_word(nav.line_period_us, 1.0);
    at(54) = area_writer::scaled_word(nav.element_period_s, 1.0e8);
    return w;
}

// Fields not set here keep their struct defaults, among them 2048 elements per line and a scan
// step of 0.0541 degrees.
Tiro sample_scene()
{
    Tiro t;
    t.image_date = 5074;
    t.epoch_date = 50315;
    t.epoch_time = 100000;
    t.semi_major_km = 7229.0;
    t.eccentricity = 0.0012;
    t.inclination = 98.8;
    t.mean_anomaly = 40.0;
    t.perigee = 120.0;
    t.node = 150.0;
    // 36300000 ms is 36300 s into the day, which is 10:05:00.
    t.line1_ms = 36300000;
    t.line_period_ms = 167.0;
    // This is the same six-lines-a-second period as line_period_ms, given in microseconds.
    t.line_period_us = 166667.0;
    t.lines = 6000;
    t.elements = 2048;
    return t;
}

}  // namespace TiroNavBlock
