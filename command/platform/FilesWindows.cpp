// Files on Windows: 64-bit sizes, full reads, and output through a temporary file moved into place.
#include <windows.h>

#include <accctrl.h>
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "command/platform/PlatformWindows.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

// The system's words for the last error of this thread.
std::string LastErrorReason() { return std::system_category().message(static_cast<int>(GetLastError())); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t kLargestCall = std::size_t{1} << 30;  // ReadFile and WriteFile count in 32 bits

bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// A file by its volume and index, the same through every name, link and junction that reaches it.
struct FileId {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool operator==(const FileId&) const = default;
};

bool IdOfHandle(HANDLE handle, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Files this process reads: an output that resolves to one of them is refused.
class OpenInputs {
public:
    static OpenInputs& Get() {
        static OpenInputs inputs;
        return inputs;
    }
    void Add(const FileId& id) {
        const std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }
    void Remove(const FileId& id) {
        const std::lock_guard lock(mutex_);
        const auto at = std::find(ids_.begin(), ids_.end(), id);
        if (at != ids_.end()) ids_.erase(at);
    }
    bool Contains(const FileId& id) {
        const std::lock_guard lock(mutex_);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

private:
    std::mutex mutex_;
    std::vector<FileId> ids_;
};

class WindowsInput final : public Stream {
public:
    WindowsInput(HANDLE handle, int64_t size) : handle_(handle), size_(size) {
        known_ = IdOfHandle(handle_, id_);
        if (known_) OpenInputs::Get().Add(id_);
    }
    ~WindowsInput() override {
        if (known_) OpenInputs::Get().Remove(id_);
        CloseHandle(handle_);
    }
    WindowsInput(const WindowsInput&) = delete;
    WindowsInput& operator=(const WindowsInput&) = delete;

    // Fills the request unless the input ends: a short piece would end the chaining stream early.
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            DWORD got = 0;
            const auto piece = static_cast<DWORD>(std::min(n - done, kLargestCall));
            if (!ReadFile(handle_, buffer + done, piece, &got, nullptr)) {
                if (GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: the input ends
                return -1;
            }
            if (got == 0) {
                // Cut short while read: what is missing would go unnoticed in the output.
                if (consumed_ < size_) return -1;
                break;
            }
            done += got;
            consumed_ += got;
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return size_; }

private:
    HANDLE handle_;
    int64_t size_;  // at open; 0 when not a disk file
    int64_t consumed_ = 0;
    FileId id_;
    bool known_ = false;
};

// Opens for attributes only, following links, so a dangling link counts as missing.
HANDLE OpenForQuery(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A symbolic link or junction as output name: its target is what gets replaced.
std::wstring ReplacedPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const HANDLE handle = OpenForQuery(path);
    if (!IsValid(handle)) return path;  // dangling: the link itself is replaced
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (n >= final_path.size()) {
        final_path.resize(n);
        n = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    CloseHandle(handle);
    if (n == 0 || n >= final_path.size()) return path;
    final_path.resize(n);
    return final_path;
}

// A path near or past the 260-character limit in its absolute form with the \\?\ prefix, which lifts
// that limit (the room kept is for the temporary name beside it); shorter paths as they are.
std::wstring ExtendedPath(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (full.size() + 20 < MAX_PATH) return path;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::wstring::size_type NameStart(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// The folder of a path, without its final separator.
std::wstring DirectoryOf(const std::wstring& path) { return path.substr(0, NameStart(path)); }

enum class DeviceName { kNone, kNul, kOther };

// The names the system keeps for devices in every folder, with any extension and trailing spaces.
DeviceName ReservedDevice(const std::wstring& path) {
    std::wstring base = path.substr(NameStart(path));
    base = base.substr(0, base.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (auto& c : base) c = static_cast<wchar_t>(std::towupper(c));
    if (base == L"NUL") return DeviceName::kNul;
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"CONIN$" || base == L"CONOUT$")
        return DeviceName::kOther;
    const bool numbered = base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) &&
                          base[3] >= L'1' && base[3] <= L'9';
    return numbered ? DeviceName::kOther : DeviceName::kNone;
}

std::wstring RandomSuffix() {
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<uint8_t, 8> bytes{};
    try {
        WindowsRandomBytes(bytes);
    } catch (const ERandomError&) {
        // Only uniqueness matters here (the file is created exclusively), so a clock will do.
        const ULONGLONG ticks = GetTickCount64() ^ (ULONGLONG{GetCurrentProcessId()} << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
    }
    std::wstring suffix;
    for (const uint8_t b : bytes) suffix += kLetters[b % 36];
    return suffix;
}

// A query of the process's token: the structure first, then the data its pointers refer to.
std::vector<uint8_t> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    (void)GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

// Only the user running the command may open the file while the plaintext is written. Where that list
// cannot be built the file gets what the directory gives.
class OwnerOnly {
public:
    OwnerOnly() : user_(TokenInformation(TokenUser)) {
        if (user_.size() < sizeof(TOKEN_USER)) return;
        TOKEN_USER info{};
        std::memcpy(&info, user_.data(), sizeof(info));  // the SID it points to lies in user_
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(info.User.Sid));
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, info.User.Sid) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_.lpSecurityDescriptor = &descriptor_;
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* Get() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<uint8_t> user_;
    std::vector<uint8_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    bool ready_ = false;
};

bool SetDacl(const std::wstring& path, PACL dacl, bool protect) {
    std::wstring writable = path;  // the call takes a non-const name
    const SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION | (protect ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetNamedSecurityInfoW(writable.data(), SE_FILE_OBJECT, info, nullptr, nullptr, dacl, nullptr) ==
           ERROR_SUCCESS;
}

// Where nothing is inherited a new file gets the access list of the process's token.
void SetTokenDefaultDacl(const std::wstring& path) {
    const std::vector<uint8_t> buffer = TokenInformation(TokenDefaultDacl);
    if (buffer.size() < sizeof(TOKEN_DEFAULT_DACL)) return;
    TOKEN_DEFAULT_DACL info{};
    std::memcpy(&info, buffer.data(), sizeof(info));  // the list it points to lies in buffer
    (void)SetDacl(path, info.DefaultDacl, false);
}

// Before the move the temporary file gets the access list of the file it replaces, or the one a new file
// in that directory would get. Where that fails it stays owner-only, the safe side.
void GiveFinalAccess(const std::wstring& temp, const std::wstring& target, bool replace) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (replace && GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        const bool protect =
            GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
        (void)SetDacl(temp, dacl, protect);
        LocalFree(descriptor);
        return;
    }
    // An empty list of its own, unprotected: it then holds just what the directory passes on.
    ACL empty{};
    if (!InitializeAcl(&empty, sizeof(empty), ACL_REVISION) || !SetDacl(temp, &empty, false)) return;
    if (GetNamedSecurityInfoW(temp.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return;
    }
    const bool nothing_inherited = dacl != nullptr && dacl->AceCount == 0;
    LocalFree(descriptor);
    if (nothing_inherited) SetTokenDefaultDacl(temp);
}

// A scanner or indexer may hold the fresh file for a moment; a busy target is tried again briefly.
// Without replacing, the move fails at once, atomically, when the name is taken.
bool MoveIntoPlace(const std::wstring& temp, const std::wstring& target, bool replace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), flags)) return true;
        const DWORD error = GetLastError();
        const bool busy =
            error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!busy || attempt == 10) return false;
        Sleep(20);
    }
}

class WindowsOutput final : public OutputFile {
public:
    // An empty temp means the bytes go straight to the target (the NUL device): nothing to move.
    WindowsOutput(std::string shown_path, std::wstring target, std::wstring temp, HANDLE handle, bool replace)
        : shown_path_(std::move(shown_path)),
          target_(std::move(target)),
          temp_(std::move(temp)),
          handle_(handle),
          replace_(replace) {}
    ~WindowsOutput() override {
        if (IsValid(handle_)) CloseHandle(handle_);
        if (!committed_ && !temp_.empty()) DeleteFileW(temp_.c_str());
    }
    WindowsOutput(const WindowsOutput&) = delete;
    WindowsOutput& operator=(const WindowsOutput&) = delete;

    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override { return WriteAllTo(handle_, buffer, n); }

    void Commit() override {
        const bool direct = temp_.empty();
        if (!FlushFileBuffers(handle_) && !direct) throw EStreamError(kStreamWriteError);
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) throw EStreamError(kStreamWriteError);
        if (!direct) {
            GiveFinalAccess(temp_, target_, replace_);
            // One rename on the same volume: atomic on NTFS, so readers see the old file or the whole new one.
            if (!MoveIntoPlace(temp_, target_, replace_)) throw EFCreateError(shown_path_, LastErrorReason());
        }
        committed_ = true;
    }

private:
    std::string shown_path_;
    std::wstring target_;
    std::wstring temp_;
    HANDLE handle_;
    bool replace_;
    bool committed_ = false;
};

// In the target's folder, with a short name of fixed length, so it fits wherever the target's name fits.
std::unique_ptr<OutputFile> CreateTemporaryBeside(const std::string& shown_path, const std::wstring& target,
                                                  bool replace) {
    OwnerOnly owner_only;
    const std::wstring folder = DirectoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring temp = folder + L".vorrel-" + RandomSuffix();
        const HANDLE handle =
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner_only.Get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (IsValid(handle)) {
            try {
                return std::make_unique<WindowsOutput>(shown_path, target, temp, handle, replace);
            } catch (...) {
                // Out of memory for the writer: the file just made must not outlive the run.
                CloseHandle(handle);
                DeleteFileW(temp.c_str());
                throw;
            }
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw EFCreateError(shown_path, LastErrorReason());
}

// The existing file at target is one this process reads (through any name, link or junction).
bool IsOpenInput(const std::wstring& target) {
    const HANDLE handle = OpenForQuery(target);
    if (!IsValid(handle)) return false;
    FileId id;
    const bool known = IdOfHandle(handle, id);
    CloseHandle(handle);
    return known && OpenInputs::Get().Contains(id);
}

}  // namespace

namespace {

// Standard output holding the plaintext (vorrel -c): each write goes out at once.
class WindowsStandardOutput final : public Stream {
public:
    explicit WindowsStandardOutput(HANDLE handle) : handle_(handle) {}
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        const std::size_t written = WriteAllTo(handle_, buffer, n);
        if (written < n) errno = GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE ? EPIPE : EIO;
        return written;
    }
    int64_t Size() const override { return 0; }

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<Stream> WindowsStandardOutputStream() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsValid(handle)) throw EFCreateError(kStandardOutputName, "there is none");
    // Appended to the file it reads, the run would read its own output without end.
    FileId id;
    if (GetFileType(handle) == FILE_TYPE_DISK && IdOfHandle(handle, id) && OpenInputs::Get().Contains(id))
        throw EFCreateError(kStandardOutputName, "it is a file being read");
    return std::make_unique<WindowsStandardOutput>(handle);
}

bool WindowsFileIdentity(const std::string& path, uint64_t& volume, uint64_t& index) {
    const HANDLE handle = OpenForQuery(WidePath(path));
    if (!IsValid(handle)) return false;
    FileId id;
    const bool known = IdOfHandle(handle, id);
    CloseHandle(handle);
    volume = id.volume;
    index = (uint64_t{id.index_high} << 32) | id.index_low;
    return known;
}

std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(path.size(), 0x7FFFFFFF));
    const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), n);
    return wide;
}

std::string WindowsWhyNoFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(ExtendedPath(WidePath(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorReason();
    return SystemReason((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : 0);
}

bool WindowsFileExists(const std::string& path) {
    const HANDLE handle = OpenForQuery(ExtendedPath(WidePath(path)));
    if (!IsValid(handle)) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool found = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return found && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::unique_ptr<Stream> WindowsOpenInput(const std::string& path) {
    const HANDLE handle = CreateFileW(ExtendedPath(WidePath(path)).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (!IsValid(handle)) throw EFOpenError(path, LastErrorReason());
    LARGE_INTEGER size{};
    const bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
    return std::make_unique<WindowsInput>(handle, known ? int64_t{size.QuadPart} : 0);
}

std::unique_ptr<OutputFile> WindowsCreateOutput(const std::string& path) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const std::wstring wide = WidePath(path);
    switch (ReservedDevice(wide)) {
        case DeviceName::kNul: {
            // Written to like any device, as a program writing that name always did; nothing is moved.
            const HANDLE handle = CreateFileW(L"\\\\.\\NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (!IsValid(handle)) throw EFCreateError(path, LastErrorReason());
            return std::make_unique<WindowsOutput>(path, std::wstring(), std::wstring(), handle, false);
        }
        case DeviceName::kOther: throw EFCreateError(path, "a console or a port");  // never the place for plaintext
        case DeviceName::kNone: break;
    }
    const std::wstring target = ExtendedPath(ReplacedPath(ExtendedPath(wide)));
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A folder; a read-only file, which the user's own writing could not change either; the input itself.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw EFCreateError(path, SystemReason(EISDIR));
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw EFCreateError(path, "the file is read-only");
        if (IsOpenInput(target)) throw EFCreateError(path, "it is a file being read");
    }
    return CreateTemporaryBeside(path, target, true);
}

std::unique_ptr<OutputFile> WindowsCreateNewOutput(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const std::wstring target = ExtendedPath(wide);
    // Anything of that name, a dangling link or a device too, is taken.
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    if (ReservedDevice(wide) != DeviceName::kNone || GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        throw EFCreateError(path, SystemReason(EEXIST));
    }
    return CreateTemporaryBeside(path, target, false);
}

}  // namespace vorrel
