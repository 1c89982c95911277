/*
 * Small runtime helpers that share no state. imsleep_ waits a number of milliseconds and ignores
 * anything below 1. m0itime packs signed hours into one ±hhmmss integer. M0insertstring replaces
 * the first occurrence of a piece of text. m0insertstring_ converts blank-padded fields to
 * strings, calls M0insertstring, and writes the result back through a work field. savsiz records
 * each display frame's line and element counts in a record file; the overload without arguments
 * uses "ALLOC.WWW".
 */
#include "imago/ImRuntimeUtil.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/HeskConvert.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImRuntimeUtil {

void imsleep_(const std::int32_t& milliseconds)
{
    if (milliseconds < 1) return;
    ImTextUtil::Imsleep(milliseconds);
}

std::int32_t m0itime(const float& hours)
{
    const float y = std::fabs(hours);
    // Adding 0.5 before truncation rounds to the nearest second: 1.5 h gives 5400.5, which
    // truncates to 5400 s.
    const float seconds = 3600.0f * y + 0.5f;
    const std::int64_t s = hesk::trunc_int(seconds);
    // Packs hours*10000 + minutes*100 + seconds. For 5400 s this is 1*10000 + 30*100 + 0 = 13000.
    // Hours are not reduced, so 25 h packs to 250000.
    const std::int64_t packed = (s / 3600) * 10000 + ((s / 60) % 60) * 100 + s % 60;
    // The magnitude comes from fabs and the sign from the input, so -1.5 h gives -13000.
    const std::int64_t signed_packed = hours < 0.0f ? -packed : packed;
    // The clamp keeps very large hour counts from wrapping when narrowed to 32 bits.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(signed_packed, INT32_MIN, INT32_MAX));
}

std::int32_t M0insertstring(const char* src, const char* target, const char* insert, std::string& out,
                            std::size_t room)
{
    if (src == nullptr || target == nullptr || *target == '\0') return -1;
    if (insert == nullptr) return -2;
    const std::string_view s(src);
    if (s.size() > kInsertChars) return -3;
    // Only the first match is replaced: src "abcab", target "ab" and insert "X" give "Xcab".
    const auto at = s.find(target);
    if (at == std::string_view::npos) return -2;
    const std::size_t tlen = std::strlen(target);
    const std::size_t ilen = std::strlen(insert);
    // The target was found inside s, so tlen is at most s.size() and this cannot underflow.
    const std::size_t result_len = s.size() - tlen + ilen;
    // A result beyond the working size or the caller's room is refused whole.
    if (result_len > kInsertChars || result_len > room) return -3;
    std::string result;
    result.reserve(result_len);
    result.append(s.substr(0, at));
    result.append(insert, ilen);
    result.append(s.substr(at + tlen));
    out = std::move(result);
    return 0;
}

std::int32_t m0insertstring_(std::span<char> string, std::string_view target, std::string_view insert,
                             std::span<char> work, const std::int32_t& maxlen)
{
    const auto trim = [](const char* p, std::size_t n) {
        return ImTextUtil::fsalloc(p, static_cast<std::int32_t>(n));
    };
    // All three fields are converted with their full field length before the C-string search, so
    // target and insert are matched in their converted form.
    const std::string src = trim(string.data(), string.size());
    const std::string tgt = trim(target.data(), target.size());
    const std::string ins = trim(insert.data(), insert.size());
    std::string result;
    // The room is the work field's length, so a result that cannot fit work is refused with -3
    // before anything is written.
    const std::int32_t code = M0insertstring(src.c_str(), tgt.c_str(), ins.c_str(), result, work.size());
    if (code != 0) {
        ImMessages::M0espout("string returned as NULL");
        return -10;
    }
    // work is filled before the maxlen test, so on -11 work holds the result while string keeps
    // its old text.
    ImTextUtil::strtofs(work.data(), result, static_cast<std::int32_t>(work.size()));
    if (static_cast<std::int64_t>(result.size()) > maxlen) return -11;
    ImTextUtil::strtofs(string.data(), result, static_cast<std::int32_t>(string.size()));
    return code;
}

void savsiz() { savsiz("ALLOC.WWW"); }

void savsiz(std::string_view file_name)
{
    // The frame sizes are a session's own file: a session without a directory has none.
    if (ImFileCache::is_session_file(file_name) && ImFileCache::session_folder() < 0) return;
    // The frame count is Imluc(13); frames are numbered from 1.
    const std::int32_t frames = ImUserCommon::Imluc(13);
    for (std::int32_t k = 1; k <= frames; ++k) {
        std::int32_t lines = 0, elements = 0;
        ImFrames::imfsize_(k, lines, elements);
        // Each count is split low byte first: 300 lines give 44 and 1.
        const unsigned char bytes[4] = {static_cast<unsigned char>(lines % 256), static_cast<unsigned char>(lines / 256),
                                        static_cast<unsigned char>(elements % 256),
                                        static_cast<unsigned char>(elements / 256)};
        // Frame k goes to record 1003 + k.
        ImFileCache::lwo(file_name, 1003 + k, 1, bytes);
    }
}

}  // namespace ImRuntimeUtil
