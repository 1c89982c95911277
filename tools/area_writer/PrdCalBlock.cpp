/*
 * Builds the PRD and PRD2 blocks as fixed-size zero-filled word vectors, writing each entry's
 * fields at a fixed stride and converting text fields with text_word.
 */
#include "area_writer/PrdCalBlock.hpp"

#include "area_writer/AreaWriter.hpp"

namespace area_writer {

std::vector<std::int32_t> prd_cal_block(const std::vector<PrdSegment>& segments)
{
    std::vector<std::int32_t> w(128, 0);
    // Entries past the twelfth are ignored. Twelve entries of 8 words use indices 0 to 95, so
    // indices 96 to 127 stay 0.
    for (std::size_t k = 0; k < segments.size() && k < 12; ++k) {
        const PrdSegment& s = segments[k];
        const std::size_t at = 8 * k;
        w[at] = text_word(s.unit);
        w[at + 1] = s.outlo;
        w[at + 2] = s.outhi;
        w[at + 3] = s.inlo;
        w[at + 4] = s.inhi;
        w[at + 5] = text_word(s.label);
        w[at + 6] = s.scale;
        w[at + 7] = s.miss;
    }
    return w;
}

std::vector<std::int32_t> prd2_cal_block(const std::vector<Prd2Band>& bands)
{
    std::vector<std::int32_t> w(350, 0);
    // Bands past the 35th are dropped, and 35 bands of 10 words fill all 350 words.
    for (std::size_t b = 0; b < bands.size() && b < 35; ++b) {
        const Prd2Band& r = bands[b];
        // A band with an empty code keeps its 10 words 0 but still takes its slot, so band b
        // always starts at index 10(b-1).
        if (r.code.empty()) continue;
        const std::size_t at = 10 * b;
        w[at] = text_word(r.code);
        w[at + 1] = r.x1;
        w[at + 2] = r.x2;
        w[at + 3] = r.y1;
        w[at + 4] = r.y2;
        w[at + 5] = text_word(r.label);
        w[at + 6] = r.scale;
        w[at + 7] = r.missing;
        w[at + 8] = r.y1d;
        w[at + 9] = r.y2d;
    }
    return w;
}

}  // namespace area_writer
