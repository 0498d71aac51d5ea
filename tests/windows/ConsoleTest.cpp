// The Windows console: the passphrase line is read with echo off and the console's mode comes back, after
// Enter and after Ctrl-C. Needs a console, so it runs as its own program (under wine: inside a terminal).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {
namespace {

HANDLE ConsoleInput() { return GetStdHandle(STD_INPUT_HANDLE); }

DWORD ConsoleMode() {
    DWORD mode = 0;
    EXPECT_TRUE(GetConsoleMode(ConsoleInput(), &mode)) << "standard input must be a console";
    return mode;
}

// Waits until the reader has turned echo off, then runs the action: the read is then under way.
std::thread WhenEchoIsOff(std::function<void()> action) {
    return std::thread([action = std::move(action)] {
        for (int i = 0; i < 500; ++i) {
            DWORD mode = 0;
            if (GetConsoleMode(ConsoleInput(), &mode) && (mode & ENABLE_ECHO_INPUT) == 0) {
                Sleep(50);
                action();
                return;
            }
            Sleep(10);
        }
        ADD_FAILURE() << "echo was never turned off";
    });
}

void Type(const std::wstring& keys) {
    std::vector<INPUT_RECORD> records;
    for (const wchar_t c : keys) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            r.Event.KeyEvent.bKeyDown = down;
            r.Event.KeyEvent.wRepeatCount = 1;
            r.Event.KeyEvent.uChar.UnicodeChar = c;
            r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            records.push_back(r);
        }
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(ConsoleInput(), records.data(), static_cast<DWORD>(records.size()), &written));
}

TEST(ConsoleTest, LineIsReadWithoutEchoAndTheModeComesBack) {
    const DWORD before = ConsoleMode();
    ASSERT_NE(before & ENABLE_ECHO_INPUT, 0U);
    std::unique_ptr<Platform> platform = CreateSystemPlatform();
    EXPECT_TRUE(platform->StandardInputIsTerminal());
    std::thread typist = WhenEchoIsOff([] { Type(L" typed pass \r"); });
    SecureBytes passphrase;
    EXPECT_EQ(platform->ReadPassphrase(passphrase), ReadOutcome::kDone);
    typist.join();
    EXPECT_EQ(AsText(passphrase), " typed pass ");
    EXPECT_EQ(ConsoleMode(), before);
    EXPECT_EQ(platform->PendingSignal(), 0);
}

// Last: the pending signal stays set for the rest of the process.
TEST(ConsoleTest, CtrlCEndsTheReadAndTheModeComesBack) {
    const DWORD before = ConsoleMode();
    std::unique_ptr<Platform> platform = CreateSystemPlatform();
    std::thread typist = WhenEchoIsOff([] {
        Type(L"part");
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    });
    SecureBytes passphrase;
    EXPECT_EQ(platform->ReadPassphrase(passphrase), ReadOutcome::kInterrupted);
    typist.join();
    EXPECT_EQ(platform->PendingSignal(), 2);
    EXPECT_EQ(ConsoleMode(), before);
}

}  // namespace
}  // namespace vorrel
