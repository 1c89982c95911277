/*
 * Writes PRDX product records into a 128-word block. put_prdx_record lays out one record's 19
 * words from a 1-based position, with put_text splitting text fields into 4-character words, and
 * prdx_cal_block calls it once at word 1.
 */
#include "area_writer/PrdxCalBlock.hpp"

#include <cstring>

#include "area_writer/AreaWriter.hpp"

namespace area_writer {

namespace {

// Characters of TEXT, blank-padded or cut to N words, into BLOCK from index AT.
void put_text(std::vector<std::int32_t>& block, std::size_t at, std::string text, std::size_t n)
{
    // Padding or cutting to exactly 4n characters guarantees that every substr below takes four
    // characters.
    text.resize(4 * n, ' ');
    // at() throws std::out_of_range if the text would run past the end of the block.
    for (std::size_t i = 0; i < n; ++i) block.at(at + i) = text_word(std::string_view(text).substr(4 * i, 4));
}

}  // namespace

void put_prdx_record(std::vector<std::int32_t>& block, std::int32_t p, const PrdxRecord& r)
{
    // resize grows a shorter block with zero words and cuts a longer one to 128 words.
    block.resize(128, 0);
    // P = 1 gives index 0. The record's last word is at index p + 17, so P must lie between 1 and
    // 110 or an at() call throws.
    const auto at = static_cast<std::size_t>(p - 1);
    put_text(block, at, r.name, 1);
    block.at(at + 1) = r.algorithm;
    block.at(at + 2) = r.multiplier;
    block.at(at + 3) = r.addend;
    block.at(at + 4) = r.text_scale;
    block.at(at + 5) = r.days;
    put_text(block, at + 6, r.description, 8);
    put_text(block, at + 14, r.unit, 2);
    block.at(at + 16) = r.kind;
    block.at(at + 17) = r.range_low;
    block.at(at + 18) = r.range_high;
}

std::vector<std::int32_t> prdx_cal_block(const PrdxRecord& record)
{
    std::vector<std::int32_t> block(128, 0);
    put_prdx_record(block, 1, record);
    return block;
}

}  // namespace area_writer
