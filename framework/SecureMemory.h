// Wipes the optimiser cannot remove, self-wiping key tables and a wiping byte vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace vorrel {

/// Fill n bytes with value so that the store survives dead-store elimination. GCC and Clang: a plain fill
/// (at memset speed: key schedules re-wipe kilobytes per passphrase) followed by an empty asm that is told it
/// reads the memory, so the fill cannot be dropped. Elsewhere: volatile byte writes.
inline void SecureFill(void* p, std::size_t n, uint8_t value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    if (n == 0) return;
    std::memset(p, value, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    auto* v = static_cast<volatile uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = value;
#endif
}
inline void SecureWipe(void* p, std::size_t n) noexcept { SecureFill(p, n, 0); }

/// A fixed table of key material that wipes itself when it dies.
template <typename T, std::size_t N>
struct WipedArray {
    std::array<T, N> data{};

    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { Fill(0); }

    void Fill(uint8_t value) noexcept { SecureFill(data.data(), sizeof(data), value); }
    constexpr T& operator[](std::size_t i) noexcept { return data[i]; }
    constexpr const T& operator[](std::size_t i) const noexcept { return data[i]; }
    T* begin() noexcept { return data.data(); }
    // cppcheck misreads data() as an integer in one instantiation; this is pointer arithmetic.
    // cppcheck-suppress CastIntegerToAddressAtReturn
    T* end() noexcept { return data.data() + N; }
    T* Data() noexcept { return data.data(); }
    const T* Data() const noexcept { return data.data(); }
    static constexpr std::size_t size() noexcept { return N; }
    static constexpr std::size_t Bytes() noexcept { return sizeof(T) * N; }
};

/// Allocator that wipes every block before it is released (also on vector growth).
template <typename T>
struct SecureAllocator {
    using value_type = T;
    SecureAllocator() noexcept = default;
    template <typename U>
    // cppcheck-suppress noExplicitConstructor ; allocators convert implicitly across rebinds, as std::allocator
    SecureAllocator(const SecureAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        SecureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const SecureAllocator<U>&) const noexcept {
        return true;
    }
};

/// Passphrases and other growable secrets.
using SecureBytes = std::vector<uint8_t, SecureAllocator<uint8_t>>;

inline std::string_view AsText(const SecureBytes& bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vorrel
