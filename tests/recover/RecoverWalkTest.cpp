// vorrel-recover's walk against a tree that changes under it or fights back: files swapped for links, FIFOs
// or other files between the walk and the open, links at output names, trees deeper than the longest path,
// folders it may list but not enter, unreadable files in a search, and outputs' permission bits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <functional>
#include <thread>

#include "command/platform/FileTree.h"
#include "command/recover/RecoverRun.h"
#include "support/FakePlatform.h"
#include "support/Fixtures.h"
#include "support/Kat.h"
#include "support/Process.h"

namespace vorrel {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTwofish = 6;

std::vector<uint8_t> Encrypted(const std::vector<uint8_t>& plain, const std::string& passphrase = "pw") {
    return test::EncryptedFile(kTwofish, false, passphrase, plain);
}

test::ProcessResult Recover(const std::vector<std::string>& args, const std::string& cwd, mode_t umask_value = 022,
                            bool other_user = false) {
    std::vector<std::string> argv;
    if (other_user) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.emplace_back(VORREL_RECOVER_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.cwd = cwd;
    options.stdin_pipe = true;
    options.umask_value = umask_value;
    return test::RunProcess(argv, "pw\n", options);
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// ---- Swaps between the walk and the open, on the real file system, at a chosen moment ----

// The system tree, with an action run once just before the first input is opened: the walk is over then.
class SwappingTree final : public recover::FileTree {
public:
    explicit SwappingTree(std::function<void()> swap)
        : real_(recover::CreateSystemFileTree()), swap_(std::move(swap)) {}

    recover::EntryInfo Inspect(const std::string& path, bool follow) override { return real_->Inspect(path, follow); }
    std::optional<recover::FileIdentity> Identify(const std::string& path) override { return real_->Identify(path); }
    std::unique_ptr<recover::ReportSink> OpenOutfile(const std::string& path, std::string& reason) override {
        return real_->OpenOutfile(path, reason);
    }
    bool ReadFolder(const recover::Place& folder, recover::FolderContents& contents, std::string& reason) override {
        return real_->ReadFolder(folder, contents, reason);
    }
    std::unique_ptr<Stream> OpenInput(const recover::Place& folder, const std::string& name, bool follow,
                                      const recover::FileId& expected, const std::string& shown) override {
        if (swap_) std::exchange(swap_, nullptr)();
        return real_->OpenInput(folder, name, follow, expected, shown);
    }
    bool MakeFolders(const recover::Place& folder, std::string& reason) override {
        return real_->MakeFolders(folder, reason);
    }
    bool OutputExists(const recover::Place& folder, const std::string& name) override {
        return real_->OutputExists(folder, name);
    }
    std::unique_ptr<OutputFile> CreateOutput(const recover::Place& folder, const std::string& name,
                                             const std::string& shown, bool replace, bool follow,
                                             uint32_t mode) override {
        return real_->CreateOutput(folder, name, shown, replace, follow, mode);
    }
    std::unique_ptr<recover::ReportSink> CreateReport(const std::string& path) override {
        return real_->CreateReport(path);
    }
    std::unique_ptr<Stream> OpenWordlist(const std::string& path, std::function<bool()> stop) override {
        return real_->OpenWordlist(path, std::move(stop));
    }
    bool OutputIsTerminal() override { return false; }
    unsigned Cores() override { return 1; }

private:
    std::unique_ptr<recover::FileTree> real_;
    std::function<void()> swap_;
};

// The secret: another user's file elsewhere, under the same passphrase. Whatever takes the walked file's
// place, its plaintext must not appear in the tree.
TEST(RecoverSwapTest, AnEntrySwappedAfterTheWalkIsRefusedAtOpen) {
    const test::RegistryFixture registry;
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> swap;
        std::string reason;
        std::string failed;  // the path of the failed file, below t/
    };
    const auto replace = [](const std::string& target, const std::function<void(const std::string&)>& make) {
        make(target + ".new");
        fs::rename(target + ".new", target);
    };
    const std::vector<Case> cases = {
        {"a link to the secret",
         [&](const std::string& dir) {
             replace(dir + "/t/x.enc", [&](const std::string& p) { fs::create_symlink(dir + "/secret.enc", p); });
         },
         "it is a symbolic link now", "x.enc"},
        {"a FIFO, which must not block the open",
         [&](const std::string& dir) {
             replace(dir + "/t/x.enc", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); });
         },
         "it is not a regular file now", "x.enc"},
        {"another regular file (a hard link to the secret)",
         [&](const std::string& dir) {
             replace(dir + "/t/x.enc", [&](const std::string& p) { fs::create_hard_link(dir + "/secret.enc", p); });
         },
         "another file took its place", "x.enc"},
        {"its folder, for a link to a folder holding the secret under the same name",
         [&](const std::string& dir) {
             fs::create_directory(dir + "/elsewhere");
             fs::copy_file(dir + "/secret.enc", dir + "/elsewhere/y.enc");
             fs::rename(dir + "/t/sub", dir + "/old sub");
             fs::create_directory_symlink(dir + "/elsewhere", dir + "/t/sub");
         },
         "the folder sub is a symbolic link now", "sub/y.enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::vector<uint8_t> secret = test::Pattern(3000);
        test::WriteFileBytes(dir / "secret.enc", Encrypted(secret));
        ASSERT_EQ(chmod((dir / "secret.enc").c_str(), 0600), 0);
        fs::create_directories(dir / "t/sub");
        test::WriteFileBytes(dir / "t/x.enc", Encrypted({'o', 'k'}));
        test::WriteFileBytes(dir / "t/sub/y.enc", Encrypted({'o', 'k'}));

        test::FakePlatform platform;
        platform.passphrase_input = "pw\n";
        SwappingTree tree([&] { c.swap(dir.Path()); });
        const int code = recover::RunRecoverCommand({"-r", "-j1", dir / "t"}, platform, tree);
        EXPECT_EQ(code, recover::kRecoverIncomplete) << platform.out;
        const std::string failed = dir / ("t/" + c.failed);
        std::string line = "failed " + failed;
        line += ": cannot open '" + failed + "': " + c.reason + "\n";
        EXPECT_NE(platform.out.find(line), std::string::npos) << platform.out;
        // Nothing of the secret was written anywhere in the tree.
        const std::string output = failed.substr(0, failed.size() - 4);
        EXPECT_FALSE(fs::exists(fs::symlink_status(output))) << output;
    }
}

// Through the built program on the real file system: a file turned into a FIFO and back as fast as can be
// while runs walk it. Each run ends, whatever it met: recovered, refused at the walk, or refused at open.
TEST(RecoverSwapTest, AFileRacingWithAFifoNeverBlocksTheRun) {
    const test::RegistryFixture registry;
    test::TempDir dir;
    fs::create_directories(dir / "t");
    test::WriteFileBytes(dir / "keep", Encrypted(test::Pattern(100)));
    test::WriteFileBytes(dir / "t/x.enc", Encrypted(test::Pattern(100)));
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string target = dir / "t/x.enc", staged = dir / "staged";
        for (bool fifo = true; !done.load(); fifo = !fifo) {
            const bool made =
                fifo ? mkfifo(staged.c_str(), 0600) == 0 : link((dir / "keep").c_str(), staged.c_str()) == 0;
            if (made) (void)rename(staged.c_str(), target.c_str());
        }
    });
    struct Stop {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Stop() {
            done = true;
            thread.join();
        }
    } stop{done, swapper};
    int fifo_seen = 0;
    // Forty runs, and more while none has met the FIFO: on a loaded machine the swapper may not get a turn.
    for (int run = 0; run < 400 && (run < 40 || fifo_seen == 0); ++run) {
        fs::remove(dir / "t/x");
        test::ProcessOptions options;
        options.cwd = dir.Path();
        options.stdin_pipe = true;
        test::RunningProcess process({VORREL_RECOVER_BINARY, "-r", "t"}, "pw\n", options);
        const test::ProcessResult r = process.Wait(20);
        ASSERT_NE(r.term_signal, SIGKILL) << "blocked on run " << run << ": " << r.out;
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.out << r.err;
        if (r.exit_code == 1) {
            ++fifo_seen;
            EXPECT_TRUE(r.out.find("failed t/x.enc: not a regular file\n") != std::string::npos ||
                        r.out.find("failed t/x.enc: cannot open 't/x.enc': it is not a regular file now\n") !=
                            std::string::npos)
                << r.out;
        } else {
            EXPECT_EQ(test::ReadFileBytes(dir / "t/x"), test::Pattern(100));
        }
    }
    EXPECT_GT(fifo_seen, 0);
}

// ---- A link at an output name ----

TEST(RecoverOutputLinkTest, ALinkAtAnOutputNameIsRefusedUnlessFollowed) {
    const test::RegistryFixture registry;
    const std::vector<uint8_t> plain = test::Pattern(500);
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the file's line
        bool outside_written;
    };
    const std::string refused = "cannot create 't/x': it is a symbolic link (followed only with --follow)";
    const std::vector<Case> cases = {
        {{"-r", "--force", "t"}, "failed t/x.enc: " + refused + "\n", false},
        {{"--force", "t/x.enc"}, "failed t/x.enc: " + refused + "\n", false},
        {{"-r", "t"}, "skipped t/x.enc: the output exists\n", false},
        // With --follow, vorrel's rule: the link's target is written.
        {{"-r", "--force", "--follow", "t"}, "recovered t/x.enc -> t/x (/twofish)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        test::TempDir dir;
        fs::create_directories(dir / "t");
        test::WriteFileBytes(dir / "t/x.enc", Encrypted(plain));
        test::WriteFileBytes(dir / "outside.txt", {'m', 'i', 'n', 'e'});
        fs::create_symlink("../outside.txt", dir / "t/x");
        const test::ProcessResult r = Recover(c.args, dir.Path());
        EXPECT_EQ(r.exit_code, c.outside_written || c.line.starts_with("skipped") ? 0 : 1) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(c.line)) << r.out;
        EXPECT_TRUE(fs::is_symlink(dir / "t/x"));
        EXPECT_EQ(test::ReadFileBytes(dir / "outside.txt"),
                  c.outside_written ? plain : std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
    }
}

// A FIFO at an output name would hand the plaintext to whoever reads it, and wait for one until then.
TEST(RecoverOutputLinkTest, AFifoAtAnOutputNameIsRefusedNotWrittenInto) {
    const test::RegistryFixture registry;
    test::TempDir dir;
    fs::create_directories(dir / "t");
    test::WriteFileBytes(dir / "t/x.enc", Encrypted(test::Pattern(500)));
    ASSERT_EQ(mkfifo((dir / "t/x").c_str(), 0666), 0);
    test::ProcessOptions options;
    options.cwd = dir.Path();
    options.stdin_pipe = true;
    test::RunningProcess process({VORREL_RECOVER_BINARY, "-r", "--force", "t"}, "pw\n", options);
    const test::ProcessResult r = process.Wait(20);
    ASSERT_NE(r.term_signal, SIGKILL) << "waited on the FIFO";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(
        r.out.starts_with("failed t/x.enc: cannot create 't/x': it is a FIFO or a device, not a regular file\n"))
        << r.out;
}

// ---- Deeper than the longest path ----

// Folder names of 200 bytes, 25 deep: 5000 bytes, past PATH_MAX; made and read one name at a time.
std::vector<std::string> DeepNames() {
    std::vector<std::string> names;
    names.reserve(25);
    for (int i = 0; i < 25; ++i) names.push_back(std::string(199, static_cast<char>('a' + i % 26)) + "d");
    return names;
}

// The folder below root through names, made where missing; the caller closes it.
int OpenDeep(const std::string& root, const std::vector<std::string>& names, bool make) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        if (make) (void)mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

std::vector<uint8_t> ReadAt(int dir, const char* name) {
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> bytes;
    if (fd < 0) return bytes;
    uint8_t buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    return bytes;
}

// Removes what std::filesystem cannot reach by path.
void RemoveDeep(int dir) {
    DIR* listing = fdopendir(dup(dir));
    std::vector<std::pair<std::string, bool>> entries;
    // cppcheck-suppress readdirCalled ; one stream per caller, and readdir_r is obsolete
    while (const dirent* e = readdir(listing)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") entries.emplace_back(name, e->d_type == DT_DIR);
    }
    closedir(listing);
    for (const auto& [name, folder] : entries) {
        if (folder) {
            const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            RemoveDeep(sub);
            close(sub);
        }
        (void)unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0);
    }
}

TEST(RecoverDeepTest, FilesBelowThePathLimitAreFoundAndRecoveredThere) {
    const test::RegistryFixture registry;
    test::TempDir dir;
    const std::vector<std::string> names = DeepNames();
    std::size_t length = 0;
    for (const std::string& name : names) length += name.size() + 1;
    ASSERT_GT(length, static_cast<std::size_t>(PATH_MAX));
    fs::create_directory(dir / "top");
    const std::vector<uint8_t> plain = test::Pattern(2000), bytes = Encrypted(plain);
    {
        const int deep = OpenDeep(dir / "top", names, true);
        ASSERT_GE(deep, 0);
        const int fd = openat(deep, "x.txt.enc", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        close(deep);
    }
    std::string shown = "top";
    for (const std::string& name : names) shown += "/" + name;
    for (const bool output_dir : {false, true}) {
        SCOPED_TRACE(output_dir ? "under -o" : "beside the input");
        std::vector<std::string> args = {"-r", "top"};
        if (output_dir) args.insert(args.begin(), {"-o", "out"});
        const test::ProcessResult r = Recover(args, dir.Path());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string output = output_dir ? "out" + shown.substr(3) : shown;
        std::string want = "recovered " + shown;
        want += "/x.txt.enc -> " + output + "/x.txt (/twofish)\n";
        want += "recovered 1, skipped 0, ambiguous 0, no-match 0, failed 0\n";
        EXPECT_EQ(r.out, want);
        const int deep = OpenDeep(dir / (output_dir ? "out" : "top"), names, false);
        ASSERT_GE(deep, 0);
        EXPECT_EQ(ReadAt(deep, "x.txt"), plain);
        close(deep);
    }
    for (const char* root : {"top", "out"}) {
        const int fd = open((dir / root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        RemoveDeep(fd);
        close(fd);
    }
}

// ---- What the walk cannot look at, and files a search cannot read ----

bool Root() { return geteuid() == 0; }

// The tree is made by this user; the run is another's (nobody), for whom the modes set below apply.
void OpenToOthers(const test::TempDir& dir) { ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0); }

TEST(RecoverDeniedTest, AFolderThatCanBeListedButNotEnteredFailsEachEntryWithTheReason) {
    if (!Root()) GTEST_SKIP() << "needs root, to run the walk as another user (setpriv)";
    const test::RegistryFixture registry;
    test::TempDir dir;
    OpenToOthers(dir);
    fs::create_directories(dir / "top/locked/sub");
    test::WriteFileBytes(dir / "top/ok.enc", Encrypted({'o', 'k'}));
    test::WriteFileBytes(dir / "top/locked/a.enc", Encrypted({'a'}));
    test::WriteFileBytes(dir / "top/locked/notes.txt", {'n'});
    test::WriteFileBytes(dir / "top/locked/sub/b.enc", Encrypted({'b'}));
    ASSERT_EQ(chmod((dir / "top/locked").c_str(), 0444), 0);
    const test::ProcessResult r = Recover({"-n", "-r", "-j1", "top"}, dir.Path(), 022, true);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // notes.txt is a file, by the listing, and not of this format: nothing to say about it.
    EXPECT_EQ(r.out,
              "failed top/locked/a.enc: Permission denied\n"
              "failed top/locked/sub: Permission denied\n"
              "would recover top/ok.enc -> top/ok (/twofish)\n"
              "would recover 1, skipped 0, ambiguous 0, no-match 0, failed 2\n"
              "  failed: top/locked/a.enc: Permission denied\n"
              "  failed: top/locked/sub: Permission denied\n");
    ASSERT_EQ(chmod((dir / "top/locked").c_str(), 0755), 0);
}

TEST(RecoverDeniedTest, AnUnreadableFileInASearchFailsAloneAndTheRestAreRecovered) {
    const test::RegistryFixture registry;
    test::TempDir dir;
    OpenToOthers(dir);
    fs::create_directories(dir / "top");
    ASSERT_EQ(chmod((dir / "top").c_str(), 0777), 0);
    test::WriteFileBytes(dir / "top/a.enc", Encrypted({'a', 'a'}));
    test::WriteFileBytes(dir / "top/b.enc", Encrypted({'b'}));
    test::WriteFileBytes(dir / "top/c.enc", Encrypted({'c', 'c', 'c'}));
    ASSERT_EQ(chmod((dir / "top/b.enc").c_str(), 0), 0);
    // As root, another user; otherwise this user, whom mode 0 keeps out of a file of their own.
    const test::ProcessResult r =
        Recover({"-r", "--mask=?l?l", "--option=/twofish", "--cfb", "top"}, dir.Path(), 022, Root());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("failed top/b.enc: cannot open 'top/b.enc': Permission denied\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("recovered 2, skipped 0, ambiguous 0, no-match 0, failed 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFileBytes(dir / "top/a"), std::vector<uint8_t>({'a', 'a'}));
    EXPECT_EQ(test::ReadFileBytes(dir / "top/c"), std::vector<uint8_t>({'c', 'c', 'c'}));
}

// ---- Permission bits ----

TEST(RecoverModeTest, AnOutputIsNeverMoreOpenThanItsInput) {
    const test::RegistryFixture registry;
    struct Case {
        mode_t input, umask_value, existing;  // existing: 0 for none, else the mode of an output replaced
        mode_t want;
    };
    const Case cases[] = {
        {0600, 022, 0, 0600},     // another user's secret: not readable by all once recovered
        {0640, 002, 0, 0640},     // the group keeps what it had
        {0644, 077, 0, 0600},     // the umask still narrows
        {0444, 022, 0, 0444},     // nobody's to write
        {0600, 022, 0666, 0600},  // --force over an open output narrows it too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " " + std::to_string(c.umask_value) + " " + std::to_string(c.existing));
        test::TempDir dir;
        fs::create_directories(dir / "t");
        test::WriteFileBytes(dir / "t/x.enc", Encrypted({'s'}));
        ASSERT_EQ(chmod((dir / "t/x.enc").c_str(), c.input), 0);
        std::vector<std::string> args = {"-r", "t"};
        if (c.existing != 0) {
            test::WriteFileBytes(dir / "t/x", {'o'});
            ASSERT_EQ(chmod((dir / "t/x").c_str(), c.existing), 0);
            args.insert(args.begin(), "--force");
        }
        const test::ProcessResult r = Recover(args, dir.Path(), c.umask_value);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(test::ReadFileBytes(dir / "t/x"), std::vector<uint8_t>({'s'}));
        EXPECT_EQ(ModeOf(dir / "t/x"), c.want);
    }
}

}  // namespace
}  // namespace vorrel
