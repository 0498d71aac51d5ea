// The passphrase search: candidates from a source, handed out in blocks to every core, each hashed once
// and keyed once per option, the key shared by both modes and by every file still open.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/FileFormat.h"
#include "framework/BlockCipher.h"
#include "framework/SecureMemory.h"
#include "search/Candidates.h"

namespace vorrel {

enum class SearchModes : uint8_t { kBoth, kCfbOnly, kCbcOnly };

struct SearchSettings {
    /// Option Ids to try, in this order; Ids without a class are left out.
    std::vector<int32_t> ids;
    SearchModes modes = SearchModes::kBoth;
    /// Worker threads; 0 takes every core.
    unsigned threads = 0;
    /// Candidates per hand-out.
    std::size_t block_candidates = 2048;
    /// Polled about ten times a second on the calling thread; true ends the search where it is (Ctrl-C).
    std::function<bool()> stop;
    /// Called on the calling thread every progress_interval while the search runs, with the candidates tried
    /// and the targets found so far.
    std::function<void(uint64_t tried, std::size_t found, std::chrono::duration<double> elapsed)> progress;
    std::chrono::milliseconds progress_interval{1000};
};

/// What opened one file's verifier.
struct SearchMatch {
    bool found = false;
    SecureBytes passphrase;
    int32_t id = 0;
    uint8_t mode = 0;  // the mode value: 2 block CFB, 0 CBC
    /// The other mode opened the verifier too. RC4's mode value sits in a state entry that the first 16
    /// keystream bytes often do not reach, so its verifier cannot always tell the modes apart; the body
    /// later can.
    bool other_mode_too = false;
    uint64_t position = 0;
};

struct SearchOutcome {
    enum class End : uint8_t { kExhausted, kAllFound, kStopped };
    End end = End::kExhausted;
    /// One per target, in the targets' order.
    std::vector<SearchMatch> matches;
    /// Every candidate before this position was tried against every file not yet found: --skip resumes here.
    uint64_t resume_position = 0;
    uint64_t candidates_tried = 0;
    /// Verifier tests made (candidate x option x mode x open file); each matches by chance with about 2^-64.
    uint64_t trials = 0;
};

/// The mode values tried, in order.
[[nodiscard]] std::vector<uint8_t> SearchModeValues(SearchModes modes);

/// Runs the search to the end of the source, until every target is found, or until stop. Needs the
/// algorithm registry filled. A failure of the source (a read error) is thrown on the calling thread.
[[nodiscard]] SearchOutcome RunSearch(CandidateStream& source,
                                      std::span<const std::array<uint8_t, kVerifierSize>> targets,
                                      const SearchSettings& settings);

/// "tried 12 of 100 (12%), 3.4 k/s, 0:00:26 left": done counts from the sequence's start (skipped ones
/// included), the rate is tried_now over elapsed; without a known total just the count and the rate.
[[nodiscard]] std::string SearchProgressLine(uint64_t done, std::optional<uint64_t> total, uint64_t tried_now,
                                             std::chrono::duration<double> elapsed);

}  // namespace vorrel
