/*
 * Encodes a GMSX navigation description as sign-magnitude decimal fields, spreads them over the
 * block's five records, and turns the block into words for the area writer. gmsx_oa_bytes writes
 * each field through Fields, which calls put_sign_magnitude and throws when a value does not fit.
 * gmsx_block_bytes then maps OA byte k to its place in the records. gmsx_nav_words reads the block
 * four bytes at a time. For the swapped order it reverses each non-text word in advance, so the
 * written file keeps the stored bytes.
 */
#include "area_writer/GmsxNavBlock.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace area_writer {

namespace {

// The characters of a text word, which build_area writes unreversed in either order.
bool gmsx_text_char(unsigned char c)
{
    // Upper-case letters, digits, the blank and + - . / : = are the accepted characters. A numeric
    // word whose four bytes all fall in this set is also taken as text.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '=';
}

// Wraps one buffer and writes R4 or R6 fields at given offsets. A failed put becomes a
// std::range_error that names the offset.
class Fields {
public:
    explicit Fields(std::vector<std::uint8_t>& out) : out_(out) {}
    void r4(std::size_t at, double value, int p) { put(at, 4, value, p); }
    void r6(std::size_t at, double value, int p) { put(at, 6, value, p); }

private:
    void put(std::size_t at, std::size_t n, double value, int p)
    {
        if (!put_sign_magnitude(out_, at, n, value, p))
            throw std::range_error("GMSX field at " + std::to_string(at) + " does not hold its value");
    }
    std::vector<std::uint8_t>& out_;
};

}  // namespace

bool put_sign_magnitude(std::span<std::uint8_t> out, std::size_t at, std::size_t n, double value, int p)
{
    // Only 4- and 6-byte fields are accepted, and the field must end inside OUT.
    if ((n != 4 && n != 6) || at + n > out.size()) return false;
    // nearbyint uses the current rounding mode, which by default is to nearest with ties to even:
    // 2.5 at p = 0 gives 2.
    const double mag = std::nearbyint(std::fabs(value) * std::pow(10.0, p));
    // The top bit is kept for the sign, so 4 bytes hold magnitudes below 2^31 and 6 bytes below
    // 2^47. The negated comparison also rejects NaN.
    if (!(mag < std::ldexp(1.0, static_cast<int>(8 * n - 1)))) return false;
    auto m = static_cast<std::uint64_t>(mag);
    // Writes the magnitude most significant byte first: 258 in 4 bytes gives 00 00 01 02.
    for (std::size_t i = n; i-- > 0;) {
        out[at + i] = static_cast<std::uint8_t>(m & 0xFFu);
        m >>= 8;
    }
    // A negative value gets the sign bit only when its rounded magnitude is non-zero, so -0.0 and
    // tiny negatives encode as +0.
    if (value < 0.0 && mag > 0.0) out[at] = static_cast<std::uint8_t>(out[at] | 0x80u);
    return true;
}

std::vector<std::uint8_t> gmsx_oa_bytes(const GmsxNav& nav)
{
    std::vector<std::uint8_t> oa(kGmsxOaBytes, 0);
    Fields f(oa);
    f.r6(0, nav.start_time, 8);
    f.r4(6, nav.line_step_vis, 8);
    f.r4(10, nav.line_step_ir, 8);
    f.r4(14, nav.sampling_vis, 10);
    f.r4(18, nav.sampling_ir, 10);
    const std::size_t centre_line[4] = {22, 26, 110, 114};
    const std::size_t centre_element[4] = {30, 34, 118, 122};
    for (std::size_t k = 0; k < 4; ++k) {
        f.r4(centre_line[k], nav.centre_line[k], 4);
        f.r4(centre_element[k], nav.centre_element[k], 4);
    }
    f.r4(38, nav.detectors_vis, 0);
    f.r4(42, nav.detectors_ir, 0);
    f.r4(46, nav.lines_vis, 0);
    f.r4(50, nav.lines_ir, 0);
    f.r4(54, nav.elements_vis, 0);
    f.r4(58, nav.elements_ir, 0);
    for (std::size_t i = 0; i < 3; ++i) f.r4(62 + 4 * i, nav.misalignment[i], 10);
    // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix in column order, written at scale
    // 10^7.
    for (std::size_t i = 0; i < 9; ++i) f.r4(74 + 4 * i, nav.misalignment_matrix[i], i % 4 == 0 ? 7 : 10);
    f.r6(198, nav.sub_longitude, 6);
    f.r6(204, nav.sub_latitude, 6);
    f.r6(240, nav.spin_rate, 8);
    for (std::size_t i = 0; i < nav.attitude.size(); ++i) {
        // Attitude record i (0-based) sits at 208 + 48(i + 1): the first at 256, the tenth at 688.
        const std::size_t b = 208 + 48 * (i + 1);
        const GmsxAttitude& a = nav.attitude[i];
        f.r6(b, a.time, 8);
        f.r6(b + 12, a.right_ascension, 8);
        f.r6(b + 18, a.declination, 11);
        f.r6(b + 24, a.beta, 8);
        f.r6(b + 30, a.spare, 8);
    }
    const int nutation_scale[9] = {12, 14, 14, 14, 12, 16, 12, 16, 12};
    for (std::size_t i = 0; i < nav.orbit.size(); ++i) {
        // Orbit record i sits at 536 + 200(i + 1): the first at 736, the eighth at 2136. The
        // eighth record's last field ends at byte 2318, inside the 2,536 bytes.
        const std::size_t b = 536 + 200 * (i + 1);
        const GmsxOrbit& o = nav.orbit[i];
        f.r6(b, o.time, 8);
        for (std::size_t k = 0; k < 3; ++k) f.r6(b + 48 + 6 * k, o.position[k], 6);
        f.r6(b + 84, o.sidereal, 8);
        f.r6(b + 102, o.sun_longitude, 8);
        f.r6(b + 108, o.sun_latitude, 8);
        for (std::size_t k = 0; k < 9; ++k) f.r6(b + 128 + 6 * k, o.nutation[k], nutation_scale[k]);
    }
    return oa;
}

std::vector<std::uint8_t> gmsx_block_bytes(const std::vector<std::uint8_t>& oa)
{
    std::vector<std::uint8_t> block(kGmsxBlockBytes, 0);
    std::memcpy(block.data(), "GMSX", 4);
    // Record 1 holds 504 OA bytes after the type, records 2 to 5 hold 508 each; the last
    // word of every record stays empty.
    for (std::size_t k = 0; k < oa.size() && k < kGmsxOaBytes; ++k) {
        // Bytes before 504 shift past the type word. Later bytes fill 508 per record from byte
        // 512, so k = 1012 lands at 1024 and k = 2535 at 2555.
        const std::size_t at = k < 504 ? k + 4 : 512 * (1 + (k - 504) / 508) + (k - 504) % 508;
        block[at] = oa[k];
    }
    return block;
}

std::vector<std::int32_t> gmsx_nav_words(const std::vector<std::uint8_t>& block, ByteOrder order)
{
    // Trailing bytes beyond a multiple of 4 are dropped.
    std::vector<std::int32_t> words(block.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint8_t b[4];
        std::memcpy(b, block.data() + 4 * i, 4);
        const bool text = gmsx_text_char(b[0]) && gmsx_text_char(b[1]) && gmsx_text_char(b[2]) && gmsx_text_char(b[3]);
        // build_area reverses every word that is not text when writing the other order;
        // reversing it here first leaves the stored bytes as they are.
        if (order == ByteOrder::Swapped && !text) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        std::memcpy(&words[i], b, 4);
    }
    return words;
}

}  // namespace area_writer
