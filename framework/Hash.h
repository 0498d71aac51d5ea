// The hash component base; SHA-1 is its one implementation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/Component.h"

namespace vorrel {

class TCF_hash : public TComponent {
public:
    using TComponent::TComponent;
    ~TCF_hash() override = default;

    [[nodiscard]] virtual int32_t Id() const noexcept = 0;
    [[nodiscard]] virtual std::string Algorithm() const = 0;
    [[nodiscard]] virtual int32_t HashSize() const noexcept = 0;

    virtual void Init() = 0;
    /// Writes HashSize/8 bytes and leaves the instance wiped.
    virtual void Final(uint8_t* digest) = 0;
    virtual void Wipe() noexcept = 0;
    virtual void Update(const uint8_t* buffer, int32_t size) = 0;
    /// Feeds the bytes of value, without a terminator.
    void UpdateText(std::string_view value);

    [[nodiscard]] bool Initialized() const noexcept { return initialized_; }

protected:
    void RequireInitializedHash() const;  // ECF_hash "Hash not initialized"
    bool initialized_ = false;
};

}  // namespace vorrel
