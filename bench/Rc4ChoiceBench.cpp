// Measures vorrel-recover's RC4 mode rule: samples of real files are encrypted with RC4 in a random mode
// under a random passphrase, and the rule is asked to choose. Prints, per kind of content, how often both
// modes pass the verifier, and then how often the rule chooses, chooses wrongly, or leaves the file.
// Usage: rc4_choice_bench SAMPLES_PER_KIND < list, each line "kind<TAB>path" (bench/rc4_choice.sh makes it).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/recover/RecoverBody.h"
#include "format/FileFormat.h"
#include "format/Rc4Choice.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace {

using vorrel::recover::Rc4Verdict;

constexpr int32_t kRc4 = 19;

struct Counts {
    long samples = 0, both = 0, chosen = 0, wrong = 0, same = 0, undecided = 0;
};

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& passphrase, uint8_t mode,
                             std::mt19937_64& random) {
    std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(kRc4);
    std::array<uint8_t, 8> half{};
    for (uint8_t& b : half) b = static_cast<uint8_t>(random());
    vorrel::MemoryStream in(plain), out;
    vorrel::EncryptToFormat(*cipher, passphrase, mode, half, in, out);
    return out.Bytes();
}

bool Passes(const std::vector<uint8_t>& file, const std::vector<uint8_t>& passphrase, uint8_t mode) {
    std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(kRc4);
    std::array<uint8_t, vorrel::kVerifierSize> verifier{};
    std::copy_n(file.begin(), verifier.size(), verifier.begin());
    return vorrel::KeyAndTestVerifier(*cipher, passphrase, mode, verifier);
}

}  // namespace

int main(int argc, char** argv) {
    vorrel::AlgorithmsScope algorithms;
    const long per_kind = argc > 1 ? std::stol(argv[1]) : 1000;
    std::map<std::string, std::vector<std::string>> files;
    for (std::string line; std::getline(std::cin, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) files[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    std::mt19937_64 random(20261221);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable measurement
    std::printf(
        "| content | samples | both modes pass the verifier | rule chooses | chooses wrongly | same bytes | left "
        "ambiguous |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // Short bodies end before the two keystreams part, or soon after: the rule has little to go on.
    const char* const kBuckets[] = {"under 320 bytes", "320 bytes to 4 KiB", "4 KiB and more"};
    for (const auto& [kind, paths] : files) {
        Counts total;
        std::array<Counts, 3> buckets{};
        while (total.samples < per_kind) {
            const std::vector<uint8_t> whole = Slurp(paths[random() % paths.size()]);
            if (whole.empty()) continue;
            // Lengths spread evenly on a log scale from 16 bytes to 1 MiB, at a random offset.
            const double exponent = 4 + static_cast<double>(random() % 1601) / 100.0;
            const std::size_t length = std::min(whole.size(), static_cast<std::size_t>(std::pow(2.0, exponent)));
            const std::size_t offset = whole.size() == length ? 0 : random() % (whole.size() - length);
            const std::vector<uint8_t> plain(whole.begin() + static_cast<std::ptrdiff_t>(offset),
                                             whole.begin() + static_cast<std::ptrdiff_t>(offset + length));
            std::vector<uint8_t> passphrase(8 + random() % 12);
            for (uint8_t& b : passphrase) b = static_cast<uint8_t>(32 + random() % 95);
            const uint8_t mode = (random() & 1) != 0 ? uint8_t{vorrel::cmCBC} : uint8_t{vorrel::cmCFBblock};
            const uint8_t other = mode == vorrel::cmCBC ? uint8_t{vorrel::cmCFBblock} : uint8_t{vorrel::cmCBC};
            const std::vector<uint8_t> file = Encrypt(plain, passphrase, mode, random);
            Counts& c = buckets[length < 320 ? 0 : length < 4096 ? 1 : 2];
            ++c.samples;
            ++total.samples;
            if (!Passes(file, passphrase, other)) continue;  // the verifier decides
            ++c.both;
            std::vector<uint8_t> cfb, cbc;
            bool whole_cfb = false, whole_cbc = false;
            vorrel::MemoryStream in_cfb(file), in_cbc(file);
            (void)vorrel::recover::DecryptBodyHead(in_cfb, kRc4, vorrel::cmCFBblock, passphrase,
                                                   vorrel::recover::kRc4HeadBytes, cfb, whole_cfb);
            (void)vorrel::recover::DecryptBodyHead(in_cbc, kRc4, vorrel::cmCBC, passphrase,
                                                   vorrel::recover::kRc4HeadBytes, cbc, whole_cbc);
            const Rc4Verdict verdict = vorrel::recover::ChooseRc4Candidate(cfb, cbc, whole_cfb && whole_cbc).verdict;
            if (verdict == Rc4Verdict::kSame) {
                ++c.same;
            } else if (verdict == Rc4Verdict::kUndecided) {
                ++c.undecided;
            } else {
                ++c.chosen;
                const bool said_cbc = verdict == Rc4Verdict::kSecond;
                if (said_cbc != (mode == vorrel::cmCBC)) ++c.wrong;
            }
        }
        const auto pct = [](long n, long of) {
            return of == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
        };
        const auto row = [&](const std::string& label, const Counts& c) {
            std::printf("| %s | %ld | %ld (%.1f%%) | %ld (%.1f%%) | %ld | %ld (%.1f%%) | %ld (%.1f%%) |\n",
                        label.c_str(), c.samples, c.both, pct(c.both, c.samples), c.chosen, pct(c.chosen, c.both),
                        c.wrong, c.same, pct(c.same, c.both), c.undecided, pct(c.undecided, c.both));
        };
        Counts sum;
        for (const Counts& c : buckets) {
            sum.samples += c.samples;
            sum.both += c.both;
            sum.chosen += c.chosen;
            sum.wrong += c.wrong;
            sum.same += c.same;
            sum.undecided += c.undecided;
        }
        row(kind + ", all lengths", sum);
        for (std::size_t b = 0; b < buckets.size(); ++b) row(kind + ", " + kBuckets[b], buckets[b]);
    }
    return 0;
}
