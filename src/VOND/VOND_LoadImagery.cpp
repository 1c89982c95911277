#include "VOND/VOND_LoadImagery.hpp"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "VOND/VOND_Product.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadImagery {

namespace {

using HeskErrorHandler::hesk_critical;
using HeskGlobals::Hesk_Max_Chans;
using HeskGlobals::ImageData;

constexpr char kModule[] = "VOND/VOND_LoadImagery";
constexpr char kBinaryRoutine[] = "Load_Imagery_Binary";
constexpr std::int32_t kByteOrderMarker = 24;

std::string trim(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

void say(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// The line printed for each map index the raw binary reader accepts.
struct KnownChannel {
    std::int32_t map;
    const char* line;
};
constexpr std::array<KnownChannel, 6> kKnownChannels = {{
    {3, "     Reading VIS chan 0.6 mu"},
    {4, "     Reading VIS chan 0.8 mu"},
    {6, "     Reading IR chan 3.x mu"},
    {8, "     Reading IR chan 10.x mu"},
    {9, "     Reading IR chan 12.x mu"},
    {10, "     Reading IR chan 13.x mu"},
}};

// Checked reads of the raw binary file: a short read stops the run naming the field.
class BinaryFile {
public:
    explicit BinaryFile(std::string path) : path_(std::move(path)) {}
    bool open() { return in_.open(path_); }
    const std::string& path() const { return path_; }

    void stop(bool condition, const std::string& message) const
    {
        hesk_critical(condition, message + " - " + path_, kBinaryRoutine, kModule);
    }
    template <typename T>
    void read(T& v, const std::string& message, const char* field)
    {
        stop(!in_.read(v), message + " (" + field + ")");
    }
    // Bytes of one field, checked against what is left of the file before anything is
    // allocated for them.
    // Whether an array of Size-byte elements with these extents fits the bytes left (its
    // size formed with checked arithmetic: extents from a file must not wrap it).
    bool fits(std::uint64_t size, std::initializer_list<std::int64_t> extents) const
    {
        std::uint64_t bytes = 0;
        return hesk::bin::array_bytes(size, extents, bytes) && bytes <= in_.remaining();
    }
    template <typename T, int Rank>
    void read_array(hesk::Array<T, Rank>& a, const std::string& message)
    {
        stop(!in_.read_bytes(a.data(), static_cast<std::size_t>(a.size()) * sizeof(T)), message);
    }

private:
    std::string path_;
    hesk::bin::HostStreamReader in_;
};

void read_time(BinaryFile& f, HeskDateTime::DateTime& t, const char* field)
{
    std::array<std::int32_t, 10> w{};
    for (std::int32_t& v : w) f.read(v, "ERROR: Reading binary file", field);
    t.year = w[0];
    t.month = w[1];
    t.day = w[2];
    t.utc_offset = w[3];
    t.hour = w[4];
    t.minute = w[5];
    t.seconds = w[6];
    t.sec1000 = w[7];
    t.daynum = w[8];
    t.utc_msecs = w[9];
}

// An ne x nl field of the file into a fresh array.
template <typename T>
void read_plane(BinaryFile& f, hesk::Array<T, 2>& a, std::int32_t ne, std::int32_t nl, const std::string& name,
                const std::string& field)
{
    if (a.allocated()) a.deallocate();
    f.stop(!f.fits(sizeof(T), {ne, nl}),
           "ERROR: Reading binary file (" + field + ")");
    f.stop(!hesk::try_allocate(a, ne, nl), "Cannot allocate IMG%" + name);
    f.read_array(a, "ERROR: Reading binary file (" + field + ")");
}

}  // namespace

namespace {

// What every reader is handed: the run's records and the options the caller gave.
struct ImageryRequest {
    ImageData& img;
    HeskGlobals::SatelliteInfo& sat;
    IMAGO_LoadImagery::ImageryState& state;
    std::optional<std::int32_t> check_size;
    std::optional<std::int32_t> recalibrate;
    std::optional<std::int32_t> solar_contamination;
    std::optional<std::int32_t> moon_events;
};

// An AREA file; the file must have the job's size unless the caller says otherwise.
void read_imago(const ImageryRequest& r)
{
    IMAGO_LoadImagery::load_imagery_imago(r.img, r.sat, r.state, r.check_size.value_or(1));
}

// An AVHRR Level 1B orbit, with local standard deviations and the switches given here.
// An orbit that yields no image (a bad day, a file shorter than its header, no line
// with a good time) stops the run: every later step needs the image.
void read_avhrr(const ImageryRequest& r)
{
    ImageData& img = r.img;
    VOND_LoadAVHRRLevel1B::ReaderState reader;
    VOND_LoadAVHRRLevel1B::LoadOptions options;
    options.noLsd = 0;
    options.recalibrate = r.recalibrate;
    options.solarContamination = r.solar_contamination;
    options.removeMoonEvents = r.moon_events;
    VOND_LoadAVHRRLevel1B::load_imagery(img, reader, r.state.Grid, options);
    const bool handed_over = img.Npts.line > 0 && img.Lat.allocated() && img.Lat.size(2) == img.Npts.line;
    hesk_critical(!handed_over, "No AVHRR Level 1B scan lines could be handed over from " + trim(img.Dir) + trim(img.File),
                  "Load_Imagery", kModule);
}

void read_binary(const ImageryRequest& r) { load_imagery_binary(r.img); }

// The readers by format word: the first row whose word the upper-cased imagery format
// word holds reads the image (so "IMAGO_BINARY" is an AREA file). A new input form is
// its reader module plus one row here.
struct ImageryFormat {
    const char* word;
    void (*read)(const ImageryRequest&);
    bool adds_separator;  // the reader puts a "/" between the directory and the file
};
constexpr std::array<ImageryFormat, 3> kImageryFormats = {{
    {"IMAGO", read_imago, true},
    {"AVHRR_LEVEL1B", read_avhrr, false},
    {"BINARY", read_binary, true},
}};

// The row of the image's format word, or none.
const ImageryFormat* imagery_format(const ImageData& img)
{
    const std::string format = VOND_Product::upcase(trim(img.Format));
    for (const ImageryFormat& f : kImageryFormats)
        if (format.find(f.word) != std::string::npos) return &f;
    return nullptr;
}

}  // namespace

std::string image_file_path(const ImageData& img)
{
    const ImageryFormat* f = imagery_format(img);
    std::string dir = trim(img.Dir);
    if ((f == nullptr || f->adds_separator) && (dir.empty() || dir.back() != '/')) dir += '/';
    return dir + trim(img.File);
}

void load_imagery(ImageData& img, HeskGlobals::SatelliteInfo& sat, IMAGO_LoadImagery::ImageryState& state,
                  std::optional<std::int32_t> check_size, std::optional<std::int32_t> recalibrate,
                  std::optional<std::int32_t> solar_contamination, std::optional<std::int32_t> moon_events)
{
    const ImageryFormat* f = imagery_format(img);
    hesk_critical(f == nullptr, "Input data format not supported", "Load_Imagery", kModule);
    f->read({img, sat, state, check_size, recalibrate, solar_contamination, moon_events});
}

void load_imagery_binary(ImageData& img)
{
    BinaryFile f(image_file_path(img));
    hesk_critical(!HeskSystemTools::file_exists(f.path()), " ERROR : File does not exist - " + f.path(),
                  kBinaryRoutine, kModule);
    say("    Reading Binary format");
    f.stop(!f.open(), "ERROR: Reading binary file (cannot open" + hesk::bin::refusal_text(f.path()) + ")");

    // The fixed head.
    constexpr const char* kHead = "ERROR: Reading binary file";
    std::int32_t marker = 0;
    f.read(marker, kHead, "byte-order marker");
    f.stop(marker != kByteOrderMarker, "ERROR: Binary file wrong Endian");
    std::int32_t full_elem = 0, full_line = 0, start_elem = 0, start_line = 0, ne_file = 0, nl_file = 0;
    f.read(full_elem, kHead, "full-image elements");
    f.read(full_line, kHead, "full-image lines");
    f.read(start_elem, kHead, "start element");
    f.read(start_line, kHead, "start line");
    f.read(ne_file, kHead, "elements");
    f.read(nl_file, kHead, "lines");
    img.Size.elem = full_elem;
    img.Size.line = full_line;
    img.Start.elem = start_elem;
    img.Start.line = start_line;
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    if (ne_file != ne || nl_file != nl) {
        hesk::write_log_line(hesk::units::kStdout, full_elem, ne_file, full_line, nl_file);
        f.stop(true, "ERROR: Image dimensions do not match");
    }
    read_time(f, img.Start_Time, "start time");
    const HeskDateTime::DateTime& st = img.Start_Time;
    say("      Start Time : " + hesk::fmt::I(st.year, 4, 4) + "/" + hesk::fmt::I(st.month, 2, 2) + "/" +
        hesk::fmt::I(st.day, 2, 2) + ":" + hesk::fmt::I(st.hour, 2, 2) + ":" + hesk::fmt::I(st.minute, 2, 2) + ":" +
        hesk::fmt::I(st.seconds, 2, 2));
    read_time(f, img.End_Time, "end time");
    read_time(f, img.Image_Time, "mid time");
    std::int32_t k = 0;
    f.read(k, kHead, "channel count");
    f.stop(k < 1 || k > Hesk_Max_Chans, "ERROR: Channel count outside 1 to 30: " + std::to_string(k));
    std::array<std::int32_t, Hesk_Max_Chans> ignored{};
    std::array<std::int32_t, Hesk_Max_Chans> maps{};
    for (std::int32_t& v : ignored) f.read(v, kHead, "channel list");
    for (std::int32_t& v : maps) f.read(v, kHead, "channel map indices");
    for (std::int32_t p = 0; p < k; ++p)
        f.stop(maps[static_cast<std::size_t>(p)] < 1 || maps[static_cast<std::size_t>(p)] > Hesk_Max_Chans,
               "ERROR: Channel map index outside 1 to 30: " + std::to_string(maps[static_cast<std::size_t>(p)]) +
                   " of file channel " + std::to_string(p + 1));

    // Channel cubes.
    hesk::Array<float, 3> cube;
    hesk::Array<float, 3> lsd;
    f.stop(!f.fits(4, {ne, nl, k}), "ERROR: Reading binary file (Chan_Data)");
    f.stop(!hesk::try_allocate(cube, ne, nl, k), "Cannot allocate Chan_Data");
    f.read_array(cube, "ERROR: Reading binary file (Chan_Data)");
    std::int32_t lsd_there = 0;
    f.read(lsd_there, "ERROR: Reading binary file (LSD_There)", "LSD flag");
    if (lsd_there == 1) {
        f.stop(!f.fits(4, {ne, nl, k}), "ERROR: Reading binary file (Chan_LSD)");
        f.stop(!hesk::try_allocate(lsd, ne, nl, k), "Cannot allocate Chan_LSD");
        f.read_array(lsd, "ERROR: Reading binary file (Chan_LSD)");
    }

    // The job's channels, in the job's order, from wherever the file holds them.
    for (std::int32_t c = 1; c <= img.NChan; ++c) {
        const std::int32_t m = img.ChanMap(c);
        std::int32_t p = 0;
        for (std::int32_t q = 1; q <= k && p == 0; ++q)
            if (maps[static_cast<std::size_t>(q - 1)] == m) p = q;
        f.stop(m <= 0 || p == 0, "Channel not found: map index " + std::to_string(m));
        const KnownChannel* known = nullptr;
        for (const KnownChannel& kc : kKnownChannels)
            if (kc.map == m) known = &kc;
        f.stop(known == nullptr, "ERROR: Channel not recognised: map index " + std::to_string(m));
        say(known->line);
        hesk::Array<float, 2>& data = img.Chan_Data(m);
        if (data.allocated()) data.deallocate();
        f.stop(!hesk::try_allocate(data, ne, nl), "Cannot allocate IMG%Chan_Data");
        const std::int64_t plane = static_cast<std::int64_t>(ne) * nl;
        std::copy_n(cube.data() + (p - 1) * plane, plane, data.data());
        if (lsd_there == 1) {
            hesk::Array<float, 2>& dev = img.Chan_LSD(m);
            if (dev.allocated()) dev.deallocate();
            f.stop(!hesk::try_allocate(dev, ne, nl), "Cannot allocate IMG%Chan_LSD");
            std::copy_n(lsd.data() + (p - 1) * plane, plane, dev.data());
        }
    }
    cube.deallocate();
    lsd.deallocate();

    read_plane(f, img.Lat, ne, nl, "Lat", "Lat");
    read_plane(f, img.Lon, ne, nl, "Lon", "Lon");
    read_plane(f, img.SatZA, ne, nl, "SatZA", "satZA");
    read_plane(f, img.SolZA, ne, nl, "SolZA", "solZA");
    std::int32_t relaz_there = 0;
    f.read(relaz_there, "ERROR: Reading binary file (RelAz_There)", "relative-azimuth flag");
    if (relaz_there == 1) read_plane(f, img.RelAz, ne, nl, "RelAz", "RelAz");
    read_plane(f, img.LandSeaMask, ne, nl, "LandSeaMask", "LandSeaMask");
}

}  // namespace VOND_LoadImagery
