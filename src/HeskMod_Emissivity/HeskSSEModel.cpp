/*
 * Loads a satellite's surface emissivity coefficient file into an SseCoef and interpolates it for
 * each profile. The whole file is held in memory as lines, and read_sse_coef walks its '*' section
 * lines with a cursor. It reads *IDENTIFICATION, then *LUTS or *LAKE for the channel count and
 * node axes, then *CHANNELS and *EMISSIVITY, which are only taken after a successful *LUTS or
 * *LAKE. A count, map index or node order found wrong refuses the table with its own message; any
 * other missing or unreadable part is reported as a missing file. lookup_sse interpolates over
 * zenith, wind, temperature and the fourth axis, and get_profile_sse applies it to each channel a
 * profile asks for.
 */
#include "HeskMod_Emissivity/HeskSSEModel.hpp"

#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskFreeFormat.hpp"

namespace HeskSSEModel {

using HeskGlobals::Hesk_Max_Chans;

namespace {

constexpr char kInitRoutine[] = "Initialize_SSE_Model";
constexpr char kModule[] = "HeskMod_Emissivity/HeskSSEModel";

// Section names are taken from the first 80 characters of their line.
constexpr std::size_t kNameWidth = 80;

// The file's lines with a cursor: the sections look one line ahead and step back.
struct Lines {
    // next is the index of the line to read next; each section leaves it just past what it
    // consumed.
    std::vector<std::string> text;
    std::size_t next = 0;
    bool at_end() const { return next >= text.size(); }
};

// False when the file cannot be opened; refusal then says what stands at the name where
// it is no file that is read (": it is a FIFO").
bool load_lines(const std::string& path, Lines& lines, std::string& refusal)
{
    hesk::freefmt::Reader in(path);
    // The refusal is kept whether or not the file opens; read_sse_coef appends it to its error
    // message.
    refusal = in.refusal();
    if (!in.is_open()) return false;
    std::string line;
    while (in.read_line(line, std::string::npos) == hesk::freefmt::Status::Ok) lines.text.push_back(line);
    return true;
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Next section line: true with its name, false at the end of the file.
bool find_next_section(Lines& lines, std::string& name)
{
    while (!lines.at_end()) {
        std::string_view l = lines.text[lines.next++];
        // Only the first 80 characters count. A '*' in column 1 marks a section, and the name is
        // the text before any '!' without trailing blanks, so '*LUTS ! comment' gives '*LUTS'.
        if (l.size() > kNameWidth) l = l.substr(0, kNameWidth);
        if (!l.empty() && l.front() == '*') {
            name = std::string(trim_right(l.substr(0, l.find('!'))));
            return true;
        }
    }
    return false;
}

// Position before the next line whose first non-blank character is not '!': 0 when
// found, -1 when a section line comes first (left to be read again), 1 at the end.
int find_next_nonblank(Lines& lines)
{
    // The line found is not consumed. A section line is left for find_next_section, so an empty
    // section still lets the next one be seen.
    while (!lines.at_end()) {
        const std::string& l = lines.text[lines.next];
        if (!l.empty() && l.front() == '*') return -1;
        const std::size_t i = l.find_first_not_of(" \t");
        if (i != std::string::npos && l[i] != '!') return 0;
        ++lines.next;
    }
    return 1;
}

// One list-directed item starting on the next line, going on to further lines while
// it needs values. False on a bad value or the end of the file.
template <typename T>
bool read_item(Lines& lines, std::span<T> values)
{
    // An item of no values still takes up one line.
    if (values.empty()) {
        if (lines.at_end()) return false;
        ++lines.next;
        return true;
    }
    std::string text;
    // Lines are joined with a space and parsed again after each addition, so an item may span
    // several lines. Ok ends it and the next item starts on the following line; Error fails it;
    // any other status takes in one more line. Comment and section lines are not skipped here.
    for (std::size_t k = lines.next; k < lines.text.size(); ++k) {
        if (k > lines.next) text += ' ';
        text += lines.text[k];
        const auto status = hesk::freefmt::parse(text, {values});
        if (status == hesk::freefmt::Status::Ok) {
            lines.next = k + 1;
            return true;
        }
        if (status == hesk::freefmt::Status::Error) return false;
    }
    return false;
}

template <typename T>
bool read_one(Lines& lines, T& value)
{
    return read_item(lines, std::span<T>(&value, 1));
}

// Refusal of a table whose count or value does not fit the record.
bool refuse(const std::string& path, const std::string& what)
{
    // Callers also set refused, which tells read_sse_coef that this message has already been
    // logged.
    HeskErrorHandler::hesk_error(true, "SSE coef file " + path + ": " + what);
    return false;
}

// A node count and its nodes: count within lo .. hi, nodes strictly ascending.
template <typename L>
bool read_axis(Lines& lines, const std::string& path, const char* axis, std::int32_t lo, std::int32_t hi,
               std::int32_t& count, L& nodes, bool& refused)
{
    // A failed read returns false without setting refused, so read_sse_coef reports it as a
    // missing file; only out-of-range counts and unordered nodes are refused.
    if (!read_one(lines, count)) return false;
    if (count < lo || count > hi) {
        refused = true;
        return refuse(path, std::string(axis) + " node count " + std::to_string(count) + " outside " +
                                std::to_string(lo) + " to " + std::to_string(hi));
    }
    if (!read_item(lines, std::span<float>(nodes.data(), static_cast<std::size_t>(count)))) return false;
    // Strict ascent keeps every interval width used by bracket and lookup_sse above zero.
    for (std::int32_t k = 2; k <= count; ++k)
        if (!(nodes(k) > nodes(k - 1))) {
            refused = true;
            return refuse(path, std::string(axis) + " nodes not strictly ascending");
        }
    return true;
}

// Items 1 to 7 of *LUTS and *LAKE.
bool read_luts(Lines& lines, const std::string& path, SseCoef& t, bool& refused)
{
    if (!read_one(lines, t.NChan)) return false;
    if (t.NChan < 1 || t.NChan > kMaxChannels) {
        refused = true;
        return refuse(path, "channel count " + std::to_string(t.NChan) + " outside 1 to 10");
    }
    // Zenith, wind and temperature need at least 2 nodes, because bracket always reads node k + 1.
    return read_axis(lines, path, "zenith", 2, kMaxZenith, t.NZen, t.Zenith, refused) &&
           read_axis(lines, path, "wind", 2, kMaxNodes, t.NWind, t.Wind, refused) &&
           read_axis(lines, path, "temperature", 2, kMaxNodes, t.NTemp, t.Temp, refused);
}

bool read_channels(Lines& lines, const std::string& path, SseCoef& t, bool& refused)
{
    // Chan_Of_Map is cleared so a second *CHANNELS section keeps no entries from the first. Each
    // channel takes exactly one line of value, number and map index, and a later channel with the
    // same map index replaces an earlier one.
    t.Chan_Of_Map.fill(0);
    for (std::int32_t i = 1; i <= t.NChan; ++i) {
        if (lines.at_end()) return false;
        const auto status = hesk::freefmt::parse(lines.text[lines.next++],
                                                 {&t.Chan_Value(i), &t.Chan_Number(i), &t.Chan_Map(i)});
        if (status != hesk::freefmt::Status::Ok) return false;
        const std::int32_t m = t.Chan_Map(i);
        if (m < 1 || m > Hesk_Max_Chans) {
            refused = true;
            return refuse(path, "map index " + std::to_string(m) + " outside 1 to 30");
        }
        t.Chan_Of_Map(m) = i;
    }
    return true;
}

bool read_emissivity(Lines& lines, SseCoef& t)
{
    // An allocation failure returns false without setting refused, so it is reported as a missing
    // file.
    if (!hesk::try_allocate(t.Emissivity, t.NChan, t.NZen, t.NWind, t.NTemp, t.NFourth)) return false;
    std::vector<float> row(static_cast<std::size_t>(t.NChan));
    // Zenith varies fastest, then wind, temperature and the fourth axis, and each item holds every
    // channel at one node combination. With 2 zenith, 2 wind and 2 temperature nodes and one
    // fourth node, the section holds 8 items of NChan values.
    for (std::int32_t f = 1; f <= t.NFourth; ++f)
        for (std::int32_t k = 1; k <= t.NTemp; ++k)
            for (std::int32_t w = 1; w <= t.NWind; ++w)
                for (std::int32_t z = 1; z <= t.NZen; ++z) {
                    if (!read_item(lines, std::span<float>(row))) return false;
                    for (std::int32_t c = 1; c <= t.NChan; ++c)
                        t.Emissivity(c, z, w, k, f) = row[static_cast<std::size_t>(c - 1)];
                }
    return true;
}

// Interval and weight on an axis: the largest k in 1 .. n - 1 with node(k) <= x (1 when
// none), not limited to the nodes' range.
template <typename L>
void bracket(const L& nodes, std::int32_t n, float x, std::int32_t& k, float& w)
{
    k = 1;
    // Searching down from n - 1 keeps k at most n - 1, so node k + 1 exists. With nodes 0, 20, 40,
    // x = 30 gives k 2 and w 0.5, x = 50 gives k 2 and w 1.5, and x = -10 gives k 1 and w -0.5, so
    // values beyond the end nodes are extrapolated.
    for (std::int32_t j = n - 1; j >= 1; --j)
        if (nodes(j) <= x) {
            k = j;
            break;
        }
    w = (x - nodes(k)) / (nodes(k + 1) - nodes(k));
}

}  // namespace

std::string get_sse_coeff_file_name(const HeskGlobals::SatelliteInfo& sat)
{
    const std::int32_t n = sat.Number;
    // Every unmatched platform, number or sensor gives an empty name, which initialize_sse_model
    // reports. For platforms 8, 12 and 15, any number other than 1 takes the second file.
    switch (sat.Platform_ID) {
    case 4:
        if (n >= 8 && n <= 13) return "sse_goes_" + std::to_string(n) + "_imager.dat";
        return {};
    case 8:
        if (sat.Sensor_ID == 14) return n == 1 ? "sse_ers_1_atsr.dat" : "sse_ers_2_atsr.dat";
        return {};
    case 11:
        if (sat.Sensor_ID == 14) return "sse_envisat_1_atsr.dat";
        return {};
    case 12:
        if (sat.Sensor_ID == 21) return n == 1 ? "sse_msg_1_seviri.dat" : "sse_msg_2_seviri.dat";
        return {};
    case 15:
        if (sat.Sensor_ID == 21) return n == 1 ? "sse_mtsat_1_imager.dat" : "sse_mtsat_2_imager.dat";
        return {};
    default: return {};
    }
}

std::int32_t read_sse_coef(const std::string& path, SseCoef& table)
{
    // The reset comes first, so every failure path starts from and returns an empty table.
    table = SseCoef{};
    Lines lines;
    bool ident = false, luts = false, channels = false, emissivity = false, refused = false;
    std::string refusal;
    if (HeskSystemTools::file_exists(path) && load_lines(path, lines, refusal)) {
        std::string name;
        bool ok = true;
        // The loop stops at the first failed section or refusal; sections with other names are
        // passed over.
        while (ok && !refused && find_next_section(lines, name)) {
            if (name == "*IDENTIFICATION") {
                // A non-zero result means a section line or the end comes before any content. The
                // section is not marked found, and continue lets find_next_section pick up the
                // following section line.
                if (find_next_nonblank(lines) != 0) continue;
                // The first content line and the two after it are passed over unread; fewer than
                // three remaining lines fail the file.
                if (lines.next + 3 > lines.text.size()) {
                    ok = false;
                    continue;
                }
                lines.next += 3;
                ident = true;
            } else if (name == "*LUTS" || name == "*LAKE") {
                // A *LUTS or *LAKE section discards what an earlier one read, so *CHANNELS and
                // *EMISSIVITY must follow the last of them.
                luts = false;
                channels = false;
                emissivity = false;
                table.Emissivity = {};
                ok = read_luts(lines, path, table, refused);
                if (ok && name == "*LAKE") {
                    ok = read_axis(lines, path, "fourth", 1, kMaxNodes, table.NFourth, table.Fourth, refused);
                } else if (ok) {
                    // *LUTS gets a single fourth node at 350, which makes lookup_sse take that
                    // node's values unchanged along the fourth axis.
                    table.NFourth = 1;
                    table.Fourth(1) = 350.0f;
                }
                luts = ok;
            } else if (name == "*CHANNELS" && luts) {
                ok = read_channels(lines, path, table, refused);
                channels = ok;
            } else if (name == "*EMISSIVITY" && luts) {
                ok = read_emissivity(lines, table);
                emissivity = ok;
            }
        }
    }
    // A refused table already has its message logged, so only the reset is done.
    if (refused) {
        table = SseCoef{};
        return -1;
    }
    // If any of the four parts was not read, one message names the file together with the open
    // refusal, if any.
    if (!(ident && luts && channels && emissivity)) {
        HeskErrorHandler::hesk_error(true, "Cannot find SSE coef file:" + path + refusal);
        table = SseCoef{};
        return -1;
    }
    return 0;
}

std::int32_t initialize_sse_model(SseCoef& table, const HeskGlobals::SatelliteInfo& sat, std::string_view directory)
{
    const std::string name = get_sse_coeff_file_name(sat);
    if (name.empty()) {
        HeskErrorHandler::hesk_error(true, "Unable to determine satellite name", kInitRoutine, kModule);
        return -1;
    }
    return read_sse_coef(std::string(directory) + name, table);
}

void lookup_sse(const SseCoef& t, float zenith, float wind, float temperature, float fourth,
                std::span<const std::int32_t> channels, std::span<float> out)
{
    std::int32_t kz, kw, kt, kf = 1;
    float wz, ww, wt, wf = 1.0f;
    bracket(t.Zenith, t.NZen, zenith, kz, wz);
    bracket(t.Wind, t.NWind, wind, kw, ww);
    bracket(t.Temp, t.NTemp, temperature, kt, wt);
    std::int32_t kf1 = 1;
    // The fourth axis is searched only with 2 or more nodes, for the last node strictly below the
    // value. With nodes 280, 300, 320 and a value of 310, kf is 2 and wf 0.5. With one node, kf,
    // kf1 and wf all stay 1 and e4 gives that node's emissivity.
    if (t.NFourth >= 2) {
        for (std::int32_t j = t.NFourth - 1; j >= 1; --j)
            if (t.Fourth(j) < fourth) {
                kf = j;
                break;
            }
        kf1 = kf + 1;
        wf = (fourth - t.Fourth(kf)) / (t.Fourth(kf1) - t.Fourth(kf));
    }

    // An empty channel list means table channels 1 to NChan; otherwise its entries are table
    // channel indices. In both cases output stops at out.size().
    const std::size_t n = channels.empty() ? static_cast<std::size_t>(t.NChan) : channels.size();
    for (std::size_t i = 0; i < n && i < out.size(); ++i) {
        const std::int32_t c = channels.empty() ? static_cast<std::int32_t>(i) + 1 : channels[i];
        // Along the fourth axis, then temperature, wind and zenith.
        auto e4 = [&](std::int32_t z, std::int32_t w, std::int32_t k) {
            return wf * t.Emissivity(c, z, w, k, kf1) + (1.0f - wf) * t.Emissivity(c, z, w, k, kf);
        };
        auto et = [&](std::int32_t z, std::int32_t w) { return wt * e4(z, w, kt + 1) + (1.0f - wt) * e4(z, w, kt); };
        auto ew = [&](std::int32_t z) { return ww * et(z, kw + 1) + (1.0f - ww) * et(z, kw); };
        // Each step takes weight w of the upper node and 1 - w of the lower, so a weight outside 0
        // to 1 from bracket extrapolates.
        out[i] = wz * ew(kz + 1) + (1.0f - wz) * ew(kz);
    }
}

std::int32_t get_profile_sse(const SseCoef& table, HeskGlobals::NwpProfile& profile,
                             std::optional<std::span<const std::int32_t>> map_indices)
{
    // Defaults are written first, so the profile holds them even when no table is loaded.
    profile.emissivity.fill(kDefaultEmissivity);
    if (!loaded(table)) return -1;
    // Each table channel is looked up on its own at the profile's zenith, wind speed and surface
    // temperature, with sse_input as the fourth-axis value.
    auto one = [&](std::int32_t c) {
        float e = 0.0f;
        lookup_sse(table, profile.sat_zenith, profile.wind_speed, profile.surface_temp, profile.sse_input,
                   std::span<const std::int32_t>(&c, 1), std::span<float>(&e, 1));
        profile.emissivity(table.Chan_Map(c)) = e;
    };
    for_each_channel(table.NChan, table.Chan_Of_Map, map_indices, one);
    return 0;
}

std::int32_t release_sse_model(SseCoef& table)
{
    // The result is 0 when a table was loaded and 1 when none was; the table is emptied either
    // way.
    const bool was_loaded = loaded(table);
    table = SseCoef{};
    return was_loaded ? 0 : 1;
}

}  // namespace HeskSSEModel
