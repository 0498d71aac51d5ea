// vorrel-recover --pipe-to and vorrel -c against the real age and GnuPG: plaintext from this format straight
// into a modern one, with nothing of it on disk, and every way the receiving command can fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

using test::ProcessResult;
using test::TempDir;

// The tool's path in PATH, or empty.
std::string Which(const char* tool) {
    const ProcessResult found = test::RunProcess({"/bin/sh", "-c", std::string("command -v ") + tool}, "");
    if (found.exit_code != 0 || found.out.empty()) return {};
    return found.out.substr(0, found.out.find('\n'));
}

bool Have(const char* tool) { return !Which(tool).empty(); }

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ProcessResult Recover(const std::vector<std::string>& args, const std::string& cwd = {}) {
    std::vector<std::string> argv = {VORREL_RECOVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.cwd = cwd;
    return test::RunProcess(argv, "", options);
}

// An age identity and its recipient, made by age-keygen.
struct AgeKey {
    std::string identity_file, recipient;
};

AgeKey MakeAgeKey(const TempDir& dir) {
    AgeKey key{dir / "identity.txt", {}};
    const ProcessResult made = test::RunProcess({Which("age-keygen"), "-o", key.identity_file}, "");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const std::string text = ReadText(key.identity_file);
    const std::size_t at = text.find("# public key: ");
    EXPECT_NE(at, std::string::npos);
    key.recipient = text.substr(at + 14, text.find('\n', at) - at - 14);
    return key;
}

// Every file of every option and mode, in folders, migrated to age in one run and each decrypted back with
// the identity: the bytes are the plaintext, no plaintext was written, and each report line has age's 0.
TEST(PipeToTest, EveryOptionAndModeMigratesToAgeAndDecryptsBack) {
    if (!Have("age") || !Have("age-keygen")) GTEST_SKIP() << "age is not installed (apt-get install age)";
    TempDir dir;
    const AgeKey key = MakeAgeKey(dir);
    const std::string sample_dir = VORREL_SAMPLE_DIR;
    std::filesystem::create_directories(dir / "tree/text");
    std::filesystem::create_directories(dir / "tree/binary");
    std::map<std::string, std::string> plain_of;  // output name -> plaintext file
    for (const test::SampleEntry& sample : test::SampleManifest()) {
        const std::string folder = sample.file.find("text") != std::string::npos ? "tree/text/" : "tree/binary/";
        std::filesystem::copy_file(sample_dir + "/" + sample.file, dir / (folder + sample.file));
        plain_of[folder + sample.file.substr(0, sample.file.size() - 4)] = sample_dir + "/" + sample.plain;
    }
    WriteText(dir / "passphrases", "wrong one\n" + test::SamplePassphrase() + "\n");
    const ProcessResult run = Recover({"-r", "-j", "4", "--passphrase-file", "passphrases", "--report", "report.json",
                                       "--pipe-to", "age", "-r", key.recipient, "-o", "{}.age", ";", "tree"},
                                      dir.Path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string report = ReadText(dir / "report.json");
    for (const auto& [output, plain] : plain_of) {
        SCOPED_TRACE(output);
        EXPECT_FALSE(std::filesystem::exists(dir / output)) << "a plaintext was written";
        const ProcessResult back =
            test::RunProcess({Which("age"), "-d", "-i", key.identity_file, dir / (output + ".age")}, "");
        EXPECT_EQ(back.exit_code, 0) << back.err;
        EXPECT_TRUE(back.out == ReadText(plain)) << "age gives other bytes";
        EXPECT_NE(report.find("\"output\":\"" + output + "\",\"bytes\":"), std::string::npos);
    }
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), static_cast<std::ptrdiff_t>(plain_of.size()));
    EXPECT_EQ(report.find("\"status\":\"failed\""), std::string::npos);
    EXPECT_EQ(report.find("\"command\":{\"exit\":0}"), report.find("\"command\":"));  // every one age's 0
}

// Commands that fail: each file is failed with how the command ended, in the report and its line, and the run
// goes on to the next file. "$1" is the output name; files whose names hold "binary" meet the failure, the
// text file goes to a command that works, so the run is seen to go on past each failure.
TEST(PipeToTest, ACommandThatFailsFailsItsFileAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::string failure;  // shell text run for the files whose names match
        std::string message;
        std::string command_field;
        std::string pattern = "*binary*";  // a 21-byte body can only be cut by not reading it at all
    };
    const std::vector<Case> cases = {
        {"fails half-way", "head -c 100000 >/dev/null; exit 1", "sh exited with status 1", "{\"exit\":1}"},
        {"reads nothing, exits 0", "exit 0", "sh exited 0 without reading all of the plaintext", "{\"exit\":0}"},
        {"stops reading, exits 0", "head -c 1000 >/dev/null", "sh exited 0 without reading all of the plaintext",
         "{\"exit\":0}", "big*"},
        {"killed", "head -c 1000 >/dev/null; kill -9 $$", "sh was ended by signal 9", "{\"signal\":9}"},
    };
    // A body larger than a pipe's buffer, so a command that stops reading leaves the writer waiting on it.
    TempDir dir;
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    WriteText(dir / "big-binary.dat", big);
    const ProcessResult encrypted =
        test::RunProcess({VORREL_ENCRYPT_BINARY, dir / "big-binary.dat", "/twofish"}, test::SamplePassphrase() + "\n");
    ASSERT_EQ(encrypted.exit_code, 0) << encrypted.out << encrypted.err;
    std::filesystem::remove(dir / "big-binary.dat");
    const std::string sample_dir = VORREL_SAMPLE_DIR;
    std::filesystem::copy_file(sample_dir + "/des-cbc-binary-21.bin.enc", dir / "a-binary-21.bin.enc");
    std::filesystem::copy_file(sample_dir + "/des-cbc-text-40000.txt.enc", dir / "text-40000.txt.enc");
    WriteText(dir / "passphrase", test::SamplePassphrase() + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "report.json");
        std::filesystem::remove(dir / "text-40000.txt.copy");
        const std::string script = "case \"$1\" in " + c.pattern + ") " + c.failure + ";; *) cat > \"$1.copy\";; esac";
        const ProcessResult run =
            Recover({"-j", "1", "--passphrase-file", "passphrase", "--report", "report.json", "--pipe-to", "sh", "-c",
                     script, "sh", "{}", ";", "big-binary.dat.enc", "a-binary-21.bin.enc", "text-40000.txt.enc"},
                    dir.Path());
        EXPECT_EQ(run.exit_code, 1);
        const bool small_too = c.pattern == "*binary*";
        for (const char* file : {"big-binary.dat.enc", "a-binary-21.bin.enc"}) {
            if (!small_too && std::string(file).starts_with("a-")) continue;
            EXPECT_NE(run.out.find(std::string("failed ") + file + ": " + c.message), std::string::npos) << run.out;
        }
        EXPECT_NE(run.out.find(small_too ? "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 2"
                                         : "recovered 2, skipped 0, ambiguous 0, no-match 0, failed 1"),
                  std::string::npos);
        EXPECT_EQ(ReadText(dir / "text-40000.txt.copy"), ReadText(sample_dir + "/plain/text-40000.txt"));
        const std::string report = ReadText(dir / "report.json");
        EXPECT_NE(report.find("\"path\":\"big-binary.dat.enc\",\"status\":\"failed\""), std::string::npos) << report;
        EXPECT_NE(report.find("\"command\":" + c.command_field + "}"), std::string::npos) << report;
        EXPECT_NE(report.find("\"path\":\"text-40000.txt.enc\",\"status\":\"recovered\""), std::string::npos);
    }
}

// A name with spaces, quotes, a leading dash and $(...) reaches the command as one argument and runs nothing;
// the passphrase is in neither the command's arguments nor its environment.
TEST(PipeToTest, HostileNamesAreOneArgumentAndThePassphraseStaysOut) {
    TempDir dir;
    const std::string name = "-n 'it''s' \"q\" $(touch pwned) `touch pwned2`.txt";
    std::filesystem::copy_file(std::string(VORREL_SAMPLE_DIR) + "/des-cbc-binary-21.bin.enc", dir / (name + ".enc"));
    WriteText(dir / "passphrase", test::SamplePassphrase() + "\n");
    const std::string script =
        "cat > /dev/null; printf '%s\\n' \"$#\" \"$@\" > args; env > environment; "
        "grep SigIgn /proc/$$/status > ignored || :";
    const ProcessResult run = Recover(
        {"--passphrase-file", "passphrase", "--pipe-to", "sh", "-c", script, "sh", "{}", ";", "--", name + ".enc"},
        dir.Path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(ReadText(dir / "args"), "1\n./" + name + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << "a plaintext was written";
    const std::string environment = ReadText(dir / "environment");
    EXPECT_FALSE(environment.empty());
    EXPECT_EQ(environment.find(test::SamplePassphrase()), std::string::npos);
    // The tools ignore SIGPIPE; the command gets it back as it was (the default here), so a pipeline of its
    // own ends as it would anywhere.
    if (const std::string ignored = ReadText(dir / "ignored"); !ignored.empty()) {
        const unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
        EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0U) << ignored;
    }
}

// Usage: the command's words end at a lone ';', and one that cannot be found fails the start.
TEST(PipeToTest, TheCommandMustEndAndExist) {
    const std::string file = std::string(VORREL_SAMPLE_DIR) + "/des-cbc-binary-21.bin.enc";
    const ProcessResult open_ended = Recover({"--pipe-to", "age", "-o", "{}.age", file});
    EXPECT_EQ(open_ended.exit_code, 2);
    EXPECT_NE(open_ended.err.find("--pipe-to needs its command ended by a lone ';'"), std::string::npos);
    const ProcessResult missing = Recover({"--pipe-to", "no-such-command-here", ";", file});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_NE(missing.err.find("cannot run no-such-command-here: not found in PATH"), std::string::npos) << missing.err;
}

// vorrel -c into age and into gpg and back, for a body several times a pipe's buffer: bit for bit.
TEST(PipeToTest, StdoutPipedIntoAgeAndGpgAndBack) {
    TempDir dir;
    std::string plain(3 * 1024 * 1024 + 12345, '\0');
    uint32_t x = 12345;
    for (char& c : plain) {
        x = x * 1103515245U + 12345U;
        c = static_cast<char>(x >> 24);
    }
    WriteText(dir / "big.bin", plain);
    const ProcessResult encrypted = test::RunProcess({VORREL_ENCRYPT_BINARY, dir / "big.bin", "/rijndael", "/cbc"},
                                                     test::SamplePassphrase() + "\n");
    ASSERT_EQ(encrypted.exit_code, 0) << encrypted.out << encrypted.err;
    std::filesystem::remove(dir / "big.bin");
    WriteText(dir / "passphrase", test::SamplePassphrase() + "\n");
    struct Tool {
        const char* name;
        std::string encrypt, decrypt;
    };
    std::vector<Tool> tools;
    if (Have("age") && Have("age-keygen")) {
        const AgeKey key = MakeAgeKey(dir);
        tools.push_back(
            {"age", "age -r " + key.recipient + " -o big.age", "age -d -i " + key.identity_file + " big.age"});
    }
    if (Have("gpg")) {
        std::filesystem::create_directories(dir / "gnupg");
        std::filesystem::permissions(dir / "gnupg", std::filesystem::perms::owner_all);
        WriteText(dir / "gpg-passphrase", "a new passphrase\n");
        const std::string gpg = "gpg --homedir " + (dir / "gnupg") +
                                " --batch --quiet --pinentry-mode loopback --passphrase-file gpg-passphrase ";
        tools.push_back({"gpg", gpg + "--symmetric --cipher-algo AES256 -o big.gpg", gpg + "--decrypt big.gpg"});
    }
    if (tools.empty()) GTEST_SKIP() << "neither age nor gpg is installed (apt-get install age gnupg)";
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        test::ProcessOptions options;
        options.cwd = dir.Path();
        const ProcessResult there = test::RunProcess(
            {"/bin/bash", "-c", "set -o pipefail; \"$0\" -c big.bin.enc /rijndael /cbc < passphrase | " + tool.encrypt,
             VORREL_BINARY},
            "", options);
        ASSERT_EQ(there.exit_code, 0) << there.err;
        const ProcessResult back = test::RunProcess({"/bin/sh", "-c", tool.decrypt}, "", options);
        EXPECT_EQ(back.exit_code, 0) << back.err;
        EXPECT_TRUE(back.out == plain) << "the round trip changed the bytes";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bin")) << "a plaintext was written";
}

}  // namespace
}  // namespace vorrel
