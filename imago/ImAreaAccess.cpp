/*
 * Keeps a process-wide table of open image areas and reads their lines. Each open entry holds its
 * directory, a one-track write-back cache of the data block, the prefix of the last line it
 * filled, its calibration options and a bound calibration slot. opnara checks a directory and
 * appends an entry. redara then reads a line: fill_prefix, the validity check, band_place, then
 * gather through the track cache, byte reversal, and either the stored unit or a kbcal
 * calibration. clsara flushes a dirty track and closes the gap in the table. Files are named by
 * aranam from the held full path, and isafmt's reading of the raw W2 decides whether words are
 * reversed.
 */
#include "imago/ImAreaAccess.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImOldKeys.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImRuntimeUtil.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImTransport.hpp"

namespace ImAreaAccess {

namespace {

using ImAreaFormat::AreaDirectory;
using ImAreaFormat::kMissingWord;
using ImProcess::OpenArea;

// Kept as a 64-bit value so that sizes computed in 64 bits can be compared with it without
// overflow.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The shared table: entries [0, count) of open are in use, and clsara keeps them packed at the
// front.
ImProcess::AreaState& areas() { return ImProcess::process_state().areas; }

// Index (0-based) of an open area, or -1.
int index_of(std::int32_t iarea)
{
    const ImProcess::AreaState& st = areas();
    // Only the first count entries are searched, so vacated entries past count never match.
    for (int p = 0; p < st.count; ++p)
        if (st.open[static_cast<std::size_t>(p)].number == iarea) return p;
    return -1;
}

// Declared noreturn, so callers use it as a guard and go on as if the bad case cannot reach the
// next line.
[[noreturn]] void stop(std::string_view text, std::int32_t number)
{
    ImMessages::edest(text, number);
    ImMessages::imabort(0);
}

// Every public function that goes through this aborts with the caller's message for an area that
// is not open; none returns an error code for that case.
OpenArea& open_area(std::int32_t iarea, std::string_view unopened_text)
{
    const int p = index_of(iarea);
    if (p < 0) stop(unopened_text, iarea);
    return areas().open[static_cast<std::size_t>(p)];
}

// Compares the whole four-byte word "ALL ", whereas band_place looks only at its first three
// bytes.
bool is_all(std::int32_t band) { return band == ImByteOrder::lit("ALL "); }

// Reverses n values of `size` bytes from byte `first`, only those lying wholly within
// the first `limit` bytes.
void reverse_values(std::span<std::uint8_t> bytes, std::int64_t limit, std::int64_t first, std::int64_t n,
                    int size)
{
    // Stops at the first value that does not fit, so a short buffer is never overrun. For example,
    // with limit 10, first 4 and size 4, bytes 4..8 are reversed and the value at 8..12 ends the
    // loop.
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t at = first + k * size;
        if (at < 0 || at + size > limit) return;
        std::reverse(bytes.begin() + at, bytes.begin() + at + size);
    }
}

// ---- directory checks of opnara ----

struct Refusal {
    // 0 means no refusal; otherwise this is the number of the directory word that was refused.
    int word = 0;
    // The word's value as read, which may be the missing-word marker.
    std::int64_t value = 0;
    std::string reason;
};

// The first reason why the directory is not an area's at all (W1, W2, W52), or word 0.
Refusal check_identity(const AreaDirectory& d)
{
    // readd fills the directory with kMissingWord before reading, so a W52 the file never held is
    // refused here as well as a zero one.
    if (d(1) != 0) return {1, d(1), "is not 0"};
    if (d(2) != 4 && d(2) != 5) return {2, d(2), "is not 4 or 5"};
    if (d(52) == 0 || d(52) == kMissingWord) return {52, d(52), "names no calibration type"};
    return {};
}

// The first reason why the directory cannot describe a readable area, or word 0.
Refusal check_directory(const AreaDirectory& d)
{
    // These words serve as counts, sizes and offsets in the sums below, so negatives are refused
    // first.
    for (const int w : {9, 10, 12, 13, 14, 49, 50, 51, 61, 64})
        if (d(w) < 0) return {w, d(w), "is negative"};
    // 0 is let through because opnara treats a W11 of 0 as 1.
    if (d(11) != 0 && d(11) != 1 && d(11) != 2 && d(11) != 4) return {11, d(11), "bytes per value is not 0, 1, 2 or 4"};
    if (d(15) < 0 || d(15) > ImAreaFormat::kMaxPrefixBytes) return {15, d(15), "prefix is not 0 to 1000 bytes"};
    // For example, 4 validity bytes plus W49 8, W50 0 and W51 4 make 16, so a W15 of 12 is
    // refused.
    const std::int64_t parts = static_cast<std::int64_t>(ImAreaFormat::validity_bytes(d)) + d(49) + d(50) + d(51);
    if (parts > d(15))
        return {15, d(15), "prefix is smaller than its parts (" + std::to_string(parts) + " bytes)"};
    // band_place reads W14 one-byte entries from level_map_offset inside the prefix buffer, and
    // this keeps that read within W15 bytes.
    if (d(51) > 0 && ImAreaFormat::level_map_offset(d) + d(14) > d(15))
        return {51, d(51), "level map of W14 entries runs past the prefix"};
    // W34 is where the data block starts in the file; every track offset is relative to it.
    if (d(34) < ImAreaFormat::kDirectoryBytes) return {34, d(34), "data block starts inside the directory"};
    // Each of these optional block offsets is either 0 (absent) or falls between the end of the
    // directory and the data block.
    for (const int w : {35, 60, 63})
        if (d(w) != 0 && (d(w) < ImAreaFormat::kDirectoryBytes || d(w) > d(34)))
            return {w, d(w), "block offset is not 0 or 256 to W34"};
    // Each factor fits in 32 bits, so the 64-bit products cannot overflow. For example, W10 5000 ×
    // W14 20 = 100000 positions; with W11 2 and W15 256 a line is 200256 bytes.
    const std::int64_t positions = static_cast<std::int64_t>(d(10)) * d(14);
    const std::int64_t line = d(15) + positions * std::max(d(11), 1);
    if (positions > kInt32Max || line > kInt32Max)
        return {10, d(10), "line of W15 + W10 x W11 x W14 bytes exceeds 2147483647"};
    return {};
}

// ---- track cache ----

void write_track(OpenArea& a)
{
    const AreaDirectory& d = a.dir;
    // Track t covers data-block bytes t·kTrackBytes onward, placed in the file after W34. The end
    // is clipped to end_of_data, so the last track may be short.
    const std::int64_t from = a.track.track * kTrackBytes + d(34);
    const std::int64_t to = std::min(from + kTrackBytes, a.end_of_data);
    // Nothing is written when no bytes remain or when the buffer was never allocated by a read.
    if (to - from >= 1 && !a.track.buffer.empty()) ImFileCache::Imwrite(a.file, from, to - from, a.track.buffer.data());
}

void read_track(OpenArea& a)
{
    const std::int64_t from = a.track.track * kTrackBytes + a.dir(34);
    const std::int64_t to = std::min(from + kTrackBytes, a.end_of_data);
    // valid starts at 0, so a read that fails or is skipped leaves every byte of the track
    // counting as unread in gather.
    a.track.valid = 0;
    // Allocated once per entry, always a full track in size, even for a short last track.
    if (a.track.buffer.empty()) a.track.buffer.assign(static_cast<std::size_t>(kTrackBytes), 0);
    if (to - from < 1) return;
    // Imread returning 0 counts as success. With tries of 1 or less, a failure returns at once.
    // With tries 3, failures on attempts 1 and 2 pause and trace, and a third failure aborts.
    const std::int32_t tries = areas().tries;
    for (std::int32_t attempt = 1;; ++attempt) {
        if (ImFileCache::Imread(a.file, from, to - from, a.track.buffer.data(), &a.track.valid) == 0) return;
        if (tries <= 1) return;
        if (attempt >= tries) {
            ImTransport::m0sxtrce_("aborting");
            ImMessages::imabort(0);
        }
        ImRuntimeUtil::imsleep_(10000);
        std::int32_t hms = 0;
        ImDateTime::gettim(hms);
        char line[64];
        std::snprintf(line, sizeof line, "sleeping %10d%10d%10d", attempt, tries, hms);
        ImTransport::m0sxtrce_(line);
    }
}

void load_track(OpenArea& a, std::int64_t track)
{
    // The area check makes an entry that was vacated and then reused for another area miss, rather
    // than serve old bytes.
    if (a.track.area == a.number && a.track.track == track) return;
    // A write-back cache: a modified track is written before another track replaces it.
    if (a.track.dirty) write_track(a);
    a.track.area = a.number;
    a.track.track = track;
    read_track(a);
    a.track.dirty = false;
}

// Copies n values of `size` bytes, `step` bytes apart from data-block byte b0, into out
// (size bytes each, consecutive). A value crossing a track boundary is put together
// from both tracks. True when every byte came from the file.
bool gather(OpenArea& a, std::int64_t b0, std::int64_t step, std::int64_t size, std::int64_t n, std::uint8_t* out)
{
    bool whole = true;
    std::int64_t j = 0;
    while (j < n) {
        const std::int64_t pos = b0 + j * step;
        // s is the offset within the track; pos / kTrackBytes picks the track.
        const std::int64_t s = pos % kTrackBytes;
        load_track(a, pos / kTrackBytes);
        const std::int64_t room = kTrackBytes - s;
        // m is how many whole values fit from s to the end of the track, capped at the values
        // still wanted. With 10 bytes of room, step 4 and size 2, values start at s, s+4 and s+8,
        // giving m = 3. step must be at least 1.
        const std::int64_t m = room >= size ? std::min((room - size) / step + 1, n - j) : 0;
        if (m > 0) {
            // The result turns false when the last value copied from this track ends past the
            // bytes the read actually delivered.
            if (s + (m - 1) * step + size > a.track.valid) whole = false;
            const std::uint8_t* src = a.track.buffer.data() + s;
            std::uint8_t* dst = out + j * size;
            // Contiguous values take one copy. Widths 2 and 4 have their own loops, which copy a
            // fixed size each time.
            if (step == size) {
                std::memcpy(dst, src, static_cast<std::size_t>(m * size));
            } else if (size == 2) {
                for (std::int64_t k = 0; k < m; ++k) std::memcpy(dst + 2 * k, src + k * step, 2);
            } else if (size == 4) {
                for (std::int64_t k = 0; k < m; ++k) std::memcpy(dst + 4 * k, src + k * step, 4);
            } else {
                for (std::int64_t k = 0; k < m; ++k) std::memcpy(dst + size * k, src + k * step, size);
            }
            j += m;
        } else {
            // A value that straddles a track boundary is copied byte by byte, loading each byte's
            // track. The cache may switch and flush in the middle of a value.
            for (std::int64_t b = 0; b < size; ++b) {
                const std::int64_t q = pos + b;
                load_track(a, q / kTrackBytes);
                if (q % kTrackBytes >= a.track.valid) whole = false;
                out[j * size + b] = a.track.buffer[static_cast<std::size_t>(q % kTrackBytes)];
            }
            ++j;
        }
    }
    return whole;
}

// ---- prefix cache ----

std::int32_t cached_validity(const OpenArea& a)
{
    // W36 is the validity code. When it is 0 or missing, every line counts as valid.
    const std::int32_t w36 = a.dir(36);
    if (w36 == 0 || w36 == kMissingWord) return 0;
    std::int32_t code = 0;
    // Checks the prefix last filled for this entry, whichever line that was.
    std::memcpy(&code, a.prefix.buffer.data(), 4);
    return code == w36 ? 0 : -1;
}

void fill_prefix(OpenArea& a, std::int32_t line)
{
    // The cache is keyed on area and line; a repeated call does nothing.
    if (a.prefix.area == a.number && a.prefix.line == line) return;
    const std::size_t w15 = static_cast<std::size_t>(a.prefix_size);
    a.prefix.short_read = false;
    // With no prefix there is nothing to read, and short_read stays false.
    if (w15 == 0) {
    } else if (line < 0 || line >= a.dir(9)) {
        ImMessages::ddest("REDPFX ---INVALID LINE NUMBER=", line);
        std::fill_n(a.prefix.buffer.begin(), w15, 0);
    } else {
        // The prefix sits at the start of each line and is gathered as W15 single bytes. A short
        // file sets short_read.
        a.prefix.short_read = !gather(a, line * a.line_size, 1, 1, static_cast<std::int64_t>(w15), a.prefix.buffer.data());
        if (a.swapped != 0) flppfx(a.number, std::span(a.prefix.buffer).first(w15));
        // Compared after reversal. Zeroing on a mismatch does not hide it: a zero code never
        // equals a non-zero W36, so later checks still report -1.
        if (cached_validity(a) != 0) std::fill_n(a.prefix.buffer.begin(), w15, 0);
    }
    a.prefix.area = a.number;
    a.prefix.line = line;
}

std::int32_t band_place(OpenArea& a, std::int32_t line, std::int32_t band, std::int32_t& eleofs, std::int32_t& intval)
{
    // The prefix is filled first because the level map is read out of it.
    fill_prefix(a, line);
    const AreaDirectory& d = a.dir;
    intval = 1;
    const bool all = std::memcmp(&band, "ALL", 3) == 0;
    // With a level map, a band's place is its rank among the non-zero entries. For entries 3, 0,
    // 7, 9, band 7 is rank 2, so eleofs = W11 and intval = W11·W14. If a band is listed twice, the
    // later one wins. A band above 255 never matches a byte entry.
    if (d(51) > 0 && !all) {
        const std::int64_t at = ImAreaFormat::level_map_offset(d);
        std::int32_t count = 0;
        std::int32_t n = 0;
        for (std::int32_t e = 0; e < d(14); ++e) {
            const std::uint8_t entry = a.prefix.buffer[static_cast<std::size_t>(at + e)];
            if (entry == 0) continue;
            ++count;
            if (entry == band) n = count;
        }
        if (n > 0) {
            eleofs = (n - 1) * d(11);
            intval = d(11) * d(14);
            return 0;
        }
        ImMessages::ddest("LINE " + ImNumberText::cfu(line) + " DOES NOT CONTAIN BAND=", band);
        return -1;
    }
    // ALL, or format 4: the values of a position are read one after another, W11 bytes apart.
    eleofs = 0;
    intval = d(11);
    // For format 5 without a map, bands W19..W20 are stored in order. With W19 = 1 and W14 = 8,
    // band 3 gets eleofs 2·W11, and band 10 gives -1.
    if (d(2) == 5 && !all) {
        // A band whose place lies beyond the W14 places of an element position is not
        // stored (it would read the next position's values).
        if (band < d(19) || band > d(20) || static_cast<std::int64_t>(band) - d(19) >= d(14)) return -1;
        eleofs = static_cast<std::int32_t>((static_cast<std::int64_t>(band) - d(19)) * d(11));
        intval = d(11) * d(14);
    }
    return 0;
}

// The one warning of an area whose file ends before its directory says.
void warn_short(OpenArea& a, std::int32_t line)
{
    // Warns once per opening; opnara clears the flag.
    if (a.warned_short) return;
    a.warned_short = true;
    // Stays -1 when the file cannot be opened or its end cannot be found.
    std::int64_t size = -1;
    const int fd = ImFileCache::M0cacheopen(a.file);
    if (fd >= 0) {
        const std::int64_t s = ::lseek(fd, 0, SEEK_END);
        if (s >= 0) size = s;
    }
    ImMessages::edest("REDARA WARNING: " + a.file + " holds " + std::to_string(size) + " bytes, its directory says " +
                          std::to_string(a.end_of_data) + "; lines from line " + std::to_string(line) +
                          " on past the end of the file are zero-filled",
                      0);
}

std::int32_t zero_fill(std::span<std::uint8_t> buf, std::int64_t fill, std::int32_t status)
{
    // The caller receives fill zero bytes, the size a full read would have delivered. redara's
    // buffer check has already made sure fill fits.
    if (fill > 0) std::fill_n(buf.begin(), static_cast<std::size_t>(fill), 0);
    return status;
}

}  // namespace

std::int32_t aranam(const std::int32_t& iarea, std::string& cfile)
{
    // The path is set by fullpathname.
    const std::string& path = ImProcess::process_state().areas.full_path;
    // A path that does not end in '/' names one file, used for every area number without checking
    // it.
    if (!path.empty() && path.back() != '/') {
        cfile = path;
        return 0;
    }
    // Otherwise only numbers 1..9999 get a name: "AREA" followed by characters 8..11 of cfj's text
    // for the number.
    if (iarea < 1 || iarea > 9999) return 1;
    std::string name = "AREA" + ImByteOrder::cfj(iarea).substr(8, 4);
    // An empty or all-blank path leaves the bare name. Any other path is put in front of it and
    // traced.
    if (path.substr(0, 20).find_first_not_of(' ') != std::string::npos) {
        name = path + name;
        ImTransport::imtrace_(1, "ARANAM", name);
    }
    cfile = name;
    return 0;
}

std::int32_t fullpathname(std::string_view path)
{
    // Only the first 512 characters count, and trailing blanks are dropped.
    std::string_view p = path.substr(0, 512);
    const auto last = p.find_last_not_of(' ');
    std::string& held = ImProcess::process_state().areas.full_path;
    // An all-blank path returns -1 and leaves the held path unchanged.
    if (last == std::string_view::npos) return -1;
    held.assign(p.substr(0, last + 1));
    return 0;
}

void readd(const std::int32_t& iarea, AreaDirectory& dir)
{
    // Accepts 0 to 9999, unlike writd and makara, which start at 1.
    if (iarea < 0 || iarea > 9999) stop(" Invalid AREA number=", iarea);
    // Words the file does not hold keep the marker, which check_identity and check_directory then
    // see.
    dir.fill(kMissingWord);
    std::string name;
    aranam(iarea, name);
    ImFileCache::lwi(name, 0, 64, dir.data());
    // When isafmt finds the area reversed, the directory is passed through fahed before use.
    if (isafmt(iarea) != 0) ImAreaFormat::fahed(dir);
}

void writd(const std::int32_t& iarea, const AreaDirectory& dir)
{
    if (iarea < 1 || iarea > 9999) stop(" INVALID AREA NUMBER=", iarea);
    std::string name;
    aranam(iarea, name);
    // fahed works on a copy, so the caller's directory stays as it was.
    AreaDirectory out = dir;
    if (isafmt(iarea) != 0) ImAreaFormat::fahed(out);
    ImFileCache::lwo(name, 0, 64, out.data());
}

void makara(const std::int32_t& iarea, AreaDirectory& dir, ImDateTime::Now now)
{
    if (iarea < 1 || iarea > 9999) stop("MAKARA imABORT--- INVALID AREA#=", iarea);
    // Four validity bytes are reserved only when W36 is set.
    const std::int64_t v = dir(36) != 0 ? 4 : 0;
    std::int64_t w51 = dir(51);
    std::int64_t w15 = v + dir(49) + dir(50) + w51;
    // The prefix is padded to a multiple of 4, and the padding is added to W51. For example, 4 + 6
    // + 0 + 1 = 11 gives a pad of 1, so W51 = 2 and W15 = 12.
    if (w15 % 4 != 0) {
        const std::int64_t pad = 4 - ((w15 % 4) + 4) % 4;
        w51 += pad;
        w15 += pad;
    }
    // W10 is rounded up to a multiple of 4, so 5 becomes 8.
    const std::int64_t w10 = (static_cast<std::int64_t>(dir(10)) + 3) / 4 * 4;
    // In 64 bits: the 32-bit product of the original wrapped for large areas.
    const std::int64_t size = (static_cast<std::int64_t>(dir(11)) * w10 * dir(14) + w15) * dir(9) + dir(34);
    if (size <= 0 || size > kInt32Max || w15 > kInt32Max || w51 > kInt32Max || w10 > kInt32Max) {
        ImMessages::edest("MAKARA imABORT---INVALID IMAGE SIZE= " + std::to_string(size), 0);
        ImMessages::imabort(0);
    }
    dir(51) = static_cast<std::int32_t>(w51);
    dir(15) = static_cast<std::int32_t>(w15);
    dir(10) = static_cast<std::int32_t>(w10);
    dir(16) = 0;
    dir(64) = 0;
    std::int32_t cyd = 0;
    std::int32_t hms = 0;
    // The creation date goes to W17 (after imcydtoiyd_) and the time to W18. Failure only prints a
    // message.
    if (ImDateTime::imgetdaytime_(cyd, hms, now) == 0) {
        std::int32_t iyd = 0;
        ImDateTime::imcydtoiyd_(cyd, iyd);
        dir(17) = iyd;
        dir(18) = hms;
    } else {
        ImMessages::edest("Unable to write creation date", 0);
    }
    std::string name;
    aranam(iarea, name);
    // writd then picks the byte order from the W2 the file holds after lwtrunc.
    ImFileCache::lwtrunc(name);
    writd(iarea, dir);
}

std::int32_t opnara(const std::int32_t& iarea)
{
    ImProcess::AreaState& st = areas();
    // Checked before the lookup, so a full table aborts even when the area is already open.
    if (st.count >= kMaxOpenAreas) stop("OPNARA imABORT---ATTEMPT TO OPEN TOO MANY AREAS", 0);
    const int open = index_of(iarea);
    // An area already open is not read again; its current 1-based position is returned.
    if (open >= 0) return open + 1;

    // The directory is judged before the area takes a position, so a refused area leaves
    // the table as it was.
    AreaDirectory d;
    readd(iarea, d);
    std::string file;
    aranam(iarea, file);
    Refusal bad = check_identity(d);
    if (bad.word == 0) bad = check_directory(d);
    if (bad.word != 0) {
        // The missing-word marker is also what a file too short to hold the word reads as.
        const std::string value = bad.value == kMissingWord ? "0x80808080 (missing)" : std::to_string(bad.value);
        ImMessages::edest(file + ": W" + std::to_string(bad.word) + " = " + value + ": " + bad.reason, 0);
        stop("ARAOPT imABORT---INVALID AREA=", iarea);
    }

    // The new entry goes at the end, and its position + 1 is returned. That position moves down
    // when an earlier entry is closed.
    const std::size_t p = static_cast<std::size_t>(st.count);
    OpenArea& a = st.open[p];
    ++st.count;
    a.number = iarea;
    // A process-wide counter that increases at every opening, so opening() can tell two openings
    // of the same number apart.
    a.opening = ++st.openings;
    a.file = file;
    a.track.dirty = false;
    a.dir = d;
    a.dir(33) = iarea;
    // A W11 of 0 is read as 1-byte values from here on.
    if (a.dir(11) == 0) a.dir(11) = 1;
    a.prefix_size = a.dir(15);
    // For example, W15 12 + W10 100 × W11 2 × W14 3 = 612 bytes per line.
    a.line_size = a.dir(15) + static_cast<std::int64_t>(a.dir(10)) * a.dir(11) * a.dir(14);
    a.end_of_data = a.dir(34) + a.dir(9) * a.line_size;
    a.swapped = isafmt(iarea);
    a.warned_short = false;

    // Default options: PREC and SPAC are W11, UNIT is the stored unit W53, SCAL is 1, and CALB
    // comes from W52. Because UNIT equals W53, araopt returns before binding any calibration slot.
    const std::string calb = ImOldKeys::ckwp("CALB", 1, ImByteOrder::clit(a.dir(52)), 12);
    const std::array<std::string_view, 5> names{"PREC", "SPAC", "UNIT", "SCAL", "CALB"};
    const std::array<std::int32_t, 5> values{a.dir(11), a.dir(11), a.dir(53), 1, ImByteOrder::lit(calb)};
    araopt(iarea, 5, names, values);
    return static_cast<std::int32_t>(p) + 1;
}

std::int32_t opna(const std::int32_t& iarea) { return opnara(iarea); }

DirectoryRefusal check_area_directory(const AreaDirectory& dir)
{
    // Runs the same checks as opnara, without reading files or aborting; a word of 0 means
    // accepted.
    Refusal bad = check_identity(dir);
    if (bad.word == 0) bad = check_directory(dir);
    return {bad.word, bad.value, bad.reason};
}

std::int64_t opening(const std::int32_t& iarea)
{
    // Returns 0 for an area that is not open.
    const int p = index_of(iarea);
    return p < 0 ? 0 : areas().open[static_cast<std::size_t>(p)].opening;
}

void araopt(const std::int32_t& iarea, const std::int32_t& nopt, std::span<const std::string_view> cnames,
            std::span<const std::int32_t> ivals)
{
    ImProcess::AreaState& st = areas();
    // Done once per process, at the first call: every entry's calibration binding is cleared.
    if (!st.entries_emptied) {
        for (OpenArea& o : st.open) o.cal = ImProcess::CalEntry{};
        st.entries_emptied = true;
    }
    OpenArea& a = open_area(iarea, "ARAOPT imABORT---REFERENCE TO UNOPENED AREA=");
    if (nopt < 1) return;
    // n is the smallest of the three counts, so short spans are never read past their end.
    const std::size_t n = std::min({static_cast<std::size_t>(nopt), cnames.size(), ivals.size()});
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view name = cnames[i];
        const auto last = name.find_last_not_of(' ');
        // Trailing blanks are stripped. Names that are blank or not recognised change nothing.
        name = last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
        if (name == "PREC") a.options.prec = ivals[i];
        if (name == "SPAC") a.options.spac = ivals[i];
        if (name == "UNIT") a.options.unit = ivals[i];
        if (name == "SCAL") a.options.scal = ivals[i];
        if (name == "CALB") a.options.calb = ivals[i];
    }
    // When the stored unit is asked for, no slot is sought, and any earlier binding is kept.
    if (a.options.unit == a.dir(53)) return;

    // Reuses the slot of any open area already bound to the same calibration type.
    std::int32_t slot = 0;
    for (std::int32_t q = 0; q < st.count && slot == 0; ++q) {
        const ImProcess::CalEntry& e = st.open[static_cast<std::size_t>(q)].cal;
        if (e.slot != 0 && e.type == a.options.calb) slot = e.slot;
    }
    // Otherwise takes the lowest slot number 1..kCalSlots that no open area uses, and prepares it
    // with kbprep.
    if (slot == 0) {
        for (std::int32_t s = 1; s <= kCalSlots && slot == 0; ++s) {
            bool used = false;
            for (std::int32_t q = 0; q < st.count; ++q) used = used || st.open[static_cast<std::size_t>(q)].cal.slot == s;
            if (!used) slot = s;
        }
        if (slot == 0) stop("ARAOPT imABORT- CAL SLOTS ARE FULL", 0);
        if (ImSlotDispatch::kbprep(slot, a.options.calb) != 0) stop("ARAOPT imABORT---FAILED TO PREP SLOT=", slot);
    }
    a.cal = ImProcess::CalEntry{a.options.calb, slot, a.dir(53), a.options.unit};
    const std::array<std::int32_t, 5> iopt{a.options.prec, a.options.spac, a.options.unit, a.options.scal,
                                           a.options.calb};
    // kbini also runs on a reused slot, with this area's stored and requested units.
    if (ImSlotDispatch::kbini(slot, a.dir(53), a.options.unit, iopt) != 0)
        stop("Specified calibration is not available=" + ImByteOrder::clit(a.options.unit), 0);
    ImMessages::ddest("USING CALIBRATION SLOT=", slot);
}

void clsara(const std::int32_t& iarea)
{
    ImProcess::AreaState& st = areas();
    const int p = index_of(iarea);
    // Closing an area that is not open does nothing.
    if (p < 0) return;
    OpenArea& a = st.open[static_cast<std::size_t>(p)];
    // A modified cached track is written before the entry goes away.
    if (a.track.area == iarea && a.track.dirty) {
        write_track(a);
        a.track.dirty = false;
    }
    // The rotate keeps the table packed: every later entry moves down one place.
    std::rotate(st.open.begin() + p, st.open.begin() + p + 1, st.open.begin() + st.count);
    --st.count;
    // The vacated last entry is reset. track.area 0 and prefix.area 0 make its caches miss, and
    // the cleared binding keeps redara's slot search from matching it.
    OpenArea& freed = st.open[static_cast<std::size_t>(st.count)];
    freed.number = 0;
    freed.opening = 0;
    freed.cal = ImProcess::CalEntry{};
    freed.track.area = 0;
    freed.track.track = -1;
    freed.track.dirty = false;
    freed.track.valid = 0;
    freed.prefix.area = 0;
}

void closa(const std::int32_t& iarea) { clsara(iarea); }
void closao(const std::int32_t& iarea) { clsara(iarea); }

std::int32_t redara(const std::int32_t& iarea, const std::int32_t& line, const std::int32_t& ele,
                    const std::int32_t& nele, const std::int32_t& band, std::span<std::uint8_t> buf)
{
    OpenArea& a = open_area(iarea, "REDARA imABORT---REFERENCE TO UN-OPENED AREA=");
    const AreaDirectory& d = a.dir;
    if (ele < 0) {
        // A negative ELE would read the prefix as values.
        ImMessages::ddest("REDARA ---NEGATIVE ELEMENT REFUSED=", ele);
        return kLineRefused;
    }
    // Filled before the line-range check. fill_prefix itself zeroes the prefix of an out-of-range
    // line.
    fill_prefix(a, line);
    const bool all = is_all(band);
    const std::int64_t w11 = d(11);
    // bpp is the bytes per element position. moved is the number of elements left from ele and may
    // be negative. numbyt is the requested bytes capped at the rest of the line. With W10 100, W11
    // 2, W14 3 and W15 12, line_size is 612; ele 98 and nele 5 give moved 2 and numbyt min(30, 12)
    // = 12.
    const std::int64_t bpp = w11 * d(14);
    const std::int64_t inset = d(15) + ele * bpp;
    const std::int64_t moved = std::min<std::int64_t>(nele, static_cast<std::int64_t>(d(10)) - ele);
    const std::int64_t offset = std::max<std::int64_t>(inset, 0);
    const std::int64_t numbyt = std::min<std::int64_t>(static_cast<std::int64_t>(nele) * bpp, a.line_size - offset);
    const std::int64_t per = all ? w11 : bpp;
    // fill is the same span expressed in SPAC-byte values: ALL counts W11 per value, and a single
    // band counts one value per position. In the example, a band with spac 4 gives 12 · 4 / 6 = 8
    // bytes.
    const std::int64_t fill = per > 0 ? numbyt * a.options.spac / per : 0;
    const std::int64_t k = all ? d(14) : 1;
    const std::int64_t widest = std::max({w11, static_cast<std::int64_t>(a.options.prec),
                                          static_cast<std::int64_t>(a.options.spac)});
    // need covers both the zero fill and the widest form the values take. For example, ALL with
    // moved 2, k 3 and widest 4 needs 24 bytes.
    const std::int64_t need = std::max(fill, std::max<std::int64_t>(moved, 0) * k * widest);
    // A buffer that is too small is left untouched.
    if (need > static_cast<std::int64_t>(buf.size())) {
        ImMessages::ddest("REDARA ---BUFFER TOO SMALL, BYTES NEEDED=", static_cast<std::int32_t>(std::min(need, kInt32Max)));
        return kLineRefused;
    }

    // Reached when ele lies at or past W10. The printed count is clamped to fit 32 bits.
    if (numbyt < 1) {
        ImMessages::ddest("NUMBER OF BYTES REQUESTED IS ", static_cast<std::int32_t>(std::max(numbyt, -kInt32Max)));
        return zero_fill(buf, fill, kLineNoBytes);
    }
    if (a.prefix.short_read) {
        warn_short(a, line);
        return zero_fill(buf, fill, kLinePastEnd);
    }
    if (cached_validity(a) != 0) {
        ImMessages::ddest("VALIDITY CODE MISMATCH ON LINE =", line);
        return zero_fill(buf, fill, kLineBadValidity);
    }
    std::int32_t eleofs = 0;
    std::int32_t intval = 1;
    if (band_place(a, line, band, eleofs, intval) != 0) {
        ImMessages::ddest("BAND IS NOT PRESENT ON LINE =", line);
        return zero_fill(buf, fill, kLineNoBand);
    }
    // Checked after the prefix steps. With W36 set, an out-of-range line has a zeroed prefix and
    // reports kLineBadValidity first.
    if (line < 0 || line >= d(9)) {
        ImMessages::ddest("OFF END OF AREA IN REDARA --- LINE =", line);
        return zero_fill(buf, fill, kLineOffArea);
    }

    // The first value's data-block byte: line start + prefix and element offset + band offset.
    const std::int64_t b0 = static_cast<std::int64_t>(line) * a.line_size + offset + eleofs;
    // Counts the W11-byte values, intval apart, that fit in numbyt. For a band: (6 + 12 − 2) / 6 =
    // 2. For ALL with intval 2: (2 + 12 − 2) / 2 = 6, within nele·k = 15.
    const std::int64_t n = numbyt >= w11 ? std::min<std::int64_t>(static_cast<std::int64_t>(nele) * k,
                                                                  (intval + numbyt - w11) / intval)
                                         : 0;
    // Any byte missing from the file refuses the whole line, even though some bytes were already
    // copied.
    if (!gather(a, b0, intval, w11, n, buf.data())) {
        warn_short(a, line);
        return zero_fill(buf, fill, kLinePastEnd);
    }
    if (a.swapped != 0) {
        if (w11 == 2) ImByteOrder::fbyte2(buf.data(), static_cast<std::int32_t>(n));
        if (w11 == 4) ImByteOrder::fbyte4(buf.data(), static_cast<std::int32_t>(n));
    }

    const std::int32_t values = static_cast<std::int32_t>(moved * k);
    // In the stored unit, values go through mpixel with PREC and SPAC only when these differ.
    if (a.options.unit == d(53)) {
        if (a.options.prec != a.options.spac) ImByteOrder::mpixel(values, a.options.prec, a.options.spac, buf.data());
        return kLineDelivered;
    }
    // Uses the first entry in the table whose slot is bound to this area's CALB type. kbcal gets
    // the cached prefix, the directory, moved and the band.
    for (const OpenArea& o : areas().open) {
        if (o.cal.slot == 0 || o.cal.type != a.options.calb) continue;
        const std::int32_t nval = static_cast<std::int32_t>(moved);
        const std::int32_t r = ImSlotDispatch::kbcal(o.cal.slot, std::span(a.prefix.buffer).first(static_cast<std::size_t>(a.prefix_size)),
                                                     a.dir, nval, band, buf);
        return r < 0 ? kLineCalibrationRefused : kLineDelivered;
    }
    // A unit other than the stored one with no calibration slot bound: the values are
    // not in the unit asked for.
    return kLineCalibrationRefused;
}

void filpfx(const std::int32_t& iarea, const std::int32_t& line)
{
    fill_prefix(open_area(iarea, "REDPFX imABORT---REFERENCE TO UNOPENED AREA="), line);
}

std::int32_t redpfx(const std::int32_t& iarea, const std::int32_t& line, std::span<std::uint8_t> buf)
{
    OpenArea& a = open_area(iarea, "REDPFX imABORT---REFERENCE TO UNOPENED AREA=");
    fill_prefix(a, line);
    const std::size_t w15 = static_cast<std::size_t>(a.prefix_size);
    // A buffer shorter than W15 gets nothing, and -1 is returned.
    if (buf.size() < w15) return -1;
    std::copy_n(a.prefix.buffer.begin(), w15, buf.begin());
    return 0;
}

std::int32_t isvcod(const std::int32_t& iarea, const std::int32_t& /*line*/)
{
    // The line is ignored. The answer is for whichever line fill_prefix last cached for this area.
    return cached_validity(open_area(iarea, "ISVCOD ABORT--- REFERENCE TO UNOPENED AREA="));
}

std::int32_t isband(const std::int32_t& iarea, const std::int32_t& line, const std::int32_t& band,
                    std::int32_t& eleofs, std::int32_t& intval)
{
    // The prefix of line is filled first, since a level map is read from it.
    return band_place(open_area(iarea, "ISBAND imABORT---REFERENCE TO UNOPENED AREA="), line, band, eleofs, intval);
}

std::int32_t isafmt(const std::int32_t& iarea)
{
    std::string name;
    ImAreaAccess::aranam(iarea, name);
    std::int32_t w2 = kMissingWord;
    // Reads only the raw W2. A missing word, as from an absent or short file, counts as not
    // reversed (0); any W2 other than 4 or 5 gives -1.
    ImFileCache::lwi(name, 1, 1, &w2);
    return (w2 == 4 || w2 == 5 || w2 == kMissingWord) ? 0 : -1;
}

void flppfx(const std::int32_t& iarea, std::span<std::uint8_t> prefix)
{
    const OpenArea& a = open_area(iarea, "REDPFX imABORT---REFERENCE TO UNOPENED AREA=");
    const AreaDirectory& dir = a.dir;
    // Limited to both W15 and the span, so neither is overrun.
    const std::int64_t limit = std::min<std::int64_t>(a.prefix_size, static_cast<std::int64_t>(prefix.size()));
    if (dir(36) != 0) reverse_values(prefix, limit, 0, 1, 4);
    // Without a calibration part, only the validity code is reversed.
    if (dir(50) == 0) return;
    const std::int64_t w49 = dir(49);
    const std::int64_t w50 = dir(50);
    const std::int64_t cal = 4 * (w49 / 4) + (dir(36) != 0 ? 4 : 0);  // byte of the calibration part
    const std::int32_t type = dir(52);
    // W52 picks the layout. For example, W36 set, W49 10 and W50 8 for TIRO give cal = 8 + 4 = 12,
    // so 4-byte values at 12 and 16 are reversed. Other types have only the validity code
    // reversed.
    if (type == ImByteOrder::lit("TIRO") || type == ImByteOrder::lit("AVHR")) {
        reverse_values(prefix, limit, cal, w50 / 4, 4);
    } else if (type == ImByteOrder::lit("MI  ")) {
        reverse_values(prefix, limit, 4, (w49 + w50) / 2, 2);
    } else if (type == ImByteOrder::lit("AAA ") || type == ImByteOrder::lit("VAS ")) {
        reverse_values(prefix, limit, cal, w50 / 2, 2);
    }
}

std::int32_t araget(const std::int32_t& iarea, const std::int32_t& offset, const std::int32_t& nbytes, void* buf)
{
    std::string name;
    const std::int32_t named = aranam(iarea, name);
    // A bad area number returns aranam's 1 unchanged; a failed read returns -1.
    if (named != 0) return named;
    const std::int32_t status = ImFileCache::lbi(name, offset, nbytes, buf);
    // A refused read (negative offset) leaves the buffer as the caller had it.
    if (offset >= 0 && nbytes >= 4 && isafmt(iarea) != 0) ImByteOrder::fbytec(buf, nbytes / 4);
    return status == 0 ? 0 : -1;
}

std::int32_t araput(const std::int32_t& iarea, const std::int32_t& offset, const std::int32_t& nbytes,
                    const void* buf)
{
    if (iarea < 1 || iarea > 9999) stop("INVALID AREA #= ", iarea);
    std::string name;
    aranam(iarea, name);
    const void* data = buf;
    std::vector<std::uint8_t> reversed;
    // The copy is reversed, so the caller's buffer is unchanged.
    if (nbytes >= 4 && isafmt(iarea) != 0) {
        reversed.assign(static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + nbytes);
        ImByteOrder::fbytec(reversed.data(), nbytes / 4);
        data = reversed.data();
    }
    // Word-aligned transfers go through lwo in words (offset 8 and 12 bytes become word 2 and 3
    // words); any other transfer goes through lbo in bytes.
    if (offset % 4 == 0 && nbytes % 4 == 0) return ImFileCache::lwo(name, offset / 4, nbytes / 4, data);
    return ImFileCache::lbo(name, offset, nbytes, data);
}

void rdtrka(const std::int32_t& iarea)
{
    OpenArea& a = open_area(iarea, "Reference to unopened area=");
    // Rereads the track number the cache holds, without writing it first; dirty keeps its value.
    read_track(a);
}

void wrtrka(const std::int32_t& iarea)
{
    const int p = index_of(iarea);
    // An area that is not open aborts with no message.
    if (p < 0) ImMessages::imabort(0);
    // Writes whether or not the track is dirty, and leaves dirty as it was.
    write_track(areas().open[static_cast<std::size_t>(p)]);
}

std::int32_t m0rdretry(const std::int32_t& n)
{
    const char* env = std::getenv("IMTRACK");
    // IMTRACK=NO forces a single attempt and returns 0. Otherwise n is stored and returned, and
    // any n of 1 or less means no retry.
    if (env != nullptr && std::string_view(env) == "NO") {
        areas().tries = 1;
        return 0;
    }
    areas().tries = n;
    return n;
}

}  // namespace ImAreaAccess
