// The passphrase prompt on a pseudo-terminal this test opens itself: echo off while typing, restored
// on every way out. Never touches the caller's terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace vorrel {
namespace {

constexpr const char* kPrompt = "Please insert the decrypt password now:";

class PseudoTerminalRun {
public:
    explicit PseudoTerminalRun(const std::vector<std::string>& args) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slave_name = ptsname(master_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0) _exit(126);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~PseudoTerminalRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    PseudoTerminalRun(const PseudoTerminalRun&) = delete;
    PseudoTerminalRun& operator=(const PseudoTerminalRun&) = delete;

    [[nodiscard]] bool Started() const { return master_ >= 0 && pid_ > 0; }

    // Reads the terminal until text appears or ten seconds pass.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(master_, buffer, sizeof(buffer));
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The prompt is written just before echo goes off: give the child a moment.
    [[nodiscard]] bool EchoTurnsOff() const {
        for (int i = 0; i < 500; ++i) {
            if (!EchoOn()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    [[nodiscard]] bool EchoOn() const {
        termios t{};
        tcgetattr(master_, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    void Type(const std::string& text) const { (void)!write(master_, text.data(), text.size()); }
    void Signal(int signal_number) const { kill(pid_, signal_number); }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        char buffer[256];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(master_, buffer, sizeof(buffer));
            if (n <= 0) break;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    [[nodiscard]] const std::string& Seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string seen_;
};

TEST(TerminalTest, EchoIsOffWhileTypingAndRestoredAfter) {
    test::TempDir dir;
    const std::vector<uint8_t> plain = test::Pattern(100);
    test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, "typed secret", plain));
    PseudoTerminalRun run({VORREL_BINARY, dir / "t.txt.enc", "/blowfish"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Seen();
    EXPECT_TRUE(run.EchoTurnsOff());
    run.Type("typed secret\n");
    EXPECT_EQ(run.Wait(), 0) << run.Seen();
    EXPECT_TRUE(run.EchoOn());
    EXPECT_EQ(run.Seen().find("typed secret"), std::string::npos) << "the passphrase was echoed";
    EXPECT_TRUE(test::ReadFileBytes(dir / "t.txt") == plain);
}

TEST(TerminalTest, InterruptAtThePromptRestoresEchoAndCreatesNothing) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        test::TempDir dir;
        test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, "x", test::Pattern(10)));
        PseudoTerminalRun run({VORREL_BINARY, dir / "t.txt.enc", "/blowfish"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor(kPrompt));
        EXPECT_TRUE(run.EchoTurnsOff());
        run.Type("half typed");
        if (signal_number == SIGINT) {
            run.Type("\x03");  // Ctrl-C through the terminal driver
        } else {
            run.Signal(signal_number);
        }
        EXPECT_EQ(run.Wait(), 128 + signal_number) << run.Seen();
        EXPECT_TRUE(run.EchoOn());
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.txt.enc"}));
    }
}

}  // namespace
}  // namespace vorrel
