/*
 * Builds the MSG text calibration blocks, the MTST/FY2 and COMS table blocks, and detector
 * documentation bytes. Each MSG record is a run of formatted reals forced to 104 characters; the
 * records are joined and turned into words by text_block. Both table blocks start as 6,528 zero
 * words and are filled at fixed indices. mtst_cal_block uses mtst_table_byte both to place each
 * infrared table and to store that table's byte offset in the block.
 */
#include "area_writer/MsgTableCalBlocks.hpp"

#include <cstring>

#include "common/HeskFormat.hpp"

namespace area_writer {

std::string msg_record(const MsgCoefficients& c)
{
    std::string r;
    for (const double v : c) r += hesk::fmt::E(v, 17, 10);
    // resize forces exactly 104 characters, padding with blanks or cutting.
    r.resize(104, ' ');
    return r;
}

std::vector<std::int32_t> text_block(std::string_view text)
{
    std::string t(text);
    // Rounds the length up to a multiple of 4, so 105 characters become 108 characters (27 words).
    // memcpy keeps the characters in memory order within each word.
    t.resize((t.size() + 3) / 4 * 4, ' ');
    std::vector<std::int32_t> words(t.size() / 4);
    std::memcpy(words.data(), t.data(), t.size());
    return words;
}

std::vector<std::int32_t> msg_cal_block(const std::vector<MsgCoefficients>& bands, bool tagged)
{
    std::string text = tagged ? "MSGT" : "";
    for (const MsgCoefficients& c : bands) {
        text += msg_record(c);
        // An untagged block keeps only the first record. An empty list gives no words when
        // untagged and only the tag word when tagged.
        if (!tagged) break;
    }
    return text_block(text);
}

// Band 2 starts at byte 2,048 and each later band 4,096 bytes (1,024 words) further on, so band 5
// starts at byte 14,336.
std::int32_t mtst_table_byte(std::int32_t band) { return kFirstIrTableByte + 4096 * (band - 2); }

std::vector<std::int32_t> mtst_cal_block(std::string_view kind, const std::array<std::array<std::int32_t, 64>, 4>& det,
                                         const std::array<CountTable, 4>& infrared)
{
    std::vector<std::int32_t> w(kTableBlockWords, 0);
    std::string k(kind);
    k.resize(4, ' ');
    std::memcpy(&w[4], k.data(), 4);
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t i = 0; i < 64; ++i) w[192 + 64 * d + i] = det[d][i];
    for (std::int32_t b = 2; b <= 5; ++b) {
        const std::int32_t at = mtst_table_byte(b);
        // Index 3 + 2b is 1-based word 4 + 2b, which gives indices 7, 9, 11 and 13 for bands 2 to
        // 5.
        w[static_cast<std::size_t>(3 + 2 * b)] = at;
        const auto& t = infrared[static_cast<std::size_t>(b - 2)];
        // Dividing by 4 turns the byte offset into a word index, 512 for band 2.
        for (std::size_t c = 0; c < kTableCounts; ++c) w[static_cast<std::size_t>(at / 4) + c] = t[c];
    }
    return w;
}

std::vector<std::int32_t> coms_cal_block(const std::array<CountTable, 5>& bands)
{
    std::vector<std::int32_t> w(kTableBlockWords, 0);
    for (std::size_t b = 0; b < 5; ++b)
        for (std::size_t c = 0; c < kTableCounts; ++c) w[191 + 1024 * b + c] = bands[b][c];
    return w;
}

std::vector<std::uint8_t> detector_doc(int detector)
{
    std::vector<std::uint8_t> doc(8, 0);
    static constexpr std::array<std::uint8_t, 5> kCode{0x00, 0x6C, 0xB4, 0xD8, 0xFC};
    // Detectors outside 0 to 4 also leave all eight bytes 0.
    if (detector >= 0 && detector <= 4) doc[6] = doc[7] = kCode[static_cast<std::size_t>(detector)];
    return doc;
}

}  // namespace area_writer
