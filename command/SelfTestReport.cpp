/*
 * Runs the self-tests of the registered ciphers and then of the hashes, and prints a table row for
 * each. Both loops pass their results to one lambda, which writes the row and keeps the two counts
 * that decide the summary and the exit code. A failed test does not stop the run, so the rows
 * after it still appear.
 */
#include "command/SelfTestReport.h"

#include <algorithm>
#include <vector>

#include "command/ExitCodes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Pads but does not cut: a longer text keeps its full length and pushes the later columns right.
// With right set the spaces go in front, so "7" at width 4 becomes "   7".
std::string Padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() < width) text.insert(right ? 0 : text.size(), width - text.size(), ' ');
    return text;
}

std::string Bits(const char* what, int32_t bits) { return std::string(what) + " " + std::to_string(bits) + " bits"; }

// A SelfTest that throws has failed as surely as one that returns false.
bool Passes(bool (*self_test)()) {
    try {
        return self_test();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int RunSelfTestReport(Platform& platform) {
    std::vector<const TCF_cipherinfo*> ciphers;
    for (const TCF_cipherinfo* info = CipherRegistryHead(); info != nullptr; info = info->Next) ciphers.push_back(info);
    std::reverse(ciphers.begin(), ciphers.end());  // the list holds the newest first

    int total = 0, failed = 0;
    // The test is an argument of the call, so it has finished before its row is written and
    // counted.
    auto line = [&](int32_t id, const std::string& name, const std::string& key, const std::string& block, bool ok) {
        ++total;
        if (!ok) ++failed;
        platform.WriteText(Padded(std::to_string(id), 4, true) + "  " + Padded(name, 10) + Padded(key, 15) +
                           Padded(block, 17) + (ok ? "ok" : "FAILED") + "\n");
    };
    for (const TCF_cipherinfo* info : ciphers) {
        const TCF_cipherclass& c = *info->ClassRef;
        line(c.Id, std::string(c.Algorithm), Bits("key", c.MaxKeySize),
             c.IsBlockCipher() ? Bits("block", c.BlockSize) : "stream cipher", Passes(c.SelfTest));
    }
    // Hashes are shown in the order of their list, without the reversal the ciphers get.
    for (const TCF_hashinfo* info = HashRegistryHead(); info != nullptr; info = info->Next) {
        const TCF_hashclass& h = *info->ClassRef;
        line(h.GetId(), h.GetAlgorithm(), "", Bits("digest", h.GetHashSize()), Passes(h.SelfTest));
    }
    if (failed == 0) {
        platform.WriteText("all " + std::to_string(total) + " self-tests passed\n");
        return kExitOk;
    }
    platform.WriteText(std::to_string(failed) + " of " + std::to_string(total) + " self-tests FAILED\n");
    return kExitFailure;
}

}  // namespace vorrel
