// Every tool started the ways an attacker or a careless script starts it: standard descriptors closed,
// standard input that never ends a line, too little memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Sanitizers.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

constexpr const char* kDecryptPrompt = "Please insert the decrypt password now:";
constexpr const char* kEncryptPrompt = "Please insert the encrypt password now:";
const std::string kTooLong = "Passphrase too long: more than 1048576 bytes before the line break";

using test::kAddressSanitizer;

std::vector<std::string> Names(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

std::string Describe(const test::ProcessOptions& o) {
    return std::string("closed:") + (o.close_stdin ? " 0" : "") + (o.close_stdout ? " 1" : "") +
           (o.close_stderr ? " 2" : "") + (o.stdout_unread_pipe ? "; 1 a pipe nobody reads" : "");
}

std::string ReadText(const std::string& path) {
    if (!std::filesystem::exists(path)) return "";
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Each of descriptors 0, 1 and 2 closed, in every combination, for every tool. A file opened on one of
// them would take the passphrase from the plaintext, or put progress lines or messages into the output.
// Standard input, when open, holds a passphrase line; closed, it reads as an empty one. The last rows give
// standard output as a pipe whose reader has gone: a write there fails, and must not end the run.
TEST(ProcessEnvironmentTest, ClosedStandardDescriptorsInEveryCombination) {
    const std::vector<uint8_t> plain = test::Pattern(50000);
    for (int row = 0; row < 12; ++row) {
        // Rows 8 to 11: descriptors 0 and 2 closed or not, 1 the pipe.
        const int closed = row < 8 ? row : (row & 1) | ((row & 2) << 1);
        test::ProcessOptions options;
        options.close_stdin = (closed & 1) != 0;
        options.close_stdout = (closed & 2) != 0;
        options.close_stderr = (closed & 4) != 0;
        options.stdout_unread_pipe = row >= 8;
        SCOPED_TRACE(Describe(options));
        const bool input = !options.close_stdin, err = !options.close_stderr;
        const bool out = !options.close_stdout && !options.stdout_unread_pipe;
        const std::string typed = "pw\n";
        const std::string passphrase = input ? "pw" : "";
        {
            SCOPED_TRACE("vorrel");
            TempDir dir;
            test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(6, true, passphrase, plain));
            const ProcessResult r =
                test::RunProcess({VORREL_BINARY, dir / "t.bin.enc", "/twofish", "/cbc"}, typed, options);
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_TRUE(test::ReadFileBytes(dir / "t.bin") == plain) << "plaintext differs";
            EXPECT_EQ(dir.List(), Names({"t.bin", "t.bin.enc"}));
            // Progress after 32768 and 50000 of the 50016 bytes; a closed stream shows nothing.
            EXPECT_EQ(r.out, out ? std::string(kDecryptPrompt) + "65\n99\n" : "");
            EXPECT_EQ(r.err, "");
        }
        {
            SCOPED_TRACE("vorrel-encrypt");
            TempDir dir;
            test::WriteFileBytes(dir / "p.txt", plain);
            const ProcessResult r =
                test::RunProcess({VORREL_ENCRYPT_BINARY, dir / "p.txt", "/twofish"}, typed, options);
            if (input) {
                EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
                ASSERT_EQ(dir.List(), Names({"p.txt", "p.txt.enc"}));
                std::filesystem::remove(dir / "p.txt");
                const ProcessResult back = test::RunProcess({VORREL_BINARY, dir / "p.txt.enc", "/twofish"}, "pw\n");
                EXPECT_EQ(back.exit_code, 0);
                EXPECT_TRUE(test::ReadFileBytes(dir / "p.txt") == plain) << "the written file does not decrypt";
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.exit_code, 8) << "an empty passphrase from a non-terminal is refused";
                EXPECT_EQ(dir.List(), Names({"p.txt"}));
                EXPECT_EQ(r.err,
                          err ? "ERROR: Empty passphrase refused: it can be confirmed only on a terminal\n" : "");
            }
            // Progress after 32768 and 50000 of the 50000 bytes read.
            const std::string shown = std::string(kEncryptPrompt) + (input ? "65\n100\n" : "");
            EXPECT_EQ(r.out, out ? shown : "");
        }
        {
            SCOPED_TRACE("vorrel-identify");
            TempDir dir;
            test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(6, true, passphrase, plain));
            const ProcessResult r = test::RunProcess({VORREL_IDENTIFY_BINARY, "t.bin.enc"}, typed, [&] {
                test::ProcessOptions o = options;
                o.cwd = dir.Path();
                return o;
            }());
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(r.out, out ? std::string(kDecryptPrompt) + "\nvorrel t.bin.enc /twofish /cbc\n" : "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(dir.List(), Names({"t.bin.enc"}));
        }
        {
            SCOPED_TRACE("vorrel-recover");
            TempDir dir;
            test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(6, true, "pw", plain));
            test::WriteFileBytes(dir / "list.txt", {'x', '\n', 'p', 'w', '\n'});
            test::WriteFileBytes(dir / "empty.txt", {});
            test::ProcessOptions o = options;
            o.cwd = dir.Path();
            // The report is the one file made before the results and messages are written: on a standard
            // descriptor it would take them.
            ProcessResult r = test::RunProcess(
                {VORREL_RECOVER_BINARY, "--passphrase-file=list.txt", "--report=r.json", "t.bin.enc"}, typed, o);
            EXPECT_EQ(r.term_signal, 0);
            // Results that cannot reach standard output fail the run, with the reason on standard error.
            EXPECT_EQ(r.exit_code, options.stdout_unread_pipe ? 1 : 0) << r.out << r.err;
            EXPECT_TRUE(test::ReadFileBytes(dir / "t.bin") == plain) << "plaintext differs";
            EXPECT_EQ(ReadText(dir / "r.json"),
                      R"({"path":"t.bin.enc","status":"recovered","option":"/twofish","cbc":true,"output":"t.bin",)"
                      R"("bytes":50000,"message":"passphrase 2"})"
                      "\n");
            EXPECT_EQ(r.out, out ? "recovered t.bin.enc -> t.bin (/twofish /cbc)\n"
                                   "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 0\n"
                                 : "");
            EXPECT_EQ(r.err, options.stdout_unread_pipe && err
                                 ? "vorrel-recover: cannot write standard output: Broken pipe\n"
                                 : "");
            // A start that fails after the report is made: its message goes to standard error, not the report.
            r = test::RunProcess(
                {VORREL_RECOVER_BINARY, "--passphrase-file=empty.txt", "--report=r2.json", "t.bin.enc"}, typed, o);
            EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
            EXPECT_EQ(r.err, err ? "vorrel-recover: no passphrase in empty.txt\n" : "");
            EXPECT_EQ(ReadText(dir / "r2.json"), "");
        }
        {
            SCOPED_TRACE("vorrel-selftest");
            const ProcessResult r = test::RunProcess({VORREL_SELFTEST_BINARY}, typed, options);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out.find(" self-tests passed\n") != std::string::npos, out) << r.out;
            EXPECT_EQ(r.err, "");
        }
        {
            SCOPED_TRACE("vorrel-makesample");
            TempDir dir;
            test::WriteFileBytes(dir / "p.txt", plain);
            const ProcessResult r = test::RunProcess(
                {VORREL_MAKESAMPLE_BINARY, dir / "p.txt", dir / "m.txt.enc", "/twofish", "cfb"}, typed, options);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            std::filesystem::remove(dir / "p.txt");
            const ProcessResult back =
                test::RunProcess({VORREL_BINARY, dir / "m.txt.enc", "/twofish"}, passphrase + "\n");
            EXPECT_EQ(back.exit_code, 0) << back.out << back.err;
            EXPECT_TRUE(test::ReadFileBytes(dir / "m.txt") == plain) << "the written file does not decrypt";
        }
    }
}

// A line ended by CR and code 26 on a pipe its writer keeps open: the run goes on without waiting for an LF.
TEST(ProcessEnvironmentTest, CrAndCode26EndTheLineOnAPipeThatStaysOpen) {
    TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(100);
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(5, false, "pw", plain));
    test::ProcessOptions options;
    options.stdin_pipe = true;
    options.stdin_held_open = true;
    test::RunningProcess run({VORREL_BINARY, dir / "t.bin.enc", "/blowfish"}, "pw\r\x1A", options);
    const ProcessResult r = run.Wait(10);
    EXPECT_EQ(r.exit_code, 0) << "still waiting for the line to end";
    EXPECT_TRUE(test::ReadFileBytes(dir / "t.bin") == plain);
}

// A signal ignored when the run starts (nohup) stays ignored; the others still end it.
TEST(ProcessEnvironmentTest, ASignalIgnoredAtStartStaysIgnored) {
    TempDir dir;
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(5, false, "pw", test::Pattern(100)));
    test::ProcessOptions options;
    options.stdin_pipe = true;
    options.stdin_held_open = true;  // waits at the prompt
    options.ignored_signals = {SIGHUP};
    test::RunningProcess run({VORREL_BINARY, dir / "t.bin.enc", "/blowfish"}, "", options);
    ASSERT_TRUE(run.WaitForOutput(kDecryptPrompt));
    run.Signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to end, had it been caught
    run.Signal(SIGTERM);
    const ProcessResult r = run.Wait(10);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM);
    EXPECT_EQ(dir.List(), Names({"t.bin.enc"}));
}

// The registry fills itself on first use: in a fresh process whose threads all make that first use at once,
// one fills it and the others wait and find it full. The race is narrow, so the library user's program that
// makes it runs 200 times.
TEST(ProcessEnvironmentTest, TheRegistryStartsOnceWhenThreadsRaceToUseItFirst) {
    int failed = 0;
    for (int run = 0; run < 200; ++run) {
        const ProcessResult r = test::RunProcess({VORREL_CIPHER_TOUR_BINARY}, "");
        if (r.exit_code != 0) {
            ADD_FAILURE() << "run " << run << ": exit " << r.exit_code << ", signal " << r.term_signal << "\n"
                          << r.out << r.err;
            if (++failed == 3) break;
        }
    }
}

// Two signals at the prompt, one right after the other: the first gives the exit code.
TEST(ProcessEnvironmentTest, TheFirstOfTwoSignalsAtThePromptEndsTheRun) {
    TempDir dir;
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(5, false, "pw", test::Pattern(100)));
    const std::vector<std::vector<std::string>> tools = {{VORREL_BINARY, dir / "t.bin.enc", "/blowfish"},
                                                         {VORREL_RECOVER_BINARY, dir / "t.bin.enc"}};
    for (const std::vector<std::string>& args : tools) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(args[0]);
            test::ProcessOptions options;
            options.stdin_pipe = true;
            options.stdin_held_open = true;  // waits at the prompt
            test::RunningProcess run(args, "", options);
            if (args[0] == VORREL_BINARY) {
                ASSERT_TRUE(run.WaitForOutput(kDecryptPrompt));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            run.Signal(SIGINT);
            run.Signal(SIGTERM);
            const ProcessResult r = run.Wait(10);
            EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
            EXPECT_EQ(dir.List(), Names({"t.bin.enc"}));
        }
    }
}

// A passphrase line that never ends, under a memory limit: the read stops at its documented bound
// instead of growing until memory runs out, in bounded time, with nothing written.
TEST(ProcessEnvironmentTest, EndlessPassphraseStopsAtTheLimit) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the folder
        std::string out, err;
    };
    const std::string report = "Exception EPassphraseTooLong: " + kTooLong + "\n";
    const std::vector<Case> cases = {
        {"vorrel", {VORREL_BINARY, "@/t.bin.enc", "/blowfish"}, kDecryptPrompt + report, ""},
        {"vorrel-encrypt", {VORREL_ENCRYPT_BINARY, "@/p.txt", "/blowfish"}, kEncryptPrompt, report},
        {"vorrel-identify", {VORREL_IDENTIFY_BINARY, "@/t.bin.enc"}, std::string(kDecryptPrompt) + "\n", report},
        {"vorrel-makesample",
         {VORREL_MAKESAMPLE_BINARY, "@/p.txt", "@/m.bin.enc", "/blowfish", "cfb"},
         "",
         kTooLong + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(5, false, "p", test::Pattern(100)));
        test::WriteFileBytes(dir / "p.txt", test::Pattern(100));
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a[0] == '@') a.replace(0, 1, dir.Path());
            args.push_back(a);
        }
        test::ProcessOptions options;
        options.stdin_path = "/dev/zero";
        if (!kAddressSanitizer) options.memory_limit = 64L << 20;  // the sanitizer's shadow memory needs more
        test::RunningProcess run(args, "", options);
        const ProcessResult r = run.Wait(30);
        EXPECT_NE(r.term_signal, SIGKILL) << "still reading after 30 seconds";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.List(), Names({"p.txt", "t.bin.enc"}));
    }
}

// Under address-space limits from too small to start up to enough: every run either succeeds, or ends
// with "Out of memory" and exit 1 having left no temporary file and the old output as it was; no run
// names an exception type of the language. At least one limit must hit the out-of-memory path.
TEST(ProcessEnvironmentTest, RunningOutOfMemoryIsReportedInWordsAndCleansUp) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
    TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(3000000);
    test::WriteFileBytes(dir / "p.txt", plain);
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(6, false, "pw", plain));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Tool {
        const char* name;
        std::vector<std::string> args;
        std::string result;  // the file a successful run writes, removed before the next run
    };
    const std::vector<Tool> tools = {
        {"vorrel", {VORREL_BINARY, dir / "t.bin.enc", "/twofish"}, "t.bin"},
        {"vorrel-encrypt", {VORREL_ENCRYPT_BINARY, dir / "p.txt", "/twofish"}, "p.txt.enc"},
        {"vorrel-identify", {VORREL_IDENTIFY_BINARY, dir / "t.bin.enc"}, ""},
    };
    int out_of_memory = 0;
    for (const Tool& tool : tools) {
        for (long limit = 4L << 20; limit <= 16L << 20; limit += 256L << 10) {
            SCOPED_TRACE(::testing::Message() << tool.name << " under " << limit / 1024 << " KiB");
            if (tool.result == "t.bin") test::WriteFileBytes(dir / "t.bin", old);
            test::ProcessOptions options;
            options.memory_limit = limit;
            const ProcessResult r = test::RunProcess(tool.args, "pw\n", options);
            EXPECT_EQ(r.out.find("std::"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("std::"), std::string::npos) << r.err;
            if (r.exit_code == 127) continue;  // the system could not even load the program
            const bool succeeded = r.exit_code == 0;
            if (!succeeded) {
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_EQ(r.err, "Out of memory\n") << r.out;
                out_of_memory += r.err == "Out of memory\n" ? 1 : 0;
            }
            std::vector<std::string> want = {"p.txt", "t.bin.enc"};
            if (tool.result == "t.bin" || (succeeded && !tool.result.empty())) want.push_back(tool.result);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(dir.List(), want) << "no temporary file left";
            if (tool.result == "t.bin") {
                EXPECT_TRUE(test::ReadFileBytes(dir / "t.bin") == (succeeded ? plain : old));
            }
            if (!tool.result.empty()) std::filesystem::remove(dir / tool.result);
        }
    }
    EXPECT_GT(out_of_memory, 0) << "no limit reached the out-of-memory path: the range needs moving";
}

// Just above the least address space a tool loads in, the heap has next to nothing left: the start-up
// says "Out of memory" there instead of dying without a word when the runtime cannot even throw. The
// threshold is found by bisection, then the 256 KiB above it are swept in 4 KiB steps.
TEST(ProcessEnvironmentTest, JustAboveWhatStartUpNeedsTheRunSaysOutOfMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
    TempDir dir;
    test::WriteFileBytes(dir / "p.txt", test::Pattern(1000));
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(6, false, "pw", test::Pattern(1000)));
    const std::vector<std::vector<std::string>> tools = {
        {VORREL_BINARY, dir / "t.bin.enc", "/twofish"},
        {VORREL_ENCRYPT_BINARY, dir / "p.txt", "/twofish"},
        {VORREL_IDENTIFY_BINARY, dir / "t.bin.enc"},
    };
    constexpr long kStep = 4L << 10;
    for (const std::vector<std::string>& args : tools) {
        SCOPED_TRACE(args[0]);
        const auto run = [&](long limit) {
            test::ProcessOptions options;
            options.memory_limit = limit;
            ProcessResult r = test::RunProcess(args, "pw\n", options);
            for (const char* made : {"t.bin", "p.txt.enc"}) std::filesystem::remove(dir / made);
            return r;
        };
        // The loader fails with 127 below the threshold (and, further below, may crash before the program
        // is loaded at all: the search starts at 4 MiB).
        long low = 4L << 20, high = 256L << 20;
        ASSERT_NE(run(high).exit_code, 127);
        if (run(low).exit_code != 127) high = low;
        while (high - low > kStep) {
            const long middle = (low + high) / 2 / kStep * kStep;
            (run(middle).exit_code == 127 ? low : high) = middle;
        }
        int out_of_memory = 0;
        for (long limit = high; limit < high + (256L << 10); limit += kStep) {
            SCOPED_TRACE(::testing::Message() << "under " << limit / 1024 << " KiB");
            const ProcessResult r = run(limit);
            EXPECT_EQ(r.term_signal, 0) << r.out << r.err;
            if (r.exit_code == 0 || r.exit_code == 127) continue;
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_EQ(r.err, "Out of memory\n") << r.out;
            out_of_memory += r.err == "Out of memory\n" ? 1 : 0;
        }
        EXPECT_GT(out_of_memory, 0) << "no limit reached the out-of-memory path";
    }
}

#ifdef __linux__
// Every tool, waiting at its passphrase prompt, is not dumpable: no core file holds what it reads, and
// another process of the same user cannot attach to it or read its memory. The kernel shows that by giving
// the process's /proc entries to root; the tool runs as another user (nobody) so that the owner tells.
TEST(ProcessEnvironmentTest, EveryToolAtItsPromptIsNotDumpable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to start the tools as another user with setpriv";
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    test::WriteFileBytes(dir / "t.bin.enc", test::EncryptedFile(5, false, "pw", test::Pattern(100)));
    test::WriteFileBytes(dir / "p.txt", test::Pattern(100));
    for (const char* name : {"t.bin.enc", "p.txt"})
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::group_read);
    const std::vector<std::vector<std::string>> tools = {
        {VORREL_BINARY, dir / "t.bin.enc", "/blowfish"},
        {VORREL_ENCRYPT_BINARY, dir / "p.txt", "/blowfish"},
        {VORREL_IDENTIFY_BINARY, dir / "t.bin.enc"},
        {VORREL_RECOVER_BINARY, dir / "t.bin.enc"},
    };
    for (const std::vector<std::string>& tool : tools) {
        SCOPED_TRACE(tool[0]);
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        argv.insert(argv.end(), tool.begin(), tool.end());
        test::ProcessOptions options;
        options.stdin_pipe = true;
        options.stdin_held_open = true;  // the prompt waits
        test::RunningProcess run(argv, "", options);
        const std::string proc = "/proc/" + std::to_string(run.Pid());
        const std::string binary = std::filesystem::canonical(tool[0]).string();
        // setpriv itself is not dumpable between changing user and starting the tool: only the tool counts.
        bool started = false, private_memory = false;
        for (int i = 0; i < 500 && !private_memory; ++i) {
            std::error_code error;
            started = started || std::filesystem::read_symlink(proc + "/exe", error).string() == binary;
            struct stat info {};
            private_memory = started && stat((proc + "/status").c_str(), &info) == 0 && info.st_uid == 0;
            if (!private_memory) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        EXPECT_TRUE(private_memory) << "the tool's /proc entries stayed its user's: it can be dumped";
        run.Signal(SIGTERM);
        // Ended by the signal: through the tool's handler (128 + 15), or, when it came before the handler
        // was in place (a slow sanitizer build's start), by the signal itself.
        const test::ProcessResult ended = run.Wait(10);
        EXPECT_TRUE(ended.exit_code == 128 + SIGTERM || ended.term_signal == SIGTERM)
            << "exit " << ended.exit_code << ", signal " << ended.term_signal;
    }
}
#endif

}  // namespace
}  // namespace vorrel
