// Out-of-line helpers: BytesEqual stays a real call so the optimiser cannot add an early exit.
#include "framework/Helpers.h"

namespace vorrel {

void XorBytes(uint8_t* dest, const uint8_t* source, int32_t size) noexcept {
    for (int32_t i = 0; i < size; ++i) dest[i] = static_cast<uint8_t>(dest[i] ^ source[i]);
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool BytesEqual(const uint8_t* a, const uint8_t* b, int32_t size) noexcept {
    uint8_t diff = 0;
    for (int32_t i = 0; i < size; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

}  // namespace vorrel
