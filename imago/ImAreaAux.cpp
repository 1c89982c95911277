/*
 * Reads from an area's file what calibration code needs besides its lines: the band numbers from
 * directory words, and named entries of the auxiliary block. m0rarofs turns a directory as stored
 * into block offsets and ends, m0auxhed unpacks each entry header, and m0auxi joins them in a
 * bounded walk under the file cache's lock on the area file. Sizes built from possibly damaged
 * words go through mul and add, which hold at the 64-bit limits instead of wrapping.
 */
#include "imago/ImAreaAux.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"

namespace ImAreaAux {

namespace {

constexpr std::size_t kDirWords = 64;
constexpr std::size_t kPathChars = 1023;  // the longest name the file cache takes

// Word n (1-based) of a directory as stored, byte-corrected when the directory is
// swapped.
std::int32_t word(const std::int32_t dir[64], int n, bool swapped)
{
    // The word is copied, so DIR itself is never reversed.
    std::int32_t w = dir[n - 1];
    if (swapped) ImByteOrder::fbytec(&w, 1);
    return w;
}

// Products and sums of directory words held at the 64-bit limits: damaged words must
// not overflow.
std::int64_t mul(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // When the signs differ the true product is negative, so an overflow is held at the minimum;
    // otherwise at the maximum.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// A sum can only overflow when both terms share a sign, so the sign of A picks the limit.
std::int64_t add(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Releases the area file's lock on every way out of the search.
class FileLock {
public:
    explicit FileLock(const std::string& name) : name_(name) { ImFileCache::lock(name_); }
    ~FileLock() { ImFileCache::unlock(name_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::string name_;
};

}  // namespace

std::int32_t m0bandmap(std::span<const std::int32_t> dir, const std::int32_t& maxb, std::int32_t& nb,
                       std::span<std::int32_t> bands)
{
    if (dir.size() < 52) return -1;
    // A small word 52 is W51 of a directory that has a word in front of W1.
    const std::size_t lead = static_cast<std::uint32_t>(dir[51]) < 1000u ? 1 : 0;
    // All 64 words must follow the extra leading word, so 65 values are needed when LEAD is 1.
    if (dir.size() < kDirWords + lead) return -1;
    const auto w = [&](std::size_t n) { return dir[lead + n - 1]; };
    const std::int64_t room = std::min<std::int64_t>(maxb, static_cast<std::int64_t>(bands.size()));

    if (w(2) == 5) {
        const std::int64_t first = w(19);
        // Counted in 64 bits so W20 - W19 cannot overflow; W19 = 3, W20 = 6 gives count 4 and
        // bands 3, 4, 5, 6.
        const std::int64_t count = static_cast<std::int64_t>(w(20)) - first + 1;
        if (count < 1 || count > room) return -1;
        // BANDS and NB are written only after every check has passed, so a refusal leaves them as
        // they were.
        for (std::int64_t k = 0; k < count; ++k) bands[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(first + k);
        nb = static_cast<std::int32_t>(count);
        return 0;
    }

    if (maxb < w(14)) return -1;
    // 64 slots hold every bit of both map words, so FOUND cannot overflow even when more bits are
    // set than W14.
    std::array<std::int32_t, 64> found{};
    std::int32_t n = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((static_cast<std::uint32_t>(w(19)) >> bit) & 1u) found[static_cast<std::size_t>(n++)] = bit + 1;
    // W20 is read only when W19 alone yields fewer than W14 bands.
    if (n < w(14)) {
        for (int bit = 0; bit < 32; ++bit)
            if ((static_cast<std::uint32_t>(w(20)) >> bit) & 1u) found[static_cast<std::size_t>(n++)] = bit + 33;
    }
    // More bands set in the maps than the caller has room for.
    if (n > room) return -1;
    std::copy_n(found.begin(), n, bands.begin());
    nb = n;
    return 0;
}

void m0auxhed(const std::int32_t hed[4], std::int32_t& order, std::int32_t& total, std::int32_t& namelen,
              std::int32_t& datalen)
{
    std::int32_t counts[3] = {hed[1], hed[2], hed[3]};
    order = hed[0];
    // The marker is returned as stored so the caller can tell the entry's byte order.
    if (order != kAuxMarker) ImByteOrder::fbytec(counts, 3);
    total = counts[0];
    namelen = counts[1];
    datalen = counts[2];
}

void m0rarofs(const std::int32_t dir[64], std::int32_t& auxloc, std::int32_t& auxcnt, std::int32_t& navloc,
              std::int32_t& calloc, std::int32_t& datloc, std::int64_t& datend, std::int64_t& comend)
{
    // Native directories have W2 of 4 or 5 (a reversed 4 or 5 is far above 5).
    const bool swapped = dir[1] < 1 || dir[1] > 5;
    auxloc = word(dir, 60, swapped);
    auxcnt = word(dir, 61, swapped);
    navloc = word(dir, 35, swapped);
    calloc = word(dir, 63, swapped);
    datloc = word(dir, 34, swapped);
    // Bytes per line: W11 bytes times W10 elements times W14 bands, plus the W15 prefix. With W11
    // = 2, W10 = 200, W14 = 1 and W15 = 8 a line is 408 bytes; W9 = 100 lines and W34 = 256 give
    // datend 41,056, and W64 = 2 comment records make comend 41,216.
    const std::int64_t line =
        add(mul(mul(word(dir, 11, swapped), word(dir, 10, swapped)), word(dir, 14, swapped)), word(dir, 15, swapped));
    datend = add(mul(line, word(dir, 9, swapped)), datloc);
    comend = add(datend, mul(80, word(dir, 64, swapped)));
}

std::int32_t m0auxi(const std::int32_t& iarea, std::string_view name, const std::int32_t& maxbytes,
                    std::int32_t& order, std::span<unsigned char> buf)
{
    std::string file;
    if (ImAreaAccess::aranam(iarea, file) != 0) return -1;

    // The file must exist before it is locked: locking opens it through the file
    // cache, which would create it.
    std::string path(kPathChars, ' ');
    // volnam must report 1; its blank padding is then cut, and an all-blank result becomes empty,
    // which stat refuses.
    if (ImFileNames::volnam(file, path) != 1) return -1;
    path.erase(path.find_last_not_of(' ') + 1);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;

    // Held until any return below, including -2 to -5.
    const FileLock held(file);
    std::int32_t dir[kDirWords];
    // Read raw; m0rarofs decides from W2 whether to reverse it.
    if (ImFileCache::Imread(file, 0, sizeof dir, dir) != 0) return -2;
    std::int32_t auxloc = 0, auxcnt = 0, navloc = 0, calloc = 0, datloc = 0;
    std::int64_t datend = 0, comend = 0;
    m0rarofs(dir, auxloc, auxcnt, navloc, calloc, datloc, datend, comend);

    const auto last = name.find_last_not_of(' ');
    // A blank name is refused only after the file and its directory are read, so a missing file
    // gives -1 even for a blank name.
    if (last == std::string_view::npos) return -3;
    const std::string_view wanted = name.substr(0, last + 1);
    // Here ORDER is left as it was; it becomes 0 only once a walk begins, and stays 0 when no
    // entry matches.
    if (auxloc == 0 || auxcnt == 0) return 0;

    // The block runs up to the data when it lies in front of them, else to the end of
    // the file.
    const std::int64_t block_end = auxloc < datloc ? datloc : static_cast<std::int64_t>(st.st_size);
    order = 0;
    std::int64_t entry = auxloc;
    std::string entry_name(wanted.size(), ' ');
    for (std::int32_t k = 1; k <= auxcnt; ++k) {
        if (entry + kAuxHeaderBytes > block_end) {
            ImMessages::M0espout("M0AUXI: auxiliary entry " + std::to_string(k) + " of " + std::to_string(auxcnt) +
                                 " would start at byte " + std::to_string(entry) + " of " + path +
                                 ", past the block ending at byte " + std::to_string(block_end));
            return -4;
        }
        std::int32_t hed[4];
        if (ImFileCache::Imread(file, entry, sizeof hed, hed) != 0) return -4;
        std::int32_t marker = 0, total = 0, namelen = 0, datalen = 0;
        m0auxhed(hed, marker, total, namelen, datalen);
        // In 64 bits so damaged counts cannot wrap; total < parts also ensures a total of at least
        // 16, so ENTRY always moves forward.
        const std::int64_t parts = std::int64_t{kAuxHeaderBytes} + namelen + datalen;
        if (namelen < 0 || datalen < 0 || total < parts || entry + total > block_end) {
            ImMessages::M0espout("M0AUXI: bad auxiliary entry " + std::to_string(k) + " at byte " +
                                 std::to_string(entry) + " of " + path + ": size " + std::to_string(total) +
                                 " for 16 + " + std::to_string(namelen) + " + " + std::to_string(datalen) +
                                 " bytes, block ends at byte " + std::to_string(block_end));
            return -4;
        }
        if (static_cast<std::size_t>(namelen) == wanted.size()) {
            if (ImFileCache::Imread(file, entry + kAuxHeaderBytes, namelen, entry_name.data()) != 0) return -5;
            if (entry_name == wanted) {
                const std::int64_t count =
                    std::min({std::int64_t{datalen}, std::int64_t{maxbytes}, static_cast<std::int64_t>(buf.size())});
                if (count > 0 &&
                    ImFileCache::Imread(file, entry + kAuxHeaderBytes + namelen, count, buf.data()) != 0)
                    return -5;
                order = marker;
                return static_cast<std::int32_t>(std::max<std::int64_t>(count, 0));
            }
        }
        // An entry at byte 1000 with total 40, name 8 and data 16 passes the checks (parts 40),
        // and the next starts at byte 1040.
        entry += total;
    }
    return 0;
}

}  // namespace ImAreaAux
