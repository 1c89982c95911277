#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"

namespace HeskPDFLoaders {

namespace {

constexpr char kModulePath[] = "HeskMod_DataReaders/HeskPDFLoaders";
constexpr int kMaxDims = HeskGlobals::Hesk_Max_PDF_Dims;
constexpr int kMaxChan = HeskGlobals::Hesk_Max_Chans;
constexpr float kFrontWeight = 0.1f;      // share of the front model in the clear textural density
constexpr float kDefaultFrontSize = 0.5f;  // change of the first state element across a front
constexpr float kSingularDensity = 1.0E-30f;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kMaxTextBins = kMaxTextTableBins;
constexpr std::int64_t kMaxTextValues = kMaxTextTableValues;
constexpr std::int32_t kChannelsDiffer = 5;  // status of a table whose channels are not its test's

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

int log_unit() { return HeskErrorHandler::hesk_log_file_unit; }

// ---- Messages of the loaders: written straight to the log channel --------------------

void block_tail(bool clear)
{
    hesk::write_log_line(log_unit(), clear ? "         SUBROUTINE Load_CLR_PDF_LUT" : "         SUBROUTINE Load_PDF_LUT");
    hesk::write_log_line(log_unit(), "         MODULE HeskPDFLoaders");
    hesk::write_log_line(log_unit(), "         CODE - /HeskMod_DataReaders/HeskPDFLoaders");
}

void missing_file_block(bool as_error, std::string_view file, bool clear)
{
    hesk::write_log_line(log_unit(), as_error ? " ERROR : File does not exist" : " WARNING : File does not exist");
    hesk::write_log_line(log_unit(), "         ", trim_right(file));
    block_tail(clear);
}

void flag_block(bool clear)
{
    hesk::write_log_line(log_unit(), " ERROR : Invalid flag combination");
    block_tail(clear);
}

void allocation_block(bool clear)
{
    hesk::write_log_line(log_unit(), " ERROR : Unable to allocate data space for LUT");
    block_tail(clear);
}

// ---- File choice ----------------------------------------------------------------------

// Header prefixes of the families with files of their own; nullptr for any other family.
const char* header_prefix(std::int32_t family, std::int32_t kind, bool clear)
{
    switch (family) {
    case 4: return clear ? "GOES_CLR_TEXT_PDF_" : (kind == 0 ? "GOES_SPEC_PDF_" : "GOES_TEXT_PDF_");
    case 8: return clear ? "ATSR_CLR_TEXT_PDF_" : (kind == 0 ? "ATSR_SPEC_PDF_" : "ATSR_TEXT_PDF_");
    case 11: return clear ? "ATSR2_CLR_TEXT_PDF_" : (kind == 0 ? "AATSR_SPEC_PDF_NADIR_" : "ATSR2_CLD_TEXT_PDF_");
    case 12: return clear ? "MSG_CLR_TEXT_PDF_" : (kind == 0 ? "MSG_SPEC_PDF_" : "MSG_TEXT_PDF_");
    case 15: return clear ? "MTSAT_CLR_TEXT_PDF_" : (kind == 0 ? "MTSAT_SPEC_PDF_" : "MTSAT_TEXT_PDF_");
    default: return nullptr;
    }
}

const char* default_table_name(std::int32_t kind, std::int32_t cls)
{
    if (kind == 0) return cls == 2 ? "DEFAULT_PDF_LUT_SN.ASC" : "DEFAULT_PDF_LUT_SD.ASC";
    return cls == 2 ? "DEFAULT_PDF_LUT_TN.ASC" : "DEFAULT_PDF_LUT_TD.ASC";
}

// Record of the data file that holds the table: the AATSR day tables share their files
// with other views.
std::int32_t record_number(std::int32_t family, std::int32_t kind, std::int32_t cls)
{
    if (family != 11 || cls != 0) return 1;
    return kind == 0 ? 2 : 3;
}

// ---- Reading a table description --------------------------------------------------------

struct TableReader {
    hesk::freefmt::Reader& rd;
    const std::string& file;
    const SatelliteInfo& sat;
    bool clear;
    std::array<std::int32_t, kMaxDims> channels{};  // satellite channel of each dimension read

    std::string_view routine() const { return clear ? "Load_CLR_PDF_LUT" : "Load_PDF_LUT"; }

    [[noreturn]] void bad(const std::string& what) const
    {
        HeskErrorHandler::hesk_critical(true, "Bad PDF LUT file " + file + ": " + what, routine(), kModulePath);
        hesk::stop_run(hesk::kExitCritical);  // not reached: the critical check stops the run
    }

    void read(std::initializer_list<hesk::freefmt::Target> targets, std::string_view item) const
    {
        if (rd.read(targets) != hesk::freefmt::Status::Ok)
            bad("cannot read " + std::string(item) + " (line " + std::to_string(rd.line_number()) + ", " +
                rd.last_error() + ")");
    }

    // Items NDims, the channel of each dimension, NBins, Min_Val and Bin_Width, each
    // checked before it is used. Returns the number of values of the table. A text table
    // (text) is held to the limits of kMaxTextBins and kMaxTextValues.
    std::int32_t description(PdfTable& t, bool text = false)
    {
        std::int32_t ndims = 0;
        read({&ndims}, "the number of dimensions");
        if (ndims < 1 || ndims > kMaxDims)
            bad("number of dimensions " + std::to_string(ndims) + " is outside 1 to " + std::to_string(kMaxDims));
        t.NDims = ndims;
        for (std::int32_t i = 1; i <= ndims; ++i) {
            std::int32_t ch = 0;
            read({&ch}, "the channel of dimension " + std::to_string(i));
            const bool known = sat.ChanMap.allocated() && ch >= sat.ChanMap.lbound(1) && ch <= sat.ChanMap.ubound(1);
            if (!known) bad("channel " + std::to_string(ch) + " of dimension " + std::to_string(i) +
                            " is not a channel of the satellite");
            const std::int32_t map = sat.ChanMap(ch);
            if (map < 1 || map > kMaxChan)
                bad("channel " + std::to_string(ch) + " of dimension " + std::to_string(i) + " has map index " +
                    std::to_string(map));
            t.Chan_Index(i) = map;
            channels[static_cast<std::size_t>(i - 1)] = ch;
        }
        const auto n = static_cast<std::size_t>(ndims);
        read({std::span<std::int32_t>(t.NBins.data(), n)}, "the bin counts");
        read({std::span<float>(t.Min_Val.data(), n)}, "the minimum values");
        read({std::span<float>(t.Bin_Width.data(), n)}, "the bin widths");
        std::int64_t nrecs = 1;
        for (std::int32_t i = 1; i <= ndims; ++i) {
            if (t.NBins(i) < 1)
                bad("bin count " + std::to_string(t.NBins(i)) + " of dimension " + std::to_string(i) + " is below 1");
            if (!(t.Bin_Width(i) > 0.0f) || !std::isfinite(t.Bin_Width(i)) || !std::isfinite(t.Min_Val(i)))
                bad("minimum and bin width of dimension " + std::to_string(i) + " are not a usable bin layout");
            if (text && t.NBins(i) > kMaxTextBins)
                bad("bin count " + std::to_string(t.NBins(i)) + " of dimension " + std::to_string(i) + " is above " +
                    std::to_string(kMaxTextBins));
            nrecs *= t.NBins(i);
            if (nrecs > std::numeric_limits<std::int32_t>::max() / 4) bad("too many values");
        }
        if (text && nrecs > kMaxTextValues)
            bad("the table states " + std::to_string(nrecs) + " values, above " + std::to_string(kMaxTextValues));
        return static_cast<std::int32_t>(nrecs);
    }
};

// ---- The table's channels against its test's ------------------------------------------

// Satellite channels of a table identifier: bit c - 1 of the decimal number stands for
// channel c. An identifier that is not a number names no channel.
std::uint32_t identifier_channels(std::string_view id)
{
    while (!id.empty() && id.front() == ' ') id.remove_prefix(1);
    id = trim_right(id);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    return (ec == std::errc() && end == id.data() + id.size()) ? value : 0u;
}

// Whether a satellite channel observes a reflectance (map indices 1 to 5).
bool visible_channel(const SatelliteInfo& sat, std::int32_t ch)
{
    if (!sat.ChanMap.allocated() || ch < sat.ChanMap.lbound(1) || ch > sat.ChanMap.ubound(1)) return false;
    const std::int32_t map = sat.ChanMap(ch);
    return map >= 1 && map <= HeskGlobals::kMapNir01;
}

std::string channel_list(std::uint32_t mask)
{
    std::string s;
    for (std::int32_t c = 1; c <= 32; ++c)
        if ((mask >> (c - 1)) & 1u) s += (s.empty() ? "" : " ") + std::to_string(c);
    return s.empty() ? "none" : s;
}

// Bayes' theorem compares the table's cloudy density with a clear density over the
// channels of the test, so both must be densities over the same channels: the channels
// the table's dimensions name must be those the identifier of its kind and class
// encodes, each once. A day spectral table leaves out the test's visible channels,
// whose cloudy density is formed analytically from the reflectance. A test without
// channels (identifier 0) looks nothing up in its table, which is then not checked.
// A table that fails gets the channel block and status 5.
bool channels_match(const TableReader& tr, const PdfTable& t, std::string_view id, std::int32_t kind,
                    std::int32_t cls)
{
    const std::uint32_t encoded = identifier_channels(id);
    if (encoded == 0) return true;
    const bool day_spectral = kind == 0 && cls == 0 && !tr.clear;
    std::uint32_t test = 0;
    for (std::int32_t c = 1; c <= 32; ++c)
        if (((encoded >> (c - 1)) & 1u) && !(day_spectral && visible_channel(tr.sat, c))) test |= 1u << (c - 1);
    std::uint32_t table = 0;
    bool repeated = false;
    for (std::int32_t i = 1; i <= t.NDims; ++i) {
        const std::int32_t ch = tr.channels[static_cast<std::size_t>(i - 1)];
        const std::uint32_t bit = (ch >= 1 && ch <= 32) ? 1u << (ch - 1) : 0u;
        repeated = repeated || bit == 0 || (table & bit) != 0;
        table |= bit;
    }
    if (!repeated && table == test) return true;
    std::string listed;
    for (std::int32_t i = 1; i <= t.NDims; ++i)
        listed += (i > 1 ? " " : "") + std::to_string(tr.channels[static_cast<std::size_t>(i - 1)]);
    hesk::write_log_line(log_unit(), " ERROR : PDF LUT channels are not those of its test");
    hesk::write_log_line(log_unit(), "         ", trim_right(tr.file));
    hesk::write_log_line(log_unit(), "         table channels: ", listed);
    hesk::write_log_line(log_unit(), day_spectral ? "         test channels (visible ones left out): "
                                                  : "         test channels: ",
                         channel_list(test));
    block_tail(tr.clear);
    return false;
}

void verbose_lines(std::string_view name, std::int32_t ndims, std::int32_t nrecs)
{
    if (HeskErrorHandler::hesk_verbosity <= 3) return;
    hesk::write_log_line(log_unit(), "      PDF LUT File Name : ", trim_right(name));
    hesk::write_log_line(log_unit(), "              Num. Dims = ", ndims);
    hesk::write_log_line(log_unit(), "              Num. Recs = ", nrecs);
}

bool allocate_densities(PdfTable& t, std::int32_t nrecs)
{
    if (t.Densities.allocated()) t.Densities.deallocate();
    try {
        t.Densities.allocate(nrecs);
    } catch (const std::bad_alloc&) {
        t.Densities.deallocate();
        return false;
    }
    return true;
}

// Every density must be a finite value not below zero: a table that holds another is
// refused (its values released) with a critical message naming the file, the position
// of the value (1-based, first dimension fastest) and the value.
void check_densities(PdfTable& t, const std::string& what, bool clear)
{
    const float* v = t.Densities.data();
    const std::int64_t n = t.Densities.size();
    for (std::int64_t i = 0; i < n; ++i) {
        if (std::isfinite(v[i]) && v[i] >= 0.0f) continue;
        const std::string value = hesk::number_text(v[i]);
        const std::string problem = std::isfinite(v[i]) ? " is negative: " : " is not finite: ";
        t.Densities.deallocate();
        HeskErrorHandler::hesk_critical(true, what + ": density " + std::to_string(i + 1) + problem + value,
                                        clear ? "Load_CLR_PDF_LUT" : "Load_PDF_LUT", kModulePath);
        return;
    }
}

std::int32_t load_text_table(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                             PdfTable& t)
{
    const std::string file = std::string(trim_right(aux.DataPath)) + default_table_name(kind, cls);
    if (!HeskSystemTools::file_exists(file)) {
        missing_file_block(false, file, false);
        return 3;
    }
    hesk::freefmt::Reader rd(file);
    TableReader tr{rd, file, sat, false};
    if (!rd.is_open()) tr.bad(rd.last_error());
    // The table's description is about to change: its old values go with it.
    if (t.Densities.allocated()) t.Densities.deallocate();
    t.Spectral = (kind == 0) ? 1 : 0;
    const std::int32_t nrecs = tr.description(t, true);
    if (!channels_match(tr, t, aux.PDF_ID(kind == 0 ? 1 + cls : 4 + cls), kind, cls)) return kChannelsDiffer;
    verbose_lines(file, t.NDims, nrecs);
    if (!allocate_densities(t, nrecs)) {
        allocation_block(false);
        return 4;
    }
    if (rd.read({std::span<float>(t.Densities.data(), static_cast<std::size_t>(nrecs))}) != hesk::freefmt::Status::Ok) {
        t.Densities.deallocate();
        tr.bad("cannot read " + std::to_string(nrecs) + " densities (line " + std::to_string(rd.line_number()) + ", " +
               rd.last_error() + ")");
    }
    check_densities(t, "Bad PDF LUT file " + file, false);
    return 0;
}

std::int32_t load_binary_table(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                               PdfTable& t, bool clear)
{
    const std::int32_t family = sat.Platform_ID;
    const std::string dir(trim_right(aux.DataPath));
    const std::string& id = aux.PDF_ID(kind == 0 ? 1 + cls : 4 + cls);
    const std::string header = dir + header_prefix(family, kind, clear) + id + ".HDR";
    if (!HeskSystemTools::file_exists(header)) {
        missing_file_block(clear, header, clear);
        return 3;
    }

    std::string data_name;
    std::int32_t nrecs = 0;
    {
        hesk::freefmt::Reader rd(header);
        TableReader tr{rd, header, sat, clear};
        if (!rd.is_open()) tr.bad(rd.last_error());
        if (t.Densities.allocated()) t.Densities.deallocate();
        if (!clear) t.Spectral = (kind == 0) ? 1 : 0;
        tr.read({hesk::freefmt::Text{&data_name, 256}}, "the data file name");
        nrecs = tr.description(t);
        if (clear) tr.read({&t.LSD_Power}, "LSD_Power");
        if (!channels_match(tr, t, id, kind, cls)) return kChannelsDiffer;
    }

    const std::string data = dir + std::string(trim_right(data_name));
    if (!HeskSystemTools::file_exists(data)) {
        missing_file_block(true, data, clear);
        return 3;
    }
    verbose_lines(data_name, t.NDims, nrecs);

    // The data file must hold the record before the table is allocated for it.
    const std::size_t reclen = 4u * static_cast<std::size_t>(nrecs);
    const std::int32_t rec = record_number(family, kind, cls);
    hesk::bin::DirectAccessReader rd(data, reclen);
    const std::uint64_t need = static_cast<std::uint64_t>(rec) * reclen;
    const auto refuse = [&] {
        t.Densities.deallocate();
        std::string why = rd.is_open() ? "holds " + std::to_string(rd.file_size()) + " bytes, record " +
                                             std::to_string(rec) + " of " + std::to_string(reclen) +
                                             " bytes needs " + std::to_string(need)
                                       : "cannot be opened (" + rd.last_error() + ")";
        HeskErrorHandler::hesk_critical(true, "Bad PDF LUT data file " + data + ": " + why,
                                        clear ? "Load_CLR_PDF_LUT" : "Load_PDF_LUT", kModulePath);
    };
    if (!rd.is_open() || rd.file_size() < need) refuse();
    if (!allocate_densities(t, nrecs)) {
        allocation_block(clear);
        return 4;
    }
    auto bytes = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(t.Densities.data()), reclen);
    if (!rd.read_record(rec, bytes)) refuse();
    check_densities(t, "Bad PDF LUT data file " + data, clear);
    return 0;
}

// ---- Bins -------------------------------------------------------------------------------

using look_up_detail::bin_of;

// Position (1-based, first dimension fastest) of the value of bins b(1..n).
inline std::int32_t position_of(const PdfTable& t, const std::int32_t* b)
{
    const std::int32_t n = std::min<std::int32_t>(t.NDims, kMaxDims);
    if (n < 1) return 1;  // a table without dimensions holds one value
    std::int32_t acc = b[n - 1] - 1;
    for (std::int32_t i = n - 1; i >= 1; --i) acc = (b[i - 1] - 1) + t.NBins(i) * acc;
    return acc + 1;
}

// ---- Work arrays of the Gaussian texture model, one set per pixel class ------------------

// Dimensions the model works on: a table has at most four.
std::int32_t model_size(const PdfTable& t) { return std::clamp<std::int32_t>(t.NDims, 0, kMaxDims); }

template <typename A, typename... E>
void create(A& a, const char* name, E... extents)
{
    try {
        a.allocate(extents...);
    } catch (const std::bad_alloc&) {
        HeskErrorHandler::hesk_critical(true, std::string("Cannot allocate ") + name, "Calculate_Clear_PDF_Text",
                                        kModulePath);
    }
}

void set_up(GaussWork& w, const PdfTable& table, const PixelData& pixel)
{
    const std::int32_t n = model_size(table);
    create(w.px_chan_store, "px_chan_store", n);
    create(w.ytb, "ytb", n);
    create(w.dyt_add, "dyt_add", n);
    create(w.dyt_sub, "dyt_sub", n);
    create(w.outvals, "outvals", n);
    create(w.Matrix, "Matrix", n, n);
    create(w.invMatrix, "invMatrix", n, n);
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t pos = 0;
        for (std::int32_t j = 1; j <= pixel.NChan; ++j)
            if (pixel.Chan(j) == table.Chan_Index(i)) pos = j;  // the last match counts
        // A texture dimension must be an image channel: without one there is no noise,
        // texture or sensitivity to model.
        HeskErrorHandler::hesk_critical(pos == 0,
                                        "Channel map index " + std::to_string(table.Chan_Index(i)) +
                                            " of the clear textural PDF is not an image channel",
                                        "Calculate_Clear_PDF_Text", kModulePath);
        w.px_chan_store(i) = pos;
    }
    w.n = n;
    w.created = true;
}

}  // namespace

std::int32_t load_pdf_lut(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                          PdfTable& table)
{
    if ((kind != 0 && kind != 1) || cls < 0 || cls > 2) {
        flag_block(false);
        return 2;
    }
    if (header_prefix(sat.Platform_ID, kind, false) == nullptr) return load_text_table(sat, aux, kind, cls, table);
    return load_binary_table(sat, aux, kind, cls, table, false);
}

std::int32_t load_clr_pdf_lut(const SatelliteInfo& sat, const AuxData& aux, std::int32_t kind, std::int32_t cls,
                              PdfTable& table)
{
    if (kind != 1 || cls < 0 || cls > 2) {
        flag_block(true);
        return 2;
    }
    if (header_prefix(sat.Platform_ID, kind, true) == nullptr) {
        hesk::write_log_line(log_unit(), cls == 2 ? " ERROR : Invalid satellite ID: " : " ERROR : Invalid satellite ID : ",
                             sat.Platform_ID);
        block_tail(true);
        return 1;
    }
    return load_binary_table(sat, aux, kind, cls, table, true);
}

namespace {

// The run's form of a table: direct for a loaded table whose values start at position 1
// and cover every position, so that every position the look-up can give is a value.
// Positions are formed in 32 bits, as the general look-up forms them.
DirectTable direct_table(const PdfTable& table, bool clear)
{
    DirectTable d;
    const hesk::Array<float, 1>& v = table.Densities;
    const std::int32_t n = table.NDims;
    if (n < 1 || n > kMaxDims || !v.allocated() || v.lbound(1) != 1) return d;
    std::int64_t positions = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int64_t nb = table.NBins(i);
        if (nb < 1 || nb > std::numeric_limits<std::int32_t>::max() / positions) return d;
        positions *= nb;
    }
    if (v.size(1) < positions) return d;
    (n == 1 ? d.values1 : d.values) = v.data();
    d.ndims = n;
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        d.min_val[k] = table.Min_Val(i);
        d.reciprocal[k] = 1.0f / table.Bin_Width(i);
        d.nbins[k] = table.NBins(i);
        d.nbins_up[k] = look_up_detail::single_at_least(d.nbins[k]);
        d.chan[k] = table.Chan_Index(i);
    }
    d.quantity = (!clear && table.Spectral != 0) ? &PixelData::Obs : &PixelData::LSD;
    d.squared = clear && table.LSD_Power != 1;
    return d;
}

}  // namespace

RunTables prepare_run_tables(const AuxData& aux)
{
    using namespace HeskGlobals;
    RunTables t;
    for (std::size_t c = 0; c < 3; ++c) {
        const int k = static_cast<int>(c);
        t.classes[c].cloudy_spectral = direct_table(aux.PDF(PDF_Spec_Day + k), false);
        t.classes[c].cloudy_textural = direct_table(aux.PDF(PDF_Text_Day + k), false);
        t.classes[c].clear_textural = direct_table(aux.PDF(PDF_Clr_Text_Day + k), true);
    }
    return t;
}

namespace {

// look_up_direct at a fixed number of dimensions N and kind of table: the loops unroll
// and the quantity of each dimension is read without a test of the kind.
template <int N, bool clear>
float look_up_direct_fixed(const DirectTable& direct, const PixelData& pixel)
{
    std::int32_t b[N];
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < N; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float x = 0.0f;
        if constexpr (clear) {
            const float t = pixel.LSD(direct.chan[k]);
            x = direct.squared ? t * t : t;
        } else {
            x = (pixel.*direct.quantity)(direct.chan[k]);
            if (x < direct.min_val[k]) x = direct.min_val[k];
        }
        b[i] = look_up_detail::bin_at_limited(x, direct.min_val[k], direct.reciprocal[k], direct.nbins[k],
                                              direct.nbins_up[k]);
    }
    std::int32_t acc = b[N - 1] - 1;
#pragma GCC unroll 4
    for (std::int32_t i = N - 1; i >= 1; --i)
        acc = (b[i - 1] - 1) + direct.nbins[static_cast<std::size_t>(i - 1)] * acc;
    return direct.values[acc];
}

template <bool clear>
float look_up_direct_kind(const DirectTable& direct, const PixelData& pixel)
{
    switch (direct.ndims) {
        case 2: return look_up_direct_fixed<2, clear>(direct, pixel);
        case 3: return look_up_direct_fixed<3, clear>(direct, pixel);
        default: return look_up_direct_fixed<kMaxDims, clear>(direct, pixel);
    }
}

}  // namespace

float look_up_detail::look_up_direct(const DirectTable& direct, const PixelData& pixel, bool clear)
{
    // The bins of every dimension and their position, with the operations of the general
    // look-ups below. A run's table of more than one dimension has two to four.
    return clear ? look_up_direct_kind<true>(direct, pixel) : look_up_direct_kind<false>(direct, pixel);
}

float look_up_detail::look_up_pdf_any(const PdfTable& table, const PixelData& pixel)
{
    if (!table.Densities.allocated()) {
        hesk::write_log_line(log_unit(), "  ERROR : Cloudy PDF LUT not allocated");
        hesk::write_log_line(log_unit(), "          SUBROUTINE - Look_Up_PDF");
        hesk::write_log_line(log_unit(), "          CODE - /HeskPrg_ProcessImagery/HeskGetPixelFields");
        hesk::stop_run(hesk::kExitAbandoned);
    }
    std::int32_t b[kMaxDims] = {1, 1, 1, 1};
    const bool spectral = table.Spectral != 0;
    const std::int32_t n = std::min<std::int32_t>(table.NDims, kMaxDims);
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t c = table.Chan_Index(i);
        float x = spectral ? pixel.Obs(c) : pixel.LSD(c);
        if (x < table.Min_Val(i)) x = table.Min_Val(i);
        b[i - 1] = bin_of(x, table.Min_Val(i), table.Bin_Width(i), table.NBins(i));
    }
    return table.Densities(position_of(table, b));
}

float look_up_detail::look_up_clear_txt_pdf_any(const PdfTable& table, const PixelData& pixel,
                                                ClearTextPdfWork& work)
{
    if (!table.Densities.allocated()) return calculate_clear_text_pdf(table, pixel, work);
    std::int32_t b[kMaxDims] = {1, 1, 1, 1};
    const std::int32_t n = std::min<std::int32_t>(table.NDims, kMaxDims);
    for (std::int32_t i = 1; i <= n; ++i) {
        const float t = pixel.LSD(table.Chan_Index(i));
        const float x = (table.LSD_Power == 1) ? t : t * t;
        b[i - 1] = bin_of(x, table.Min_Val(i), table.Bin_Width(i), table.NBins(i));
    }
    return table.Densities(position_of(table, b));
}

float calculate_clear_text_pdf(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work)
{
    const float g0 = calculate_clear_text_pdf_gauss(table, pixel, work);
    const float g1 = calculate_clear_text_pdf_gauss(table, pixel, work, 1);
    return kFrontWeight * g1 + (1.0f - kFrontWeight) * g0;
}

float calculate_clear_text_pdf_gauss(const PdfTable& table, const PixelData& pixel, ClearTextPdfWork& work,
                                     std::optional<std::int32_t> front, std::optional<float> front_weight)
{
    const std::int32_t c = (pixel.DayNight >= 0 && pixel.DayNight <= 2) ? pixel.DayNight : 2;
    GaussWork& w = work.classes[static_cast<std::size_t>(c)];
    // The channel positions are fixed by the first call of the class; a table of another
    // size cannot use them and sets the class up again.
    if (!w.created || w.n != model_size(table)) set_up(w, table, pixel);
    const std::int32_t n = w.n;
    const float weight = front_weight.value_or(kDefaultFrontSize);
    const bool with_front = front.has_value() && *front != 0;

    float a[kMaxDims];
    float b[kMaxDims];
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t j = w.px_chan_store(i);
        const float f = with_front ? static_cast<float>(static_cast<double>(weight) * pixel.H(1, j)) : 0.0f;
        const std::int32_t k = pixel.Chan(j);
        const float s = pixel.Noise(k);
        const float u = pixel.LSD_Error(k);
        const float t = pixel.LSD(k);
        w.ytb(i) = static_cast<double>(std::sqrt(f * f + s * s));
        a[i - 1] = f * u;
        b[i - 1] = u * s;
        w.dyt_add(i) = static_cast<double>(t) + w.ytb(i);
        w.dyt_sub(i) = static_cast<double>(t) - w.ytb(i);
    }
    for (std::int32_t m = 1; m <= n; ++m)
        for (std::int32_t i = 1; i <= n; ++i)
            w.Matrix(i, m) = (i == m) ? static_cast<double>(b[i - 1] * b[i - 1] + a[i - 1] * a[i - 1])
                                      : static_cast<double>(a[i - 1] * a[m - 1]);

    double d = 0.0;
    std::int32_t status = 0;
    HeskMatrixOps::invert(w.Matrix.data(), n, w.invMatrix.data(), d, status);
    if (status != 0) {
        HeskErrorHandler::hesk_warning(true, "Cannot calculate matrix inverse", "Calculate_Clear_Text_PDF",
                                       kModulePath);
        return kSingularDensity;
    }

    // q = v^T invMatrix v, v of n values.
    const auto quad = [&](const double* v) {
        for (std::int32_t m = 1; m <= n; ++m) {
            double s = 0.0;
            for (std::int32_t i = 1; i <= n; ++i) s += v[i - 1] * w.invMatrix(i, m);
            w.outvals(m) = s;
        }
        double q = 0.0;
        for (std::int32_t m = 1; m <= n; ++m) q += w.outvals(m) * v[m - 1];
        return q;
    };
    // t is the componentwise absolute value of the Gaussian vector y: every y with
    // |y| = t adds the Gaussian density there, one term per sign pattern, 2^n terms.
    // Bit i - 1 of the pattern set means y_i = +t_i, so y_i - ytb_i is dyt_sub(i);
    // clear means y_i = -t_i, giving -dyt_add(i). The signs matter wherever the
    // covariance correlates the dimensions. Pattern 0 gives the quadratic form of
    // dyt_add, the last one that of dyt_sub: one dimension keeps its two terms.
    double v[kMaxDims];
    double sum = 0.0;
    for (std::uint32_t pattern = 0; pattern < (1u << n); ++pattern) {
        for (std::int32_t i = 1; i <= n; ++i) v[i - 1] = ((pattern >> (i - 1)) & 1u) != 0 ? w.dyt_sub(i) : -w.dyt_add(i);
        sum += std::exp(-0.5 * quad(v));
    }
    const float half_n = static_cast<float>(n) * 0.5f;
    return static_cast<float>(sum / (std::pow(kTwoPi, static_cast<double>(half_n)) * std::sqrt(d)));
}

void release_clear_text_pdf_work(ClearTextPdfWork& work)
{
    for (GaussWork& w : work.classes) w = GaussWork{};
}

}  // namespace HeskPDFLoaders
