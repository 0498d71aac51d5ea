// Where the plaintext goes, case by case, through the built programs in a real folder: devices and FIFOs
// written straight into, the input never overwritten, files the user may not write left alone, owners
// and modes, hard links, long names, killed and cut-short runs, and folders that take no new file.
// Rows that need root (device nodes, other users, chown) skip with their reason otherwise; as
// root, rows about permissions run the program as the user nobody, since root may write anything.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "format/Messages.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr std::size_t kLarge = std::size_t{256} << 20;  // long enough to act on while the body runs

bool IsRoot() { return geteuid() == 0; }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct stat Lstat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

// The scene of one row: the folder "w" inside a fresh temporary folder, and what the row put there.
class Scene {
public:
    Scene() : w_(root_ / "w") { fs::create_directory(w_); }
    ~Scene() { (void)chmod(w_.c_str(), 0700); }  // so the files can be removed after a read-only folder
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const { return w_ + "/" + name; }
    [[nodiscard]] const std::string& Folder() const { return w_; }
    [[nodiscard]] std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(w_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Lets the user nobody reach the folder and own everything in it but the names kept.
    void HandToNobody(const std::vector<std::string>& kept = {}) const {
        ASSERT_EQ(chmod(root_.Path().c_str(), 0711), 0);
        for (const auto& entry : fs::directory_iterator(w_)) {
            if (std::find(kept.begin(), kept.end(), entry.path().filename()) != kept.end()) continue;
            const struct stat before = Lstat(entry.path());
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNoGroup), 0) << entry.path();
            if (!S_ISLNK(before.st_mode))
                (void)chmod(entry.path().c_str(), before.st_mode & 07777);  // chown clears set-id
        }
        ASSERT_EQ(chown(w_.c_str(), kNobody, kNoGroup), 0);
    }

private:
    test::TempDir root_;
    std::string w_;
};

enum class Need {
    kAnyone,
    kRoot,     // device nodes, other users' files, chown
    kNotRoot,  // would touch the machine's own /dev/null, were the behaviour wrong, as root
};

struct Row {
    std::string name;
    Need need = Need::kAnyone;
    bool as_user = false;  // as root, run as nobody with the folder handed over: the effective ids decide
    std::vector<std::string> root_owned = {};  // names not handed over
    // Puts the files in place after x.enc (the input) is written; false skips the row (what it needs is missing).
    std::function<bool(const Scene&)> setup = {};
    std::vector<std::string> args = {"@/x.enc", "/blowfish"};
    std::function<void(const Scene&, const test::RunningProcess&)> during = {};  // while the program runs
    int code = 0;
    std::string out = {};                             // after the prompt; "@" is the folder; "*..." only its end
    std::vector<std::string> names = {"x", "x.enc"};  // the folder afterwards
    std::function<void(const Scene&)> check = {};     // the output's bytes, mode, owner, type
    bool large = false;                               // x.enc is a large sparse file
    bool input_changes = false;                       // the row itself changes the input
    bool encrypt = false;                             // vorrel-encrypt on x (the plaintext) instead
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<uint8_t>& Plain() {
    static const std::vector<uint8_t> plain = test::Pattern(150);
    return plain;
}
const std::string kSuccess = "90\n";  // 150 bytes of 166 processed
std::string Refused(const std::string& name) { return "Exception EFCreateError: Cannot create file @/" + name + "\n"; }

bool MakeNode(const std::string& path, mode_t type_and_mode, dev_t device) {
    if (mknod(path.c_str(), type_and_mode, device) != 0) return false;
    (void)chmod(path.c_str(), type_and_mode & 07777);
    return true;
}

void ExpectPlainFile(const std::string& path, mode_t mode) {
    const struct stat info = Lstat(path);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_TRUE(test::ReadFileBytes(path) == Plain()) << "the plaintext";
}

void ExpectOld(const std::string& path, const std::string& old, mode_t mode) {
    const struct stat info = Lstat(path);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(test::ReadFileBytes(path), Bytes(old)) << "left as it was";
}

// An access list in the kernel's extended-attribute form (a version word, then tag, permission and id
// per entry, little-endian): owner rw, the user nobody rw, owning group nothing, mask rw, others nothing.
const std::vector<uint8_t>& AccessList() {
    static const std::vector<uint8_t> list = [] {
        std::vector<uint8_t> bytes = {2, 0, 0, 0};
        const auto entry = [&bytes](uint16_t tag, uint16_t perm, uint32_t id) {
            for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(tag >> (8 * i)));
            for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(perm >> (8 * i)));
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
        };
        const uint32_t none = 0xFFFFFFFF;
        entry(0x01, 6, none);     // owner
        entry(0x02, 6, kNobody);  // a named user
        entry(0x04, 0, none);     // owning group
        entry(0x10, 6, none);     // mask
        entry(0x20, 0, none);     // others
        return bytes;
    }();
    return list;
}

std::string LongName(std::size_t n) { return std::string(n - 4, 'n') + ".txt"; }

// A name of 255 bytes, the longest the folder takes, as the input; the output's name is 4 shorter.
const std::string kLongInput = LongName(251) + ".enc";

std::vector<Row> Rows() {
    std::vector<Row> rows;
    const dev_t null_device = makedev(1, 3);

    // 1: a character device is written into and stays a device.
    rows.push_back({.name = "CharacterDevice",
                    .need = Need::kRoot,
                    .setup = [=](const Scene& s) { return MakeNode(s / "x", S_IFCHR | 0620, null_device); },
                    .out = kSuccess,
                    .check =
                        [=](const Scene& s) {
                            const struct stat info = Lstat(s / "x");
                            EXPECT_TRUE(S_ISCHR(info.st_mode));
                            EXPECT_EQ(info.st_rdev, null_device);
                            EXPECT_EQ(info.st_mode & 07777, 0620U);
                        }});
    rows.push_back({.name = "LinkToACharacterDevice",
                    .need = Need::kRoot,
                    .setup =
                        [=](const Scene& s) {
                            fs::create_symlink("dev", s / "x");
                            return MakeNode(s / "dev", S_IFCHR | 0666, null_device);
                        },
                    .out = kSuccess,
                    .names = {"dev", "x", "x.enc"},
                    .check =
                        [=](const Scene& s) {
                            EXPECT_TRUE(S_ISLNK(Lstat(s / "x").st_mode));
                            EXPECT_TRUE(S_ISCHR(Lstat(s / "dev").st_mode));
                        }});
    rows.push_back({.name = "LinkToDevNull",
                    .need = Need::kNotRoot,
                    .setup =
                        [](const Scene& s) {
                            fs::create_symlink("/dev/null", s / "x");
                            return true;
                        },
                    .out = kSuccess,
                    .check = [](const Scene&) { EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode)); }});

    // 2: a FIFO with a reader gets exactly the plaintext; other special files are refused.
    auto reader = std::make_shared<int>(-1);
    rows.push_back({.name = "FifoWithAReader",
                    .setup =
                        [reader](const Scene& s) {
                            if (mkfifo((s / "x").c_str(), 0640) != 0) return false;
                            // Opened before the run, so the program's open finds a reader; the 150 bytes fit the
                            // pipe and wait there.
                            *reader = open((s / "x").c_str(), O_RDONLY | O_NONBLOCK);
                            return *reader >= 0;
                        },
                    .out = kSuccess,
                    .check =
                        [reader](const Scene& s) {
                            EXPECT_TRUE(S_ISFIFO(Lstat(s / "x").st_mode));
                            std::vector<uint8_t> got(4096);
                            const ssize_t n = read(*reader, got.data(), got.size());
                            close(*reader);
                            got.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                            EXPECT_TRUE(got == Plain()) << "the reader got " << n << " bytes";
                        }});
    rows.push_back({.name = "BlockDeviceRefused",
                    .need = Need::kRoot,
                    // A number with no driver behind it: even a wrong open could write nothing.
                    .setup = [](const Scene& s) { return MakeNode(s / "x", S_IFBLK | 0660, makedev(240, 7)); },
                    .code = 1,
                    .out = Refused("x"),
                    .check = [](const Scene& s) { EXPECT_TRUE(S_ISBLK(Lstat(s / "x").st_mode)); }});
    rows.push_back({.name = "SocketRefused",
                    .setup =
                        [](const Scene& s) {
                            sockaddr_un address{};
                            address.sun_family = AF_UNIX;
                            const std::string path = s / "x";
                            if (path.size() >= sizeof(address.sun_path)) return false;
                            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
                            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                            const bool bound =
                                bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
                            close(fd);
                            return bound;
                        },
                    .code = 1,
                    .out = Refused("x"),
                    .check = [](const Scene& s) { EXPECT_TRUE(S_ISSOCK(Lstat(s / "x").st_mode)); }});

    // 3: an output name that resolves to the input is refused, the input byte for byte as it was. RC4 in
    // the wrong mode passes the verifier, the case where an overwritten input is lost for good.
    const std::vector<std::string> rc4_wrong_mode = {"@/x.enc", "/rc4", "/cbc"};
    rows.push_back({.name = "SymbolicLinkToTheInput",
                    .setup =
                        [](const Scene& s) {
                            fs::create_symlink("x.enc", s / "x");
                            return true;
                        },
                    .args = rc4_wrong_mode,
                    .code = 1,
                    .out = Refused("x"),
                    .check = [](const Scene& s) { EXPECT_TRUE(S_ISLNK(Lstat(s / "x").st_mode)); }});
    rows.push_back({.name = "HardLinkToTheInput",
                    .setup =
                        [](const Scene& s) {
                            fs::create_hard_link(s / "x.enc", s / "x");
                            return true;
                        },
                    .args = rc4_wrong_mode,
                    .code = 1,
                    .out = Refused("x"),
                    .check = [](const Scene& s) { EXPECT_EQ(Lstat(s / "x").st_ino, Lstat(s / "x.enc").st_ino); }});
    rows.push_back({.name = "LinkThroughAFolderLinkToTheInput",
                    .setup =
                        [](const Scene& s) {
                            fs::create_directory_symlink(".", s / "d");
                            fs::create_symlink("d/d/x.enc", s / "x");
                            return true;
                        },
                    .args = rc4_wrong_mode,
                    .code = 1,
                    .out = Refused("x"),
                    .names = {"d", "x", "x.enc"}});

    // 4: an existing output the user may not write is refused and left alone; root may replace it.
    rows.push_back({.name = "ReadOnlyOutputRefused",
                    .as_user = true,
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            return chmod((s / "x").c_str(), 0444) == 0;
                        },
                    .code = 1,
                    .out = Refused("x"),
                    .check = [](const Scene& s) { ExpectOld(s / "x", "old", 0444); }});
    rows.push_back({.name = "AnotherUsersFileRefused",
                    .need = Need::kRoot,
                    .as_user = true,
                    .root_owned = {"x"},
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));  // the folder and x.enc are nobody's ...
                            return chmod((s / "x").c_str(), 0644) == 0;
                        },
                    .code = 1,
                    .out = Refused("x"),
                    .check =
                        [](const Scene& s) {
                            ExpectOld(s / "x", "old", 0644);
                            EXPECT_EQ(Lstat(s / "x").st_uid, 0U) << "... x stays root's";
                        }});
    rows.push_back({.name = "RootReplacesAReadOnlyFile",
                    .need = Need::kRoot,
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            return chmod((s / "x").c_str(), 0444) == 0;
                        },
                    .out = kSuccess,
                    .check = [](const Scene& s) { ExpectPlainFile(s / "x", 0444); }});

    // 5: a replaced file keeps its owner and group; set-id bits are never carried over.
    rows.push_back({.name = "ReplacedFileKeepsOwnerAndGroup",
                    .need = Need::kRoot,
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            return lchown((s / "x").c_str(), kNobody, kNoGroup) == 0 &&
                                   chmod((s / "x").c_str(), 06755) == 0;
                        },
                    .out = kSuccess,
                    .check =
                        [](const Scene& s) {
                            ExpectPlainFile(s / "x", 0755);
                            EXPECT_EQ(Lstat(s / "x").st_uid, kNobody);
                            EXPECT_EQ(Lstat(s / "x").st_gid, kNoGroup);
                        }});
    rows.push_back({.name = "SetIdBitsDropped",
                    .as_user = true,
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            return chmod((s / "x").c_str(), 06750) == 0;
                        },
                    .out = kSuccess,
                    .check =
                        [](const Scene& s) {
                            ExpectPlainFile(s / "x", 0750);
                            EXPECT_EQ(Lstat(s / "x").st_uid, Lstat(s / "x.enc").st_uid) << "the owner is unchanged";
                        }});

    // An access list beyond the mode bits goes with the content: without it the group bits (the list's mask)
    // would give the owning group what the list kept from it.
    rows.push_back({.name = "AccessListCarriedOver",
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            return setxattr((s / "x").c_str(), "system.posix_acl_access", AccessList().data(),
                                            AccessList().size(), 0) == 0;
                        },
                    .out = kSuccess,
                    .check =
                        [](const Scene& s) {
                            ExpectPlainFile(s / "x", 0660);
                            std::vector<uint8_t> got(256);
                            const ssize_t n =
                                getxattr((s / "x").c_str(), "system.posix_acl_access", got.data(), got.size());
                            got.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                            EXPECT_TRUE(got == AccessList()) << "the list is " << n << " bytes";
                        }});

    // 6: a file with other names: the output name gets the new file, the other names keep the old one.
    rows.push_back({.name = "HardLinkedOutput",
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("old"));
                            fs::create_hard_link(s / "x", s / "other");
                            return true;
                        },
                    .out = kSuccess,
                    .names = {"other", "x", "x.enc"},
                    .check =
                        [](const Scene& s) {
                            ExpectPlainFile(s / "x", 0644);
                            ExpectOld(s / "other", "old", 0644);
                            EXPECT_EQ(Lstat(s / "other").st_nlink, 1U);
                        }});

    // 7: every name the folder takes works, whatever the temporary file is called.
    const std::string long_output = kLongInput.substr(0, kLongInput.size() - 4);
    rows.push_back({.name = "LongestNamesReplaced",
                    .setup =
                        [=](const Scene& s) {
                            fs::rename(s / "x.enc", s / kLongInput);
                            test::WriteFileBytes(s / long_output, Bytes("old"));
                            return true;
                        },
                    .args = {"@/" + kLongInput, "/blowfish"},
                    .out = kSuccess,
                    .names = {long_output, kLongInput},
                    .check = [=](const Scene& s) { ExpectPlainFile(s / long_output, 0644); }});
    rows.push_back(
        {.name = "LongestNameEncrypted",
         .setup =
             [=](const Scene& s) {
                 fs::remove(s / "x.enc");
                 test::WriteFileBytes(s / LongName(251), Plain());
                 return true;
             },
         .args = {"@/" + LongName(251), "/blowfish"},
         .names = {LongName(251), kLongInput},
         .check =
             [=](const Scene& s) {
                 // Decrypted again over the plaintext it came from.
                 const ProcessResult back = test::RunProcess({VORREL_BINARY, s / kLongInput, "/blowfish"}, "pw\n");
                 EXPECT_EQ(back.exit_code, 0) << back.out;
                 ExpectPlainFile(s / LongName(251), 0644);
             },
         .encrypt = true});

    // 8: a killed run leaves nothing named: the folder holds the input and the previous output only.
    rows.push_back({.name = "KilledMidRun",
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("previous"));
                            return true;
                        },
                    .args = {"@/x.enc", "/rc4"},
                    .during =
                        [](const Scene&, const test::RunningProcess& run) {
                            ASSERT_TRUE(run.WaitForOutput(std::string(kPrompt) + "0\n"));
                            run.Signal(SIGKILL);
                        },
                    .code = -1,
                    .out = "*",
                    .check = [](const Scene& s) { ExpectOld(s / "x", "previous", 0644); },
                    .large = true});
    // 10: an input cut short while read fails the run; one that grows is read to its end.
    rows.push_back({.name = "InputTruncatedWhileRead",
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes("previous"));
                            return true;
                        },
                    .args = {"@/x.enc", "/rc4"},
                    .during =
                        [](const Scene& s, const test::RunningProcess& run) {
                            ASSERT_TRUE(run.WaitForOutput(std::string(kPrompt) + "0\n"));
                            fs::resize_file(s / "x.enc", kLarge / 2);
                        },
                    .code = 1,
                    .out = "*Exception EStreamError: Stream read error\n",
                    .check = [](const Scene& s) { ExpectOld(s / "x", "previous", 0644); },
                    .large = true,
                    .input_changes = true});
    rows.push_back({.name = "InputGrowingWhileRead",
                    .args = {"@/x.enc", "/rc4"},
                    .during =
                        [](const Scene& s, const test::RunningProcess& run) {
                            ASSERT_TRUE(run.WaitForOutput(std::string(kPrompt) + "0\n"));
                            fs::resize_file(s / "x.enc", kLarge + 1000);
                        },
                    .out = "*",
                    .check = [](const Scene& s) { EXPECT_EQ(fs::file_size(s / "x"), kLarge + 1000 - 16); },
                    .large = true,
                    .input_changes = true});

    // 11: a folder that takes no new file: its writable output is written in place, nothing else is made.
    rows.push_back({.name = "ReadOnlyFolderWritableOutput",
                    .as_user = true,
                    .setup =
                        [](const Scene& s) {
                            test::WriteFileBytes(s / "x", Bytes(std::string(400, 'o')));  // longer than the output
                            return true;
                        },
                    .out = kSuccess,
                    .check = [](const Scene& s) { ExpectPlainFile(s / "x", 0644); }});
    rows.push_back({.name = "ReadOnlyFolderNoOutput",
                    .as_user = true,
                    .setup = [](const Scene&) { return true; },
                    .code = 1,
                    .out = Refused("x"),
                    .names = {"x.enc"}});
    return rows;
}

class OutputCasesTest : public ::testing::TestWithParam<Row> {};

TEST_P(OutputCasesTest, Case) {
    const Row& row = GetParam();
    if (row.need == Need::kRoot && !IsRoot()) GTEST_SKIP() << "needs root (device nodes, other users, chown)";
    if (row.need == Need::kNotRoot && IsRoot()) GTEST_SKIP() << "as root a fault would replace the real /dev/null";
    const bool as_nobody = row.as_user && IsRoot();
    if (as_nobody && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as nobody";

    umask(022);  // the modes the rows expect
    Scene s;
    const bool read_only_folder = row.name.rfind("ReadOnlyFolder", 0) == 0;
    std::vector<uint8_t> input;
    if (row.large) {
        // The verifier, then a sparse body: the decrypted zeros are plaintext like any other.
        input = test::EncryptedFile(19, false, "pw", {});
        test::WriteFileBytes(s / "x.enc", input);
        fs::resize_file(s / "x.enc", kLarge);
    } else {
        input = test::EncryptedFile(row.args[1] == "/rc4" ? 19 : 5, false, "pw", Plain());
        test::WriteFileBytes(s / "x.enc", input);
    }
    if (row.setup && !row.setup(s)) GTEST_SKIP() << "the file system or the machine refused the setup";
    const std::string input_name = row.encrypt ? LongName(251) : row.args[0].substr(2);
    if (!row.large) input = test::ReadFileBytes(s / input_name);
    if (as_nobody) s.HandToNobody(row.root_owned);
    if (read_only_folder) {
        ASSERT_EQ(chmod(s.Folder().c_str(), 0555), 0);
    }
    const fs::path existing = s / "x";
    const std::optional<ino_t> inode =
        fs::is_regular_file(fs::symlink_status(existing)) ? std::optional(Lstat(existing).st_ino) : std::nullopt;
    const std::string input_path = s.Folder() + row.args[0].substr(1);
    const std::string output = input_path.substr(0, input_path.size() - 4);  // without ".enc"
    std::error_code ignored;
    const bool replaces_a_file = fs::is_regular_file(fs::status(output, ignored));

    std::vector<std::string> argv;
    if (as_nobody) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.emplace_back(row.encrypt ? VORREL_ENCRYPT_BINARY : VORREL_BINARY);
    for (std::string arg : row.args) {
        if (arg[0] == '@') arg.replace(0, 1, s.Folder());
        argv.push_back(arg);
    }
    test::RunningProcess run(argv, row.encrypt ? "pw\npw\n" : "pw\n");
    if (row.during) row.during(s, run);
    const ProcessResult result = run.Wait();
    if (read_only_folder) {
        ASSERT_EQ(chmod(s.Folder().c_str(), 0700), 0);
    }

    EXPECT_EQ(result.exit_code, row.code) << result.out << result.err;
    std::string out = row.out;
    for (auto at = out.find('@'); at != std::string::npos; at = out.find('@')) out.replace(at, 1, s.Folder());
    if (!row.encrypt) {
        if (out.empty() || out[0] != '*') {
            EXPECT_EQ(result.out, kPrompt + out);
        } else {
            EXPECT_TRUE(result.out.ends_with(out.substr(1))) << result.out.substr(result.out.size() - 200);
        }
    }
    // Standard error: vorrel names a file it replaced from a pipe, and a file it could not create with the
    // system's reason beside the original text.
    std::string err;
    if (!row.encrypt) {
        if (row.code == 0 && replaces_a_file) err = "vorrel: replaced '" + output + "'\n";
        if (out.find("Exception EFCreateError: Cannot create file ") != std::string::npos) {
            EXPECT_TRUE(result.err.starts_with("vorrel: cannot create '" + output + "': ")) << result.err;
            err = result.err.substr(0, result.err.find('\n') + 1);
        }
        if (out.find("Exception EStreamError: Stream read error") != std::string::npos)
            err = "vorrel: cannot read '" + input_path + "': the file changed while it was read\n";
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(s.List(), row.names);
    if (row.large && !row.input_changes) {
        EXPECT_EQ(fs::file_size(s / input_name), kLarge);
        std::vector<uint8_t> head(input.size());
        std::ifstream(s / input_name, std::ios::binary)
            .read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        EXPECT_TRUE(head == input) << "the input's verifier is unchanged";
    } else if (!row.input_changes) {
        EXPECT_TRUE(test::ReadFileBytes(s / input_name) == input) << "the input is unchanged";
    }
    if (read_only_folder && inode && row.code == 0) {
        EXPECT_EQ(Lstat(existing).st_ino, *inode) << "written in place";
    }
    if (row.check) row.check(s);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputCasesTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
}  // namespace vorrel
#endif
