// vorrel-recover over a tree made by vorrel-encrypt: every option and mode, three passphrases, odd names,
// files it must leave alone. Expected plaintexts are the inputs given to vorrel-encrypt; which RC4 modes pass
// the verifier is asked of vorrel-identify.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "format/CipherOptions.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPassphrases = {"first passphrase", "zweite Passphrase \xc3\xa4", "third one "};
constexpr std::size_t kNoisePassphrase = 1;

std::vector<uint8_t> Text(std::size_t n, unsigned seed) {
    static const char* const kWords[] = {"the", "letter", "of",   "March", "was",   "sent",    "to",   "our",   "bank,",
                                         "and", "a",      "copy", "kept",  "here.", "Invoice", "2004", "paid\n"};
    std::mt19937 random(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed contents
    std::string text;
    while (text.size() < n) text += std::string(kWords[random() % std::size(kWords)]) + " ";
    text.resize(n);
    return {text.begin(), text.end()};
}

// Records of small little-endian numbers, as data files hold.
std::vector<uint8_t> Binary(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed contents
    std::vector<uint8_t> bytes;
    for (uint32_t record = 0; bytes.size() < n; ++record) {
        const uint32_t fields[4] = {record, static_cast<uint32_t>(random() % 1000), 0, 0x3F800000U};
        for (const uint32_t field : fields)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(field >> (8 * b)));
    }
    bytes.resize(n);
    return bytes;
}

std::vector<uint8_t> Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed contents
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Only the names this test makes: ASCII and the single byte E9, which is not UTF-8.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\xe9') {
            out += "\\udce9";
        } else if (c == '"' || c == '\\') {
            out += std::string("\\") + c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

constexpr const char* kOnlyExtension = "the name is only the extension .enc: there is no output name (rename it)";

// As a terminal line shows the names this test makes: the byte E9, not UTF-8, as \xe9.
std::string Shown(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\xe9' ? std::string("\\xe9") : std::string(1, c);
    return out;
}

struct Expected {
    std::string status;
    std::string option;  // empty: null
    bool cbc = false;
    std::string output;  // relative to the run's folder; empty: null
    std::size_t bytes = 0;
    std::string message;
    std::vector<uint8_t> plain;
};

std::string ReportLine(const std::string& path, const Expected& e) {
    return "{\"path\":" + Json(path) + ",\"status\":\"" + e.status +
           "\",\"option\":" + (e.option.empty() ? "null" : Json(e.option)) +
           ",\"cbc\":" + (e.option.empty() ? "null" : (e.cbc ? "true" : "false")) +
           ",\"output\":" + (e.output.empty() ? "null" : Json(e.output)) + ",\"bytes\":" + std::to_string(e.bytes) +
           ",\"message\":" + Json(e.message) + "}";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every file below the folder, relative, with its bytes.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        files[relative] = entry.is_regular_file() ? test::ReadFileBytes(entry.path().string()) : std::vector<uint8_t>{};
    }
    return files;
}

test::ProcessResult Recover(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& input = "") {
    std::vector<std::string> argv = {VORREL_RECOVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.cwd = cwd;
    options.stdin_pipe = true;
    return test::RunProcess(argv, input, options);
}

class RecoverTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = new Tree(); }  // NOLINT(cppcoreguidelines-owning-memory)
    static void TearDownTestSuite() {
        delete tree_;  // NOLINT(cppcoreguidelines-owning-memory)
        tree_ = nullptr;
    }

    struct Tree {
        test::TempDir dir;
        std::map<std::string, Expected> expected;  // by the path the run prints: "top/..."
        std::string Folder() const { return dir / "top"; }

        void Encrypt(const std::string& relative, const std::vector<uint8_t>& plain, const char* option, bool cbc,
                     std::size_t passphrase) {
            const std::string path = Folder() + "/" + relative;
            fs::create_directories(fs::path(path).parent_path());
            test::WriteFileBytes(path, plain);
            std::vector<std::string> argv = {VORREL_ENCRYPT_BINARY, path, option};
            if (cbc) argv.emplace_back("/cbc");
            const test::ProcessResult r = test::RunProcess(argv, kPassphrases[passphrase] + "\n");
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            fs::remove(path);  // the plaintext stays only in the expectation
        }

        // Which RC4 modes pass the verifier, from vorrel-identify.
        static std::set<bool> Rc4Modes(const std::string& path, std::size_t passphrase) {
            const test::ProcessResult r =
                test::RunProcess({VORREL_IDENTIFY_BINARY, path}, kPassphrases[passphrase] + "\n");
            std::set<bool> modes;
            for (const std::string& line : Lines(r.out)) {
                if (line.find(" /rc4") == std::string::npos) continue;
                modes.insert(line.size() >= 4 && line.substr(line.size() - 4) == "/cbc");
            }
            return modes;
        }

        Tree() {
            const std::vector<std::string> folders = {"", "sub dir/", "sub dir/deeper/", "caf\xe9/", "a/b/c/"};
            std::size_t n = 0;
            for (const CipherOption& option : kCipherOptions) {
                if (std::string(option.option) == "/idea") continue;  // no class carries its Id
                for (const bool cbc : {false, true}) {
                    const bool rc4 = option.id == 19;
                    for (int kind = 0; kind < 3; ++kind, ++n) {
                        const auto seed = static_cast<unsigned>(n);
                        std::vector<uint8_t> plain = kind == 0   ? Text(3000 + 37 * n, seed)
                                                     : kind == 1 ? Binary(17 + 613 * n, seed)
                                                                 : Text(70001 + n, seed);
                        const std::string name =
                            folders[n % folders.size()] + "f" + std::to_string(n) + (kind == 1 ? " data.bin" : ".txt");
                        const std::size_t passphrase = n % kPassphrases.size();
                        Encrypt(name, plain, option.option, cbc, passphrase);
                        Add(name + ".enc", std::move(plain), option.option, cbc, passphrase,
                            rc4 ? "RC4 mode chosen from the content" : "");
                    }
                }
            }
            // RC4 over content that looks like noise: no choice unless the verifier makes one. The second
            // passphrase's two RC4 keystreams agree over the verifier, so both modes pass it.
            for (const bool cbc : {false, true}) {
                const std::string name = std::string("noise ") + (cbc ? "cbc" : "cfb") + ".z";
                Encrypt(name, Noise(5000, cbc ? 1U : 2U), "/rc4", cbc, kNoisePassphrase);
                const std::string path = "top/" + name + ".enc";
                if (Rc4Modes(dir / path, kNoisePassphrase).size() == 2) {
                    Expected e;
                    e.status = "ambiguous";
                    e.message = "RC4 opens it in both modes and the content does not tell which";
                    expected[path] = e;
                } else {
                    Add(name + ".enc", Noise(5000, cbc ? 1U : 2U), "/rc4", cbc, kNoisePassphrase, "");
                }
            }
            // Empty plaintexts; RC4's two modes then write the same nothing.
            Encrypt("empty.txt", {}, "/twofish", true, 1);
            Add("empty.txt.enc", {}, "/twofish", true, 1, "");
            Encrypt("empty rc4.txt", {}, "/rc4", true, 2);
            Add("empty rc4.txt.enc", {}, "/rc4", true, 2, "both RC4 modes give the same bytes");

            // The extension in capitals, as vorrel accepts it.
            Encrypt("sub dir/UPPER.txt", Text(999, 7), "/des", false, 0);
            fs::rename(Folder() + "/sub dir/UPPER.txt.enc", Folder() + "/sub dir/UPPER.txt.ENC");
            Add("sub dir/UPPER.txt.ENC", Text(999, 7), "/des", false, 0, "");

            // A passphrase nobody lists.
            {
                const std::string plain_path = Folder() + "/sub dir/forgotten.txt";
                test::WriteFileBytes(plain_path, Text(500, 8));
                EXPECT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, plain_path, "/mars"}, "lost\n").exit_code, 0);
                fs::remove(plain_path);
            }
            expected["top/sub dir/forgotten.txt.enc"] = {"no-match", "", false, "", 0, "no passphrase opens it", {}};

            // Not this format, too short, and files that are not .enc at all.
            test::WriteFileBytes(Folder() + "/notes.txt.enc", Text(300, 9));
            expected["top/notes.txt.enc"] = {"no-match", "", false, "", 0, "no passphrase opens it", {}};
            test::WriteFileBytes(Folder() + "/a/short.enc", Text(10, 10));
            expected["top/a/short.enc"] = {"failed", "", false, "", 0, "too short for this format (10 bytes)", {}};
            test::WriteFileBytes(Folder() + "/readme.txt", Text(100, 11));
            // Only the extension: no output name, so it fails with the reason.
            test::WriteFileBytes(Folder() + "/sub dir/.enc", Text(100, 12));
            expected["top/sub dir/.enc"] = {"failed", "", false, "", 0, kOnlyExtension, {}};
        }

        void Add(const std::string& relative, std::vector<uint8_t> plain, const char* option, bool cbc,
                 std::size_t passphrase, std::string note) {
            const std::string path = "top/" + relative;
            Expected e;
            e.status = "recovered";
            e.option = option;
            e.cbc = cbc;
            const std::set<bool> rc4 =
                std::string(option) == "/rc4" ? Rc4Modes(dir / path, passphrase) : std::set<bool>{};
            if (rc4.size() == 1) note.clear();  // the verifier chose
            if (note == "both RC4 modes give the same bytes") e.cbc = false;
            e.output = "out/" + MakeOutputName(relative);
            e.bytes = plain.size();
            e.message = note.empty() ? "" : note + "; ";
            e.message += "passphrase " + std::to_string(passphrase + 1);
            e.plain = std::move(plain);
            expected[path] = std::move(e);
        }
    };

    static inline Tree* tree_ = nullptr;
};

TEST_F(RecoverTreeTest, RecoversEveryFileThenSkipsThemOnTheSecondRun) {
    Tree& tree = *tree_;
    ASSERT_GT(tree.expected.size(), 100U);
    std::string list;
    for (const std::string& p : kPassphrases) list += p + "\n";
    test::WriteFileBytes(tree.dir / "pp.txt", {list.begin(), list.end()});
    // Two outputs exist already: they are kept as they are.
    fs::create_directories(tree.dir / "out/sub dir");
    test::WriteFileBytes(tree.dir / "out/f0.txt", {'o', 'l', 'd'});
    test::WriteFileBytes(tree.dir / "out/sub dir/UPPER.txt", {'k', 'e', 'e', 'p'});
    std::map<std::string, Expected> expected = tree.expected;
    for (const char* path : {"top/f0.txt.enc", "top/sub dir/UPPER.txt.ENC"}) {
        Expected& e = expected[path];
        e = {"skipped", "", false, e.output, 0, "the output exists", {}};
    }

    const test::ProcessResult r = Recover(
        {"-r", "--passphrase-file=pp.txt", "-o", "out", "--report", "report.jsonl", "-j8", "top"}, tree.dir.Path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> want_report;
    std::map<std::string, std::size_t> counts;
    for (const auto& [path, e] : expected) {
        want_report.push_back(ReportLine(path, e));
        ++counts[e.status];
    }
    const std::vector<uint8_t> report_bytes = test::ReadFileBytes(tree.dir / "report.jsonl");
    const std::string report(report_bytes.begin(), report_bytes.end());
    EXPECT_EQ(Sorted(Lines(report)), Sorted(want_report));

    const std::string summary = "recovered " + std::to_string(counts["recovered"]) + ", skipped 2, ambiguous " +
                                std::to_string(counts["ambiguous"]) + ", no-match 2, failed 2\n" +
                                "  failed: top/a/short.enc: too short for this format (10 bytes)\n" +
                                "  failed: top/sub dir/.enc: " + kOnlyExtension + "\n";
    ASSERT_GE(r.out.size(), summary.size());
    EXPECT_EQ(r.out.substr(r.out.size() - summary.size()), summary);
    EXPECT_EQ(Lines(r.out).size(), expected.size() + 3 + 2 * counts["ambiguous"]);  // + the summary lines
    // Off a terminal the lines come in the walk's order (names sorted in each folder), whichever of the 8
    // threads finished first: each file's line starts with its status and path.
    {
        std::vector<std::string> paths_in_walk_order;
        const std::function<void(const std::string&)> visit = [&](const std::string& folder) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(tree.dir / folder))
                names.push_back(entry.path().filename());
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                std::string path = folder;
                path += '/';
                path += name;
                if (fs::is_directory(tree.dir / path)) {
                    visit(path);
                } else if (expected.contains(path)) {
                    paths_in_walk_order.push_back(path);
                }
            }
        };
        visit("top");
        std::vector<std::string> printed;
        for (const std::string& line : Lines(r.out)) {
            for (const char* status : {"recovered ", "skipped ", "ambiguous ", "no-match ", "failed "}) {
                if (line.rfind(status, 0) != 0) continue;
                const std::string rest = line.substr(std::string(status).size());
                for (const std::string& path : paths_in_walk_order) {
                    const std::string shown = Shown(path);
                    if (rest.rfind(shown + " -> ", 0) == 0 || rest.rfind(shown + ": ", 0) == 0) printed.push_back(path);
                }
            }
        }
        EXPECT_EQ(printed, paths_in_walk_order);
    }

    for (const auto& [path, e] : expected) {
        SCOPED_TRACE(path);
        if (e.status != "recovered") continue;
        EXPECT_EQ(test::ReadFileBytes(tree.dir / e.output), e.plain);
        // The umask 022 of the run, however many outputs were committed at once.
        EXPECT_EQ(fs::status(tree.dir / e.output).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_NE(r.out.find("recovered " + Shown(path) + " -> " + Shown(e.output) + " (" + e.option +
                             (e.cbc ? " /cbc" : "") + ")\n"),
                  std::string::npos);
    }
    // An ambiguous file names the two commands, and one of them decrypts it.
    ASSERT_GE(counts["ambiguous"], 1U);
    for (const char* mode : {"cfb", "cbc"}) {
        const std::string path = std::string("top/noise ") + mode + ".z.enc";
        if (expected[path].status != "ambiguous") continue;
        const std::string quoted = "'" + path + "'";
        std::string lines = "ambiguous " + path + ": " + expected[path].message + "; one of these decrypts it:\n";
        lines += "  vorrel " + quoted + " /rc4\n";
        lines += "  vorrel " + quoted + " /rc4 /cbc\n";
        EXPECT_NE(r.out.find(lines), std::string::npos);
        const std::vector<std::string> args = {VORREL_BINARY, tree.dir / path, "/rc4"};
        std::vector<std::string> cbc_args = args;
        cbc_args.emplace_back("/cbc");
        const test::ProcessResult by_mode =
            test::RunProcess(std::string(mode) == "cbc" ? cbc_args : args, kPassphrases[kNoisePassphrase] + "\n");
        EXPECT_EQ(by_mode.exit_code, 0);
        const std::string plain = tree.dir / ("top/noise " + std::string(mode) + ".z");
        EXPECT_EQ(test::ReadFileBytes(plain), Noise(5000, std::string(mode) == "cbc" ? 1U : 2U));
        fs::remove(plain);
    }
    EXPECT_EQ(test::ReadFileBytes(tree.dir / "out/f0.txt"), std::vector<uint8_t>({'o', 'l', 'd'}));
    // Nothing beside the outputs: no temporary files, nothing for the files not recovered.
    std::set<std::string> outputs;
    for (const auto& [path, e] : tree.expected) {
        if (e.status == "recovered") outputs.insert(e.output.substr(4));
    }
    std::set<std::string> written;
    for (const auto& [name, bytes] : Snapshot(tree.dir / "out")) {
        if (!fs::is_directory(tree.dir / ("out/" + name))) written.insert(name);
    }
    EXPECT_EQ(written, outputs);

    const auto before = Snapshot(tree.dir.Path());
    const test::ProcessResult again =
        Recover({"-r", "--passphrase-file=pp.txt", "-o", "out", "-j3", "top"}, tree.dir.Path());
    EXPECT_EQ(again.exit_code, 1);
    const std::size_t recovered = counts["recovered"] + 2;
    EXPECT_NE(again.out.find("recovered 0, skipped " + std::to_string(recovered) + ", ambiguous " +
                             std::to_string(counts["ambiguous"]) + ", no-match 2, failed 2\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(Snapshot(tree.dir.Path()), before);
    fs::remove_all(tree.dir / "out");
    fs::remove(tree.dir / "report.jsonl");
}

TEST_F(RecoverTreeTest, DryRunWritesNothingAndShardsCoverEveryFileOnce) {
    Tree& tree = *tree_;
    const auto before = Snapshot(tree.dir.Path());
    std::multiset<std::string> seen;
    for (int k = 1; k <= 3; ++k) {
        const std::string report = "shard" + std::to_string(k) + ".jsonl";
        // One passphrase from standard input: only the files under it are recovered.
        const test::ProcessResult r =
            Recover({"-n", "-r", "--shard", std::to_string(k) + "/3", "--report=" + report, "top"}, tree.dir.Path(),
                    kPassphrases[1] + "\n");
        EXPECT_EQ(r.exit_code, 1);
        const std::vector<uint8_t> bytes = test::ReadFileBytes(tree.dir / report);
        fs::remove(tree.dir / report);
        for (const std::string& line : Lines({bytes.begin(), bytes.end()})) {
            const std::size_t start = line.find("\"path\":\"") + 8;
            seen.insert(line.substr(start, line.find("\",\"status\"") - start));
            // Without -o the output is next to the input, and with -n it is only named.
            if (line.find("\"status\":\"recovered\"") != std::string::npos) {
                EXPECT_NE(line.find("\"message\":\"dry run: nothing written"), std::string::npos) << line;
            }
        }
    }
    std::multiset<std::string> want;
    for (const auto& [path, e] : tree.expected) want.insert(Json(path).substr(1, Json(path).size() - 2));
    EXPECT_EQ(seen, want);
    EXPECT_EQ(Snapshot(tree.dir.Path()), before);
}

TEST(RecoverLinksTest, LinksInFoldersAreFollowedOnlyWhenAskedAndLoopsEnd) {
    test::TempDir dir;
    fs::create_directories(dir / "in/real");
    test::WriteFileBytes(dir / "in/real/x.txt", Text(700, 3));
    ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, dir / "in/real/x.txt", "/cast128"}, "pw\n").exit_code, 0);
    fs::remove(dir / "in/real/x.txt");
    fs::create_symlink("real/x.txt.enc", dir / "in/link.txt.enc");
    fs::create_directory_symlink("..", dir / "in/real/up");  // a loop back to in/
    test::ProcessOptions options;
    options.cwd = dir.Path();
    options.stdin_pipe = true;

    const test::ProcessResult plain = test::RunProcess({VORREL_RECOVER_BINARY, "-r", "-n", "in"}, "pw\n", options);
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out,
              "would recover in/real/x.txt.enc -> in/real/x.txt (/cast128)\n"
              "would recover 1, skipped 0, ambiguous 0, no-match 0, failed 0\n");

    const test::ProcessResult followed =
        test::RunProcess({VORREL_RECOVER_BINARY, "-r", "--follow", "-j1", "in"}, "pw\n", options);
    EXPECT_EQ(followed.exit_code, 0);
    EXPECT_EQ(followed.out,
              "recovered in/link.txt.enc -> in/link.txt (/cast128)\n"
              "recovered in/real/x.txt.enc -> in/real/x.txt (/cast128)\n"
              "recovered 2, skipped 0, ambiguous 0, no-match 0, failed 0\n");
    EXPECT_EQ(test::ReadFileBytes(dir / "in/link.txt"), Text(700, 3));
    EXPECT_EQ(test::ReadFileBytes(dir / "in/real/x.txt"), Text(700, 3));

    // An output folder inside the tree is not walked: a name ending in .enc.enc gives an output that would
    // otherwise be taken for an input.
    fs::copy_file(dir / "in/real/x.txt.enc", dir / "in/y.enc.enc");
    const test::ProcessResult inside =
        test::RunProcess({VORREL_RECOVER_BINARY, "-r", "-j1", "-o", "in/out", "in"}, "pw\n", options);
    EXPECT_EQ(inside.out,
              "recovered in/real/x.txt.enc -> in/out/real/x.txt (/cast128)\n"
              "recovered in/y.enc.enc -> in/out/y.enc (/cast128)\n"
              "recovered 2, skipped 0, ambiguous 0, no-match 0, failed 0\n");
    const test::ProcessResult again =
        test::RunProcess({VORREL_RECOVER_BINARY, "-r", "-j1", "-o", "in/out", "in"}, "pw\n", options);
    EXPECT_EQ(again.out,
              "skipped in/real/x.txt.enc: the output exists\n"
              "skipped in/y.enc.enc: the output exists\n"
              "recovered 0, skipped 2, ambiguous 0, no-match 0, failed 0\n");
}

// A file of 16 MiB or more is recovered after the small ones with the threaded body (-j 4: reading thread,
// two workers, the writing caller); a signal in its middle leaves no output and no temporary file, and the
// report holds both files.
// path.enc from plain through vorrel-encrypt, under the passphrase "pw"; path itself is not kept.
void EncryptAs(const std::string& path, const std::vector<uint8_t>& plain, const char* option) {
    test::WriteFileBytes(path, plain);
    ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, path, option}, "pw\n").exit_code, 0) << path;
    fs::remove(path);
}

// The report named as something the run reads or writes, under any of its names: refused before anything
// is opened for writing, and the tree is left as it was.
TEST(RecoverPlanTest, AReportThatIsAnInputOrAnOutputIsRefused) {
    test::TempDir dir;
    fs::create_directories(dir / "in");
    EncryptAs(dir / "in/a.txt", Text(900, 5), "/twofish");
    test::WriteFileBytes(dir / "pp.txt", {'x', '\n', 'p', 'w', '\n'});
    fs::copy_file(dir / "pp.txt", dir / "words.txt");
    fs::create_hard_link(dir / "pp.txt", dir / "hard.txt");
    fs::create_symlink("pp.txt", dir / "soft.txt");
    fs::create_symlink("in/a.txt.enc", dir / "alias.enc");
    fs::create_symlink("in/a.txt", dir / "dangling");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string list = "--passphrase-file=pp.txt";
    const std::vector<Case> cases = {
        {{list, "--report=pp.txt"}, "the report pp.txt is the passphrase file pp.txt: it would be overwritten"},
        {{list, "--report=hard.txt"}, "the report hard.txt is the passphrase file pp.txt: it would be overwritten"},
        {{list, "--report=soft.txt"}, "the report soft.txt is the passphrase file pp.txt: it would be overwritten"},
        {{list, "--report=in/a.txt.enc"}, "the report in/a.txt.enc is the input in/a.txt.enc: it would be overwritten"},
        {{list, "--report=alias.enc"}, "the report alias.enc is the input in/a.txt.enc: it would be overwritten"},
        {{"--wordlist=words.txt", "--report=words.txt"},
         "the report words.txt is the wordlist words.txt: it would be overwritten"},
        {{list, "--report=in/a.txt"}, "the report in/a.txt is the output of in/a.txt.enc (in/a.txt)"},
        {{list, "--report=./in/../in/a.txt"}, "the report ./in/../in/a.txt is the output of in/a.txt.enc (in/a.txt)"},
        {{list, "-o", "out", "--report=out/a.txt"}, "the report out/a.txt is the output of in/a.txt.enc (out/a.txt)"},
        {{list, "--force", "--report=in/a.txt"}, "the report in/a.txt is the output of in/a.txt.enc (in/a.txt)"},
        {{list, "--report=dangling"}, "the report dangling is a symbolic link to nothing"},
    };
    const auto before = Snapshot(dir.Path());
    test::ProcessOptions options;
    options.cwd = dir.Path();
    for (const Case& c : cases) {
        std::vector<std::string> argv = {VORREL_RECOVER_BINARY, "-r"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.emplace_back("in");
        const test::ProcessResult r = test::RunProcess(argv, "", options);
        EXPECT_EQ(r.exit_code, 3) << c.said << r.out << r.err;
        EXPECT_EQ(r.err, "vorrel-recover: " + c.said + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Snapshot(dir.Path()), before) << c.said;
    }
}

// With --force, an output that is a file the run reads is not written: the input is kept, whatever order
// the files come in, and the other files are recovered.
TEST(RecoverPlanTest, AnOutputThatIsAnInputIsNeverReplaced) {
    test::TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "other");
    // in/x.enc, and in/x.enc.enc whose output is in/x.enc.
    EncryptAs(dir / "in/x", Text(3000, 6), "/rc5");
    EncryptAs(dir / "other/x.enc", Text(200, 7), "/des");
    fs::rename(dir / "other/x.enc.enc", dir / "in/x.enc.enc");
    // in/pp.enc, whose output is the passphrase file.
    EncryptAs(dir / "in/pp", Text(300, 8), "/cast256");
    test::WriteFileBytes(dir / "in/pp", {'p', 'w', '\n'});
    const std::vector<uint8_t> ciphertext = test::ReadFileBytes(dir / "in/x.enc");
    test::ProcessOptions options;
    options.cwd = dir.Path();
    for (const char* jobs : {"-j1", "-j4"}) {
        fs::remove(dir / "in/x");
        const test::ProcessResult r = test::RunProcess(
            {VORREL_RECOVER_BINARY, "-r", "--force", jobs, "--passphrase-file=in/pp", "--report=report.jsonl", "in"},
            "", options);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::string pp = "in/pp.enc: its output in/pp is the passphrase file in/pp of this run: not replaced";
        const std::string x = "in/x.enc.enc: its output in/x.enc is the input in/x.enc of this run: not replaced";
        EXPECT_EQ(Sorted(Lines(r.out)), Sorted({"failed " + pp, "recovered in/x.enc -> in/x (/rc5)", "failed " + x,
                                                "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 2",
                                                "  failed: " + pp, "  failed: " + x}))
            << jobs;
        EXPECT_EQ(test::ReadFileBytes(dir / "in/x.enc"), ciphertext) << jobs;
        EXPECT_EQ(test::ReadFileBytes(dir / "in/x"), Text(3000, 6)) << jobs;
        EXPECT_EQ(test::ReadFileBytes(dir / "in/pp"), (std::vector<uint8_t>{'p', 'w', '\n'})) << jobs;
    }
    // The same input named twice has one output: the second naming fails instead of writing it again.
    const test::ProcessResult twice = test::RunProcess(
        {VORREL_RECOVER_BINARY, "--force", "--passphrase-file=in/pp", "in/x.enc", "./in/x.enc"}, "", options);
    EXPECT_EQ(twice.exit_code, 1) << twice.out << twice.err;
    EXPECT_NE(twice.out.find("failed ./in/x.enc: its output ./in/x is that of in/x.enc\n"), std::string::npos)
        << twice.out;
}

TEST(RecoverSignalTest, ASignalMidFileLeavesNoPartialOutputThenARerunFinishesIt) {
    test::TempDir dir;
    fs::create_directories(dir / "in");
    const std::vector<uint8_t> small = Text(1000, 1), large = test::Pattern(std::size_t{24} << 20);
    test::WriteFileBytes(dir / "in/a.txt", small);
    test::WriteFileBytes(dir / "in/big.bin", large);
    for (const auto& [name, option] : {std::pair{"in/a.txt", "/blowfish"}, std::pair{"in/big.bin", "/3des"}}) {
        ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, dir / name, option, "/cbc"}, "pw\n").exit_code, 0);
        fs::remove(dir / name);
    }
    test::ProcessOptions options;
    options.cwd = dir.Path();
    options.stdin_pipe = true;
    {
        test::RunningProcess run({VORREL_RECOVER_BINARY, "-r", "-j4", "--report=r.jsonl", "-o", "out", "in"}, "pw\n",
                                 options);
        ASSERT_TRUE(run.WaitForOutput("recovered in/a.txt.enc -> out/a.txt (/blowfish /cbc)\n"));
        run.Signal(SIGTERM);
        const test::ProcessResult r = run.Wait();
        EXPECT_EQ(r.exit_code, 143) << r.out << r.err;
    }
    EXPECT_EQ(Snapshot(dir / "out"), (std::map<std::string, std::vector<uint8_t>>{{"a.txt", small}}));
    const std::vector<uint8_t> report = test::ReadFileBytes(dir / "r.jsonl");
    EXPECT_EQ(std::string(report.begin(), report.end()),
              R"({"path":"in/a.txt.enc","status":"recovered","option":"/blowfish","cbc":true,"output":"out/a.txt",)"
              R"("bytes":1000,"message":""})"
              "\n"
              R"({"path":"in/big.bin.enc","status":"failed","option":null,"cbc":null,"output":null,"bytes":0,)"
              R"("message":"interrupted by signal 15: nothing written"})"
              "\n");

    const test::ProcessResult again =
        test::RunProcess({VORREL_RECOVER_BINARY, "-r", "-j6", "-o", "out", "in"}, "pw\n", options);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.out,
              "skipped in/a.txt.enc: the output exists\n"
              "recovered in/big.bin.enc -> out/big.bin (/3des /cbc)\n"
              "recovered 1, skipped 1, ambiguous 0, no-match 0, failed 0\n");
    EXPECT_EQ(test::ReadFileBytes(dir / "out/big.bin"), large);
}

// A search that found every passphrase, ended by a signal while writing: the files not written are named
// with a position that finds them again.
TEST(RecoverSignalTest, ASignalAfterTheSearchNamesTheFilesNotWrittenAndWhereToResume) {
    test::TempDir dir;
    fs::create_directories(dir / "in");
    const std::vector<uint8_t> small = Text(1000, 2), large = test::Pattern(std::size_t{24} << 20);
    EncryptAs(dir / "in/a.txt", small, "/blowfish");
    EncryptAs(dir / "in/big.bin", large, "/3des");
    test::WriteFileBytes(dir / "words.txt", {'x', '\n', 'p', 'w', '\n'});
    test::ProcessOptions options;
    options.cwd = dir.Path();
    {
        test::RunningProcess run(
            {VORREL_RECOVER_BINARY, "-r", "-j4", "--wordlist=words.txt", "--option=/blowfish", "--option=/3des", "in"},
            "", options);
        ASSERT_TRUE(run.WaitForOutput("recovered in/a.txt.enc -> in/a.txt (/blowfish)\n"));
        run.Signal(SIGTERM);
        const test::ProcessResult r = run.Wait();
        EXPECT_EQ(r.exit_code, 143) << r.out << r.err;
        EXPECT_NE(r.out.find("found but not written: in/big.bin.enc: resume with --skip 1\n"), std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "in/big.bin"));
    const test::ProcessResult again =
        test::RunProcess({VORREL_RECOVER_BINARY, "-r", "--wordlist=words.txt", "--skip=1", "in"}, "", options);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(test::ReadFileBytes(dir / "in/big.bin"), large);
}

#ifdef __linux__
// The threads of a running process, as the kernel lists them; 0 once it is gone.
std::size_t ThreadCount(pid_t pid) {
    std::error_code error;
    std::size_t n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error))
        ++n;
    return n;
}

// -j N bounds the whole process: N small files at once on N threads, and a large file's threaded body
// (reading, decrypting on workers, writing) within the same N. The process is watched from outside while it
// runs; its fewest threads seen (one, plus any a sanitizer keeps) are the base its own are counted from.
TEST(RecoverThreadsTest, JobsBoundEveryThreadOfTheRun) {
    test::TempDir dir;
    fs::create_directories(dir / "small");
    fs::create_directories(dir / "large");
    for (int i = 0; i < 24; ++i) {
        const std::string name = dir / ("small/s" + std::to_string(i) + ".txt");
        test::WriteFileBytes(name, Text(5000, static_cast<unsigned>(i)));
        ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, name, "/cast256"}, "pw\n").exit_code, 0);
        fs::remove(name);
    }
    const std::vector<uint8_t> large = test::Pattern(std::size_t{20} << 20);  // past the 16 MiB of the threaded body
    test::WriteFileBytes(dir / "large/l.bin", large);
    ASSERT_EQ(test::RunProcess({VORREL_ENCRYPT_BINARY, dir / "large/l.bin", "/rc2", "/cbc"}, "pw\n").exit_code, 0);
    fs::remove(dir / "large/l.bin");
    test::ProcessOptions options;
    options.cwd = dir.Path();
    options.stdin_pipe = true;
    // Every thread allowed is used: by the small files at once, and by the large body from 3 on (below, it
    // runs on the one thread).
    struct Case {
        const char* folder;
        unsigned jobs;
        std::size_t threads;
    };
    for (const Case& c : {Case{"small", 1, 1}, Case{"small", 5, 5}, Case{"large", 1, 1}, Case{"large", 2, 1},
                          Case{"large", 3, 3}, Case{"large", 4, 4}, Case{"large", 7, 7}}) {
        SCOPED_TRACE(std::string(c.folder) + " -j " + std::to_string(c.jobs));
        // Sampling from outside can miss a short peak on a loaded machine, never see more threads than ran:
        // the bound holds on every run, and the peak must be seen on one of a few.
        std::size_t seen = 0;
        for (int attempt = 0; attempt < 5 && seen != c.threads; ++attempt) {
            fs::remove_all(dir / "out");
            test::RunningProcess run({VORREL_RECOVER_BINARY, "-r", "-j", std::to_string(c.jobs), "-o", "out", c.folder},
                                     "pw\n", options);
            std::atomic<bool> ended{false};
            std::size_t fewest = SIZE_MAX, most = 0;
            std::thread watcher([&] {
                while (!ended.load()) {
                    const std::size_t n = ThreadCount(run.Pid());
                    if (n != 0) {
                        fewest = std::min(fewest, n);
                        most = std::max(most, n);
                    }
                }
            });
            const test::ProcessResult r = run.Wait(120);
            ended = true;
            watcher.join();
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            if (fewest == SIZE_MAX) continue;  // ended before the first look
            EXPECT_LE(most - fewest + 1, c.threads);
            seen = std::max(seen, most - fewest + 1);
        }
        EXPECT_EQ(seen, c.threads);
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "out/l.bin"), large);
}
#endif

// On a read-only file system no output can be made: the reason is the system's, and nothing is left.
// A mount namespace of its own holds a read-only tmpfs; needs root and unshare.
TEST(RecoverReadOnlyTest, AReadOnlyFileSystemIsTheReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs unshare for a mount namespace";
    test::TempDir dir;
    fs::create_directory(dir / "m");
    test::WriteFileBytes(dir / "x.txt.enc", test::EncryptedFile(5, false, "pw", test::Pattern(1000)));
    test::WriteFileBytes(dir / "list.txt", {'p', 'w', '\n'});
    // $1 the mount point, $2 the input, $3 non-empty for an old output, then vorrel-recover's options.
    const std::string script = R"(m=$1 input=$2 old=$3; shift 3
mount -t tmpfs -o size=1m tmpfs "$m" || exit 77
cp "$input" "$m/x.txt.enc"
if [ -n "$old" ]; then echo old > "$m/x.txt"; fi
mount -o remount,ro "$m" || exit 77
"$@" "$m/x.txt.enc"
code=$?
ls "$m"
exit $code)";
    struct Case {
        const char* name;
        const char* old;
        std::vector<std::string> options;
        std::string listed;  // the folder afterwards, as ls prints it
    };
    const std::vector<Case> cases = {
        {"no output yet", "", {}, "x.txt.enc\n"},
        {"an old output with --force", "old", {"--force"}, "x.txt\nx.txt.enc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/unshare",
                                         "-m",
                                         "sh",
                                         "-c",
                                         script,
                                         "sh",
                                         dir / "m",
                                         dir / "x.txt.enc",
                                         c.old,
                                         VORREL_RECOVER_BINARY,
                                         "--passphrase-file=" + (dir / "list.txt")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const test::ProcessResult r = test::RunProcess(argv, "");
        if (r.exit_code == 77) GTEST_SKIP() << "the system refused the mount: " << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::string m = dir / "m";
        std::string said = "failed ";
        said += m;
        said += "/x.txt.enc: cannot create '";
        said += m;
        said += "/x.txt': Read-only file system\n";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.listed)) << r.out;
    }
}

}  // namespace
}  // namespace vorrel
