// vorrel-recover's search phase: one pass of a wordlist or mask over every file's verifier at once, before
// the files are decrypted as usual.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/FailureReport.h"
#include "command/platform/FileTree.h"
#include "search/Search.h"

namespace vorrel::recover {

struct SearchRequest {
    std::optional<std::string> wordlist;
    bool rules = false;
    std::optional<std::string> mask;
    bool increment = false;
    uint64_t skip = 0;
    /// Cipher options as typed ("/twofish"); empty: every option.
    std::vector<std::string> options;
    bool cbc_only = false;
    bool cfb_only = false;
    bool show_passphrase = false;
    /// --limit: at most this many candidates from --skip on.
    std::optional<uint64_t> limit;
    /// --slice K/N: K counted from 1; 0 when not sliced.
    uint64_t slice = 0;
    uint64_t slices = 0;
    /// --status-json: a status object on standard error every status_seconds and at the end.
    bool status_json = false;
    unsigned status_seconds = 5;

    [[nodiscard]] bool Active() const noexcept { return wordlist.has_value() || mask.has_value(); }
};

/// Empty when the request's options fit together, else the reason (a usage error). Needs the registry.
[[nodiscard]] std::string CheckSearchRequest(const SearchRequest& request, bool passphrase_file);

struct SearchFinding {
    SecureBytes passphrase;
    std::size_t option = 0;  // index into kCipherOptions
    uint8_t mode = 0;
    bool other_mode_too = false;
    uint64_t position = 0;
};

/// What the search found, by verifier: files with the same verifier open with the same key.
class SearchFindings {
public:
    [[nodiscard]] const SearchFinding* Find(const std::array<uint8_t, kVerifierSize>& verifier) const noexcept;
    void Add(const std::array<uint8_t, kVerifierSize>& verifier, SearchFinding finding);
    /// Every input whose passphrase was found, with the find's position in the source.
    [[nodiscard]] const std::vector<std::pair<std::string, uint64_t>>& FoundInputs() const noexcept { return inputs_; }
    void AddInput(const std::string& path, uint64_t position) { inputs_.emplace_back(path, position); }

private:
    std::vector<std::pair<std::array<uint8_t, kVerifierSize>, SearchFinding>> found_;
    std::vector<std::pair<std::string, uint64_t>> inputs_;
};

/// The search's wordlist, opened before anything is created.
struct SearchInput {
    std::unique_ptr<Stream> wordlist;  // null for a mask
    std::unique_ptr<Stream> again;     // the same regular file once more, read beside the search for its total
};

/// Opens the request's wordlist: a file, or standard input for "-". Throws EFOpenError.
[[nodiscard]] SearchInput OpenSearchInput(const SearchRequest& request, FileTree& tree,
                                          const std::function<bool()>& stop);

/// The options that resume a search stopped at position: "--skip N", with the slice or the rest of the limit.
[[nodiscard]] std::string ResumeOptions(const SearchRequest& request, uint64_t position);

/// A verifier to search for, and how messages name it.
struct SearchTarget {
    std::array<uint8_t, kVerifierSize> verifier{};
    std::string name;
};

/// Searches every target's verifier (each a different one) in one pass over the request's source, cut to
/// --skip, --limit and --slice: prints the progress on a terminal, the status objects of --status-json, each
/// found passphrase under its target's name (on a terminal, or anywhere with --show-passphrase), then how
/// many trials were made. outcome.matches are the targets'. Returns 0, or 128 + the signal that stopped it
/// after printing the position to resume from. Throws when the wordlist cannot be read or counted.
[[nodiscard]] int SearchTargets(const SearchRequest& request, SearchInput input,
                                const std::vector<SearchTarget>& targets, Platform& platform, bool terminal,
                                unsigned threads, SearchOutcome& outcome);

/// Reads the verifier of each input (those shorter than a verifier are left to the run), searches, prints
/// the progress on a terminal and each found passphrase (on a terminal, or anywhere with --show-passphrase),
/// then how many trials were made. Returns 0, or 128 + the signal that stopped it after printing the
/// position to resume from. Throws when the wordlist cannot be read or the mask is not usable.
/// Ctrl-C while a wordlist is skipped to --skip ends it the same way.
[[nodiscard]] int RunSearchPhase(const SearchRequest& request, SearchInput input,
                                 const std::vector<std::string>& inputs, Platform& platform, bool terminal,
                                 unsigned threads, SearchFindings& findings);

/// Printable ASCII as it is, a backslash doubled, every other byte as \xHH: safe on any terminal.
[[nodiscard]] std::string EscapedPassphrase(std::span<const uint8_t> passphrase);

}  // namespace vorrel::recover
