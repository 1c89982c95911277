#include "HeskMod_ProcessImagery/HeskTestPointDump.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"

namespace HeskTestPointDump {

namespace {

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One free-format record: a leading blank, then the items separated by blanks;
// integers in minimal width, reals in the shortest form that reads back the same.
class Record {
public:
    explicit Record(int unit) : unit_(unit) {}
    ~Record() { hesk::units::write_line(unit_, s_); }
    Record& text(std::string_view t)
    {
        s_ += ' ';
        s_ += t;
        return *this;
    }
    template <typename T>
    Record& num(T v)
    {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        s_ += ' ';
        s_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }

private:
    int unit_;
    std::string s_;
};

// The 3.x and 11 um channels, and the 12 um one when the radiative transfer has it.
int channel_set(const RtmData& rtm, std::int32_t set[3])
{
    set[0] = 6;
    set[1] = 8;
    if (rtm.Emissivity(9).allocated()) {
        set[2] = 9;
        return 3;
    }
    return 2;
}

// Value of a two-dimensional forecast field at the pixel; 0 when the field is absent.
float field_at_pixel(const HeskGlobals::ForecastModelData& fcm, std::int32_t code, const PixelData& p, bool* present)
{
    const std::int32_t xs[4] = {p.Grid_Lon_Index(1), p.Grid_Lon_Index(2), p.Grid_Lon_Index(2), p.Grid_Lon_Index(1)};
    const std::int32_t ys[4] = {p.Grid_Lat_Index(1), p.Grid_Lat_Index(1), p.Grid_Lat_Index(2), p.Grid_Lat_Index(2)};
    hesk::List<float, 4> v;
    hesk::List<std::int32_t, 4> flags;
    bool ok = true;
    for (int k = 1; k <= 4; ++k) ok = HeskForecastModel::extract_srf(fcm, code, xs[k - 1], ys[k - 1], v(k)) && ok;
    if (present) *present = ok;
    if (!ok) return 0.0f;
    return HeskInterpolators::interpolate(flags, p.Grid_Lon_Frac, p.Grid_Lat_Frac, v);
}

std::string dump_path(const AuxData& aux)
{
    return std::string(trim_right(aux.TestDir)) + std::string(trim_right(aux.TestFile));
}

// The dump file is open on the test-point channel (and not some other file).
bool dump_is_open(const AuxData& aux)
{
    return aux.Test_Unit > hesk::units::kStdout && hesk::units::is_open(aux.Test_Unit) &&
           hesk::units::path(aux.Test_Unit) == dump_path(aux);
}

// Opens the dump on the test-point channel under the channels' rules: this process's
// standard output (/dev/stdout, /proc/self/fd/1) is written through channel 6, a
// character device (/dev/null, a terminal) as it is, a regular file made anew; any other
// link, or anything else at the name, is refused. The open is tried again at each box
// pixel while the dump is not open (a later pass may find the name as it should be), and a
// failure is said in the log once per run, naming the file and why.
void open_dump(AuxData& aux)
{
    const std::string path = dump_path(aux);
    // A reopening later in the run adds to what the file holds.
    const bool append = aux.Test_Opened != 0;
    if (aux.Test_Unit <= hesk::units::kStdout || hesk::units::is_open(aux.Test_Unit))
        aux.Test_Unit = HeskSystemTools::get_new_file_unit();
    std::string why;
    if (hesk::units::open(aux.Test_Unit, path, append, why)) {
        aux.Test_Opened = 1;
        return;
    }
    if (aux.Test_Open_Failed != 0) return;
    aux.Test_Open_Failed = 1;
    HeskErrorHandler::hesk_warning(true, "Unable to open the test-point dump file " + path + ": " + why,
                                   "testpointdump", "HeskMod_ProcessImagery/HeskTestPointDump");
}

void write_centre(int u, const AuxData& aux, const RtmData& rtm, const PixelData& p)
{
    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    for (std::int32_t k = 1; k <= p.NState; ++k) {
        Record r(u);
        for (std::int32_t j = 1; j <= p.NState; ++j) r.num(p.B(k, j));
    }
    {
        Record r(u);
        for (int k = 1; k <= 4; ++k) {
            const auto& c = p.Corner(k);
            r.num(fcm.Surface_Type.allocated() ? fcm.Surface_Type(c.x, c.y) : 0);
        }
        r.num(p.SurfaceType);
    }
    Record(u).num(p.Grid_Lon_Index(1)).num(p.Grid_Lat_Index(1)).num(p.Grid_Lon_Index(2)).num(p.Grid_Lat_Index(2));
    const std::int64_t nstates = rtm.TL.allocated() ? rtm.TL.size(1) : 0;
    for (int k = 1; k <= 4; ++k) {
        const auto& c = p.Corner(k);
        for (std::int32_t i = 1; i <= rtm.NChan; ++i) {
            Record r(u);
            for (std::int64_t s = 1; s <= nstates; ++s) r.num(rtm.TL(s, i, c.x, c.y));
        }
    }
    std::int32_t cset[3] = {6, 8, 0};
    int nc = 2;
    if (rtm.Emissivity(9).allocated()) {
        cset[2] = 9;
        nc = 3;
    } else if (rtm.Emissivity(10).allocated()) {
        cset[2] = 10;
        nc = 3;
    }
    for (const auto* grids : {&rtm.Emissivity, &rtm.dBT_dEmis}) {
        for (int k = 1; k <= 4; ++k) {
            const auto& c = p.Corner(k);
            Record r(u);
            for (int i = 0; i < nc; ++i) {
                const auto& g = (*grids)(cset[i]);
                r.num(g.allocated() ? g(c.x, c.y) : 0.0f);
            }
        }
    }
    Record(u).num(field_at_pixel(fcm, 2, p, nullptr));
    bool has5 = false;
    const float t5 = field_at_pixel(fcm, 5, p, &has5);
    Record(u).num(has5 ? t5 : field_at_pixel(fcm, 4, p, nullptr));
    Record(u).num(field_at_pixel(fcm, 10, p, nullptr));

    // The forecast profile at the pixel, level by level.
    const std::int32_t nlev = fcm.Grid.NLevels;
    if (nlev <= 0) return;
    const std::int32_t xs[4] = {p.Grid_Lon_Index(1), p.Grid_Lon_Index(2), p.Grid_Lon_Index(2), p.Grid_Lon_Index(1)};
    const std::int32_t ys[4] = {p.Grid_Lat_Index(1), p.Grid_Lat_Index(1), p.Grid_Lat_Index(2), p.Grid_Lat_Index(2)};
    std::vector<float> cols(static_cast<std::size_t>(nlev) * 16, 0.0f);  // (level, corner, code)
    auto col = [&](int code, int k) {
        return std::span<float>(cols.data() + (static_cast<std::size_t>(code - 1) * 4 + (k - 1)) * nlev,
                                static_cast<std::size_t>(nlev));
    };
    for (int code = 1; code <= 4; ++code)
        for (int k = 1; k <= 4; ++k) HeskForecastModel::extract_atm(fcm, code, xs[k - 1], ys[k - 1], col(code, k));
    hesk::List<std::int32_t, 4> none;
    for (std::int32_t lev = 1; lev <= nlev; ++lev) {
        Record r(u);
        r.num(lev);
        for (int code = 1; code <= 4; ++code) {
            hesk::List<float, 4> v;
            for (int k = 1; k <= 4; ++k) v(k) = col(code, k)[static_cast<std::size_t>(lev - 1)];
            r.num(HeskInterpolators::interpolate(none, p.Grid_Lon_Frac, p.Grid_Lat_Frac, v));
        }
    }
}

}  // namespace

std::int32_t testpointdump(AuxData& aux, const RtmData& rtm, const PixelData& p)
{
    const std::int32_t L = p.Pos.line + p.Offset.line - 1;
    const std::int32_t E = p.Pos.elem + p.Offset.elem - 1;
    if (L < aux.Test_Lines(1) || L > aux.Test_Lines(2) || E < aux.Test_Elems(1) || E > aux.Test_Elems(2)) return 0;

    if (!dump_is_open(aux)) open_dump(aux);
    if (!dump_is_open(aux)) return 0;
    const int u = aux.Test_Unit;

    std::int32_t cset[3];
    const int nc = channel_set(rtm, cset);
    auto chans = [&](auto field) {
        Record r(u);
        for (int i = 0; i < nc; ++i) r.num(field(cset[i]));
    };

    Record(u).num(aux.Test_Elems(1)).num(aux.Test_Lines(1));
    Record(u).num(p.Pos.line).num(p.Pos.elem);
    Record(u).num(p.NChan);
    {
        Record r(u);
        for (std::int32_t j = 1; j <= p.NChan; ++j) r.num(p.Chan(j));
    }
    Record(u).num(p.Loc.lat).num(p.Loc.lon);
    Record(u).num(p.SatZA);
    Record(u).num(p.SolZA);
    Record(u).num(p.DayNight);
    Record(u).num(p.SurfaceType);
    chans([&](int m) { return p.Obs(m); });
    chans([&](int m) { return p.Noise(m); });
    chans([&](int m) { return p.BTb(m); });
    chans([&](int m) { return p.RTM_Error(m); });
    chans([&](int m) { return p.Noise_Init(m); });
    chans([&](int m) { return p.LSD_Count(m); });
    chans([&](int m) { return p.LSD(m); });
    chans([&](int m) { return p.LSD_Error(m); });
    {
        Record r(u);
        for (std::int32_t j = 1; j <= p.NChan; ++j) r.num(p.ObsMinusBkg(j));
    }
    Record(u).num(p.NState);
    const std::int64_t hcols = p.H.allocated() ? p.H.size(2) : 0;
    for (std::int32_t k = 1; k <= p.NState; ++k) {
        Record r(u);
        for (std::int64_t j = 1; j <= hcols; ++j) r.num(p.H(k, j));
    }
    Record(u).num(p.Elevation).num(p.Orography);
    {
        Record r(u);
        r.num(p.Emissivity(6)).num(p.Emissivity(8));
        if (rtm.Emissivity(9).allocated())
            r.num(p.Emissivity(9));
        else if (rtm.Emissivity(10).allocated())
            r.num(p.Emissivity(10));
    }
    Record(u).text("Prior (clear):").num(p.Prior(1));
    Record(u).text("PDF spec (clear):").num(p.PDF_Spec(1));
    Record(u).text("PDF spec (cloudy):").num(p.PDF_Spec(2));
    Record(u).text("PDF text (clear):").num(p.PDF_Text(1));
    Record(u).text("PDF text (cloudy):").num(p.PDF_Text(2));
    Record(u).num(p.TCWVb);
    Record(u).num(p.SSTb);
    Record(u).num(p.ST);
    Record(u).text("Prob (clear):").num(p.Prob(1));
    Record(u).text("Prob spec (clear):").num(p.Prob_Spec(1));
    Record(u).text("Prob text (clear):").num(p.Prob_Text(1));
    Record(u).text("Prob (cloudy):").num(p.Prob(2));
    Record(u).text("Prob spec (cloudy):").num(p.Prob_Spec(2));
    Record(u).text("Prob text (cloudy):").num(p.Prob_Text(2));

    if (L == aux.Test_Loc.line && E == aux.Test_Loc.elem) write_centre(u, aux, rtm, p);
    hesk::units::write_line(u, "");

    if (L == aux.Test_Lines(2) && E == aux.Test_Elems(2)) close_test_point_dump(aux);
    return 0;
}

void close_test_point_dump(AuxData& aux)
{
    if (dump_is_open(aux)) hesk::units::close(aux.Test_Unit);
}

}  // namespace HeskTestPointDump
