// The chunk records of a netCDF-4 file, found in its bytes without the HDF5 library, to
// damage one the way an inverted byte does; and chunks stored directly with the HDF5
// library (DirectChunks), as a writer of chunks stores them.
//
// The netCDF library indexes the chunks of a fixed-size variable with a version-1 B-tree
// of the HDF5 format. A leaf node ("TREE", node type 1, level 0) holds, after its 24-byte
// head (signature, type, level, entry count, two sibling addresses of 8 bytes), one
// record per chunk: the chunk's stored size (4 bytes), its filter mask (4 bytes: a set
// bit marks a filter skipped), its offset (one 8-byte element index per dimension and a
// last 0), then the 8-byte address of its stored bytes. The first record's filter mask is
// thus 28 bytes after the node's signature. A record is told to be the variable's by what
// it points to: the stored bytes, expanded with zlib, are the raw bytes of the chunk, or,
// for a variable without compression, they are the raw bytes as stored (shuffled where
// the variable has the shuffle filter: byte j of element i moved to j x elements + i).
#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chunk_records {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::size_t mask_at = 0;             // byte of the filter mask in the file (its stored size is
                                         // the 4 bytes before, its offset the 8 bytes per dimension after)
    std::uint32_t stored = 0;            // the chunk's stored size
    std::uint32_t mask = 0;              // its filter mask
    std::vector<std::uint64_t> offset;   // its first element, slowest dimension first
    std::uint64_t address = 0;           // where its stored bytes begin
};

template <typename T>
T little_endian(const Bytes& file, std::size_t at)
{
    T v{};
    std::memcpy(&v, file.data() + at, sizeof v);  // the tests run on little-endian hosts
    return v;
}

// Every record of every leaf node of the file's chunk indexes, read as records of a
// variable of the given rank (those of other ranks come out as records pointing nowhere
// sensible, and match no chunk).
inline std::vector<Record> leaf_records(const Bytes& file, int rank)
{
    std::vector<Record> records;
    const std::size_t key = 8 + 8 * static_cast<std::size_t>(rank + 1);
    const std::uint8_t signature[4] = {'T', 'R', 'E', 'E'};
    for (std::size_t p = 0; p + 24 <= file.size(); ++p) {
        if (std::memcmp(file.data() + p, signature, 4) != 0 || file[p + 4] != 1 || file[p + 5] != 0) continue;
        const auto entries = little_endian<std::uint16_t>(file, p + 6);
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t at = p + 24 + e * (key + 8);
            if (at + key + 8 > file.size()) break;
            Record r;
            r.mask_at = at + 4;
            r.stored = little_endian<std::uint32_t>(file, at);
            r.mask = little_endian<std::uint32_t>(file, at + 4);
            for (int d = 0; d < rank; ++d) r.offset.push_back(little_endian<std::uint64_t>(file, at + 8 + 8 * d));
            r.address = little_endian<std::uint64_t>(file, at + key);
            records.push_back(r);
        }
    }
    return records;
}

// The stored bytes of a record expanded with zlib; nullopt where they are no zlib
// stream of exactly raw_size bytes.
inline std::optional<Bytes> expanded(const Bytes& file, const Record& r, std::size_t raw_size)
{
    if (r.address > file.size() || r.stored > file.size() - r.address) return std::nullopt;
    Bytes out(raw_size + 1);
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, file.data() + r.address, r.stored) != Z_OK || n != raw_size) return std::nullopt;
    out.resize(n);
    return out;
}

// The one record, among those of the given rank, whose compressed bytes expand to raw
// (the chunk's values as stored, in the host's byte order). The test fails where there
// is not exactly one, or where its mask is not 0 (a record of a compressed chunk).
inline Record record_of(const Bytes& file, int rank, std::span<const std::uint8_t> raw)
{
    std::vector<Record> found;
    for (const Record& r : leaf_records(file, rank)) {
        const std::optional<Bytes> values = expanded(file, r, raw.size());
        if (values && std::equal(values->begin(), values->end(), raw.begin())) found.push_back(r);
    }
    EXPECT_EQ(found.size(), 1u) << "records of a chunk of " << raw.size() << " bytes";
    if (found.empty()) return {};
    EXPECT_EQ(found.front().mask, 0u);
    EXPECT_LT(found.front().stored, raw.size());
    return found.front();
}

// The one record, among those of the given rank, whose stored bytes are exactly stored
// (a chunk of a variable without compression). The test fails where there is not exactly
// one.
inline Record record_storing(const Bytes& file, int rank, std::span<const std::uint8_t> stored)
{
    std::vector<Record> found;
    for (const Record& r : leaf_records(file, rank))
        if (r.stored == stored.size() && r.address <= file.size() && stored.size() <= file.size() - r.address &&
            std::equal(stored.begin(), stored.end(), file.begin() + static_cast<std::ptrdiff_t>(r.address)))
            found.push_back(r);
    EXPECT_EQ(found.size(), 1u) << "records storing " << stored.size() << " bytes";
    return found.empty() ? Record{} : found.front();
}

// The bytes of a chunk of elements of element_size bytes as the shuffle filter stores
// them: the first bytes of every element, then the second bytes, and so on.
inline Bytes shuffled(std::span<const std::uint8_t> raw, std::size_t element_size)
{
    const std::size_t elements = raw.size() / element_size;
    Bytes out(raw.size());
    for (std::size_t i = 0; i < elements; ++i)
        for (std::size_t j = 0; j < element_size; ++j) out[j * elements + i] = raw[i * element_size + j];
    return out;
}

// The file with the byte at `at` inverted: with a record's mask_at, mask_at - 4 (the low
// byte of its stored size) or mask_at + 4 + 8 d + k (byte k of its offset along dimension d).
inline Bytes inverted_byte(Bytes file, std::size_t at)
{
    file[at] = static_cast<std::uint8_t>(~file[at]);
    return file;
}

// The zlib stream of bytes (compress2 at level 1, as netCDF's deflate level 1 writes).
inline Bytes zlib_stream(std::span<const std::uint8_t> bytes)
{
    Bytes out(compressBound(static_cast<uLong>(bytes.size())));
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &n, bytes.data(), static_cast<uLong>(bytes.size()), 1), Z_OK);
    out.resize(n);
    return out;
}

// The bytes a zlib stream inflates to; the test fails where they are no whole stream.
inline Bytes inflated(std::span<const std::uint8_t> stream, std::size_t most)
{
    Bytes out(most + 1);
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(n);
    return out;
}

// A zlib stream that inflates to bytes zeros (whole MiB), made without compressing them
// all: after a full flush the compressor starts afresh, so every MiB after the first
// compresses to the same bytes; the end holds the zeros' Adler-32 (their count modulo
// 65521 in the high half, 1 in the low).
inline Bytes zlib_bomb(std::uint64_t bytes)
{
    constexpr std::size_t kStep = std::size_t{1} << 20;
    const Bytes zeros(kStep, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const auto step = [&](int flush, std::size_t in) {
        Bytes out(compressBound(kStep) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(in);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    Bytes stream = step(Z_FULL_FLUSH, kStep);
    const Bytes again = step(Z_FULL_FLUSH, kStep);
    Bytes end = step(Z_FINISH, 0);
    deflateEnd(&z);
    for (std::uint64_t made = kStep; made < bytes; made += kStep) stream.insert(stream.end(), again.begin(), again.end());
    const auto adler = static_cast<std::uint32_t>((bytes % 65521) << 16 | 1);
    end.resize(end.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) end.push_back(static_cast<std::uint8_t>(adler >> shift));
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

// The raw bytes of values, as the file stores them on a little-endian host.
template <typename T>
std::span<const std::uint8_t> raw_bytes(const std::vector<T>& values)
{
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// The file with the low byte of the record's filter mask inverted.
inline Bytes inverted_mask(Bytes file, const Record& r)
{
    file[r.mask_at] = static_cast<std::uint8_t>(~file[r.mask_at]);
    return file;
}

// A variable of a netCDF-4 file open in the HDF5 library, to store chunks directly
// (H5Dwrite_chunk), as a writer of chunks does: with filters marked skipped, as HDF5
// stores a chunk whose optional filter failed, or with bytes of its own.
class DirectChunks {
public:
    DirectChunks(const std::string& path, const char* variable)
        : file_(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT)),
          dataset_(file_ >= 0 ? H5Dopen2(file_, variable, H5P_DEFAULT) : -1)
    {
        EXPECT_GE(dataset_, 0) << path << " " << variable;
    }
    ~DirectChunks()
    {
        if (dataset_ >= 0) H5Dclose(dataset_);
        if (file_ >= 0) H5Fclose(file_);
    }
    DirectChunks(const DirectChunks&) = delete;
    DirectChunks& operator=(const DirectChunks&) = delete;

    // The mask bit of the variable's filter of that id (0 when it has none).
    std::uint32_t bit_of(H5Z_filter_t filter) const
    {
        const hid_t plist = H5Dget_create_plist(dataset_);
        std::uint32_t bit = 0;
        for (int f = 0; f < H5Pget_nfilters(plist); ++f) {
            unsigned flags = 0, config = 0;
            std::size_t n = 0;
            if (H5Pget_filter2(plist, static_cast<unsigned>(f), &flags, &n, nullptr, 0, nullptr, &config) == filter)
                bit = 1u << f;
        }
        H5Pclose(plist);
        return bit;
    }
    void write(std::initializer_list<hsize_t> offset, std::uint32_t mask, std::span<const std::uint8_t> bytes)
    {
        EXPECT_GE(H5Dwrite_chunk(dataset_, H5P_DEFAULT, mask, std::data(offset), bytes.size(), bytes.data()), 0);
    }
    // The chunk's bytes as stored.
    Bytes stored(std::initializer_list<hsize_t> offset) const
    {
        hsize_t size = 0;
        EXPECT_GE(H5Dget_chunk_storage_size(dataset_, std::data(offset), &size), 0);
        Bytes bytes(size);
        std::uint32_t mask = 0;
        EXPECT_GE(H5Dread_chunk(dataset_, H5P_DEFAULT, std::data(offset), &mask, bytes.data()), 0);
        return bytes;
    }

private:
    hid_t file_;
    hid_t dataset_;
};

}  // namespace chunk_records
