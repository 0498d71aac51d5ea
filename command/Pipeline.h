// The body of a run as one pipeline: a source reading slices ahead into a ring of buffers, one stage that
// decrypts (or encrypts) them in place, and one ordered sink that writes each slice, prints its progress
// line and checks for a signal. The one-threaded loop, reading ahead and the parallel body are settings
// of it, chosen by ChooseBody alone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "command/Progress.h"
#include "command/platform/Platform.h"
#include "framework/BlockCipher.h"

namespace vorrel {

/// The body's default policy: parallel workers at most, and the size from which a body is threaded.
inline constexpr unsigned kMaxBodyWorkers = 16;
inline constexpr uint64_t kThreadedBodyMinInput = uint64_t{16} << 20;

/// What the run may spend on the body. The defaults suit the machine; tests make them small.
struct BodySettings {
    unsigned workers = 0;              ///< 0: one per hardware thread, at most kMaxBodyWorkers; 1: never parallel
    std::size_t slices_per_batch = 0;  ///< 32768-byte slices per ring buffer when threaded; 0: 32 (1 MiB)
    /// Inputs of this size or more are read ahead and written behind on threads of their own (CBC and
    /// block-CFB decryption also on the workers); smaller ones and unknown sizes (pipes) run on one thread.
    uint64_t min_input = kThreadedBodyMinInput;
    bool quiet = false;  ///< no progress at all
};

enum class Direction { kDecrypt, kEncrypt };

/// One body's form.
struct BodyPlan {
    bool threaded = false;  ///< a reading thread and a transforming thread beside the writing caller
    unsigned workers = 0;   ///< keyed instances on disjoint block ranges; 0: the run's own cipher only
    std::size_t slices_per_batch = 1;
    std::size_t batches = 1;  ///< ring buffers
    bool quiet = false;       ///< no progress; otherwise lines, or one redrawn line on a terminal
};

/// The one policy: which form the body of this input takes. cipher is keyed, its mode value applied.
[[nodiscard]] BodyPlan ChooseBody(const TCF_cipher& cipher, uint64_t input_size, Direction direction,
                                  const BodySettings& settings);

/// count instances of the block cipher with this Id for RunBody's workers, each keyed from the passphrase
/// with the mode value applied; none when the Id names no block cipher.
[[nodiscard]] std::vector<std::unique_ptr<TCF_blockcipher>> KeyedWorkers(int32_t id, unsigned count,
                                                                         std::span<const uint8_t> passphrase,
                                                                         uint8_t mode);

/// The body from in to out in 32768-byte slices of four 8192-byte cipher calls that continue cipher's
/// chaining state, each written and followed by progress.Advance; a signal pending after that ends
/// the body there. Returns kExitOk after the short slice that ends the input, or 128 + the signal number. A read or
/// write failure is thrown where the one-threaded loop meets it, after every slice before it. workers are plan.workers
/// instances keyed like cipher, wiped at the end; every buffer is wiped too.
[[nodiscard]] int RunBody(Platform& platform, TCF_cipher& cipher, std::vector<std::unique_ptr<TCF_blockcipher>> workers,
                          Stream& in, Stream& out, Direction direction, const BodyPlan& plan, BodyProgress& progress);
/// The same with the run's ProgressMeter of input_size bytes on the platform's text output (nothing when plan.quiet).
[[nodiscard]] int RunBody(Platform& platform, TCF_cipher& cipher, std::vector<std::unique_ptr<TCF_blockcipher>> workers,
                          Stream& in, Stream& out, uint64_t input_size, Direction direction, const BodyPlan& plan);

}  // namespace vorrel
