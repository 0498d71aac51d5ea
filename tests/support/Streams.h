// Streams the tests stand in for devices, pipes and failing files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/Stream.h"

namespace vorrel::test {

// Zero bytes for ever, as /dev/zero.
class DeviceOfZeros final : public Stream {
public:
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        std::fill_n(buffer, n, uint8_t{0});
        return static_cast<std::ptrdiff_t>(n);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return 0; }
};

// Every read fails, as a device that has gone.
class FailingStream final : public Stream {
public:
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return 0; }
};

// Gives at most `step` bytes of the text per read, as a pipe may.
class TrickleStream final : public Stream {
public:
    TrickleStream(const std::string& text, std::size_t step) : text_(text), step_(step) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        const std::size_t take = std::min({n, step_, text_.size() - at_});
        std::copy_n(text_.data() + at_, take, buffer);
        at_ += take;
        return static_cast<std::ptrdiff_t>(take);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return 0; }

private:
    std::string text_;
    std::size_t step_;
    std::size_t at_ = 0;
};

}  // namespace vorrel::test
