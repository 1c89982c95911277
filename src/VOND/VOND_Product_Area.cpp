// The AREA product: three areas of one-byte codes beside the input area, and the
// codes they hand to the L2P files.
//
// Order of one call: every check first (area numbers, the input directory and its
// navigation block, the segment against the input's size, the 3.x and 11 um channels,
// the sizes of the product areas, the arrays read), the navigation block read once and
// the work storage allocated; then the areas n + 11, n + 1011 and n + 2011 are made,
// each complete (directory, navigation block, every line of the segment) before the
// next. Each is written under a temporary name beside its final one (the AREA layer
// pointed at that file) and recorded for the stop signals; a stop removes it. The three
// complete areas then wait with the run's other products for their renames
// (close_output_file), which remove an earlier run's three just before the first of
// this run's is renamed: an area stays the earlier run's, for any job reading it, until
// this run has its replacement, and a run that stops or is killed never leaves an area
// cut short under its final name or this run's beside an earlier run's.
#include "VOND/VOND_Product.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/VOND_Product_Internal.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFormat.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"

namespace VOND_Product {

using HeskErrorHandler::hesk_critical;
using ImAreaFormat::AreaDirectory;
using internal::covers_segment;
using internal::say_items;
using internal::trim_right;

namespace {

constexpr const char* kRoutine = "Output_IMAGO";
constexpr float kMissingValue = -1.0E30f;
constexpr float kBtScale = 20.0f / 3.0f;  // 0.15 K steps
constexpr std::int32_t kPrefixBytes = 20;  // the level map alone
constexpr std::int32_t kMaxBands = 17;     // bands of area n + 2011

// Map indices of the channels the product reads.
constexpr std::int32_t kMap39 = 6;
constexpr std::int32_t kMap11 = 8;
constexpr std::int32_t kMap12 = 9;
constexpr std::int32_t kMap13 = 10;
constexpr std::int32_t kMap67 = 11;

// Positions in the job's channel list of the channels the product reads; 0 when the
// job has none. A later channel of the same map index replaces an earlier one.
struct ChannelPositions {
    std::int32_t pos_39 = 0;
    std::int32_t pos_11 = 0;
    std::int32_t pos_12 = 0;
    std::int32_t pos_13 = 0;
    std::int32_t pos_67 = 0;
};

ChannelPositions find_channels(const ImageData& img)
{
    ChannelPositions p;
    for (std::int32_t i = 1; i <= img.NChan; ++i) {
        switch (img.ChanMap(i)) {
        case kMap39: p.pos_39 = i; break;
        case kMap11: p.pos_11 = i; break;
        case kMap12: p.pos_12 = i; break;
        case kMap13: p.pos_13 = i; break;
        case kMap67: p.pos_67 = i; break;
        default: break;
        }
    }
    return p;
}

// One of the three product areas: its number offset from n, its bands and band map.
struct AreaForm {
    std::int32_t offset;
    std::int32_t bands;
    std::int32_t band_map;  // W19
    std::int32_t first_band;
    const char* message;
};
constexpr std::array<AreaForm, 3> kAreas = {{
    {11, 2, 3, 1, "  Writing SST"},
    {1011, 4, 60, 3, "  Writing Bayesian probability fields"},
    {2011, 17, 67108352, 10, "  Writing extra analysis fields"},
}};

// The scaled bands of area n + 2011: place in the element (from 0), the array and the
// channel it reads, and the arguments of imago_scale_tln.
enum class Source { BTb, dBTdSST, dBTdTCWV };
enum class Channel { C39, C11, C1312, C67 };
struct ScaledBand {
    std::int32_t place;
    Source source;
    Channel channel;
    float offset;
    float scale1;
    float scale2;
    std::int32_t base;
    std::int32_t maximum;
};
constexpr std::array<ScaledBand, 12> kScaledBands = {{
    {3, Source::dBTdSST, Channel::C39, -0.6f, 3.0f, 247.0f, 7, 254},       // band 13
    {4, Source::dBTdTCWV, Channel::C39, 1.5f, 0.5f, 247.0f, 7, 254},       // band 14
    {5, Source::dBTdSST, Channel::C11, -0.1f, 1.25f, 247.0f, 7, 254},      // band 15
    {6, Source::dBTdTCWV, Channel::C11, 14.0f, 0.05f, 247.0f, 7, 254},     // band 16
    {9, Source::BTb, Channel::C39, -270.0f, kBtScale, 1.0f, 0, 254},       // band 19
    {10, Source::BTb, Channel::C11, -270.0f, kBtScale, 1.0f, 0, 254},      // band 20
    {11, Source::BTb, Channel::C1312, -270.0f, kBtScale, 1.0f, 0, 254},    // band 21 (12 um)
    {12, Source::dBTdSST, Channel::C1312, -0.1f, 1.24f, 247.0f, 7, 254},   // band 22
    {13, Source::dBTdTCWV, Channel::C1312, 14.0f, 0.05f, 247.0f, 7, 254},  // band 23
    {14, Source::BTb, Channel::C67, -230.0f, kBtScale, 1.0f, 0, 254},      // band 24
    {15, Source::dBTdSST, Channel::C67, 0.01f, 10.0f, 247.0f, 7, 254},     // band 25
    {16, Source::dBTdTCWV, Channel::C67, 15.0f, 0.077f, 247.0f, 7, 254},   // band 26
}};
// Band 21 from the 13 um channel starts its scale at 247 K instead.
constexpr std::int32_t kPlaceBand21 = 11;
constexpr float kOffsetBand21Of13um = -247.0f;

// Places of the bands that also go to the L2P codes.
constexpr std::int32_t kPlaceBand15 = 5;
constexpr std::int32_t kPlaceBand19 = 9;
constexpr std::int32_t kPlaceBand20 = 10;

// What the checks settle before anything is written.
struct Plan {
    std::int32_t n = 0;          // input area
    AreaDirectory dir{};         // its directory as read
    std::int32_t w10 = 0;        // elements before rounding
    std::int32_t w9 = 0;         // lines
    std::int32_t w10_rounded = 0;
    std::int32_t nav_offset = 0;  // W35
    std::int32_t nav_length = 0;
    std::int32_t ne = 0;  // processed segment
    std::int32_t nl = 0;
    ChannelPositions pos;
};

void stop(const std::string& message) { hesk_critical(true, message, kRoutine, kModule); }

std::string area_name(std::int32_t n) { return "AREA" + hesk::fmt::I(n, 4, 4); }

void require(bool ok, std::string_view what)
{
    if (!ok) stop(std::string(what) + " does not cover the processed segment");
}

// Every check that could stop the writing, before the first area is made.
Plan check_inputs(const ProductData& prd, const ImageData& img)
{
    Plan p;
    if (!internal::read_area_number(img.File, p.n))
        stop("Cannot get Area Number (file = " + std::string(trim_right(img.File)) + ")");
    if (p.n < 1 || p.n + 2011 > 9999)
        stop("Input area number " + std::to_string(p.n) +
             " leaves the product areas n + 11, n + 1011 and n + 2011 outside 1 to 9999");

    internal::use_image_directory(img.Dir);
    std::string file;
    ImAreaAccess::aranam(p.n, file);
    std::error_code ec;
    const auto file_size = std::filesystem::file_size(file, ec);
    if (ec) stop("Cannot find the input area " + file);
    ImAreaAccess::readd(p.n, p.dir);
    const AreaDirectory& d = p.dir;
    if (d(1) != 0 || (d(2) != 4 && d(2) != 5)) stop("No AREA directory in the input area " + file);

    p.w10 = d(10);
    p.w9 = d(9);
    p.w10_rounded = static_cast<std::int32_t>((static_cast<std::int64_t>(p.w10) + 3) / 4 * 4);
    p.ne = img.Npts.elem;
    p.nl = img.Npts.line;
    if (p.w10 < 1 || p.w9 < 1 || p.ne < 0 || p.nl < 0 || p.ne > p.w10 || p.nl > p.w9) {
        say_items("  Input area size = ", p.w10, p.w9, " processed segment = ", p.ne, p.nl);
        stop("hd(10)/=nelems or hd(9)/=nlines");
    }

    hesk_critical(img.NChan < 0 || img.NChan > HeskGlobals::Hesk_Max_Chans,
                  "Channel count " + std::to_string(img.NChan) + " outside 0 to 30", kRoutine, kModule);
    p.pos = find_channels(img);
    if (p.pos.pos_39 == 0 || p.pos.pos_11 == 0) stop("cannot find 3.9/11 micron channels");

    // The input holds its lines: the product areas and the codes handed to the L2P
    // files are sized from its directory, which must describe the file.
    const std::int64_t value_bytes = static_cast<std::int64_t>(p.w10) * d(11);
    bool holds_lines = (d(11) == 1 || d(11) == 2 || d(11) == 4) && d(14) >= 1 && d(15) >= 0 &&
                       d(14) <= (INT64_MAX - d(15)) / value_bytes && d(34) >= 0 &&
                       static_cast<std::uint64_t>(d(34)) <= file_size;
    if (holds_lines) {
        const std::int64_t input_line = d(15) + value_bytes * d(14);
        holds_lines = (static_cast<std::int64_t>(file_size) - d(34)) / input_line >= p.w9;
    }
    if (!holds_lines) stop("The input area " + file + " does not hold the lines its directory describes");

    // The navigation block runs from W35 to the calibration block (W63) or else to the
    // data (W34), and must lie between the directory and the data, within the file.
    const std::int64_t w34 = d(34);
    const std::int64_t w35 = d(35);
    const std::int64_t nav_end = d(63) != 0 ? d(63) : w34;
    const std::int64_t length = nav_end - w35;
    if (w35 <= 0 || length <= 0 || w35 < ImAreaFormat::kDirectoryBytes || nav_end > w34 ||
        static_cast<std::uint64_t>(nav_end) > file_size)
        stop("No navigation block in the input area " + file + " (W35 = " + std::to_string(d(35)) +
             ", length " + std::to_string(length) + ")");
    p.nav_offset = d(35);
    p.nav_length = static_cast<std::int32_t>(length);

    // The largest product area (17 bands) must keep its offsets within 32 bits.
    const std::int64_t line_bytes = kPrefixBytes + static_cast<std::int64_t>(kMaxBands) * p.w10_rounded;
    if (w34 < ImAreaFormat::kDirectoryBytes || line_bytes * p.w9 + w34 > INT32_MAX)
        stop("Product areas of " + std::to_string(p.w10_rounded) + " x " + std::to_string(p.w9) +
             " elements do not fit 32-bit offsets");

    require(covers_segment(prd.Flags, p.ne, p.nl), "PRD%Flags");
    require(covers_segment(prd.ST, p.ne, p.nl), "PRD%ST");
    require(!prd.MTLS_Quality.allocated() || covers_segment(prd.MTLS_Quality, p.ne, p.nl), "PRD%MTLS_Quality");
    require(covers_segment(prd.PClr, p.ne, p.nl), "PRD%PClr");
    require(covers_segment(prd.PClrSpec, p.ne, p.nl), "PRD%PClrSpec");
    require(covers_segment(prd.PClrText, p.ne, p.nl), "PRD%PClrText");
    require(covers_segment(prd.BTb, p.ne, p.nl) && prd.BTb.size(3) >= img.NChan, "PRD%BTb");
    require(covers_segment(prd.dBTdSST, p.ne, p.nl) && prd.dBTdSST.size(3) >= img.NChan, "PRD%dBTdSST");
    require(covers_segment(prd.dBTdTCWV, p.ne, p.nl) && prd.dBTdTCWV.size(3) >= img.NChan, "PRD%dBTdTCWV");
    require(!img.dBT_Atm.allocated() || covers_segment(img.dBT_Atm, p.ne, p.nl), "IMG%dBT_Atm");
    require(!img.dBT_Glint.allocated() || covers_segment(img.dBT_Glint, p.ne, p.nl), "IMG%dBT_Glint");
    return p;
}

// A 3.x um correction in 0.01 K steps, 1 to 255; 0 when the correction was never made.
std::uint8_t correction_code(const hesk::Array<float, 2>& a, std::int32_t e, std::int32_t l)
{
    if (!a.allocated()) return 0;
    const std::int32_t v = hesk::nint(100.0f * a(e, l));
    return static_cast<std::uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
}

// The AREA layer names every area by the full file name it is given, and areas in the
// image's directory by their numbers once this guard ends, however it ends.
class AreaFileName {
public:
    AreaFileName(const std::string& file, std::string_view image_dir) : image_dir_(image_dir)
    {
        ImAreaAccess::fullpathname(file);
    }
    ~AreaFileName() { internal::use_image_directory(image_dir_); }
    AreaFileName(const AreaFileName&) = delete;
    AreaFileName& operator=(const AreaFileName&) = delete;

private:
    std::string image_dir_;
};

// One product area's temporary file beside its final name, made exclusively in the
// image folder through its descriptor and recorded for the stop signals. The file cache
// takes the descriptor that made it: the AREA layer writes the area through that
// descriptor alone, never through an open of its name, which another process could
// have replaced meanwhile. Removed (closed first) unless finish hands it on complete.
class AreaTemporary {
public:
    AreaTemporary(std::int32_t number, std::string final_path, int folder)
        : number_(number), final_(std::move(final_path))
    {
        std::string error;
        if (folder >= 0) {
            folder_ = hesk::bin::OwnedFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
            if (folder_.get() < 0) stop("Cannot make the product area " + final_ + ": " + std::strerror(errno));
        } else if (hesk::bin::open_folder_of(final_, folder_, error) != 0) {
            stop(error);
        }
        const int fd = hesk::bin::create_temporary(folder_.get(), final_, temp_, recorded_, error);
        if (fd < 0) stop(error);
        // The AREA layer keeps at most 512 characters of a file name.
        constexpr std::size_t kLongestName = 512;
        if (::fstat(fd, &written_) != 0 || temp_.size() > kLongestName) {
            const std::string name = temp_;
            const std::string why = temp_.size() > kLongestName ? std::string("name too long")
                                                                : std::string(std::strerror(errno));
            ::close(fd);
            ::unlinkat(folder_.get(), last_part().c_str(), 0);
            recorded_.reset();
            temp_.clear();
            stop("Cannot use the product area's temporary file " + name + ": " + why);
        }
        ImFileCache::Imadopt(temp_, fd);
    }
    ~AreaTemporary()
    {
        if (temp_.empty()) return;
        try {
            ImAreaAccess::clsara(number_);
        } catch (...) {
            // Removal is the last thing a stopped run does here; nothing else to try.
        }
        close_descriptor();
        struct stat st {};
        if (::fstatat(folder_.get(), last_part().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == written_.st_dev && st.st_ino == written_.st_ino)
            ::unlinkat(folder_.get(), last_part().c_str(), 0);
    }
    AreaTemporary(const AreaTemporary&) = delete;
    AreaTemporary& operator=(const AreaTemporary&) = delete;

    const std::string& path() const { return temp_; }

    // The area is complete and closed: it goes on under its temporary name, recorded
    // there before it is forgotten here.
    hesk::bin::FinishedFile finish()
    {
        close_descriptor();
        hesk::bin::FinishedFile done(std::move(folder_), temp_, final_, written_);
        recorded_.reset();
        temp_.clear();
        return done;
    }

private:
    // The AREA layer's descriptor of the temporary goes, so that no later use of the
    // name reaches the file once it has its final name.
    void close_descriptor() noexcept { ImFileCache::Imclose(temp_); }
    std::string last_part() const { return temp_.substr(temp_.rfind('/') + 1); }

    std::int32_t number_;
    std::string final_;
    hesk::bin::OwnedFd folder_;
    std::string temp_;
    struct stat written_ {};
    hesk::partial::Recorded recorded_;
};

class AreaWriter {
public:
    AreaWriter(const ProductData& prd, const ImageData& img, const Plan& plan, L2PData* l2p,
               std::span<const std::uint8_t> nav, hesk::Array<std::uint8_t, 1>& lndata, int folder)
        : prd_(prd), img_(img), p_(plan), l2p_(l2p), nav_(nav), lndata_(lndata), folder_(folder)
    {
    }

    // Area which, complete under its temporary name.
    hesk::bin::FinishedFile write_area(std::size_t which, ImDateTime::Now now,
                                       const std::function<void(std::string_view)>& writing,
                                       const std::function<void(std::string_view)>& created)
    {
        const AreaForm& form = kAreas[which];
        const std::int32_t number = p_.n + form.offset;
        std::string final_path;
        ImAreaAccess::aranam(number, final_path);
        AreaTemporary temp(number, final_path, folder_);
        if (created) created(temp.path());
        {
            const AreaFileName named(temp.path(), img_.Dir);
            write_area_file(which, number, now, writing);
        }
        return temp.finish();
    }

private:
    void write_area_file(std::size_t which, std::int32_t number, ImDateTime::Now now,
                         const std::function<void(std::string_view)>& writing)
    {
        const AreaForm& form = kAreas[which];
        AreaDirectory d = p_.dir;
        d(11) = 1;
        d(14) = form.bands;
        d(15) = kPrefixBytes;
        d(19) = form.band_map;
        static constexpr char kMemo[] = "GOES SST, Bayesian cloudscreen  ";
        for (int w = 0; w < 8; ++w) d(25 + w) = ImByteOrder::lit(std::string_view(kMemo + 4 * w, 4));
        d(36) = 0;
        d(49) = 0;
        d(50) = 0;
        d(51) = kPrefixBytes;
        d(52) = ImByteOrder::lit("PRD ");
        d(53) = ImByteOrder::lit("BRIT");
        d(64) = 0;
        std::array<std::uint8_t, kPrefixBytes> level_map{};
        for (std::int32_t b = 0; b < form.bands; ++b) level_map[static_cast<std::size_t>(b)] =
            static_cast<std::uint8_t>(form.first_band + b);

        ImAreaAccess::makara(number, d, now);
        ImAreaAccess::opnara(number);
        put(number, p_.nav_offset, nav_.data(), p_.nav_length);

        say_items(form.message);
        if (which == 0) say_items("  Output Image size = ", d(10), d(9));

        const std::int64_t data_bytes = static_cast<std::int64_t>(d(14)) * d(10) * d(11);
        const std::int64_t line_bytes = d(15) + data_bytes;
        lndata_.fill(0);
        for (std::int32_t L = 1; L <= p_.nl; ++L) {
            switch (which) {
            case 0: fill_sst_line(L); break;
            case 1: fill_probability_line(L); break;
            default: fill_extra_line(L); break;
            }
            const std::int64_t at = d(34) + (L - 1) * line_bytes;
            put(number, at, level_map.data(), d(15));
            put(number, at + d(15), lndata_.data(), data_bytes);
            if (which == 0 && L == 1 && writing) writing("IMAGO");
        }
        ImAreaAccess::clsara(number);
    }

    void put(std::int32_t number, std::int64_t offset, const void* data, std::int64_t count)
    {
        if (ImAreaAccess::araput(number, static_cast<std::int32_t>(offset), static_cast<std::int32_t>(count), data) != 0)
            stop("Cannot write the product area " + area_name(number) + " at byte " + std::to_string(offset));
    }

    // Area n + 11: band 1 the class code or the SST, band 2 the MTLS quality.
    void fill_sst_line(std::int32_t L)
    {
        std::uint8_t* out = lndata_.data();
        const bool has_quality = prd_.MTLS_Quality.allocated();
        for (std::int32_t e = 1; e <= p_.ne; ++e) {
            const std::int32_t cls = imago_class_code(prd_.Flags(e, L));
            std::int32_t band1 = cls;
            std::int16_t sst_code = static_cast<std::int16_t>(cls);
            if (cls == 255) {
                const float st = prd_.ST(e, L);
                band1 = imago_sst_code(st);
                sst_code = imago_l2p_sst_code(st);
            }
            const float quality = has_quality ? prd_.MTLS_Quality(e, L) : 0.0f;
            out[2 * (e - 1)] = static_cast<std::uint8_t>(band1);
            out[2 * (e - 1) + 1] = static_cast<std::uint8_t>(imago_quality_code(quality));
            if (l2p_ != nullptr) l2p_->SST_Code(e, L) = sst_code;
        }
    }

    // Area n + 1011: the clear-sky probabilities; 0 for a pixel the retrieval skipped.
    void fill_probability_line(std::int32_t L)
    {
        std::uint8_t* out = lndata_.data();
        for (std::int32_t e = 1; e <= p_.ne; ++e) {
            std::uint8_t* px = out + 4 * (e - 1);
            if ((prd_.Flags(e, L) & 8) != 0) {
                px[0] = px[1] = px[2] = px[3] = 0;
            } else {
                px[0] = static_cast<std::uint8_t>(imago_probability_code(prd_.PClr(e, L)));
                px[1] = px[0];
                px[2] = static_cast<std::uint8_t>(imago_probability_code(prd_.PClrSpec(e, L)));
                px[3] = static_cast<std::uint8_t>(imago_probability_code(prd_.PClrText(e, L)));
            }
            if (l2p_ != nullptr) l2p_->PClr_Code(e, L) = px[0];
        }
    }

    // The first element of line L of the plane a band reads; nullptr when the job has
    // no such channel (the band is then 0).
    const float* row(const ScaledBand& b, std::int32_t L) const
    {
        std::int32_t pos = 0;
        switch (b.channel) {
        case Channel::C39: pos = p_.pos.pos_39; break;
        case Channel::C11: pos = p_.pos.pos_11; break;
        case Channel::C1312: pos = p_.pos.pos_13 != 0 ? p_.pos.pos_13 : p_.pos.pos_12; break;
        case Channel::C67: pos = p_.pos.pos_67; break;
        }
        if (pos == 0) return nullptr;
        const hesk::Array<float, 3>& a = b.source == Source::BTb       ? prd_.BTb
                                         : b.source == Source::dBTdSST ? prd_.dBTdSST
                                                                       : prd_.dBTdTCWV;
        return &a(1, L, pos);
    }

    void scaled_band(const ScaledBand& b, std::int32_t L)
    {
        const float* in = row(b, L);
        if (in == nullptr) return;  // the buffer holds 0 there
        const float offset = b.place == kPlaceBand21 && p_.pos.pos_13 != 0 ? kOffsetBand21Of13um : b.offset;
        std::uint8_t* out = lndata_.data() + b.place;
        for (std::int32_t e = 0; e < p_.ne; ++e)
            out[kMaxBands * e] =
                static_cast<std::uint8_t>(imago_scale_tln(in[e], offset, b.scale1, b.scale2, b.base, b.maximum));
    }

    // Area n + 2011: the extra analysis fields, band by band over the line.
    void fill_extra_line(std::int32_t L)
    {
        std::uint8_t* out = lndata_.data();
        for (std::int32_t e = 1; e <= p_.ne; ++e) {
            std::uint8_t* px = out + kMaxBands * (e - 1);
            px[0] = 0;
            px[1] = correction_code(img_.dBT_Atm, e, L);
            px[2] = correction_code(img_.dBT_Glint, e, L);
            px[7] = 1;
            px[8] = 1;
        }
        for (const ScaledBand& b : kScaledBands) scaled_band(b, L);
        if (l2p_ == nullptr) return;
        for (std::int32_t e = 1; e <= p_.ne; ++e) {
            const std::uint8_t* px = out + kMaxBands * (e - 1);
            l2p_->dBTdSST11_Code(e, L) = px[kPlaceBand15];
            l2p_->BT039_Code(e, L) = px[kPlaceBand19];
            l2p_->BT11_Code(e, L) = px[kPlaceBand20];
        }
    }

    const ProductData& prd_;
    const ImageData& img_;
    const Plan& p_;
    L2PData* l2p_;
    std::span<const std::uint8_t> nav_;
    hesk::Array<std::uint8_t, 1>& lndata_;
    int folder_;  // the image folder, where the areas are made
};

}  // namespace

std::int32_t imago_scale_tln(const float& value, const float& offset, const float& scale1, const float& scale2,
                             const std::int32_t& base, const std::int32_t& maximum)
{
    if (value == kMissingValue || std::isnan(value)) return 0;
    const float x = ((value + offset) * scale1) * scale2;
    std::int32_t i = hesk::trunc_int(x);
    if (i < 0) i = 0;
    // In 64 bits: a value near the top of the range plus the base must not wrap.
    const std::int64_t coded = static_cast<std::int64_t>(i) + base;
    return coded > maximum ? maximum : static_cast<std::int32_t>(coded);
}

std::int32_t imago_class_code(std::int16_t flags)
{
    std::int32_t code = (flags & 128) != 0 ? 0 : 255;
    if ((flags & 1) != 0) code = 2;
    if ((flags & 8) != 0) code = 3;
    if ((flags & 4) != 0) code = 4;
    if ((flags & 2) != 0) code = 5;
    return code;
}

std::int32_t imago_sst_code(float st)
{
    const std::int32_t v = hesk::nint((st - 270.0f) * kBtScale);
    return v <= 6 ? 7 : v >= 256 ? 255 : v;
}

std::int16_t imago_l2p_sst_code(float st)
{
    const std::int16_t t = hesk::trunc_int16((st - 271.35f) * 100.0f);
    if (t <= 0) return 0;
    return static_cast<std::int16_t>(t > INT16_MAX - 7 ? INT16_MAX : t + 7);
}

std::int32_t imago_quality_code(float quality)
{
    const float sigma = quality == 0.0f || quality == kMissingValue ? 5.0f : quality;
    const std::int32_t v = hesk::nint(50.0f * sigma);
    return v > 250 ? 254 : v < 0 ? 255 : v;
}

std::int32_t imago_probability_code(float p)
{
    if (p == kMissingValue || std::isnan(p)) return 0;
    const float q = p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
    return hesk::nint(std::log(1.0f - q + 0.002f) * -40.54612f + 2.0f);
}

void release_l2p(L2PData& l2p)
{
    l2p.SST_Code.deallocate();
    l2p.PClr_Code.deallocate();
    l2p.BT039_Code.deallocate();
    l2p.BT11_Code.deallocate();
    l2p.dBTdSST11_Code.deallocate();
}

std::int32_t output_imago(const ProductData& prd, const ImageData& img, L2PData* l2p, ImDateTime::Now now,
                          const std::function<void(std::string_view)>& writing, ProductOutput* out)
{
    const Plan plan = check_inputs(prd, img);

    // The navigation block is read once, before anything is written.
    hesk::Array<std::uint8_t, 1> nav;
    hesk::Array<std::uint8_t, 1> lndata;
    if (!hesk::try_allocate(lndata, static_cast<std::int64_t>(kMaxBands) * plan.w10_rounded))
        stop("Cannot allocate lndata");
    if (!hesk::try_allocate(nav, plan.nav_length)) stop("Cannot allocate arrays");
    if (ImAreaAccess::araget(plan.n, plan.nav_offset, plan.nav_length, nav.data()) != 0)
        stop("Cannot read the navigation block of the input area " + area_name(plan.n));

    if (l2p != nullptr) {
        release_l2p(*l2p);
        l2p->nelem = plan.w10;
        l2p->nline = plan.w9;
        if (!hesk::try_allocate(l2p->SST_Code, plan.w10, plan.w9) ||
            !hesk::try_allocate(l2p->PClr_Code, plan.w10, plan.w9) ||
            !hesk::try_allocate(l2p->BT039_Code, plan.w10, plan.w9) ||
            !hesk::try_allocate(l2p->BT11_Code, plan.w10, plan.w9) ||
            !hesk::try_allocate(l2p->dBTdSST11_Code, plan.w10, plan.w9))
            stop("Cannot allocate the L2P codes");
    }

    // The areas are made in the image folder, reached once (held in out).
    hesk::bin::OwnedFd local;
    std::string first;
    ImAreaAccess::aranam(plan.n + kAreas[0].offset, first);
    const int folder = internal::product_folder(out, internal::folder_part(first), kRoutine, local, false);
    AreaWriter writer(prd, img, plan, l2p, std::span<const std::uint8_t>(nav.data(), static_cast<std::size_t>(plan.nav_length)), lndata, folder);
    std::vector<hesk::bin::FinishedFile> done;
    const std::function<void(std::string_view)> none;
    for (std::size_t which = 0; which < kAreas.size(); ++which)
        done.push_back(writer.write_area(which, now, writing, out != nullptr ? out->area_made : none));
    internal::keep_as_set(done, out);
    return 0;
}

}  // namespace VOND_Product
