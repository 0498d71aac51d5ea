// Decrypting the body of a CBC or block-CFB file on several cores. Every block's input is ciphertext in
// hand, so a batch is cut at block boundaries and each part chained from the ciphertext block before it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "command/SliceWriter.h"
#include "framework/BlockCipher.h"

namespace vorrel {

/// How the run may spread the body over threads. The defaults suit the machine; tests make them small.
struct ParallelSettings {
    unsigned workers = 0;              ///< 0: one per hardware thread, at most 16; 1: never parallel
    std::size_t slices_per_batch = 0;  ///< 32768-byte slices read per batch; 0: two per worker, at most 16
    /// Inputs of this size or more are read ahead on a thread and, with workers, decrypted in parallel;
    /// smaller ones and unknown sizes (pipes) take the plain sequential loop.
    uint64_t min_input = uint64_t{16} << 20;
};

/// The worker count for this input, or 0 when the body is decrypted the sequential way.
[[nodiscard]] unsigned ParallelWorkerCount(const TCF_cipher& cipher, uint64_t input_size,
                                           const ParallelSettings& settings);

/// The body loop on `workers` (each keyed like `cipher`, and wiped when the run ends), its slices handed to
/// the writer: output and progress lines equal the sequential loop's, and a failure or signal ends it at
/// the same point. The final partial block, short batch and any read failure go through DecryptStream on
/// `cipher`.
[[nodiscard]] int DecryptBodyInParallel(Stream& input, TCF_blockcipher& cipher,
                                        std::vector<std::unique_ptr<TCF_blockcipher>> workers,
                                        const ParallelSettings& settings, SliceWriter& writer);

}  // namespace vorrel
