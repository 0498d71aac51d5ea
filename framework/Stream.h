// The byte streams DecryptStream reads and writes; files and memory implement them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorrel {

class Stream {
public:
    virtual ~Stream() = default;
    /// Reads up to n bytes; returns the count (0 at the end) or -1 when the read fails.
    [[nodiscard]] virtual std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) = 0;
    /// Writes n bytes; returns how many were taken (fewer than n is a failure).
    [[nodiscard]] virtual std::size_t Write(const uint8_t* buffer, std::size_t n) = 0;
    /// Size in bytes, or 0 where it cannot be known (a pipe).
    [[nodiscard]] virtual int64_t Size() const = 0;
};

/// A stream over a byte vector: reads from the current position, writes append.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override;
    std::size_t Write(const uint8_t* buffer, std::size_t n) override;
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    [[nodiscard]] const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace vorrel
