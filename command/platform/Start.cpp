// The one start-up of every tool, so a new tool gets the same process environment by calling RunTool.
#include "command/platform/Start.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "format/Messages.h"
#ifdef _WIN32
#include "command/platform/PlatformWindows.h"
#else
#include <sys/resource.h>

#include "command/platform/ConsolePosix.h"
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace vorrel {

namespace {

#ifdef _WIN32
// Handles, not numbered descriptors: a file opened by the run never becomes a standard stream.
bool PrepareStandardStreams() noexcept { return true; }
void ErrorLine(std::string_view text) noexcept {
    WindowsWriteStandardError(text);
    WindowsWriteStandardError("\n");
}
// Windows writes a crash dump only where Windows Error Reporting's LocalDumps is set up; there is no call
// here, the README says how to exclude the tools.
void KeepMemoryPrivate() noexcept {}
#else
bool PrepareStandardStreams() noexcept { return OpenClosedStandardDescriptors(); }
// Passphrases and keys live in this process's memory: no core file of it, and on Linux no ptrace or
// /proc/PID/mem read by other processes of the same user (they need the capability, as for a set-user-ID
// program). Done before anything is read, so it covers every passphrase whatever reads it.
void KeepMemoryPrivate() noexcept {
    const rlimit none{0, 0};
    (void)setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}
void ErrorLine(std::string_view text) noexcept {
    WriteStandardError(text);
    WriteStandardError("\n");
}
#endif

// An exception escaping a function that may not throw (a destructor, a thread) ends the process here;
// out of memory still says so in words, and nothing else names an exception type.
[[noreturn]] void OnTerminate() noexcept {
    try {
        if (const std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        ErrorLine(kMessageOutOfMemory);
        std::_Exit(kExitStartFailure);
    } catch (...) {}
    std::abort();
}

// Whether the heap can still give a block of the size the C++ runtime's emergency exception pool takes at
// load, through the same path. Where it cannot, that pool was not made either, a failed allocation could not
// even be thrown as std::bad_alloc, and the process would abort without a word.
bool HeapCanGrow() noexcept {
    void* volatile probe = std::malloc(std::size_t{64} * 1024);
    if (probe == nullptr) return false;
    std::free(probe);
    return true;
}

}  // namespace

int RunTool(int argc, char** argv, ToolBody body) noexcept {
    KeepMemoryPrivate();
    if (!PrepareStandardStreams()) return kExitStartFailure;
    if (!HeapCanGrow()) {
        ErrorLine(kMessageOutOfMemory);
        return kExitStartFailure;
    }
    std::set_terminate(OnTerminate);
    try {
        const std::unique_ptr<Platform> platform = CreateSystemPlatform();
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return body(args, *platform);
    } catch (const std::bad_alloc&) {
        ErrorLine(kMessageOutOfMemory);
    } catch (const std::exception& e) {
        ErrorLine(e.what());
    } catch (...) {
        ErrorLine(kMessageUnexpectedFailure);
    }
    return kExitStartFailure;
}

}  // namespace vorrel
