#include "command/recover/RecoverOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "command/ToolInfo.h"

namespace vorrel::recover {

namespace {

enum class Key {
    kRecursive,
    kFollow,
    kForce,
    kDryRun,
    kHelp,
    kVersion,
    kJobs,
    kPassphraseFile,
    kOutputDir,
    kReport,
    kShard,
    kWordlist,
    kRules,
    kMask,
    kIncrement,
    kSkip,
    kOption,
    kCbc,
    kCfb,
    kShowPassphrase,
    kLimit,
    kSlice,
    kStatusJson,
    kStatusTimer,
    kExtract,
    kHashFile,
    kOutfile
};

struct OptionSpec {
    const char* long_name;
    char short_name;  // 0: none
    bool takes_value;
    Key key;
};

constexpr OptionSpec kOptions[] = {
    {"recursive", 'r', false, Key::kRecursive},
    {"follow", 0, false, Key::kFollow},
    {"force", 'f', false, Key::kForce},
    {"dry-run", 'n', false, Key::kDryRun},
    {"help", 'h', false, Key::kHelp},
    {"version", 'V', false, Key::kVersion},
    {"jobs", 'j', true, Key::kJobs},
    {"passphrase-file", 0, true, Key::kPassphraseFile},
    {"output-dir", 'o', true, Key::kOutputDir},
    {"report", 0, true, Key::kReport},
    {"shard", 0, true, Key::kShard},
    {"wordlist", 'w', true, Key::kWordlist},
    {"rules", 0, false, Key::kRules},
    {"mask", 'm', true, Key::kMask},
    {"increment", 0, false, Key::kIncrement},
    {"skip", 's', true, Key::kSkip},
    {"option", 0, true, Key::kOption},
    {"cbc", 0, false, Key::kCbc},
    {"cfb", 0, false, Key::kCfb},
    {"show-passphrase", 0, false, Key::kShowPassphrase},
    // Beyond one machine: stretches of the candidates, machine-readable status, hash lines.
    {"limit", 'l', true, Key::kLimit},
    {"slice", 0, true, Key::kSlice},
    {"status-json", 0, false, Key::kStatusJson},
    {"status-timer", 0, true, Key::kStatusTimer},
    {"extract", 0, false, Key::kExtract},
    {"hash-file", 0, true, Key::kHashFile},
    {"outfile", 0, true, Key::kOutfile},
};

template <typename Number>
bool ParseCount(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// K/N with 1 <= K <= N, as --shard and --slice count.
template <typename Number>
bool ParseOneOf(std::string_view text, Number& k, Number& n) {
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && ParseCount(text.substr(0, slash), k) &&
           ParseCount(text.substr(slash + 1), n) && n != 0 && k != 0 && k <= n;
}

// The options that take a search beyond one machine; empty when the value is usable.
std::string ApplyScale(Key key, const std::string& value, RecoverOptions& options) {
    SearchRequest& search = options.search;
    switch (key) {
        case Key::kLimit: {
            uint64_t limit = 0;
            if (!ParseCount(value, limit) || limit == 0)
                return "invalid --limit '" + value + "' (a count of candidates, at least 1)";
            search.limit = limit;
            break;
        }
        case Key::kSlice:
            if (!ParseOneOf(std::string_view(value), search.slice, search.slices))
                return "invalid slice '" + value + "' (K/N with 1 <= K <= N)";
            break;
        case Key::kStatusJson: search.status_json = true; break;
        case Key::kStatusTimer:
            if (!ParseCount(value, search.status_seconds) || search.status_seconds == 0 ||
                search.status_seconds > 86400)
                return "invalid --status-timer '" + value + "' (1 to 86400 seconds)";
            break;
        case Key::kExtract: options.extract = true; break;
        case Key::kHashFile: options.hash_file = value; break;
        case Key::kOutfile: options.outfile = value; break;
        default: break;
    }
    return {};
}

// Empty when the value is usable.
std::string Apply(const OptionSpec& spec, const std::string& value, RecoverOptions& options) {
    switch (spec.key) {
        case Key::kRecursive: options.recursive = true; break;
        case Key::kFollow: options.follow = true; break;
        case Key::kForce: options.force = true; break;
        case Key::kDryRun: options.dry_run = true; break;
        case Key::kHelp: options.help = true; break;
        case Key::kVersion: options.version = true; break;
        case Key::kPassphraseFile: options.passphrase_file = value; break;
        case Key::kOutputDir: options.output_dir = value; break;
        case Key::kReport: options.report = value; break;
        case Key::kWordlist: options.search.wordlist = value; break;
        case Key::kRules: options.search.rules = true; break;
        case Key::kMask: options.search.mask = value; break;
        case Key::kIncrement: options.search.increment = true; break;
        case Key::kOption: options.search.options.push_back(value); break;
        case Key::kCbc: options.search.cbc_only = true; break;
        case Key::kCfb: options.search.cfb_only = true; break;
        case Key::kShowPassphrase: options.search.show_passphrase = true; break;
        case Key::kSkip: {
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), options.search.skip);
            if (ec != std::errc() || ptr != value.data() + value.size() || value.empty())
                return "invalid --skip '" + value + "' (a count of candidates)";
            break;
        }
        case Key::kJobs: {
            uint32_t jobs = 0;
            if (!ParseCount(value, jobs) || jobs == 0 || jobs > 1024)
                return "invalid number of jobs '" + value + "' (1 to 1024)";
            options.jobs = jobs;
            break;
        }
        case Key::kShard: {
            uint32_t k = 0, n = 0;
            if (!ParseOneOf(std::string_view(value), k, n))
                return "invalid shard '" + value + "' (K/N with 1 <= K <= N)";
            options.shard = k;
            options.shards = n;
            break;
        }
        default: return ApplyScale(spec.key, value, options);
    }
    return {};
}

}  // namespace

ParseResult ParseRecoverArguments(const std::vector<std::string>& args) {
    ParseResult result;
    RecoverOptions& options = result.options;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* found = nullptr;
            int prefix_matches = 0;
            for (const OptionSpec& spec : kOptions) {
                const std::string_view long_name(spec.long_name);
                if (long_name == name) {
                    found = &spec;
                    prefix_matches = 1;
                    break;
                }
                if (!name.empty() && long_name.starts_with(name)) {
                    found = &spec;
                    ++prefix_matches;
                }
            }
            if (found == nullptr) {
                result.error = "unrecognized option '" + arg + "'";
                return result;
            }
            if (prefix_matches > 1) {
                result.error = "option '" + arg + "' is ambiguous";
                return result;
            }
            std::string value;
            if (found->takes_value) {
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    result.error = "option '--" + std::string(found->long_name) + "' requires an argument";
                    return result;
                }
            } else if (equals != std::string::npos) {
                result.error = "option '--" + std::string(found->long_name) + "' doesn't allow an argument";
                return result;
            }
            result.error = Apply(*found, value, options);
            if (!result.error.empty()) return result;
            continue;
        }
        for (std::size_t c = 1; c < arg.size(); ++c) {
            const auto spec = std::find_if(std::begin(kOptions), std::end(kOptions),
                                           [&](const OptionSpec& s) { return s.short_name == arg[c]; });
            if (spec == std::end(kOptions)) {
                result.error = std::string("invalid option -- '") + arg[c] + "'";
                return result;
            }
            std::string value;
            if (spec->takes_value) {
                if (c + 1 < arg.size()) {
                    value = arg.substr(c + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    result.error = std::string("option requires an argument -- '") + arg[c] + "'";
                    return result;
                }
                c = arg.size();
            }
            result.error = Apply(*spec, value, options);
            if (!result.error.empty()) return result;
        }
    }
    return result;
}

std::string RecoverHelpText() {
    return "Usage: vorrel-recover [OPTION]... PATH...\n"
           "  or:  vorrel-recover --extract [-r] PATH...\n"
           "  or:  vorrel-recover --hash-file=FILE (--wordlist=FILE | --mask=MASK) [OPTION]...\n"
           "Decrypt every file of this format under the PATHs: each file's cipher option and mode are found\n"
           "from its verifier, trying every passphrase candidate.\n"
           "\n"
           "  -r, --recursive          walk folders, taking files whose names end in .enc\n"
           "      --follow             follow symbolic links (not followed by default)\n"
           "      --passphrase-file=FILE  candidates, one a line, tried in order for every file\n"
           "                           (default: one passphrase from the terminal or standard input)\n"
           "  -w, --wordlist=FILE      search: every line of FILE is a candidate (a final CR dropped);\n"
           "                           - reads standard input\n"
           "      --rules              with --wordlist: also each word's variants (see below)\n"
           "  -m, --mask=MASK          search: every string the MASK describes (see below)\n"
           "      --increment          with --mask: every length from 1 to the mask's\n"
           "  -s, --skip=N             search: start after the first N candidates (resumes a search)\n"
           "  -l, --limit=M            search: at most M candidates from there (candidates N to N+M-1)\n"
           "      --slice=K/N          search: only slice K of N of the candidates, all slices together\n"
           "                           every candidate once (with --skip: resume within the slice)\n"
           "      --status-json        search: a JSON status line on standard error every few seconds\n"
           "      --status-timer=S     with --status-json: every S seconds (default 5)\n"
           "      --option=/CIPHER     search: try only this cipher option (may be repeated)\n"
           "      --cbc, --cfb         search: try only CBC, or only block CFB mode\n"
           "      --show-passphrase    print a found passphrase even when standard output is no terminal\n"
           "      --extract            print a hash line for each file (what a search needs, no content)\n"
           "      --hash-file=FILE     search the hash lines in FILE instead of files (no PATH)\n"
           "      --outfile=FILE       with --hash-file: append LINE:PASSPHRASE for each find (mode 0600)\n"
           "  -o, --output-dir=DIR     write outputs under DIR, mirroring the tree below each PATH\n"
           "                           (default: next to each input)\n"
           "  -f, --force              replace existing outputs (default: skip them)\n"
           "  -n, --dry-run            identify only and print what would be done\n"
           "  -j, --jobs=N             recover N files at once, N threads in all (default: the cores)\n"
           "      --report=FILE        one JSON object per line per file, written as files finish\n"
           "      --shard=K/N          only the files whose path hash falls in shard K of N\n"
           "  -h, --help               display this help and exit\n"
           "  -V, --version            output version information and exit\n"
           "\n"
           "A search stops a file at its first match. Mask classes: ?l a-z, ?u A-Z, ?d 0-9, ?s symbols and\n"
           "space, ?a every printable ASCII character, ?b every byte, ?? a question mark; other characters stand\n"
           "for themselves. Rules: each word as it is, with its first letter upper-cased, all upper-cased, and\n"
           "with a->4 e->3 i->1 o->0 s->5 t->7; each of these alone, with one digit, two digits or a year\n"
           "1950-2030 appended. Ctrl-C prints the --skip value that resumes the search.\n"
           "\n"
           "Exit status:\n"
           "  0    every file recovered or skipped (--hash-file: every line found)\n"
           "  1    some files not recovered (ambiguous, no passphrase matched, failed), or the report\n"
           "       could not be written\n"
           "  2    usage error\n"
           "  3    failure before any file (no passphrase, unreadable passphrase file or report, a\n"
           "       malformed hash line, an unusable outfile)\n"
           "  128+N  ended by signal N\n";
}

std::string RecoverVersionText() { return "vorrel-recover " + std::string(ToolVersion()) + "\n"; }

}  // namespace vorrel::recover
