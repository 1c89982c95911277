// The request block of the remote-data framing, shared by the client, the relay
// program and a server: 64 words (256 bytes). The client sends the first 160 bytes
// (the header), the server answers with the data count (bytes 160-163) and, at the
// end of the transaction, the 92-byte trailer (bytes 164-255). Numeric words marked
// big-endian travel in network byte order; read and write them with word()/set_word().
//
// Before the header the client writes a 16-byte pre-header to the relay: the word 1
// (big-endian), then the block's bytes 0-3, 4-7 and 32-35.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/HeskBinaryIO.hpp"

namespace ImRdaBlock {

inline constexpr std::size_t kBlockBytes = 256;
inline constexpr std::size_t kHeaderBytes = 160;   // bytes 0-159, sent by the client
inline constexpr std::size_t kTrailerBytes = 92;   // bytes 164-255, sent by the server
inline constexpr std::size_t kPreHeaderBytes = 16;  // written to the relay before the header

// Byte offsets.
inline constexpr std::size_t kServerAddress = 0;   // IPv4, network order
inline constexpr std::size_t kMode = 4;            // big-endian: 1 none, 2 COMPRESS, 3 GZIP, >1023 a port
inline constexpr std::size_t kClientAddress = 8;   // filled by the server for its log
inline constexpr std::size_t kUser = 12;           // user initials, four characters
inline constexpr std::size_t kProject = 16;        // big-endian
inline constexpr std::size_t kZeroWords = 20;      // bytes 20-31 are zero
inline constexpr std::size_t kService = 32;        // four characters
inline constexpr std::size_t kFollowing = 36;      // big-endian: long text plus data bytes after the header
inline constexpr std::size_t kText = 40;           // request text, blank-padded
inline constexpr std::size_t kTextBytes = 120;
inline constexpr std::size_t kLongTextLength = 40;  // big-endian, when the text follows the header
inline constexpr std::size_t kAnswerCount = 160;   // big-endian: data bytes the server sends
inline constexpr std::size_t kCpuTime = 164;       // big-endian, hundredths of a second
inline constexpr std::size_t kReturnCode = 168;    // big-endian on the wire
inline constexpr std::size_t kMessage = 172;       // 72 characters
inline constexpr std::size_t kMessageBytes = 72;
inline constexpr std::size_t kLogWords = 244;      // date yyyddd, start and end time hhmmss

using RequestBlock = std::array<std::uint8_t, kBlockBytes>;

// The big-endian word at byte offset OFFSET.
inline std::int32_t word(const RequestBlock& block, std::size_t offset) noexcept
{
    return hesk::bin::load_be<std::int32_t>(block.data() + offset);
}

inline void set_word(RequestBlock& block, std::size_t offset, std::int32_t value) noexcept
{
    hesk::bin::store_be<std::int32_t>(block.data() + offset, value);
}

}  // namespace ImRdaBlock
