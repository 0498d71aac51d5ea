/*
 * Feeds text to a hash as raw bytes and throws ECF_hash when the initialized flag is unset.
 */
#include "framework/Hash.h"

#include "framework/Cipher.h"

namespace vorrel {

void TCF_hash::UpdateText(std::string_view value) {
    Update(reinterpret_cast<const uint8_t*>(value.data()), static_cast<int32_t>(value.size()));
}

void TCF_hash::RequireInitializedHash() const {
    if (!initialized_) throw ECF_hash(kHashNotInitialized);
}

}  // namespace vorrel
