#include "imago/ImCalTables.hpp"

#include <cstring>
#include <type_traits>

namespace ImCalTables {

namespace {

// The unsigned type of a stored value of B bytes.
template <int B>
using Raw = std::conditional_t<B == 1, std::uint8_t, std::conditional_t<B == 2, std::uint16_t, std::uint32_t>>;

template <int B>
Raw<B> load(const unsigned char* p)
{
    Raw<B> v;
    std::memcpy(&v, p, B);
    return v;
}

// The low-order B bytes of the entry.
template <int B>
void store(unsigned char* p, std::int32_t entry)
{
    const Raw<B> v = static_cast<Raw<B>>(static_cast<std::uint32_t>(entry));
    std::memcpy(p, &v, B);
}

// Replaces n values of From bytes by the table entries at index(raw), written as To
// bytes; an index outside the table gives 0.
template <int From, int To, class Index>
void apply(std::int32_t n, unsigned char* b, std::span<const std::int32_t> table, const Index& index)
{
    const std::int64_t size = static_cast<std::int64_t>(table.size());
    const std::int32_t* t = table.data();
    const auto one = [&](std::int64_t i) {
        const std::int64_t k = index(load<From>(b + i * From));
        store<To>(b + i * To, k >= 0 && k < size ? t[k] : 0);
    };
    if constexpr (To > From) {
        for (std::int64_t i = n - 1; i >= 0; --i) one(i);
    } else {
        for (std::int64_t i = 0; i < n; ++i) one(i);
    }
}

template <int From, class Index>
void to_size(std::int32_t n, std::int32_t to, unsigned char* b, std::span<const std::int32_t> table,
             const Index& index)
{
    switch (to) {
    case 1: apply<From, 1>(n, b, table, index); break;
    case 2: apply<From, 2>(n, b, table, index); break;
    case 4: apply<From, 4>(n, b, table, index); break;
    default: break;
    }
}

// Runs the applier for a supported pair; one-byte input only where allowed.
template <class Index>
void dispatch(std::int32_t n, std::int32_t from, std::int32_t to, void* buf, std::span<const std::int32_t> table,
              bool one_byte_input, const Index& index)
{
    if (n < 1 || buf == nullptr) return;
    unsigned char* b = static_cast<unsigned char*>(buf);
    switch (from) {
    case 1:
        if (one_byte_input) to_size<1>(n, to, b, table, index);
        break;
    case 2: to_size<2>(n, to, b, table, index); break;
    case 4: to_size<4>(n, to, b, table, index); break;
    default: break;
    }
}

// The raw value read as signed of its own width.
template <class R>
std::int64_t as_signed(R raw)
{
    return static_cast<std::make_signed_t<R>>(raw);
}

}  // namespace

void mpixtb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table)
{
    dispatch(n, from, to, buf, table, true, [](auto raw) { return static_cast<std::int64_t>(raw); });
}

void mgvatb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table)
{
    dispatch(n, from, to, buf, table, false, [](auto raw) { return static_cast<std::int64_t>(raw) / 2; });
}

void mavhtb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table)
{
    // Arithmetic shift: negative values give negative indices, which read as 0.
    dispatch(n, from, to, buf, table, false, [](auto raw) { return as_signed(raw) >> 5; });
}

void mvastb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table, const std::int16_t& offset)
{
    const std::int16_t off = offset;
    dispatch(n, from, to, buf, table, false, [off](auto raw) {
        using R = decltype(raw);
        // The difference wraps in the width of the stored value.
        const auto d = static_cast<std::make_signed_t<R>>(static_cast<R>(raw - static_cast<R>(off)));
        return d < 0 ? std::int64_t{0} : static_cast<std::int64_t>(d) >> 3;
    });
}

void maaatb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table)
{
    const std::int64_t top = from == 2 && (to == 1 || to == 4) ? 32760 : 32670;
    dispatch(n, from, to, buf, table, false, [top](auto raw) {
        const std::int64_t v = as_signed(raw);
        return (v < 0 ? 0 : v > top ? top : v) >> 3;
    });
}

}  // namespace ImCalTables
