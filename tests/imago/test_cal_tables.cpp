// Calibration table appliers: every applier and (FROM, TO) pair against an
// out-of-place reference built from the index rules, the listed edge cases, entries
// cut to the delivered size, and indices beyond the table reading 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imago/ImCalTables.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImCalTables;

enum class Applier { Pix, Gva, Avh, Vas, Aaa };

// Passed to mvastb as its offset; reference_index subtracts the same value.
constexpr std::int16_t kVasOffset = 100;

void run(Applier a, std::int32_t n, std::int32_t from, std::int32_t to, void* buf, const std::vector<std::int32_t>& t)
{
    switch (a) {
    case Applier::Pix: mpixtb(n, from, to, buf, t); break;
    case Applier::Gva: mgvatb(n, from, to, buf, t); break;
    case Applier::Avh: mavhtb(n, from, to, buf, t); break;
    case Applier::Vas: mvastb(n, from, to, buf, t, kVasOffset); break;
    case Applier::Aaa: maaatb(n, from, to, buf, t); break;
    }
}

// Values packed at `size` bytes each, in host order.
std::vector<unsigned char> pack(const std::vector<std::int64_t>& values, int size, std::size_t room)
{
    // The room is prefilled with 0xEE so that bytes no applier should touch can be checked.
    std::vector<unsigned char> out(room, 0xEE);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value is cut to its low size bytes. For example, −5 packed at size 2 is stored as
        // 0xFFFB.
        const std::uint32_t v = static_cast<std::uint32_t>(values[i]);
        if (size == 1) out[i] = static_cast<std::uint8_t>(v);
        if (size == 2) {
            const std::uint16_t h = static_cast<std::uint16_t>(v);
            std::memcpy(&out[2 * i], &h, 2);
        }
        if (size == 4) std::memcpy(&out[4 * i], &v, 4);
    }
    return out;
}

// With is_signed set, the top bit of the size is sign-extended, so 0xFFFF at size 2 reads as −1.
std::vector<std::int64_t> unpack(const std::vector<unsigned char>& buf, int size, std::size_t n, bool is_signed)
{
    std::vector<std::int64_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = 0;
        std::memcpy(&u, &buf[size * i], static_cast<std::size_t>(size));
        const int bits = 8 * size;
        std::int64_t v = u;
        if (is_signed && bits < 64 && (v >> (bits - 1)) & 1) v -= std::int64_t{1} << bits;
        out[i] = v;
    }
    return out;
}

// The table index of a raw value (the stored bits, read unsigned) by each rule.
std::int64_t reference_index(Applier a, std::int64_t raw_unsigned, int from, int to)
{
    const int bits = 8 * from;
    // s is the stored value read as signed at the source width: 65535 from 2 bytes is −1.
    const std::int64_t s = raw_unsigned >= (std::int64_t{1} << (bits - 1)) ? raw_unsigned - (std::int64_t{1} << bits)
                                                                           : raw_unsigned;
    switch (a) {
    case Applier::Pix: return raw_unsigned;
    // The halving is done on the unsigned value, so 65535 gives 32767, not −1.
    case Applier::Gva: return raw_unsigned / 2;
    // Floor division, so −1 and −32 both give −1, an index before the table that reads 0.
    case Applier::Avh: return s >= 0 ? s / 32 : -((-s + 31) / 32);  // floor division
    case Applier::Vas: {
        // The difference wraps in the width of the stored value.
        const std::int64_t span = std::int64_t{1} << bits;
        // For example, from 2, raw 108 gives d = 8 and index 1, while raw 50 gives −50 and index
        // 0. From 4, raw 0x80000000 wraps to 2^31 − 100, whose index is far beyond any table.
        const std::int64_t d = ((s - kVasOffset + span / 2) % span + span) % span - span / 2;
        return d < 0 ? 0 : d / 8;
    }
    case Applier::Aaa: {
        // The clamp limit is 32760 only for 2-byte input going to another size; otherwise it is
        // 32670. So 32767 gives index 4095 or 4083.
        const std::int64_t c = from == 2 && to != 2 ? 32760 : 32670;
        return (s < 0 ? 0 : s > c ? c : s) / 8;
    }
    }
    return -1;
}

std::int64_t cut(std::int64_t entry, int to)
{
    const std::uint32_t u = static_cast<std::uint32_t>(entry);
    // Keeps the low 8·to bits of the entry; at 4 bytes, all 32 bits.
    return to == 4 ? u : u & ((1u << (8 * to)) - 1);
}

TEST(CalTables, EveryApplierAndSizePairMatchesTheIndexRule)
{
    // Entries that differ in every byte so a wrong index or a wrong cut shows.
    std::vector<std::int32_t> table(40000);
    // The multiply and XOR make entries whose bytes differ from one index to the next, so a
    // neighbouring index or a wrong byte cut shows.
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<std::int32_t>(0x01020304u * (k + 1) ^ (k << 8));

    const std::vector<std::int64_t> raw1 = {0, 1, 7, 8, 127, 128, 200, 255};
    const std::vector<std::int64_t> raw2 = {0, 1, 99, 100, 107, 108, 255, 4096, 32767, 32768, 65531, 65535};
    // The raw sets hit the sign edges, 100/107/108 around the offset and the steps of 8, and the
    // two's-complement −5 (65531, 0xFFFFFFFB).
    const std::vector<std::int64_t> raw4 = {0, 2, 100, 108, 33000, 65535, 70000, 0x7FFFFFFF, 0x80000000LL, 0xFFFFFFFBLL};

    for (Applier a : {Applier::Pix, Applier::Gva, Applier::Avh, Applier::Vas, Applier::Aaa}) {
        for (int from : {1, 2, 4}) {
            for (int to : {1, 2, 4}) {
                const auto& raw = from == 1 ? raw1 : from == 2 ? raw2 : raw4;
                const std::size_t n = raw.size();
                auto buf = pack(raw, from, 4 * n);
                const auto before = buf;
                run(a, static_cast<std::int32_t>(n), from, to, buf.data(), table);
                const std::string where =
                    "applier " + std::to_string(static_cast<int>(a)) + " from " + std::to_string(from) + " to " + std::to_string(to);
                // For 1-byte input, only mpixtb converts; every other applier must leave the
                // buffer byte for byte.
                if (from == 1 && a != Applier::Pix) {
                    EXPECT_EQ(buf, before) << where;
                    continue;
                }
                const auto got = unpack(buf, to, n, false);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int64_t k = reference_index(a, raw[i], from, to);
                    // An index outside the table expects entry 0, whatever the applier.
                    const std::int64_t entry = k >= 0 && k < static_cast<std::int64_t>(table.size()) ? table[static_cast<std::size_t>(k)] : 0;
                    EXPECT_EQ(got[i], cut(entry, to)) << where << " raw " << raw[i];
                }
                // Bytes beyond the delivered values stay as they were.
                for (std::size_t b = n * static_cast<std::size_t>(std::max(from, to)); b < buf.size(); ++b)
                    EXPECT_EQ(buf[b], 0xEE) << where;
            }
        }
    }
}

TEST(CalTables, ListedCases)
{
    std::vector<std::int32_t> plus1000(65536);
    for (std::size_t k = 0; k < plus1000.size(); ++k) plus1000[k] = static_cast<std::int32_t>(1000 + k);
    std::vector<std::int32_t> identity(40000);
    for (std::size_t k = 0; k < identity.size(); ++k) identity[k] = static_cast<std::int32_t>(k);

    struct Case {
        const char* what;
        Applier a;
        int from, to;
        std::vector<std::int64_t> raw;
        const std::vector<std::int32_t>* table;
        std::vector<std::int64_t> expect;
    };
    const std::vector<Case> cases = {
        {"mpixtb widens 0 and 255", Applier::Pix, 1, 2, {0, 255}, &plus1000, {1000, 1255}},
        {"mgvatb halves", Applier::Gva, 2, 4, {65535, 1, 2}, &identity, {32767, 0, 1}},
        {"mvastb offset 100", Applier::Vas, 2, 2, {50, 100, 107, 108}, &identity, {0, 0, 0, 1}},
        {"maaatb 2 to 4, limit as for 2 to 1", Applier::Aaa, 2, 4, {-5, 32767}, &identity, {0, 4095}},
        {"maaatb 2 to 2", Applier::Aaa, 2, 2, {-5, 32767}, &identity, {0, 4083}},
        {"mavhtb 0..32767", Applier::Avh, 2, 2, {0, 31, 32, 32767}, &identity, {0, 0, 1, 1023}},
    };
    for (const Case& c : cases) {
        auto buf = pack(c.raw, c.from, 4 * c.raw.size());
        run(c.a, static_cast<std::int32_t>(c.raw.size()), c.from, c.to, buf.data(), *c.table);
        EXPECT_EQ(unpack(buf, c.to, c.raw.size(), false), c.expect) << c.what;
    }
}

TEST(CalTables, IndicesBeyondTheTableGiveZero)
{
    // A 256-entry brightness table met by values it was not built for.
    std::vector<std::int32_t> table(256, 77);
    struct Case {
        Applier a;
        int from;
        std::int64_t raw;
    };
    // Each raw value lands past entry 255: Gva 512 halves to 256, Avh −32 and −1 floor to −1, Vas
    // 0x7FFFFFFF stays large after the offset, and Aaa 32767 clamps to index 4095.
    for (const Case c : {Case{Applier::Pix, 2, 256}, {Applier::Pix, 4, 0xFFFFFFFFLL}, {Applier::Gva, 2, 512},
                         {Applier::Avh, 2, -32}, {Applier::Avh, 4, -1}, {Applier::Vas, 4, 0x7FFFFFFF},
                         {Applier::Aaa, 2, 32767}}) {
        // The second value, 0, indexes entry 0 in every rule and so must read 77, showing the
        // applier did run.
        auto buf = pack({c.raw, 0}, c.from, 8);
        run(c.a, 2, c.from, 4, buf.data(), table);
        EXPECT_EQ(unpack(buf, 4, 2, true), (std::vector<std::int64_t>{0, 77})) << static_cast<int>(c.a) << " " << c.raw;
    }
    // An empty table gives 0 everywhere.
    auto buf = pack({5, 6}, 2, 8);
    // With an empty table every index is beyond it, so every value becomes 0.
    mpixtb(2, 2, 2, buf.data(), std::span<const std::int32_t>{});
    EXPECT_EQ(unpack(buf, 2, 2, false), (std::vector<std::int64_t>{0, 0}));
}

TEST(CalTables, NothingHappensForNoValuesOrUnsupportedSizes)
{
    // A table of 9s means any conversion would change the packed 1 and 2.
    std::vector<std::int32_t> table(70000, 9);
    for (Applier a : {Applier::Pix, Applier::Gva, Applier::Avh, Applier::Vas, Applier::Aaa}) {
        struct Case {
            std::int32_t n, from, to;
        };
        // No values, a negative count, sizes 3 or 0 on either side, and a target of 8 bytes must
        // each leave the buffer as it was.
        for (const Case c : {Case{0, 2, 2}, {-3, 2, 2}, {2, 3, 2}, {2, 2, 3}, {2, 0, 1}, {2, 2, 8}}) {
            auto buf = pack({1, 2}, 2, 16);
            const auto before = buf;
            run(a, c.n, c.from, c.to, buf.data(), table);
            EXPECT_EQ(buf, before) << static_cast<int>(a) << " n " << c.n << " " << c.from << "->" << c.to;
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
