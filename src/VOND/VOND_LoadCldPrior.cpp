/*
 * Loads the land and sea cloud prior tables once, then turns them into per-pixel clear and cloudy
 * priors. load_cld_prior reads the land file into surface index 1 and then the sea file into index
 * 2 through read_prior_file. That helper passes seven header records, then checks and stores four
 * 72-value season blocks. Cld_Prior_Loaded is set only after both files succeed. table_cloud_prior
 * picks a cell from the pixel's surface type, month (via prior_season) and latitude (via
 * prior_band), and get_cloud_prior writes the resulting pair into the pixel's Prior.
 */
#include "VOND/VOND_LoadCldPrior.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

namespace VOND_LoadCldPrior {

namespace {

constexpr char kRoutine[] = "Load_Cloud_Prior";
constexpr char kModule[] = "VOND/VOND_LoadCldPrior";
constexpr int kHeaderLines = 7;
constexpr int kSeasons = 4;
constexpr int kBands = 72;
constexpr std::size_t kMessageLength = 512;

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Read one prior file into the half of the table of surface index s. False when the
// file cannot be opened (after its warning) or a read fails; the caller reports the
// read failure.
enum class Outcome { Ok, NotOpened, ReadFailed, BadValue };

// A prior outside 0 to 100 per cent (or not finite) makes the file unreadable: the text
// naming the file, the place and the value goes to bad.
Outcome read_prior_file(const std::string& path, std::string_view open_text, AuxData& aux, int s, std::string& bad)
{
    hesk::freefmt::Reader in(path);
    if (!in.is_open()) {
        std::string msg(open_text);
        msg += path;
        msg += in.refusal();  // a FIFO, a device or a folder at the name: what it is
        // Shorter messages are padded with blanks to 512 characters; longer ones are passed on
        // whole.
        if (msg.size() < kMessageLength) msg.resize(kMessageLength, ' ');
        HeskErrorHandler::hesk_warning(true, msg, kRoutine, kModule);
        return Outcome::NotOpened;
    }
    std::string header;
    for (int i = 0; i < kHeaderLines; ++i)
        if (in.read({hesk::freefmt::Text{&header, 256}}) != hesk::freefmt::Status::Ok) return Outcome::ReadFailed;
    std::array<float, kBands> block{};
    for (int season = 1; season <= kSeasons; ++season) {
        if (in.read({std::span<float>(block)}) != hesk::freefmt::Status::Ok) return Outcome::ReadFailed;
        for (int b = 1; b <= kBands; ++b) {
            const float v = block[static_cast<std::size_t>(b - 1)];
            // The negated range test also rejects NaN, since every comparison with NaN is false.
            if (!(v >= 0.0f && v <= 100.0f)) {
                bad = "Cloud prior file " + path + ": value " + hesk::number_text(v) + " of season " +
                      std::to_string(season) + ", band " + std::to_string(b) + " is not within 0 to 100 per cent";
                return Outcome::BadValue;
            }
            // Season and band are 1-based here while block is 0-based, so band 1 comes from
            // block[0].
            aux.Cld_Prior(s, season, b) = v;
        }
    }
    return Outcome::Ok;
}

}  // namespace

std::int32_t prior_season(std::int32_t month)
{
    if (month >= 3 && month <= 5) return 2;
    if (month >= 6 && month <= 8) return 3;
    if (month >= 9 && month <= 11) return 4;
    return 1;
}

std::int32_t prior_band(float lat)
{
    // Examples: lat -90 gives x 0 and band 1, lat 0 gives x 36 and band 37, and lat 90 gives x 72
    // and band 73, which is clamped to 72.
    const float x = (lat + 90.0f) * 0.4f;
    std::int32_t b = hesk::trunc_int(x) + 1;
    if (b > kBands) b = kBands;
    if (b < 1) b = 1;
    return b;
}

std::int32_t load_cld_prior(AuxData& aux)
{
    // A failed load leaves the flag false, so every later call tries both files again.
    if (aux.Cld_Prior_Loaded) return 0;
    // Two surfaces by four seasons by 72 bands; a retry after a failure reuses the existing array.
    if (!aux.Cld_Prior.allocated()) aux.Cld_Prior.allocate(2, kSeasons, kBands);
    // The file names are appended directly, so DataPath must already end with a separator.
    const std::string dir(trim_right(aux.DataPath));

    std::string bad;
    Outcome r = read_prior_file(dir + "lat_cldprior_land.dat", "Opening land cloud prior file - ", aux, 1, bad);
    // read_prior_file has already warned, so no second warning is given; the sea file is then not
    // tried.
    if (r == Outcome::NotOpened) return 0;
    if (r != Outcome::Ok) {
        HeskErrorHandler::hesk_warning(true, r == Outcome::BadValue ? bad : "ERROR reading land cloud prior file",
                                       kRoutine, kModule);
        return 0;
    }
    // If this fails, the land half stays filled but the flag stays false, so the table is still
    // never used.
    r = read_prior_file(dir + "lat_cldprior_sea.dat", "Opening sea cloud prior file - ", aux, 2, bad);
    if (r == Outcome::NotOpened) return 0;
    if (r != Outcome::Ok) {
        HeskErrorHandler::hesk_warning(true, r == Outcome::BadValue ? bad : "reading sea cloud prior file", kRoutine,
                                       kModule);
        return 0;
    }
    aux.Cld_Prior_Loaded = true;
    hesk::write_log_line(hesk::units::kStdout, "    Read in cloud prior files");
    return 0;
}

float table_cloud_prior(const AuxData& aux, const PixelData& pixel)
{
    // SurfaceType 0 selects the land half; any other value selects the sea half.
    const int s = pixel.SurfaceType == 0 ? 1 : 2;
    const int season = prior_season(pixel.Time.month);
    const int band = prior_band(pixel.Loc.lat);
    // Per cent to probability: a stored 65 gives 0.65.
    return aux.Cld_Prior(s, season, band) * 0.01f;
}

std::int32_t get_cloud_prior(const AuxData& aux, PixelData& pixel, std::optional<bool> constant)
{
    hesk::Array<double, 1>& prior = pixel.Prior;
    // The pixel is left untouched when it has no room for both priors.
    if (!prior.allocated() || prior.size(1) < 2) return 0;
    // An absent constant counts as false.
    const PriorPair p = cloud_prior_values(aux, pixel, constant && *constant);
    prior(1) = p.clear;
    prior(2) = p.cloudy;
    return 0;
}

}  // namespace VOND_LoadCldPrior
