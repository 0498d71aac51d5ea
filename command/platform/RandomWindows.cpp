// The system's random generator (BCryptGenRandom with the preferred generator, no provider handle).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "command/platform/PlatformWindows.h"
#include "format/Messages.h"

namespace vorrel {

void WindowsRandomBytes(std::span<uint8_t> buffer) {
    constexpr std::size_t kLargestCall = 0x7FFFFFFF;  // the count is a ULONG
    for (std::size_t done = 0; done < buffer.size();) {
        const std::size_t n = std::min(buffer.size() - done, kLargestCall);
        if (BCryptGenRandom(nullptr, buffer.data() + done, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
            0) {
            SecureWipe(buffer.data(), buffer.size());
            throw ERandomError(kRandomUnavailable);
        }
        done += n;
    }
}

}  // namespace vorrel
