#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ciphers/Mars.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Known answers from mars.txt, used where a test varies the key size around them.
constexpr const char* kAbcKey = "a9993e364706816aba3e25717850c26c9cd0d89d";  // SHA-1("abc")
constexpr const char* kAbcZeroBlock = "42a6a4510ef6fae17aa1866fd52700af";

TEST(MarsTest, BytesAfterTheLastWholeWordAreIgnored) {
    // 160 to 188 bits all give n = 5 key words: the trailing bytes must not reach the expansion.
    const std::string key = std::string(kAbcKey) + "5aa5ff";
    const std::string zero_block(32, '0');
    std::vector<test::KeyCase> cases;
    for (int32_t size : {160, 164, 168, 176, 184, 188}) cases.push_back({size, key, zero_block, kAbcZeroBlock});
    auto cipher = CreateInstance<TCF_mars>();
    test::ExpectBytesPastTheKeyIgnored(*cipher, cases);
}

}  // namespace
}  // namespace vorrel
