// vorrel-recover's command line: GNU-style options, then the paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/recover/SearchRun.h"

namespace vorrel::recover {

struct RecoverOptions {
    std::vector<std::string> paths;
    bool recursive = false;
    bool follow = false;
    bool force = false;
    bool dry_run = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0;  ///< 0: one per core
    std::optional<std::string> passphrase_file;
    std::optional<std::string> output_dir;
    std::optional<std::string> report;
    uint32_t shard = 0;    ///< K of --shard K/N, counted from 1; 0 when not sharded
    uint32_t shards = 0;   ///< N
    SearchRequest search;  ///< --wordlist, --mask and what goes with them
    /// --pipe-to CMD [ARG]... ';': each plaintext goes to this command's standard input, "{}" in an
    /// argument standing for the output name; empty: outputs are files.
    std::vector<std::string> pipe_to;
    bool extract = false;  ///< --extract: print each file's hash line
    std::optional<std::string> hash_file;
    std::optional<std::string> outfile;
};

/// The options, or the reason they are not usable (the text printed before "Try ... --help").
struct ParseResult {
    RecoverOptions options;
    std::string error;
};

/// Long options may be abbreviated while unambiguous and take their value as --name=VALUE or as the next
/// word; short ones may be grouped (-rn) and take theirs attached (-j4) or next; "--" ends the options.
/// --pipe-to takes every word after it up to a lone ";" as the command.
[[nodiscard]] ParseResult ParseRecoverArguments(const std::vector<std::string>& args);

/// --help's text.
[[nodiscard]] std::string RecoverHelpText();
/// --version's text: "vorrel-recover <version>", as every tool answers it.
[[nodiscard]] std::string RecoverVersionText();

}  // namespace vorrel::recover
