// Shared pieces of the fuzz targets: a cursor over the input, a property check and the registry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ciphers/Algorithms.h"

namespace vorrel::fuzz {

/// A broken property is a finding like a crash: say which, and abort so libFuzzer keeps the input.
inline void Require(bool condition, const char* property) {
    if (condition) return;
    (void)std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

/// Takes fields from the front of the input; an exhausted input yields zeros.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
    uint8_t Byte() { return position_ < data_.size() ? data_[position_++] : 0; }
    uint16_t Word() {
        const auto high = static_cast<uint16_t>(Byte() << 8);
        return static_cast<uint16_t>(high | Byte());
    }
    [[nodiscard]] std::span<const uint8_t> Rest() const { return data_.subspan(position_); }

private:
    std::span<const uint8_t> data_;
    std::size_t position_ = 0;
};

/// The registry filled once per fuzzing process and cleared at its exit.
inline void StartUpOnce() { static const AlgorithmsScope algorithms; }

}  // namespace vorrel::fuzz
