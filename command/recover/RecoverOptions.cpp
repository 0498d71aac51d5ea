#include "command/recover/RecoverOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "command/ToolInfo.h"
#include "search/Candidates.h"

namespace vorrel::recover {

namespace {

// Unscoped, so that the table below holds the keys as the ints the shared reader hands back.
enum Key : int {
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
    kRulesFile,
    kAttack,
    kRuleLeft,
    kRuleRight,
    kStdout,
    kKeyspace,
    kMask,
    kIncrement,
    kIncrementMin,
    kIncrementMax,
    kCharset1,
    kCharset2,
    kCharset3,
    kCharset4,
    kHexCharset,
    kAutohexDisable,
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

constexpr ToolOption kOptions[] = {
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
    {"rules-file", 0, true, Key::kRulesFile},
    {"attack", 'a', true, Key::kAttack},
    {"rule-left", 0, true, Key::kRuleLeft},
    {"rule-right", 0, true, Key::kRuleRight},
    {"stdout", 0, false, Key::kStdout},
    {"keyspace", 0, false, Key::kKeyspace},
    {"mask", 'm', true, Key::kMask},
    {"increment", 0, false, Key::kIncrement},
    {"increment-min", 0, true, Key::kIncrementMin},
    {"increment-max", 0, true, Key::kIncrementMax},
    {"custom-charset1", '1', true, Key::kCharset1},
    {"custom-charset2", '2', true, Key::kCharset2},
    {"custom-charset3", '3', true, Key::kCharset3},
    {"custom-charset4", '4', true, Key::kCharset4},
    {"hex-charset", 0, false, Key::kHexCharset},
    {"wordlist-autohex-disable", 0, false, Key::kAutohexDisable},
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
std::string Apply(Key key, const std::string& value, RecoverOptions& options) {
    switch (key) {
        case Key::kRecursive: options.recursive = true; break;
        case Key::kFollow: options.follow = true; break;
        case Key::kForce: options.force = true; break;
        case Key::kDryRun: options.dry_run = true; break;
        case Key::kHelp: options.help = true; break;
        case Key::kVersion: options.version = true; break;
        case Key::kPassphraseFile: options.passphrase_file = value; break;
        case Key::kOutputDir: options.output_dir = value; break;
        case Key::kReport: options.report = value; break;
        case Key::kWordlist:
            if (!options.search.wordlist) {
                options.search.wordlist = value;
            } else if (!options.search.right_wordlist) {
                options.search.right_wordlist = value;
            } else {
                return "more than two --wordlist";
            }
            break;
        case Key::kRuleLeft: options.search.rule_left = value; break;
        case Key::kRuleRight: options.search.rule_right = value; break;
        case Key::kAttack: {
            static constexpr std::pair<const char*, int> kAttacks[] = {
                {"0", 0}, {"wordlist", 0},      {"1", 1}, {"combinator", 1},   {"3", 3}, {"mask", 3},
                {"6", 6}, {"wordlist+mask", 6}, {"7", 7}, {"mask+wordlist", 7}};
            const auto* found = std::find_if(std::begin(kAttacks), std::end(kAttacks),
                                             [&](const auto& attack) { return value == attack.first; });
            if (found == std::end(kAttacks))
                return "invalid --attack '" + value + "' (0 wordlist, 1 combinator, 3 mask, 6 wordlist+mask, " +
                       "7 mask+wordlist)";
            options.search.attack = found->second;
            break;
        }
        case Key::kRules: options.search.rules = true; break;
        case Key::kRulesFile: options.search.rule_files.push_back(value); break;
        case Key::kStdout: options.search.print_candidates = true; break;
        case Key::kKeyspace: options.search.print_count = true; break;
        case Key::kMask: options.search.mask = value; break;
        case Key::kIncrement: options.search.increment = true; break;
        case Key::kCharset1:
        case Key::kCharset2:
        case Key::kCharset3:
        case Key::kCharset4:
            options.search.charsets[static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::kCharset1)] = value;
            break;
        case Key::kHexCharset: options.search.hex_charset = true; break;
        case Key::kAutohexDisable: options.search.autohex_disable = true; break;
        case Key::kIncrementMin:
        case Key::kIncrementMax: {
            uint32_t length = 0;
            if (!ParseCount(value, length) || length == 0 || length > kMaxCandidateBytes)
                return std::string("invalid --") + (key == Key::kIncrementMin ? "increment-min" : "increment-max") +
                       " '" + value + "' (a length from 1 to 4096)";
            (key == Key::kIncrementMin ? options.search.increment_min : options.search.increment_max) = length;
            break;
        }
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
        default: return ApplyScale(key, value, options);
    }
    return {};
}

}  // namespace

ParseResult ParseRecoverArguments(const std::vector<std::string>& all_args) {
    ParseResult result;
    RecoverOptions& options = result.options;
    // The command's words are taken out first: they are its own, whatever they look like.
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        const std::string& arg = all_args[i];
        if (arg == "--") {
            args.insert(args.end(), all_args.begin() + static_cast<std::ptrdiff_t>(i), all_args.end());
            break;
        }
        if (arg.starts_with("--pipe-to=")) {
            result.error = "--pipe-to takes the command as separate words: --pipe-to CMD [ARG]... ';'";
            return result;
        }
        if (arg != "--pipe-to") {
            args.push_back(arg);
            continue;
        }
        const auto end = std::find(all_args.begin() + static_cast<std::ptrdiff_t>(i) + 1, all_args.end(), ";");
        if (end == all_args.end()) {
            result.error = "--pipe-to needs its command ended by a lone ';' (quoted for the shell)";
            return result;
        }
        if (!options.pipe_to.empty()) {
            result.error = "--pipe-to given twice";
            return result;
        }
        options.pipe_to.assign(all_args.begin() + static_cast<std::ptrdiff_t>(i) + 1, end);
        if (options.pipe_to.empty()) {
            result.error = "--pipe-to needs a command before ';'";
            return result;
        }
        i = static_cast<std::size_t>(end - all_args.begin());
    }
    options.paths = ReadToolOptions(
        args, kOptions,
        [&options](int key, const std::string& value) { return Apply(static_cast<Key>(key), value, options); },
        result.error);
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
           "      --passphrase-file=FILE  candidates, one a line, tried in order for every file;\n"
           "                           - reads standard input (default: one passphrase from the\n"
           "                           terminal or standard input)\n"
           "  -w, --wordlist=FILE      search: every line of FILE is a candidate (a final CR dropped);\n"
           "                           - reads standard input\n"
           "      --rules              with --wordlist: also each word's variants (see below)\n"
           "      --rules-file=FILE    with --wordlist: each word through every rule of FILE, in the rule\n"
           "                           language of password-recovery rule files; repeated: every\n"
           "                           combination of one rule from each file\n"
           "  -m, --mask=MASK          search: every string the MASK describes (see below)\n"
           "  -a, --attack=N|NAME      0 wordlist, 1 combinator (-w LEFT -w RIGHT: each line of LEFT\n"
           "                           followed by each of RIGHT), 3 mask, 6 wordlist+mask (each word\n"
           "                           followed by each string of the mask), 7 mask+wordlist\n"
           "      --wordlist-autohex-disable  with -a: a \"$HEX[...]\" line stands as it is (else\n"
           "                           it is the bytes its hex digits spell)\n"
           "      --rule-left=RULE     with -a 1, 6 or 7: one rule applied to the left half first\n"
           "      --rule-right=RULE    likewise to the right half\n"
           "      --increment          with --mask: every length from 1 to the mask's\n"
           "                           (with -a 6 or 7: for each word in turn)\n"
           "      --increment-min=N    with --increment: only lengths from N\n"
           "      --increment-max=N    with --increment: only lengths up to N\n"
           "  -1, --custom-charset1=SET  ?1 in the mask stands for SET: classes, lower-numbered\n"
           "                           custom charsets and bytes, or a .hcchr file's bytes;\n"
           "                           -2 to -4 (--custom-charset2...) likewise\n"
           "      --hex-charset        the mask's and the SETs' bytes are written as two hex digits each\n"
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
           "      --stdout             print the search's candidates, one a line, instead of searching\n"
           "                           (no PATH needed)\n"
           "      --keyspace           print the number of candidates the search has, and exit\n"
           "  -o, --output-dir=DIR     write outputs under DIR, mirroring the tree below each PATH\n"
           "                           (default: next to each input)\n"
           "  -f, --force              replace existing outputs (default: skip them)\n"
           "  -n, --dry-run            identify only and print what would be done\n"
           "  -j, --jobs=N             recover N files at once, N threads in all (default: the cores)\n"
           "      --pipe-to CMD [ARG]... ';'\n"
           "                           give each plaintext to CMD's standard input instead of writing it;\n"
           "                           {} in an ARG is the output name; no shell runs it. Recovered only\n"
           "                           when CMD exits 0 having read everything\n"
           "      --report=FILE        one JSON object per line per file, written as files finish,\n"
           "                           appended to an earlier report; - for standard output\n"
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
           "  1    some files not recovered (ambiguous, no passphrase matched, failed), no .enc file\n"
           "       found, or the report or standard output could not be written\n"
           "  2    usage error\n"
           "  3    failure before any file (no passphrase, unreadable passphrase file or report, a\n"
           "       malformed hash line, an unusable outfile)\n"
           "  128+N  ended by signal N\n";
}

std::string RecoverVersionText() { return VersionText("vorrel-recover"); }

}  // namespace vorrel::recover
