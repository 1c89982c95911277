/*
 * Navigates images from a GVAR block: it checks and loads the block into a satellite position, an
 * orbit rotation and an attitude matrix, then turns instrument line and element into earth points
 * and back. nv1inigvar with code 1 runs sound_block and then load, which converts the scaled
 * words, evaluates the orbit and attitude series at the image time and leaves xs, q3, bt and the
 * subsatellite point in State, where every later call reads them. Image to earth maps line to
 * elevation and element to scan, then lpointgvarnv1 intersects the line of sight with the
 * ellipsoid; earth to image runs gpointgvarnv1 and evsc2lgvarnv1 the other way. The "HGT " option
 * resizes the ellipsoid held in radcom and moves the satellite to match, but every nv1inigvar call
 * resets radcom to its defaults.
 */
#include "imago/nv1gvar.hpp"

#include <cmath>
#include <cstdint>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"

namespace nv1gvar {

namespace {

constexpr double kDeg = 57.29577951308232;  // degrees per radian
// The sea-level (a/b)^2 that turns the intersection's geocentric latitude geodetic,
// whatever height "HGT " set.
constexpr double kAebe2SeaLevel = 1.0067391395568848;

// Model words (start, end) that are scaled reals; the rest are integers.
constexpr std::int32_t kRealRanges[][2] = {
    {5, 11},    {14, 64},   {66, 95},   {99, 101},  {104, 106}, {109, 111}, {114, 116}, {117, 119}, {121, 150},
    {154, 156}, {159, 161}, {164, 166}, {169, 171}, {172, 174}, {176, 205}, {209, 211}, {214, 216}, {219, 221},
    {224, 226}, {227, 229}, {231, 260}, {264, 266}, {269, 271}, {274, 276}, {279, 284}, {286, 315}, {319, 321},
    {324, 326}, {329, 331}, {334, 336},
};

// Block word of model word i.
constexpr std::int32_t block_word(std::int32_t i) { return i <= 116 ? i + 1 : i <= 226 ? i + 13 : i + 31; }

// Model words stored in hundredths (time constants, the attitude rate's start).
constexpr bool in_hundredths(std::int32_t i) { return i == 14 || i == 61 || (i - 8 > 0 && (i - 8) % 55 == 0); }

// First block words of the five attitude sets: roll, pitch, yaw, roll and pitch
// misalignment.
constexpr std::int32_t kRollSet = 63;
constexpr std::int32_t kPitchSet = 130;
constexpr std::int32_t kYawSet = 185;
constexpr std::int32_t kRollMisSet = 258;
constexpr std::int32_t kPitchMisSet = 313;
constexpr std::int32_t kAttitudeSets[] = {kRollSet, kPitchSet, kYawSet, kRollMisSet, kPitchMisSet};
// Caps that sound_block checks on each set's counts, so gattgvarnv1 reads no further than block
// word k + 54 (the fourth monomial's last word), 367 for kPitchMisSet.
constexpr std::int32_t kMaxSinusoids = 15;
constexpr std::int32_t kMaxMonomials = 4;

// The block as loaded: integer words as stored, and the scaled reals.
struct Block {
    // convert fills both lists by block word counted from 1, so i(n) and w(n) take the same
    // numbers as the block layout.
    hesk::List<std::int32_t, kBlockWords> word;
    hesk::List<double, kBlockWords> real;  // 32-bit values, held widened
    std::int32_t i(std::int32_t n) const { return word(n); }
    double w(std::int32_t n) const { return real(n); }
};

void convert(std::span<const std::int32_t> iparms, Block& blk)
{
    // A block longer than kBlockWords is cut to that many words; sound_block has already required
    // at least kModelWords.
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(iparms.size(), kBlockWords));
    for (std::int32_t k = 1; k <= n; ++k) blk.word(k) = iparms[static_cast<std::size_t>(k - 1)];
    for (const auto& range : kRealRanges) {
        for (std::int32_t i = range[0]; i <= range[1]; ++i) {
            const std::int32_t k = block_word(i);
            // The hundredths case picks model words 14, 61 and 63, 118, 173, 228, 283; through
            // block_word the last five become 64, 131, 186, 259, 314, the word after each attitude
            // set's start, which gattgvarnv1 reads as the time constant.
            const float divisor = in_hundredths(i) ? 100.0f : 10000000.0f;
            // The division is done in float and only then widened, so stored 12345678 with divisor
            // 10000000 yields the float nearest 1.2345678, not the double.
            blk.real(k) = static_cast<double>(static_cast<float>(blk.word(k)) / divisor);
        }
    }
}

// One attitude angle from the set starting at block word k, at series angle wa and
// minutes te after the start of the exponential terms.
double gattgvarnv1(const Block& b, std::int32_t k, double wa, double te)
{
    // Set layout from block word k: k amplitude and k+1 time constant of the exponential, k+2 the
    // constant term, k+3 the sinusoid count, then sinusoid pairs, k+34 the monomial count and
    // five-word monomials.
    double att = b.w(k + 2);
    // A zero time constant means no exponential term (its quotient would be 0/0 at te = 0).
    if (te >= 0.0 && b.w(k + 1) != 0.0) att += b.w(k) * std::exp(-te / b.w(k + 1));
    const std::int32_t nsin = b.i(k + 3);
    // Sinusoid j has magnitude at k+2+2j and phase at k+3+2j, so j = 1 reads k+4, k+5 and j = 15
    // reads k+32, k+33; a zero or negative count adds nothing.
    for (std::int32_t j = 1; j <= nsin; ++j) att += b.w(k + 2 + 2 * j) * std::cos(j * wa + b.w(k + 3 + 2 * j));
    const std::int32_t nmon = b.i(k + 34);
    for (std::int32_t j = 1; j <= nmon; ++j) {
        // Each monomial takes five words: order, power, magnitude, phase and the angle it is
        // measured from; j = 1 starts at k+35.
        const std::int32_t m = k + 35 + 5 * (j - 1);
        const std::int32_t order = b.i(m);
        const std::int32_t power = b.i(m + 1);
        att += b.w(m + 2) * std::pow(wa - b.w(m + 4), power) * std::cos(order * wa + b.w(m + 3));
    }
    return att;
}

// Attitude matrix of roll, pitch and yaw (small angles): BT = B A.
void inst2egvarnv1(double r, double p, double y, const hesk::Table2<double, 3, 3>& b, hesk::Table2<double, 3, 3>& bt)
{
    // Rotation of the three angles kept to second order: products of two angles stay in the
    // off-diagonal terms and halved squares on the diagonal.
    hesk::Table2<double, 3, 3> a;
    const double rr = r * r, pp = p * p, yy = y * y;
    a(1, 1) = 1.0 - (pp + yy) / 2.0;
    a(1, 2) = -y;
    a(1, 3) = p;
    a(2, 1) = y + p * r;
    a(2, 2) = 1.0 - (yy + rr) / 2.0;
    a(2, 3) = -r;
    a(3, 1) = -p + r * y;
    a(3, 2) = r + p * y;
    a(3, 3) = 1.0 - (pp + rr) / 2.0;
    // BT(i,j) is row i of B times column j of A, so the attitude is applied in the instrument
    // frame before the orbit rotation.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) bt(i, j) = b(i, 1) * a(1, j) + b(i, 2) * a(2, j) + b(i, 3) * a(3, j);
}

// Satellite position (earth radii) and quadric term from the kept orbit rotation.
void place_satellite(State& s)
{
    // Orbit radius in earth radii, so after "HGT " the same orbit gives a smaller r because ae
    // grows.
    const double r = (kNominalOrbitRadius + s.savcom.radial_offset) / s.radcom.ae;
    // The satellite lies along the negative third column of the orbit rotation.
    for (int i = 1; i <= 3; ++i) s.elcomm.xs(i) = -r * s.savcom.b(i, 3);
    const auto& xs = s.elcomm.xs;
    // q3 is the constant term of the line-of-sight quadratic in lpointgvarnv1; it is positive
    // while the satellite is outside the ellipsoid.
    s.elcomm.q3 = xs(1) * xs(1) + xs(2) * xs(2) + s.radcom.aebe2 * xs(3) * xs(3) - 1.0;
}

// Date is year minus 1900 times 1000 plus day, time hhmmss times 1000; 123045 and 123456000 give
// year 2023, day 45 and t = 123456, so h = 12, m = trunc(1234.56 - 1200) = 34 and sec = 56.
double minutes_of_image(std::int32_t date, std::int32_t hms1000)
{
    const std::int32_t year = date / 1000 + 1900;
    const std::int32_t day = date % 1000;
    const float t = static_cast<float>(hms1000) / 1000.0f;
    const auto h = static_cast<std::int32_t>(t / 10000.0f);
    const auto m = static_cast<std::int32_t>(t / 100.0f - 100.0f * static_cast<float>(h));
    const float sec = t - 100.0f * static_cast<float>(m) - 10000.0f * static_cast<float>(h);
    return timexgvarnv1(year, day, h, m, sec);
}

// Loads a block already found to be a sound GVAR block.
void load(State& s, std::span<const std::int32_t> iparms)
{
    Block blk;
    convert(iparms, blk);
    // Each successful load sets the output mode back to latitude/longitude.
    s.gvrcom.mode = kLatLon;

    const std::int32_t inst = blk.i(370);
    s.gvrcom.instrument = inst;
    // Resets both instruments' constants, so limits from an earlier block do not carry over.
    setcongvarnv1(s.instco);
    // Words 380 to 383 replace the elevation and scan limits only when all four are nonzero;
    // otherwise the constants just set stay.
    if (blk.i(380) != 0 && blk.i(381) != 0 && blk.i(382) != 0 && blk.i(383) != 0) {
        Instrument& it = s.instco.inst(inst);
        if (inst == kImager) {
            // For the imager the elevation limit is (word 382 + word 380 x 6136) x 8e-6 radians;
            // the sounder's is counted down from 9 in steps of incmax.
            it.elvmax = static_cast<float>(blk.i(382) + blk.i(380) * 6136) * 8e-6f;
        } else {
            it.elvmax = (static_cast<float>(9 - blk.i(380)) * it.incmax - static_cast<float>(blk.i(382))) * it.elvinc;
        }
        it.scnmax = (static_cast<float>(blk.i(383)) + static_cast<float>(blk.i(381)) * it.incmax) * it.scninc;
    }

    const double image_minutes = minutes_of_image(blk.i(368), blk.i(369));
    const double epoch_minutes = time50gvarnv1(blk.i(13), blk.i(14));

    // Bit 128 of word 3 clear turns on the time-varying orbit and attitude series below; set, the
    // fixed words 6 to 12 are used as they are.
    const bool imc = (blk.i(3) & 128) == 0;
    // Bit 32768 of word 4 flips the sign of the scan direction used in scan_terms.
    s.gvrcom.iflip = (blk.i(4) & 32768) != 0 ? -1 : 1;
    ImMessages::ddest("IFLIP is set to", s.gvrcom.iflip);
    if (s.gvrcom.iflip == -1) ImMessages::ddest("USING FLIPPED NAV", 0);

    double lam = blk.w(6);
    double dr = blk.w(7);
    double phi = blk.w(8);
    double psi = blk.w(9);
    double roll = blk.w(10);
    double pitch = blk.w(11);
    double yaw = blk.w(12);
    float rma = 0.0f;
    float pma = 0.0f;
    // Minutes from the epoch to the image time; the series below and the attitude terms are
    // evaluated at this offset.
    const double ts = image_minutes - epoch_minutes;

    if (imc) {
        const auto w_ = [&blk](std::int32_t n) { return blk.w(n); };
        const double w = 0.00437469 * ts;
        const double sw = std::sin(w), cw = std::cos(w);
        const double sw1 = std::sin(static_cast<double>(0.927f) * w), cw1 = std::cos(static_cast<double>(0.927f) * w);
        const double s2w = std::sin(2.0 * w), c2w = std::cos(2.0 * w);
        const double sw3 = std::sin(static_cast<double>(1.9268f) * w);
        const double cw3 = std::cos(static_cast<double>(1.9268f) * w);
        lam = lam + w_(19) + (w_(20) + w_(21) * w) * w +
              2.0 * (w_(28) * sw1 + w_(29) * cw1 + w_(22) * sw + w_(23) * cw + w_(24) * s2w + w_(25) * c2w +
                     w_(26) * sw3 + w_(27) * cw3 + w * (w_(30) * sw + w_(31) * cw));
        dr = w_(32) + w_(33) * cw + w_(34) * sw + w_(35) * c2w + w_(36) * s2w + w_(37) * cw3 + w_(38) * sw3 +
             w_(39) * cw1 + w_(40) * sw1 + w * (w_(41) * cw + w_(42) * sw);
        const double dlat = w_(43) + w_(44) * cw + w_(45) * sw + w_(46) * c2w + w_(47) * s2w +
                            w * (w_(48) * cw + w_(49) * sw) + w_(50) * cw1 + w_(51) * sw1;
        // Taking the series value as a sine, this adds the first two terms of its arcsine; the yaw
        // below is treated the same way.
        phi = dlat * (1.0 + dlat * dlat / 6.0);
        const double dyaw = w_(52) + w_(53) * sw + w_(54) * cw + w_(55) * s2w + w_(56) * c2w +
                            w * (w_(57) * sw + w_(58) * cw) + w_(59) * sw1 + w_(60) * cw1;
        psi = dyaw * (1.0 + dyaw * dyaw / 6.0);
    }

    // Orbit geometry.
    const double slat = std::sin(phi);
    const double syaw = std::sin(psi);
    // sin i is the length of (sin phi, sin psi); if that exceeds 1 the cosine's square root is NaN
    // and so is the whole rotation.
    const double sini = std::sqrt(slat * slat + syaw * syaw);
    const double cosi = std::sqrt(1.0 - slat * slat - syaw * syaw);
    // With both sines zero (equatorial, no yaw) the argument is fixed at 0 instead of taking
    // atan2(0, 0).
    const double u = (slat == 0.0 && syaw == 0.0) ? 0.0 : std::atan2(slat, syaw);
    const double asc = lam - u;
    const double su = std::sin(u), cu = std::cos(u);
    const double sa = std::sin(asc), ca = std::cos(asc);
    // phi is geocentric; multiplying its tangent by (a/b)^2 gives the geodetic latitude that
    // "SPOS" reports.
    s.gvrcom.sub_lat = std::atan(s.radcom.aebe2 * std::tan(phi));
    s.gvrcom.sub_lon = asc + std::atan2(cosi * su, cu);
    auto& b = s.savcom.b;
    b(1, 1) = -su * ca - cu * sa * cosi;
    b(2, 1) = cu * ca * cosi - su * sa;
    b(3, 1) = sini * cu;
    b(1, 2) = -sini * sa;
    b(2, 2) = sini * ca;
    b(3, 2) = -cosi;
    b(1, 3) = -cu * ca + cosi * su * sa;
    b(2, 3) = -cu * sa - cosi * su * ca;
    b(3, 3) = -slat;
    // Kept so that "HGT " can rebuild the subsatellite latitude and the satellite position without
    // the block.
    s.savcom.radial_offset = dr;
    s.savcom.latitude = phi;
    place_satellite(s);

    if (imc) {
        // Series angle and the minutes since the exponential terms start; before that start te is
        // negative and gattgvarnv1 leaves out the exponential.
        const double wa = blk.w(61) * ts;
        const double te = ts - blk.w(62);
        roll += gattgvarnv1(blk, kRollSet, wa, te);
        pitch += gattgvarnv1(blk, kPitchSet, wa, te);
        yaw += gattgvarnv1(blk, kYawSet, wa, te);
        rma = static_cast<float>(gattgvarnv1(blk, kRollMisSet, wa, te));
        pma = static_cast<float>(gattgvarnv1(blk, kPitchMisSet, wa, te));
        // Words 16 to 18 are added after the series, as constant biases of roll, pitch and yaw.
        roll += blk.w(16);
        pitch += blk.w(17);
        yaw += blk.w(18);
    }
    s.elcomm.roll = roll;
    s.elcomm.pitch = pitch;
    s.elcomm.yaw = yaw;
    s.elcomm.roll_misalignment = rma;
    s.elcomm.pitch_misalignment = pma;
    // bt combines orbit and attitude; both directions of navigation use only bt, xs and q3.
    inst2egvarnv1(roll, pitch, yaw, s.savcom.b, s.elcomm.bt);
}

// A block the model can read whole: type, length, instrument and the attitude sets'
// counts.
bool sound_block(std::span<const std::int32_t> iparms)
{
    if (iparms.size() < static_cast<std::size_t>(kModelWords)) return false;
    // The first word must equal the four characters "GVAR" packed in the platform's byte order.
    if (iparms[0] != ImByteOrder::lit("GVAR")) return false;
    const auto word = [&iparms](std::int32_t n) { return iparms[static_cast<std::size_t>(n - 1)]; };
    if (word(370) != kImager && word(370) != kSounder) return false;
    for (const std::int32_t k : kAttitudeSets)
        if (word(k + 3) > kMaxSinusoids || word(k + 34) > kMaxMonomials) return false;
    return true;
}

// Flip factor of the line of sight (the sounder scans the other way) and the offset of
// the nadir scan from its nominal value.
struct ScanTerms {
    double ff;
    double doff;
};
// doff is how far the block's scan limit differs from the nominal one, zero when words 380 to 383
// were not used.
ScanTerms scan_terms(const State& s)
{
    const std::int32_t in = s.gvrcom.instrument;
    double ff = s.gvrcom.iflip;
    if (in == kSounder) ff = -ff;
    return {ff, static_cast<double>(s.instco.inst(in).scnmax) - static_cast<double>(s.instco.scnmax_nominal(in))};
}

bool valid_instrument(const State& s) { return s.gvrcom.instrument == kImager || s.gvrcom.instrument == kSounder; }

// Elevation angle (radians) of instrument line RL.
double evlngvarnv1(const State& s, double rl)
{
    const std::int32_t in = s.gvrcom.instrument;
    const Instrument& it = s.instco.inst(in);
    return static_cast<double>(it.elvmax) - (rl - (in == kImager ? 4.5 : 2.5)) * static_cast<double>(it.elvln);
}

// Scan angle (radians) of instrument pixel RP.
double scpxgvarnv1(const State& s, double rp)
{
    const Instrument& it = s.instco.inst(s.gvrcom.instrument);
    // Pixel 1 sits at -scnmax and each pixel adds scnpx; evsc2lgvarnv1 inverts this.
    return (rp - 1.0) * static_cast<double>(it.scnpx) - static_cast<double>(it.scnmax);
}

// The earth point seen at elevation E and scan SC: geodetic latitude and east longitude
// (radians). False when the line of sight misses the earth.
bool lpointgvarnv1(const State& s, double e, double sc, double& rlat, double& rlon)
{
    // Line of sight in the instrument frame, then in the earth frame.
    const auto [ff, doff] = scan_terms(s);
    const double rma = s.elcomm.roll_misalignment;
    const double pma = s.elcomm.pitch_misalignment;
    // The scan offset doff bends elevation and scan together; with doff = 0 alpha = e and zeta =
    // sc.
    const double alpha = e - e * sc * doff;
    const double zeta = sc + 0.5 * e * e * doff;
    const double sa = std::sin(alpha);
    // Roll and pitch misalignment correct the angles before the unit vector g is formed;
    // gpointgvarnv1 undoes these corrections in reverse order.
    const double dzeta = zeta + ff * rma * sa;
    const double dalpha =
        alpha - pma * sa * (ff / std::cos(zeta) + std::tan(zeta)) - rma * (1.0 - std::cos(alpha) / std::cos(zeta));
    const double g[3] = {std::sin(dzeta), -std::cos(dzeta) * std::sin(dalpha), std::cos(dzeta) * std::cos(dalpha)};
    const auto& bt = s.elcomm.bt;
    double g1[3];
    // g1 = BT g turns the instrument-frame direction into earth coordinates.
    for (int i = 1; i <= 3; ++i) g1[i - 1] = bt(i, 1) * g[0] + bt(i, 2) * g[1] + bt(i, 3) * g[2];

    // Intersection with the ellipsoid x^2 + y^2 + (a/b)^2 z^2 = 1 (earth radii).
    const auto& xs = s.elcomm.xs;
    const double aebe2 = s.radcom.aebe2;
    // With the point xs + h g1 on the ellipsoid, q1 h^2 + 2 q2 h + q3 = 0; d is a quarter of the
    // discriminant.
    const double q1 = g1[0] * g1[0] + g1[1] * g1[1] + aebe2 * g1[2] * g1[2];
    const double q2 = xs(1) * g1[0] + xs(2) * g1[1] + aebe2 * xs(3) * g1[2];
    double d = q2 * q2 - q1 * s.elcomm.q3;
    // A discriminant within 1e-9 of zero counts as a grazing hit, so edge-of-disk points are not
    // lost to rounding.
    if (std::fabs(d) < 1e-9) d = 0.0;
    // Written negated so that a NaN discriminant also reports a miss.
    if (!(d >= 0.0)) return false;
    // Of the two roots this takes the nearer intersection, the earth side facing the satellite.
    const double h = -(q2 + std::sqrt(d)) / q1;
    const double u[3] = {xs(1) + h * g1[0], xs(2) + h * g1[1], xs(3) + h * g1[2]};
    // d1 is the sine of the geocentric latitude of the hit; the line below turns its tangent
    // geodetic.
    const double d1 = u[2] / std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    rlat = std::atan(kAebe2SeaLevel * d1 / std::sqrt(1.0 - d1 * d1));
    // East longitude in radians; callers negate it for west-positive output.
    rlon = std::atan2(u[1], u[0]);
    return true;
}

// Elevation and scan angles (radians) of the earth point at geodetic latitude PHI and
// east longitude LAM (radians). False when the satellite cannot see the point.
bool gpointgvarnv1(const State& s, double phi, double lam, double& elev, double& scan)
{
    const auto [ff, doff] = scan_terms(s);
    const RadCom& rc = s.radcom;
    const double sn = std::sin(phi);
    const double e4 = rc.aebe4 * sn * sn;
    // Truncated series turn the geodetic latitude into the sine of the geocentric one, sl, and the
    // ellipsoid radius there, w, in earth radii.
    const double sl = ((0.375 * e4 - 0.5) * e4 + 1.0) * sn / rc.aebe2;
    const double w1 = rc.aebe3 * sl * sl;
    const double w = (0.375 * w1 - 0.5) * w1 + 1.0;
    const double cl = w * std::sqrt(1.0 - sl * sl);
    const double u[3] = {cl * std::cos(lam), cl * std::sin(lam), w * sl};
    const auto& xs = s.elcomm.xs;
    // f runs from the satellite to the point and is held in float before the visibility test and
    // rotation.
    const float f[3] = {static_cast<float>(u[0] - xs(1)), static_cast<float>(u[1] - xs(2)),
                        static_cast<float>(u[2] - xs(3))};
    // Seen from the satellite the point lies above its tangent plane, or it is hidden.
    if (u[0] * f[0] + u[1] * f[1] + rc.aebe2 * u[2] * f[2] > 0.0) return false;

    const auto& bt = s.elcomm.bt;
    double ft[3];
    // Uses the transpose of bt, taking the earth-frame vector back into the instrument frame.
    for (int i = 1; i <= 3; ++i) ft[i - 1] = bt(1, i) * f[0] + bt(2, i) * f[1] + bt(3, i) * f[2];
    // gam is the scan-like angle out of the y-z plane and alf the elevation-like angle about x.
    double gam = std::atan(ft[0] / std::sqrt(ft[1] * ft[1] + ft[2] * ft[2]));
    const double alf = -std::atan(ft[1] / ft[2]);
    const double rma = s.elcomm.roll_misalignment;
    const double pma = s.elcomm.pitch_misalignment;
    const double sa = std::sin(alf);
    const double alf1 =
        alf + rma * (1.0 - std::cos(alf) / std::cos(gam)) + pma * sa * (ff / std::cos(gam) + std::tan(gam));
    gam = gam - ff * rma * sa;
    elev = alf1 + alf1 * gam * doff;
    // Inverse of the doff terms in lpointgvarnv1 to first order.
    scan = gam - 0.5 * alf1 * alf1 * doff;
    return true;
}

// Instrument line RL and pixel RP of elevation ELEV and scan SCAN.
void evsc2lgvarnv1(const State& s, double elev, double scan, double& rl, double& rp)
{
    const std::int32_t in = s.gvrcom.instrument;
    const Instrument& it = s.instco.inst(in);
    // Inverse of evlngvarnv1 and scpxgvarnv1, returning fractional instrument line and pixel.
    rl = (static_cast<double>(it.elvmax) - elev) / static_cast<double>(it.elvln) + (in == kImager ? 4.5 : 2.5);
    rp = (static_cast<double>(it.scnmax) + scan) / static_cast<double>(it.scnpx) + 1.0;
}

// Satellite zenith, solar zenith and relative azimuth ("ANG ") seen from the satellite
// position XS.
std::int32_t gvranggvarnv1(State& s, std::span<const float> xin, std::span<float> xout)
{
    const float sat[3] = {static_cast<float>(s.elcomm.xs(1)), static_cast<float>(s.elcomm.xs(2)),
                          static_cast<float>(s.elcomm.xs(3))};
    // The satellite position goes in earth radii, narrowed to float.
    return ImNavContract::angle_option(s.sun, sat, xin, xout);
}

}  // namespace

Epoch bcd_epoch(const std::int32_t& word13, const std::int32_t& word14)
{
    // Reads packed decimal digits: 0x20230451 and 0x23456789 give year 2023, day 45, hour 1 x 10 +
    // 2 = 12, minute 34 and second 56 + 789/1000 = 56.789.
    const auto digits = [](std::uint32_t w, int from, int count) {
        // Hexadecimal digits `from` (1 = most significant) .. from + count - 1 read as decimal.
        std::int32_t v = 0;
        for (int d = from; d < from + count; ++d) v = v * 10 + static_cast<std::int32_t>((w >> (4 * (8 - d))) & 0xFu);
        return v;
    };
    const auto a = static_cast<std::uint32_t>(word13);
    const auto c = static_cast<std::uint32_t>(word14);
    Epoch e;
    e.year = digits(a, 1, 4);
    e.day = digits(a, 5, 3);
    e.hour = digits(a, 8, 1) * 10 + digits(c, 1, 1);
    e.minute = digits(c, 2, 2);
    e.second = digits(c, 4, 2) + digits(c, 6, 3) / 1000.0;
    return e;
}

double timexgvarnv1(const std::int32_t& year, const std::int32_t& day, const std::int32_t& hour,
                    const std::int32_t& minute, const double& second)
{
    // A whole-day count built from the year and day of year in integer arithmetic; the subtracted
    // constant sets which day counts as zero.
    const std::int32_t j =
        day + (1461 * (year + 4799)) / 4 - 3 * ((year + 4899) / 100) / 4 - 2465022;
    // Minutes: 1440 per day plus hours, minutes and fractional seconds.
    return 1440.0 * j + 60.0 * hour + minute + second / 60.0;
}

double time50gvarnv1(const std::int32_t& word13, const std::int32_t& word14)
{
    // The epoch's digits pass through the same day count as the image time, so their difference in
    // load is minutes between the two.
    const Epoch e = bcd_epoch(word13, word14);
    return timexgvarnv1(e.year, e.day, e.hour, e.minute, e.second);
}

void setcongvarnv1(InstCom& instco)
{
    instco.inst(kImager) = Instrument{6136.0f, 8e-6f, 16e-6f, 28e-6f, 16e-6f, 0.220896f, 0.24544f};
    instco.inst(kSounder) = Instrument{2805.0f, 17.5e-6f, 35e-6f, 280e-6f, 280e-6f, 0.22089375f, 0.2454375f};
    instco.elvmax_nominal(kImager) = 0.220896f;
    instco.elvmax_nominal(kSounder) = 0.22089375f;
    instco.scnmax_nominal(kImager) = 0.24544f;
    instco.scnmax_nominal(kSounder) = 0.2454375f;
}

std::int32_t nv1inigvar(State& state, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    // Runs on every call, so a height set by "HGT " is dropped whenever the type is initialised
    // again.
    state.radcom = RadCom{};
    if (ifunc == 1) {
        // A refused block returns -1 with the rest of the state left as it was.
        if (!sound_block(iparms)) return -1;
        load(state, iparms);
        return 0;
    }
    // A nonempty mode word is handed to ImNavContract::output_mode, which sets state.gvrcom.mode;
    // an empty one changes nothing.
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kLatLonFirst, state.gvrcom.mode);
    return 0;
}

std::int32_t nv1saegvar(State& state, const float& line, const float& elem, const float&, float& out1, float& out2,
                        float& out3)
{
    // Before any good load the instrument is neither imager nor sounder, so every point returns
    // -1.
    if (!valid_instrument(state)) return -1;
    const State& s = state;
    double rl = line;
    double rp = elem;
    if (s.gvrcom.instrument == kSounder) {
        // Sounder lines and elements come in tenths offset by 9: 1 maps to 1.0, 11 to 2.0;
        // nv1easgvar applies 10 r - 9 back.
        rl = (line + 9.0f) / 10.0f;
        rp = (elem + 9.0f) / 10.0f;
    }
    double rlat = 0.0;
    double rlon = 0.0;
    if (!lpointgvarnv1(s, evlngvarnv1(s, rl), scpxgvarnv1(s, rp), rlat, rlon)) {
        // Off-earth points still write the fixed off-earth latitude and longitude before returning
        // -1.
        out1 = kOffEarthLat;
        out2 = kOffEarthLon;
        return -1;
    }
    const auto lat = static_cast<float>(rlat * kDeg);
    // East radians become west-positive degrees.
    const auto lon = static_cast<float>(-rlon * kDeg);
    if (s.gvrcom.mode == kXyz) {
        // In x, y, z mode the third output is also written; in latitude/longitude mode out3 is
        // left untouched.
        ImEarthSun::llcart(lat, lon, out1, out2, out3);
    } else {
        out1 = lat;
        out2 = lon;
    }
    return 0;
}

std::int32_t nv1easgvar(State& state, const float& in1, const float& in2, const float& in3, float& line, float& elem,
                        float&)
{
    if (!valid_instrument(state)) return -1;
    const State& s = state;
    float lat = in1;
    float lon = in2;
    // In x, y, z mode the inputs are first turned into latitude and west-positive longitude.
    if (s.gvrcom.mode == kXyz) ImEarthSun::cartll(in1, in2, in3, lat, lon);
    // Also refuses a NaN latitude, which fails the comparison.
    if (!(std::fabs(lat) <= 90.0f)) return -1;
    double elev = 0.0;
    double scan = 0.0;
    // Negating the longitude gives the east-positive radians gpointgvarnv1 expects; -1 when the
    // point is hidden.
    if (!gpointgvarnv1(s, lat / kDeg, -lon / kDeg, elev, scan)) return -1;
    double rl = 0.0;
    double rp = 0.0;
    evsc2lgvarnv1(s, elev, scan, rl, rp);
    if (s.gvrcom.instrument == kSounder) {
        rl = 10.0 * rl - 9.0;
        rp = 10.0 * rp - 9.0;
    }
    line = static_cast<float>(rl);
    elem = static_cast<float>(rp);
    return 0;
}

std::int32_t nv1optgvar(State& state, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    using ImNavContract::option_is;
    State& s = state;
    if (option_is(cfunc, "SPOS")) {
        if (xout.size() < 2) return -1;
        xout[0] = static_cast<float>(s.gvrcom.sub_lat * kDeg);
        // fmod keeps the sign, so the longitude stays in (-360, 360) and is not folded into 0 to
        // 360.
        xout[1] = std::fmod(static_cast<float>(-s.gvrcom.sub_lon * kDeg), 360.0f);
        return 0;
    }
    if (option_is(cfunc, "HGT ")) {
        if (xin.empty()) return -1;
        // h is in km added to both radii: ae = 6378.137 + h and the polar radius plus h, so the
        // flattening shrinks as h grows.
        const double h = xin[0];
        RadCom& rc = s.radcom;
        rc.ae = 6378.137 + h;
        rc.ferth = 1.0 - (kPolarRadius + h) / rc.ae;
        const double bfac = 1.0 - rc.ferth;
        // aebe2 = (ae / (polar + h))^2; aebe3 and aebe4 are the series factors gpointgvarnv1
        // reads.
        rc.aebe2 = 1.0 / (bfac * bfac);
        rc.aebe3 = rc.aebe2 - 1.0;
        rc.aebe4 = bfac * bfac * bfac * bfac - 1.0;
        // Rebuilds the subsatellite latitude and the satellite position from the saved orbit,
        // since both depend on the ellipsoid.
        s.gvrcom.sub_lat = std::atan(rc.aebe2 * std::tan(s.savcom.latitude));
        place_satellite(s);
        return 0;
    }
    if (option_is(cfunc, "ANG ")) return gvranggvarnv1(s, xin, xout);
    // Any other option name returns -1.
    return -1;
}

}  // namespace nv1gvar
