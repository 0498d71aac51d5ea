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

#include "command/DecryptRun.h"
#include "command/FailureReport.h"
#include "command/platform/FileTree.h"
#include "command/platform/Platform.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesWordlist.h"
#include "search/Rules.h"
#include "search/Search.h"

namespace vorrel::recover {

struct SearchRequest {
    std::optional<std::string> wordlist;
    bool rules = false;
    std::vector<std::string> rule_files;        ///< --rules-file, in order
    std::optional<int> attack;                  ///< -a: 0, 1, 3, 6, 7
    std::optional<std::string> right_wordlist;  ///< a second --wordlist, for -a 1
    std::optional<std::string> rule_left;
    std::optional<std::string> rule_right;
    std::optional<std::string> mask;
    bool increment = false;
    std::size_t increment_min = 0;  ///< 0: not given
    std::size_t increment_max = 0;
    std::array<std::optional<std::string>, 4> charsets;  ///< -1 to -4, as given
    bool hex_charset = false;
    bool autohex_disable = false;  ///< --wordlist-autohex-disable: with -a, "$HEX[...]" lines stay as they are
    uint64_t skip = 0;
    /// Cipher options as typed ("/twofish"); empty: every option.
    std::vector<std::string> options;
    bool cbc_only = false;
    bool cfb_only = false;
    bool show_passphrase = false;
    bool print_candidates = false;  ///< --stdout
    bool print_count = false;       ///< --keyspace

    /// --stdout or --keyspace: the candidates are listed or counted, no file is searched.
    [[nodiscard]] bool Lists() const noexcept { return print_candidates || print_count; }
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
    std::unique_ptr<Stream> wordlist;      // null for a mask
    std::unique_ptr<Stream> again;         // the same regular file once more, read beside the search for its total
    std::shared_ptr<const RuleSet> rules;  // --rules-file's, null without
    std::shared_ptr<const WordJoin> join;  // -a 1, 6, 7
    std::vector<std::string> refused;      // the rule lines skipped, one message each
    std::optional<std::string> mask_file;  // a .hcmask file's text
    MaskCharsets charsets;                 // -1 to -4 with any .hcchr file read
};

/// Opens the request's wordlist: a file, or standard input for "-"; reads its rule files, mask file and
/// charset files. Throws EFOpenError for the wordlist, std::runtime_error for another file that cannot be
/// read, rule files without a rule, or a mask that is not usable.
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

/// A file to search: how messages name it, and how it is opened (throws EFOpenError).
struct SearchFile {
    std::string path;
    std::function<std::unique_ptr<Stream>()> open;
};

/// Reads the verifier of each input (those shorter than a verifier are left to the run; one that cannot be
/// opened or read gets its failure in `failures`, by index, the others an empty text), searches, prints
/// the progress on a terminal and each found passphrase (on a terminal, or anywhere with --show-passphrase),
/// then how many trials were made. Returns 0, or 128 + the signal that stopped it after printing the
/// position to resume from. Throws when the wordlist cannot be read or the mask is not usable.
/// Ctrl-C while a wordlist is skipped to --skip ends it the same way.
[[nodiscard]] int RunSearchPhase(const SearchRequest& request, SearchInput input, const std::vector<SearchFile>& inputs,
                                 Platform& platform, bool terminal, unsigned threads, SearchFindings& findings,
                                 std::vector<std::string>& failures);

/// --stdout: writes every candidate of the request (from --skip on) to standard output, one a line; or
/// --keyspace: their number. Returns the exit status.
[[nodiscard]] int RunListing(const SearchRequest& request, SearchInput input, Platform& platform);

/// Printable ASCII as it is, a backslash doubled, every other byte as \xHH: safe on any terminal.
[[nodiscard]] std::string EscapedPassphrase(std::span<const uint8_t> passphrase);

}  // namespace vorrel::recover
