// Passphrase search speed: candidates per second on one core for each cipher option alone (both modes),
// for all options and modes together, and the batch SHA-1 alone on each path. Prints a table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ciphers/Algorithms.h"
#include "ciphers/Blowfish.h"
#include "ciphers/Rijndael.h"
#include "command/DecryptRun.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"
#include "framework/Stream.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesWordlist.h"
#include "search/Rules.h"
#include "search/Search.h"
#include "search/SearchBlowfish.h"
#include "search/SearchKernel.h"
#include "search/SearchRijndael.h"
#include "search/Sha1Batch.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Candidates per second of all workers over a source no verifier opens.
double SourceRate(vorrel::CandidateStream& source, const std::vector<int32_t>& ids, double budget, unsigned threads) {
    const std::array<uint8_t, vorrel::kVerifierSize> target = {0xde, 0xad, 0xbe, 0xef, 1, 2,  3,  4,
                                                               5,    6,    7,    8,    9, 10, 11, 12};
    vorrel::SearchSettings settings;
    settings.ids = ids;
    settings.threads = threads;
    const auto start = Clock::now();
    settings.stop = [&] { return Seconds(start) >= budget; };
    const vorrel::SearchOutcome outcome = vorrel::RunSearch(source, std::span(&target, 1), settings);
    return static_cast<double>(outcome.candidates_tried) / Seconds(start);
}

// Candidates per second of one worker over an 8-character mask no verifier opens.
double SearchRate(const std::vector<int32_t>& ids, double budget, unsigned threads) {
    vorrel::MaskCandidates source("?a?a?a?a?a?a?a?a", false);
    return SourceRate(source, ids, budget, threads);
}

// "w0000000" to "w7999999", one a line: 8 million words in memory.
std::unique_ptr<vorrel::Stream> Words() {
    std::vector<uint8_t> text;
    text.reserve(std::size_t{9} * 8'000'000);
    char line[16];
    for (int i = 0; i < 8'000'000; ++i) {
        const int n = std::snprintf(line, sizeof(line), "w%07d\n", i);
        text.insert(text.end(), line, line + n);
    }
    return std::make_unique<vorrel::MemoryStream>(std::move(text));
}

// Candidates per second one reader makes from a source alone, block by block as a worker fills them.
double FillRate(vorrel::CandidateStream& source, double budget) {
    vorrel::CandidateBlock block;
    uint64_t done = 0;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64 && source.Fill(block, 2048); ++r) {
            done += block.Count();
            if (block.Count() > 0) bytes += block[block.Count() - 1].size();
        }
        if (block.positions == 0) break;
    }
    if (bytes == 1) std::printf(" ");  // keeps the work observable
    return static_cast<double>(done) / Seconds(start);
}

// The /rijndael search per core on every core, from each kind of source, and beside it what the source makes
// alone on one core: the mask, the wordlist as it stands (8 million words: gone within the budget, so its
// rates include the start), the wordlist through rule files (two appended bytes from 1024 rules, and a case
// rule before: 2048 rules that each run three functions, from one file and as two), joined with a mask after
// (-a 6) and before (-a 7), and with a second wordlist of 1000 words (-a 1), as they stand and through a rule
// each (--rule-left=c --rule-right='$!'). Every line's candidates are 8 to 11 bytes long: from 12 bytes on the
// batch SHA-1 reads more message words, which a mask of 12 bytes shows costing about 5 %.
void SourcesPerCore(double budget) {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::vector<int32_t> ids = {vorrel::idRijndael};
    std::printf("/rijndael search on %u threads, candidates per second per core, by source (and the source alone):\n",
                cores);
    auto row = [&](const char* name, const std::function<std::unique_ptr<vorrel::CandidateStream>()>& make) {
        const double search = SourceRate(*make(), ids, budget, cores) / cores;
        const double alone = FillRate(*make(), budget);
        std::printf("  %-27s %13.0f  (alone %7.1f M/s)\n", name, search, alone / 1e6);
    };
    row("mask ?a x 8", [] { return std::make_unique<vorrel::MaskCandidates>("?a?a?a?a?a?a?a?a", false); });
    row("wordlist", [] { return std::make_unique<vorrel::WordlistCandidates>(Words(), false, std::nullopt); });
    std::string appends;
    for (int a = 0; a < 32; ++a) {
        for (int b = 0; b < 32; ++b) {
            appends += '$';
            appends += static_cast<char>('0' + a);
            appends += " $";
            appends += static_cast<char>('0' + b);
            appends += '\n';
        }
    }
    // The same rules as one file: a case function before each pair of appends.
    std::string cases_appends;
    for (const char* head : {"c ", "u "}) {
        for (std::size_t at = 0; at < appends.size(); at += 6) cases_appends += head + appends.substr(at, 6);
    }
    auto one_file = std::make_shared<vorrel::RuleSet>();
    (void)one_file->AddFile("cases-appends", cases_appends);
    row("wordlist + rule file", [&] {
        return std::make_unique<vorrel::WordlistCandidates>(Words(), vorrel::WordVariation(one_file), std::nullopt);
    });
    auto rules = std::make_shared<vorrel::RuleSet>();
    (void)rules->AddFile("cases", "c\nu\n");
    (void)rules->AddFile("appends", appends);
    row("wordlist + 2 rule files", [&] {
        return std::make_unique<vorrel::WordlistCandidates>(Words(), vorrel::WordVariation(rules), std::nullopt);
    });
    auto joined = [](const std::shared_ptr<vorrel::WordJoin>& join) {
        return [join] {
            return std::make_unique<vorrel::WordlistCandidates>(
                Words(), vorrel::WordVariation(std::shared_ptr<const vorrel::WordJoin>(join)), std::nullopt);
        };
    };
    row("wordlist + mask ?d?d?d",
        joined(vorrel::WordJoin::FromMask(vorrel::MaskPositions("?d?d?d", vorrel::MaskCharsets{}))));
    auto mask_first = vorrel::WordJoin::FromMask(vorrel::MaskPositions("?d?d?d", vorrel::MaskCharsets{}));
    mask_first->item_first = true;
    row("mask ?d?d?d + wordlist", joined(mask_first));
    // 1000 right words of two bytes, for candidates of 10 bytes (11 through the rules).
    std::string right;
    for (int i = 0; i < 1000; ++i) {
        right += static_cast<char>('a' + i / 94);
        right += static_cast<char>('!' + i % 94);
        right += '\n';
    }
    row("combinator (1000 right)", joined(vorrel::WordJoin::FromLines(right)));
    auto ruled = vorrel::WordJoin::FromLines(right);
    (void)vorrel::ParseRule("c", ruled->left);
    (void)vorrel::ParseRule("$!", ruled->right);
    row("combinator, left/right rule", joined(ruled));
}

// The search's own keying (Rijndael on the AES instructions, Blowfish), four candidates at a time.
template <typename Key, std::size_t Lanes, typename SetKeys>
double OwnKeyRate(SetKeys set_keys, double budget) {
    Key keys[Lanes];
    uint8_t digests[Lanes][20] = {};
    const uint8_t* lanes[Lanes];
    for (std::size_t i = 0; i < Lanes; ++i) lanes[i] = digests[i];
    uint64_t done = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (std::size_t i = 0; i < Lanes; ++i) digests[i][done % 20] = static_cast<uint8_t>(done + i);
        set_keys(lanes, Lanes, keys);
        done += Lanes;
    }
    return static_cast<double>(done) / Seconds(start);
}

// Its verifier test in both modes on one key.
template <typename Key, typename SetKeys, typename Verify>
double OwnTestRate(SetKeys set_keys, Verify verify, double budget) {
    Key key;
    const uint8_t digest[20] = {3};
    const uint8_t* lanes[1] = {digest};
    set_keys(lanes, 1, &key);
    uint8_t verifier[16] = {1};
    uint8_t plain[16];
    uint64_t done = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64; ++r) {
            verify(key, verifier, vorrel::cmCFBblock, plain);
            verifier[r % 16] ^= plain[0];
            verify(key, verifier, vorrel::cmCBC, plain);
            verifier[(r + 1) % 16] ^= plain[1];
            ++done;
        }
    }
    return static_cast<double>(done) / Seconds(start);
}

// Rijndael's keying as the search makes it: sixteen candidates per call from SHA-1 state columns, for both modes.
double RijndaelKeyRate(double budget) {
    constexpr std::size_t kLanes = vorrel::kRijndaelSearchLanes;
    vorrel::RijndaelSearchBatch batch;
    uint32_t columns[5][kLanes] = {};
    uint64_t done = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64; ++r) {
            columns[done % 5][done % kLanes] += static_cast<uint32_t>(done) ^ batch.iv[0][0];
            vorrel::RijndaelSearchKeyBatch(columns, kLanes, vorrel::kRijndaelSearchCfb | vorrel::kRijndaelSearchCbc,
                                           batch);
            done += kLanes;
        }
    }
    return static_cast<double>(done) / Seconds(start);
}

// SHA-1 of the next batch of 8-byte messages with the keying of the last one between its rounds; with verify, the
// one file's verifier tested on the way too, as the search runs them.
double HashAndKeyRate(double budget, bool verify) {
    constexpr std::size_t kLanes = vorrel::kRijndaelSearchLanes;
    vorrel::RijndaelSearchBatch batch;
    vorrel::Sha1BatchScratch scratch;
    uint8_t messages[kLanes][8] = {};
    vorrel::Sha1Message list[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) list[i] = {messages[i], 8};
    uint32_t columns[2][5][kLanes] = {};
    const uint8_t verifier[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32_t opens[2] = {};
    uint32_t opened = 0;
    uint64_t done = 0;
    std::size_t current = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64; ++r) {
            for (std::size_t i = 0; i < kLanes; ++i) messages[i][0] = static_cast<uint8_t>(done + i);
            const unsigned tests = vorrel::kRijndaelSearchCfb | vorrel::kRijndaelSearchCbc |
                                   (verify ? vorrel::kRijndaelSearchOneVerifier : 0U);
            vorrel::RijndaelSearchHashAndKey(list, kLanes, columns[current ^ 1], scratch, columns[current], kLanes,
                                             tests, batch, verify ? verifier : nullptr, opens);
            opened |= opens[0] | opens[1];
            current ^= 1;
            done += kLanes;
        }
    }
    if (opened == 1) std::printf(" ");  // keeps the work observable
    return static_cast<double>(done) / Seconds(start);
}

// Its verifier test as the search makes it: sixteen keys per call, both modes.
double RijndaelTestRate(double budget) {
    constexpr std::size_t kLanes = vorrel::kRijndaelSearchLanes;
    vorrel::RijndaelSearchBatch batch;
    const uint32_t columns[5][kLanes] = {{1, 2, 3}, {4}};
    vorrel::RijndaelSearchKeyBatch(columns, kLanes, vorrel::kRijndaelSearchCfb | vorrel::kRijndaelSearchCbc, batch);
    uint8_t verifier[16] = {1};
    uint64_t done = 0;
    uint32_t opened = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (std::size_t r = 0; r < 64; ++r) {
            opened |= vorrel::RijndaelSearchOpens(batch, kLanes, verifier, vorrel::cmCFBblock);
            verifier[r % 16] = static_cast<uint8_t>(verifier[r % 16] + 1);
            opened |= vorrel::RijndaelSearchOpens(batch, kLanes, verifier, vorrel::cmCBC);
            done += kLanes;
        }
    }
    if (opened == 0xFFFFU) std::printf(" ");  // keeps the work observable
    return static_cast<double>(done) / Seconds(start);
}

// The search's candidates alone: the benchmark's mask, made block by block as a worker makes them.
double MaskRate(double budget) {
    vorrel::MaskCandidates source("?a?a?a?a?a?a?a?a", false);
    return FillRate(source, budget);
}

// Through the option's search kernel: candidates keyed per second (Key on full groups of columns), and
// candidates tested per second in both modes on those keys.
struct KernelRates {
    double keys = 0;
    double tests = 0;
};

KernelRates KernelRate(int32_t id, double budget) {
    std::unique_ptr<vorrel::SearchKernel> kernel = vorrel::MakeSearchKernel(id);
    const std::size_t lanes = kernel->Lanes();
    const std::size_t batches = std::max<std::size_t>(1, lanes / vorrel::kSha1BatchLanes);
    struct alignas(64) Batch {
        uint32_t words[5][vorrel::kSha1BatchLanes];
    };
    std::vector<Batch> columns(batches);
    std::vector<std::array<uint8_t, vorrel::kSha1DigestBytes>> digests(batches * vorrel::kSha1BatchLanes);
    for (std::size_t b = 0; b < batches; ++b) {
        for (std::size_t i = 0; i < 5; ++i) {
            for (std::size_t lane = 0; lane < vorrel::kSha1BatchLanes; ++lane)
                columns[b].words[i][lane] = static_cast<uint32_t>(0x9E3779B9U * (b * 97 + i * 16 + lane + 1));
        }
        vorrel::Sha1ColumnsToDigests(
            columns[b].words, vorrel::kSha1BatchLanes,
            reinterpret_cast<uint8_t(*)[vorrel::kSha1DigestBytes]>(digests[b * vorrel::kSha1BatchLanes].data()));
    }
    vorrel::SearchGroup group;
    group.columns = &columns.front().words;
    group.digests = reinterpret_cast<const uint8_t(*)[vorrel::kSha1DigestBytes]>(digests.data());
    group.count = batches * vorrel::kSha1BatchLanes;
    const uint8_t modes[2] = {vorrel::cmCFBblock, vorrel::cmCBC};
    KernelRates rates;
    uint64_t done = 0;
    auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (std::size_t first = 0; first < group.count; first += lanes) kernel->Key(group, first, lanes, modes);
        done += group.count;
    }
    rates.keys = static_cast<double>(done) / Seconds(start);
    uint8_t verifier[vorrel::kVerifierSize] = {5};
    uint64_t opened = 0;
    done = 0;
    start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 16; ++r) {
            verifier[r % 16] = static_cast<uint8_t>(verifier[r % 16] + 1);
            vorrel::SearchLaneMask opens[2];
            kernel->Test(verifier, modes, opens);
            opened += opens[0].words[0] | opens[1].words[0];
            done += lanes;
        }
    }
    rates.tests = static_cast<double>(done) / Seconds(start);
    if (opened == 12345) std::printf(" ");  // keeps the work observable
    kernel->Wipe();
    return rates;
}

bool OwnKeying(int32_t id) {
    return id == vorrel::idBlowfish || (id == vorrel::idRijndael && vorrel::RijndaelSearchAvailable());
}

// Key schedules per second of one option alone: Init from a changing 160-bit digest, nothing else.
double InitRate(int32_t id, double budget) {
    if (OwnKeying(id)) {
        return id == vorrel::idBlowfish ? OwnKeyRate<vorrel::BlowfishSearchKey, vorrel::kBlowfishSearchLanes>(
                                              vorrel::BlowfishSearchSetKeys, budget)
                                        : RijndaelKeyRate(budget);
    }
    std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(id);
    const int32_t bits = std::min(cipher->MaxKeySize(), 160);
    uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    uint64_t done = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64; ++r) {
            key[r % 20] = static_cast<uint8_t>(key[r % 20] + 1);
            cipher->Init(key, bits, nullptr);
            ++done;
        }
    }
    cipher->Wipe();
    return static_cast<double>(done) / Seconds(start);
}

// Verifier tests per second in both modes on one keyed instance: the block operations a candidate adds.
double VerifyRate(int32_t id, double budget) {
    if (OwnKeying(id)) {
        return id == vorrel::idBlowfish ? OwnTestRate<vorrel::BlowfishSearchKey>(vorrel::BlowfishSearchSetKeys,
                                                                                 vorrel::BlowfishSearchVerifier, budget)
                                        : RijndaelTestRate(budget);
    }
    std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(id);
    const uint8_t key[20] = {9, 8, 7};
    cipher->Init(key, std::min(cipher->MaxKeySize(), 160), nullptr);
    auto* block = dynamic_cast<vorrel::TCF_blockcipher*>(cipher.get());
    uint8_t verifier[vorrel::kVerifierSize] = {5};
    std::array<uint8_t, vorrel::kVerifierSize> plain{};
    uint64_t done = 0, opened = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 64; ++r) {
            verifier[r % 16] = static_cast<uint8_t>(verifier[r % 16] + 1);
            for (const uint8_t mode : {uint8_t{vorrel::cmCFBblock}, uint8_t{vorrel::cmCBC}}) {
                if (block != nullptr) {
                    opened += vorrel::BlockVerifierOpens(*block, verifier, mode) ? 1U : 0U;
                } else {
                    cipher->Reset();
                    vorrel::ApplyModeValue(*cipher, mode);
                    cipher->Decrypt(verifier, plain.data(), 16);
                    opened += plain[0] == plain[8] ? 1U : 0U;
                }
            }
            ++done;
        }
    }
    cipher->Wipe();
    if (opened == done * 3) std::printf(" ");  // keeps the work observable
    return static_cast<double>(done) / Seconds(start);
}

// Batch SHA-1 of 8-byte messages: to digest bytes, or (columns) to the state words the AES keying reads.
double Sha1Rate(double budget, bool columns = false) {
    uint8_t messages[vorrel::kSha1BatchLanes][8];
    vorrel::Sha1Message list[vorrel::kSha1BatchLanes];
    for (std::size_t i = 0; i < vorrel::kSha1BatchLanes; ++i) list[i] = {messages[i], 8};
    uint8_t digests[vorrel::kSha1BatchLanes][vorrel::kSha1DigestBytes] = {};
    uint32_t words[5][vorrel::kSha1BatchLanes] = {};
    vorrel::Sha1BatchScratch scratch;
    uint64_t done = 0;
    const auto start = Clock::now();
    while (Seconds(start) < budget) {
        for (int r = 0; r < 4096; ++r) {
            for (std::size_t i = 0; i < vorrel::kSha1BatchLanes; ++i) {
                messages[i][0] = static_cast<uint8_t>(done + i);
                messages[i][1] = static_cast<uint8_t>(digests[i][3] ^ words[1][i]);
            }
            if (columns) {
                vorrel::Sha1BatchColumns(list, vorrel::kSha1BatchLanes, words, scratch);
            } else {
                vorrel::Sha1Batch(list, vorrel::kSha1BatchLanes, digests, scratch);
            }
            done += vorrel::kSha1BatchLanes;
        }
    }
    return static_cast<double>(done) / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
    vorrel::AlgorithmsScope algorithms;
    std::printf("batch SHA-1 of 8-byte messages, one core:\n");
    for (const auto path :
         {vorrel::Sha1BatchPath::kPortable, vorrel::Sha1BatchPath::kAvx2, vorrel::Sha1BatchPath::kAvx512}) {
        if (!vorrel::ForceSha1BatchPath(path)) continue;
        std::printf("  %-10s %10.2f M/s, to state columns %10.2f M/s\n", vorrel::Sha1BatchPathName(path),
                    Sha1Rate(budget) / 1e6, Sha1Rate(budget, true) / 1e6);
    }
    vorrel::ResetSha1BatchPath();
    // "sources" as the second argument: only the /rijndael search by source.
    if (argc > 2 && std::strcmp(argv[2], "sources") == 0) {
        SourcesPerCore(budget);
        return 0;
    }
    const double sha1 = Sha1Rate(budget);
    const double sha1_words = Sha1Rate(budget, true);  // what /rijndael's keying reads
    // "rijndael" as the second argument: only the fastest option, on one core and then at rising thread counts,
    // to see where the rate per core is lost.
    if (argc > 2 && std::strcmp(argv[2], "rijndael") == 0) {
        const double words = Sha1Rate(budget, true);
        const double masks = MaskRate(budget);
        std::printf("mask candidates alone %6.2f M/s\n", masks / 1e6);
        for (const auto path : {vorrel::RijndaelSearchPath::kAesNi, vorrel::RijndaelSearchPath::kVaes512}) {
            if (!vorrel::ForceRijndaelSearchPath(path)) continue;
            const double keys = InitRate(vorrel::idRijndael, budget);
            const double tests = VerifyRate(vorrel::idRijndael, budget);
            // The search can at best reach the parts' sum, candidates made included.
            const double limit = 1.0 / (1.0 / words + 1.0 / keys + 1.0 / tests + 1.0 / masks);
            std::printf("/rijndael keying, %-8s %6.2f M/s, test %7.2f M/s, search %6.2f M/s (parts' limit %6.2f)\n",
                        vorrel::RijndaelSearchPathName(path), keys / 1e6, tests / 1e6,
                        SearchRate({vorrel::idRijndael}, budget, 1) / 1e6, limit / 1e6);
            std::printf("  SHA-1 with the keying between its rounds %6.2f M/s, and the one file's test %6.2f M/s\n",
                        HashAndKeyRate(budget, false) / 1e6, HashAndKeyRate(budget, true) / 1e6);
        }
        vorrel::ResetRijndaelSearchPath();
        std::printf("/rijndael search, candidates per second per core:\n");
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        for (const unsigned threads : {1U, 2U, 4U, 8U, 12U, cores}) {
            if (threads > cores) continue;
            std::printf("  %2u threads %13.0f\n", threads, SearchRate({vorrel::idRijndael}, budget, threads) / threads);
        }
        SourcesPerCore(budget);
        return 0;
    }
    std::printf(
        "search on one core, both modes, SHA-1 path %s. The limit of a candidate is its SHA-1,\n"
        "the option's keying (its search kernel's Key on full groups: the class's Init, E(zero block)\n"
        "included, one at a time for the generic kernel) and the verifier test in both modes on those keys,\n"
        "each measured alone; measured alone they overlap less than in the search, so a figure above 100%%\n"
        "means the parts hide each other's latency (/rijndael's keying and first verifier test run between\n"
        "the SHA-1 rounds of the next sixteen candidates in the search). single-lane: the same search on\n"
        "the generic kernel (one Init at a time), and the ratio of the two:\n",
        vorrel::Sha1BatchPathName(vorrel::Sha1BatchActivePath()));
    std::printf("  %-10s %13s %13s %13s %13s %8s %13s %8s\n", "option", "candidates/s", "schedules/s", "tests/s",
                "limit/s", "of limit", "single-lane/s", "ratio");
    // Options named after the seconds ("/cast128 /mars"): only their lines, for work on one kernel.
    std::vector<std::string> only;
    for (int a = 2; a < argc; ++a) only.emplace_back(argv[a]);
    std::vector<int32_t> all;
    double all_limit_seconds = 0;
    for (const vorrel::CipherOption& entry : vorrel::kCipherOptions) {
        if (!vorrel::CreateCipherById(entry.id)) continue;
        all.push_back(entry.id);
        if (!only.empty() && std::find(only.begin(), only.end(), entry.option) == only.end()) continue;
        const KernelRates parts = KernelRate(entry.id, budget);
        const double schedules = parts.keys;
        const double tests = parts.tests;
        const double limit =
            1.0 / (1.0 / schedules + 1.0 / tests + 1.0 / (entry.id == vorrel::idRijndael ? sha1_words : sha1));
        all_limit_seconds += 1.0 / schedules + 1.0 / tests;
        const double rate = SearchRate({entry.id}, budget, 1);
        vorrel::UseGenericSearchKernelsOnly(true);
        const double single = SearchRate({entry.id}, budget, 1);
        vorrel::UseGenericSearchKernelsOnly(false);
        std::printf("  %-10s %13.0f %13.0f %13.0f %13.0f %7.0f%% %13.0f %7.1fx\n", entry.option, rate, schedules, tests,
                    limit, 100 * rate / limit, single, rate / single);
    }
    if (!only.empty()) return 0;
    const double all_limit = 1.0 / (all_limit_seconds + 1.0 / sha1);
    const double all_rate = SearchRate(all, budget, 1);
    vorrel::UseGenericSearchKernelsOnly(true);
    const double all_single = SearchRate(all, budget, 1);
    vorrel::UseGenericSearchKernelsOnly(false);
    std::printf("  %-10s %13.0f %13s %13s %13.0f %7.0f%% %13.0f %7.1fx\n", "all 32", all_rate, "-", "-", all_limit,
                100 * all_rate / all_limit, all_single, all_rate / all_single);
    // Every core at once, as -j takes them by default; shared cores or a lower all-core clock show here.
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    std::printf("every core (%u threads), candidates per second per core:\n", cores);
    for (const int32_t id : {int32_t{vorrel::idRijndael}, int32_t{vorrel::idBlowfish}}) {
        std::printf("  %-10s %13.0f\n", id == vorrel::idRijndael ? "/rijndael" : "/blowfish",
                    SearchRate({id}, budget, 0) / cores);
    }
    const double all_cores = SearchRate(all, budget, 0) / cores;
    std::printf("  %-10s %13.0f %7.0f%% of one core's\n", "all 32", all_cores, 100 * all_cores / all_rate);
    return 0;
}
