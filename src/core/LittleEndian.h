#pragma once
// Little-endian field types for fixed binary layouts. A layout is declared once
// as a struct of these types; since every member is a byte array, the struct has
// no padding and its size is the sum of its fields (checked with static_assert
// at each layout).
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarnwell {

template <typename T>
struct LittleEndian {
    static_assert(std::is_integral_v<T> || std::is_floating_point_v<T>);
    using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                 std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

    std::array<std::uint8_t, sizeof(T)> bytes{};

    LittleEndian() = default;
    LittleEndian(T value) { set(value); }
    LittleEndian& operator=(T value) { set(value); return *this; }
    operator T() const { return get(); }

    void set(T value)
    {
        const Bits bits = std::bit_cast<Bits>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    T get() const
    {
        Bits bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
        return std::bit_cast<T>(bits);
    }
};

using le_int16 = LittleEndian<std::int16_t>;
using le_uint16 = LittleEndian<std::uint16_t>;
using le_int32 = LittleEndian<std::int32_t>;
using le_uint32 = LittleEndian<std::uint32_t>;
using le_float32 = LittleEndian<float>;

static_assert(sizeof(le_int16) == 2 && sizeof(le_int32) == 4 && sizeof(le_float32) == 4);

// Appends the bytes of a value to a byte buffer, little-endian.
template <typename T, typename Buffer>
void appendLittleEndian(Buffer& out, T value)
{
    const LittleEndian<T> le(value);
    out.insert(out.end(), le.bytes.begin(), le.bytes.end());
}

// The raw bytes of a layout struct made of the types above.
template <typename Layout>
const std::uint8_t* layoutBytes(const Layout& layout)
{
    static_assert(std::is_trivially_copyable_v<Layout> && alignof(Layout) == 1);
    return reinterpret_cast<const std::uint8_t*>(&layout);
}

} // namespace tarnwell
