/*
 * Fills 64-word DMSP and POEB navigation blocks from structs given in physical units, and supplies
 * sample scenes to feed them. Each block starts zeroed, so any word left unset stays 0. Reals go
 * through area_writer::scaled_word at their word's scale, while integers and text words are placed
 * directly. dmsp_scene picks the scene size and timing from the sensor text; poeb_scene picks them
 * from the elements per line.
 */
#include "area_writer/DmspNavBlocks.hpp"

#include <cmath>
#include <cstring>

#include "area_writer/AreaWriter.hpp"

namespace DmspNavBlocks {

std::vector<std::int32_t> dmsp_block(const Dmsp& nav)
{
    std::vector<std::int32_t> w(64, 0);
    // Maps the documented word number n (1-based) to index n - 1, so each assignment reads like
    // the header's word list.
    const auto at = [&](int n) -> std::int32_t& { return w[static_cast<std::size_t>(n - 1)]; };
    at(1) = area_writer::text_word("DMSP");
    // Satellite 15 on day 5074 gives 1505074.
    at(2) = nav.satellite * 100000 + nav.image_day;
    at(5) = nav.epoch_day;
    // 10/24 of a day gives 416666666.67, which rounds to 416666667.
    at(6) = area_writer::scaled_word(nav.epoch_fraction, 1e9);
    at(12) = area_writer::scaled_word(nav.inclination, 1e6);
    at(13) = area_writer::scaled_word(nav.node, 1e6);
    at(14) = area_writer::scaled_word(nav.eccentricity, 1e7);
    at(15) = area_writer::scaled_word(nav.perigee, 1e6);
    at(16) = area_writer::scaled_word(nav.mean_anomaly, 1e6);
    at(17) = area_writer::scaled_word(nav.mean_motion, 1e7);
    at(45) = area_writer::text_word(nav.sensor);
    at(46) = nav.upright;
    at(47) = nav.first_line;
    at(48) = nav.first_line_ms;
    at(49) = nav.line_flip;
    at(50) = nav.element_flip;
    at(51) = nav.lines;
    at(52) = nav.elements;
    // A scale of 1 only rounds the microseconds: 420000.0 gives 420000.
    at(53) = area_writer::scaled_word(nav.line_period_us, 1.0);
    return w;
}

std::vector<std::int32_t> poeb_block(const Poeb& nav)
{
    std::vector<std::int32_t> w(64, 0);
    const auto at = [&](int n) -> std::int32_t& { return w[static_cast<std::size_t>(n - 1)]; };
    at(1) = area_writer::text_word("POEB");
    at(2) = nav.image_day;
    at(5) = nav.epoch_date;
    at(6) = nav.epoch_time;
    at(7) = area_writer::scaled_word(nav.semi_major_km, 100.0);
    at(8) = area_writer::scaled_word(nav.eccentricity, 1e6);
    at(9) = area_writer::scaled_word(nav.inclination, 1000.0);
    at(10) = area_writer::scaled_word(nav.mean_anomaly, 1000.0);
    at(11) = area_writer::scaled_word(nav.perigee, 1000.0);
    at(12) = area_writer::scaled_word(nav.node, 1000.0);
    at(13) = nav.elements_per_line;
    at(14) = area_writer::scaled_word(nav.scan_step, 1e6);
    at(15) = nav.epoch_ms;
    at(47) = nav.first_line;
    at(48) = nav.line1_ms;
    at(50) = nav.flip;
    at(51) = nav.lines;
    at(53) = area_writer::scaled_word(nav.line_period_us, 1.0);
    at(54) = area_writer::scaled_word(nav.element_time_s, 1e8);
    at(55) = nav.yaw_word;
    at(56) = nav.centre_word;
    return w;
}

Dmsp dmsp_scene(const std::string& sensor)
{
    Dmsp d;
    d.image_day = 5074;
    d.epoch_day = 5074;
    d.epoch_fraction = 10.0 / 24.0;
    d.node = 150.0;
    d.perigee = 120.0;
    d.mean_anomaly = 40.0;
    d.sensor = sensor;
    d.first_line_ms = 36300000;
    // rfind(prefix, 0) tests for a prefix. "MT2" is tested before "MT" because "MT" also matches
    // "MT2 ".
    if (sensor.rfind("MT2", 0) == 0) {
        d.lines = 60, d.elements = 28, d.line_period_us = 8.0e6;
    } else if (sensor.rfind("MT", 0) == 0) {
        d.lines = 20, d.elements = 7, d.line_period_us = 32.0e6;
    } else if (sensor.rfind("MI", 0) == 0) {
        d.lines = 200, d.elements = 64, d.line_period_us = 1.9e6;
    } else {
        // Any other sensor text, "OLS " included, gets the OLS size and line period.
        d.lines = 1000, d.elements = 7322, d.line_period_us = 420000.0;
    }
    return d;
}

Poeb poeb_scene(std::int32_t elements_per_line)
{
    Poeb p;
    p.image_day = 5074;
    p.epoch_date = 50315;
    p.epoch_time = 100000;
    p.node = 150.0;
    p.perigee = 120.0;
    p.mean_anomaly = 40.0;
    p.elements_per_line = elements_per_line;
    p.line1_ms = 36300000;
    // Any count other than 56, 11 and 62, 2048 included, gets the AVHRR values.
    switch (elements_per_line) {
    case 56: p.scan_step = 1.8, p.lines = 60, p.line_period_us = 6.4e6, p.element_time_s = 0.1; break;
    case 11: p.scan_step = 9.474, p.lines = 16, p.line_period_us = 25.6e6, p.element_time_s = 1.84; break;
    // The generic scanner leaves element_time_s at 0, so word 54 stays 0.
    case 62: p.scan_step = 1.6, p.lines = 150, p.line_period_us = 2.0e6; break;
    default: p.scan_step = 0.0541, p.lines = 2000, p.line_period_us = 166667.0; break;
    }
    return p;
}

}  // namespace DmspNavBlocks
