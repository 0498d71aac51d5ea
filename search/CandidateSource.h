// Where vorrel-recover's passphrase candidates come from: the prompt, a file of a few lines, or a search
// that generates them. The run only sees this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/SecureMemory.h"

namespace vorrel::recover {

/// Candidates handed out together. Reusing or destroying a batch wipes the candidates it held: their
/// storage is SecureBytes, and Clear wipes what the vector keeps for reuse.
struct CandidateBatch {
    std::vector<SecureBytes> candidates;
    /// Position of candidates[0] in the pass, counted from the first candidate of the source (skip included).
    uint64_t first = 0;

    void Clear() noexcept {
        for (SecureBytes& candidate : candidates) {
            SecureWipe(candidate.data(), candidate.size());
            candidate.clear();
        }
        candidates.clear();
    }
    CandidateBatch() = default;
    CandidateBatch(const CandidateBatch&) = delete;
    CandidateBatch& operator=(const CandidateBatch&) = delete;
    CandidateBatch(CandidateBatch&&) noexcept = default;
    CandidateBatch& operator=(CandidateBatch&&) noexcept = default;
    ~CandidateBatch() { Clear(); }
};

/// One pass over a source, from its first candidate (or a skipped-to position) to its end. A cursor is used
/// by one thread at a time.
class CandidateCursor {
public:
    virtual ~CandidateCursor() = default;
    /// Replaces the batch's contents (the old ones wiped) with the next candidates, at most `limit` (at least
    /// one when any are left). False, with the batch empty, once the pass has ended.
    [[nodiscard]] virtual bool Next(CandidateBatch& batch, std::size_t limit) = 0;
};

/// Every candidate of the run, in a fixed order that each pass repeats: every file is tried against the
/// whole source. Begin may be called from several threads at once, each pass independent of the others.
class CandidateSource {
public:
    virtual ~CandidateSource() = default;
    /// A new pass that starts after the first `skip` candidates.
    [[nodiscard]] virtual std::unique_ptr<CandidateCursor> Begin(uint64_t skip = 0) const = 0;
    /// The number of candidates in a whole pass, when the source knows it without generating them.
    [[nodiscard]] virtual std::optional<uint64_t> KnownTotal() const = 0;
    /// The source is small enough that a file's every match is worth finding (the run then reports and
    /// checks each); a large search stops a file at its first match.
    [[nodiscard]] virtual bool FindsEveryMatch() const = 0;
    /// Wipes whatever candidates or generator state the source holds; no pass may be in use.
    virtual void Wipe() noexcept = 0;
};

}  // namespace vorrel::recover
