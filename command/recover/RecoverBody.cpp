#include "command/recover/RecoverBody.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "command/DecryptFile.h"
#include "format/FileFormat.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel::recover {

BodySettings BodySettingsForThreads(unsigned threads) {
    // vorrel's own pipeline and policy within the threads this file may use. Threaded, the body runs a
    // reading thread and its transforming threads (one, or one per worker) beside the caller: 3 threads
    // without workers, workers + 2 with them. Below 3 it runs on the caller alone; workers are capped as
    // vorrel caps them.
    BodySettings settings;
    if (threads < 3) settings.min_input = UINT64_MAX;
    settings.workers = threads >= 4 ? std::min(threads - 2, kMaxBodyWorkers) : 1;
    return settings;
}

bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase, std::size_t limit,
                     std::vector<uint8_t>& plain, bool& whole_body) {
    std::unique_ptr<TCF_cipher> cipher = KeyFromVerifier(input, id, mode, passphrase);
    if (!cipher) return false;
    // The head goes through DecryptStream in the body's own slices, so the call sizes, and with them RC4's
    // keystream, are the body's.
    MemoryStream out;
    whole_body = false;
    while (out.Bytes().size() < limit) {
        const int32_t n = cipher->DecryptStream(input, out, kSliceSize);
        if (n < kSliceSize) {
            whole_body = true;
            break;
        }
    }
    cipher->Wipe();
    plain.assign(out.Bytes().begin(),
                 out.Bytes().begin() + static_cast<std::ptrdiff_t>(std::min(limit, out.Bytes().size())));
    return true;
}

}  // namespace vorrel::recover
