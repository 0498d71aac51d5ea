#include "command/platform/RandomPosix.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "command/platform/Platform.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

// Returns false when the call does not exist or refuses; the caller then tries the device.
bool FillFromGetrandom(std::span<uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Starts again at offset 0, so bytes left by a getrandom attempt that failed midway are
// overwritten.
bool FillFromDevice(std::span<uint8_t> buffer) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    // End of file or a read error leaves the count short, which counts as failure.
    return done == buffer.size();
}

}  // namespace

void PosixRandomBytes(std::span<uint8_t> buffer) {
    if (FillFromGetrandom(buffer) || FillFromDevice(buffer)) return;
    // Either attempt may have filled part of the buffer; wipe it before the exception leaves.
    SecureWipe(buffer.data(), buffer.size());
    throw ERandomError(kRandomUnavailable);
}

}  // namespace vorrel
