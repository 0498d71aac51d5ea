#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Misty1.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// 4 bits hold no whole byte; the size check passes them, and the key is all zero.
TEST(Misty1Test, FourBitsGiveTheAllZeroKey) {
    auto four = CreateInstance<TCF_misty1>();
    auto zero = CreateInstance<TCF_misty1>();
    const std::vector<uint8_t> junk(16, 0xFF), zeros(16, 0x00);
    four->Init(junk.data(), 4, nullptr);
    zero->Init(zeros.data(), 128, nullptr);
    EXPECT_TRUE(four->Initialized());
    EXPECT_EQ(test::ToHex(four->InitVector(), 8), test::ToHex(zero->InitVector(), 8));
}

}  // namespace
}  // namespace vorrel
