// The passphrase prompt on a pseudo-terminal this test opens itself: echo off while typing, restored
// on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Terminal.h"

namespace vorrel {
namespace {

// Both tests wait for this exact text before they check echo or type anything, so changing the
// program's wording fails them at WaitFor.
constexpr const char* kPrompt = "Please insert the decrypt password now:";

using test::PseudoTerminalRun;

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
    // The unechoed line break is written in its place, so the progress line (100 of 116 bytes) starts a line.
    EXPECT_NE(run.Seen().find(std::string(kPrompt) + "\r\n\r"), std::string::npos) << run.Seen();
    EXPECT_NE(run.Seen().find("86% of 0.0 MB"), std::string::npos) << run.Seen();
    EXPECT_TRUE(run.Seen().ends_with("\r\n")) << run.Seen();
    EXPECT_TRUE(test::ReadFileBytes(dir / "t.txt") == plain);
}

TEST(TerminalTest, TerminatingSignalAtThePromptRestoresEchoAndCreatesNothing) {
    for (int signal_number : test::TerminatingSignals()) {
        SCOPED_TRACE(strsignal(signal_number));
        test::TempDir dir;
        test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, "x", test::Pattern(10)));
        PseudoTerminalRun run({VORREL_BINARY, dir / "t.txt.enc", "/blowfish"});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor(kPrompt));
        EXPECT_TRUE(run.EchoTurnsOff());
        run.Type("half typed");
        if (signal_number == SIGINT) {
            run.Type("\x03");  // Ctrl-C through the terminal driver
        } else if (signal_number == SIGQUIT) {
            run.Type("\x1c");  // Ctrl-backslash
        } else {
            run.Signal(signal_number);
        }
        EXPECT_EQ(run.Wait(), 128 + signal_number) << run.Seen();
        EXPECT_TRUE(run.EchoOn());
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.txt.enc"}));
    }
}

// Stopped at a prompt and continued from a shell with job control on its own pseudo-terminal: the prompt
// comes back with echo off, and nothing of the passphrase typed afterwards appears on the terminal.
TEST(TerminalTest, StoppedAndContinuedAtThePromptTheTypedPassphraseNeverShows) {
    struct Case {
        const char* name;
        const char* binary;
        std::string args;      // after the binary, in the folder
        std::string prompt;    // the prompt the run is stopped at
        std::string before;    // typed and accepted before that prompt
        bool in_background;    // started with &, so it stops on its own; otherwise Ctrl-Z
        bool bg_first;         // continued in the background first, where it stops again on its own
        std::string progress;  // the first progress line shown after the last passphrase
        std::string result;    // the file the run writes
    };
    const std::string secret = "qz%Jv!Kw";
    const std::vector<Case> cases = {
        {"Ctrl-Z at the decrypt prompt", VORREL_BINARY, "t.txt.enc /blowfish", kPrompt, "", false, false,
         "86% of 0.0 MB", "t.txt"},
        {"started in the background", VORREL_BINARY, "t.txt.enc /blowfish", kPrompt, "", true, false, "86% of 0.0 MB",
         "t.txt"},
        {"Ctrl-Z, bg, fg", VORREL_BINARY, "t.txt.enc /blowfish", kPrompt, "", false, true, "86% of 0.0 MB", "t.txt"},
        {"Ctrl-Z at the repeated encrypt prompt", VORREL_ENCRYPT_BINARY, "p.txt /blowfish",
         "Please repeat the encrypt password:", secret + "\n", false, false, "100% of 0.0 MB", "p.txt.enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::vector<uint8_t> plain = test::Pattern(100);
        test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, secret, plain));
        test::WriteFileBytes(dir / "p.txt", plain);
        PseudoTerminalRun shell({"/usr/bin/env", "PS1=shell> ", "TERM=dumb", "HISTFILE=/dev/null", "/bin/bash",
                                 "--norc", "--noprofile", "-i"});
        ASSERT_TRUE(shell.Started());
        ASSERT_TRUE(shell.WaitFor("shell> "));
        shell.Type("cd " + dir.Path() + "\n");
        ASSERT_TRUE(shell.WaitFor("shell> "));
        shell.Type(std::string(c.binary) + " " + c.args + (c.in_background ? " &" : "") + "\n");
        if (!c.before.empty()) {
            ASSERT_TRUE(shell.WaitFor(":")) << shell.Seen();
            ASSERT_TRUE(shell.EchoTurnsOff());
            shell.Type(c.before);
        }
        ASSERT_TRUE(shell.WaitFor(c.prompt)) << shell.Seen();
        const std::size_t prompt_end = shell.Position();
        // In the background it stops on its own before it touches the terminal; the shell lists it so.
        auto stops_on_its_own = [&shell] {
            bool stopped = false;
            for (int i = 0; i < 50 && !stopped; ++i) {
                shell.Type("jobs\n");
                stopped = shell.WaitFor("Stopped", 1);
            }
            return stopped;
        };
        if (c.in_background) {
            ASSERT_TRUE(stops_on_its_own()) << shell.Seen();
        } else {
            ASSERT_TRUE(shell.EchoTurnsOff());
            shell.Type("\x1a");  // Ctrl-Z
            ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.Seen();
        }
        if (c.bg_first) {
            ASSERT_TRUE(shell.WaitFor("shell> "));
            const std::size_t bg_at = shell.Position();
            shell.Type("bg\n");
            ASSERT_TRUE(shell.WaitFor("shell> "));
            ASSERT_TRUE(stops_on_its_own()) << shell.Seen();
            EXPECT_EQ(shell.Seen().find(c.prompt, bg_at), std::string::npos)
                << "the terminal is left alone in the background";
        }
        ASSERT_TRUE(shell.WaitFor("shell> "));
        shell.Type("fg\n");
        EXPECT_TRUE(shell.WaitFor(c.prompt)) << "the prompt is shown again: " << shell.Seen();
        const std::size_t from = shell.Position();
        // Shown again alone on its line: what came before it was already on the screen.
        EXPECT_EQ(shell.Seen().substr(from - c.prompt.size() - 2, 2), "\r\n") << shell.Seen().substr(prompt_end);
        EXPECT_TRUE(shell.EchoTurnsOff());
        shell.Type(secret + "\n");
        ASSERT_TRUE(shell.WaitFor(c.progress)) << shell.Seen();
        // Between the prompt and the progress only the line break the run writes itself; the progress line
        // is redrawn in place (TERM=dumb: no escape codes) and ended by one line break.
        EXPECT_EQ(shell.Seen().substr(from, shell.Position() - from), "\r\n\r" + c.progress);
        const std::size_t line_start = shell.Position();
        ASSERT_TRUE(shell.WaitFor("\r\n")) << shell.Seen();
        const std::string line = shell.Seen().substr(line_start, shell.Position() - line_start);
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        shell.Type("echo status=$?\n");
        EXPECT_TRUE(shell.WaitFor("status=0")) << shell.Seen();
        EXPECT_EQ(shell.Seen().find(secret), std::string::npos) << shell.Seen();
        shell.Type("exit\n");
        EXPECT_EQ(shell.Wait(), 0);
        EXPECT_TRUE(test::ReadFileBytes(dir / c.result).size() >= plain.size());
    }
}

// On a terminal an existing output is replaced only when the user answers yes; -f skips the question.
TEST(TerminalTest, AnExistingOutputIsReplacedOnlyAfterAYes) {
    struct Case {
        const char* name;
        bool force;
        const char* answer;  // nullptr: no question is asked
        int code;
        bool replaced;
    };
    const Case cases[] = {
        {"no", false, "n\n", 6, false},
        {"Enter takes the default, no", false, "\n", 6, false},
        {"something else", false, "replace\n", 6, false},
        {"y", false, "y\n", 0, true},
        {"YES", false, "YES\n", 0, true},
        {"--force", true, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::vector<uint8_t> plain = test::Pattern(100);
        test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, "pw", plain));
        const std::vector<uint8_t> edited = {'e', 'd', 'i', 't', 'e', 'd'};
        test::WriteFileBytes(dir / "t.txt", edited);
        std::vector<std::string> args = {VORREL_BINARY};
        if (c.force) args.emplace_back("--force");
        args.push_back(dir / "t.txt.enc");
        args.emplace_back("/blowfish");
        PseudoTerminalRun run(args);
        ASSERT_TRUE(run.Started());
        if (c.answer != nullptr) {
            ASSERT_TRUE(run.WaitFor("vorrel: replace '" + (dir / "t.txt") + "'? [y/N] ")) << run.Seen();
            EXPECT_EQ(run.Seen().find(kPrompt), std::string::npos) << "asked before the passphrase";
            EXPECT_TRUE(run.EchoTurnsOff());
            run.Type(c.answer);
        }
        if (c.code == 0) {
            ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Seen();
            EXPECT_TRUE(run.EchoTurnsOff());
            run.Type("pw\n");
        }
        EXPECT_EQ(run.Wait(), c.code) << run.Seen();
        EXPECT_TRUE(test::ReadFileBytes(dir / "t.txt") == (c.replaced ? plain : edited));
        if (!c.replaced) {
            EXPECT_NE(run.Seen().find("not replaced"), std::string::npos) << run.Seen();
            EXPECT_EQ(run.Seen().find(kPrompt), std::string::npos) << run.Seen();
        }
        EXPECT_EQ(run.Seen().find("replaced '"), std::string::npos) << "no notice for a person who was asked";
    }
}

// On a terminal the progress is one line redrawn in place, cut to the width, with escape codes only
// where TERM allows them; --quiet shows none. Off a terminal the percent lines stay (CommandTest).
TEST(TerminalTest, ProgressIsOneRedrawnLineFittedToTheTerminal) {
    struct Case {
        const char* name;
        const char* binary;
        const char* term;  // nullptr: unset
        bool quiet;
        std::string file;
        std::string prompt;
    };
    const std::string encrypt_prompt = "Please insert the encrypt password now:";
    const Case cases[] = {
        {"vorrel, TERM=xterm", VORREL_BINARY, "xterm", false, "t.txt.enc", kPrompt},
        {"vorrel, TERM=dumb", VORREL_BINARY, "dumb", false, "t.txt.enc", kPrompt},
        {"vorrel, TERM unset", VORREL_BINARY, nullptr, false, "t.txt.enc", kPrompt},
        {"vorrel -q", VORREL_BINARY, "xterm", true, "t.txt.enc", kPrompt},
        {"vorrel-encrypt, TERM=dumb", VORREL_ENCRYPT_BINARY, "dumb", false, "p.txt", encrypt_prompt},
        {"vorrel-encrypt -q", VORREL_ENCRYPT_BINARY, "dumb", true, "p.txt", encrypt_prompt},
    };
    constexpr unsigned short kColumns = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::vector<uint8_t> plain = test::Pattern(3 << 20);  // 96 slices
        test::WriteFileBytes(dir / "t.txt.enc", test::EncryptedFile(5, false, "pw", plain));
        test::WriteFileBytes(dir / "p.txt", plain);
        std::vector<std::string> args = {"/usr/bin/env", c.term != nullptr ? std::string("TERM=") + c.term : "-u"};
        if (c.term == nullptr) args.emplace_back("TERM");
        args.emplace_back(c.binary);
        if (c.quiet) args.emplace_back("-q");
        args.push_back(dir / c.file);
        args.emplace_back("/blowfish");
        PseudoTerminalRun run(args, kColumns);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitFor(c.prompt)) << run.Seen();
        EXPECT_TRUE(run.EchoTurnsOff());
        run.Type("pw\n");
        if (c.binary == std::string(VORREL_ENCRYPT_BINARY)) {
            ASSERT_TRUE(run.WaitFor("Please repeat the encrypt password:")) << run.Seen();
            EXPECT_TRUE(run.EchoTurnsOff());
            run.Type("pw\n");
        }
        ASSERT_TRUE(run.WaitFor("\r\n")) << run.Seen();  // the unechoed line break
        const std::size_t from = run.Position();
        EXPECT_EQ(run.Wait(), 0) << run.Seen();
        const std::string progress = run.Seen().substr(from);
        if (c.quiet) {
            EXPECT_EQ(progress, "");
            continue;
        }
        ASSERT_TRUE(progress.ends_with("\r\n")) << progress;
        EXPECT_EQ(progress.find('\n'), progress.size() - 1) << "one line: " << progress;
        const std::string escape = "\x1b[K";
        const bool escapes = c.term != nullptr && std::string(c.term) != "dumb";
        EXPECT_EQ(progress.find(escape) != std::string::npos, escapes) << progress;
        // Each redraw starts at the line's start and stays within the width, its last column left free.
        std::size_t draws = 0;
        for (std::size_t at = progress.find('\r'); at + 2 < progress.size(); at = progress.find('\r', at + 1)) {
            std::string drawn = progress.substr(at + 1, progress.find('\r', at + 1) - at - 1);
            if (drawn.starts_with(escape)) drawn.erase(0, escape.size());
            EXPECT_LE(drawn.size(), kColumns - 1U) << drawn;
            ++draws;
        }
        EXPECT_GE(draws, 1U);
        EXPECT_LT(draws, 96U) << "redrawn at most ten times a second, not per slice";
        EXPECT_NE(progress.find("100% of 3.1 MB"), std::string::npos) << progress;
    }
}

}  // namespace
}  // namespace vorrel
