// The passphrase prompt on a pseudo-terminal this test opens itself: echo off while typing, restored
// on every way out.
#include <gtest/gtest.h>

#include <csignal>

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
    // Seeing the prompt does not prove that echo is off yet. Typing only after this check keeps
    // early characters from being echoed by the terminal driver, which would fail the search
    // below.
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
        // Without a newline the line is unfinished, so the program is still reading when the
        // signal comes.
        run.Type("half typed");
        if (signal_number == SIGINT) {
            run.Type("\x03");  // Ctrl-C through the terminal driver
        } else {
            run.Signal(signal_number);
        }
        // A signal exit is reported as 128 plus its number: 130 for SIGINT, 143 for SIGTERM.
        EXPECT_EQ(run.Wait(), 128 + signal_number) << run.Seen();
        EXPECT_TRUE(run.EchoOn());
        // Only the encrypted input may remain; a t.txt, even an empty one, fails here.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.txt.enc"}));
    }
}

}  // namespace
}  // namespace vorrel
