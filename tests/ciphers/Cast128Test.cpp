#include <gtest/gtest.h>

#include <vector>

#include "ciphers/Cast128.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// RFC 2144 Appendix B.2: a million rounds of rekeying each half-pair with the other.
TEST(Cast128Test, MaintenanceTest) {
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("cast128.txt")) {
        if (!record.Has("repeat")) continue;
        SCOPED_TRACE(record.Where("cast128.txt"));
        std::vector<uint8_t> a = test::Hex(record.Get("a"));
        std::vector<uint8_t> b = test::Hex(record.Get("b"));
        ASSERT_EQ(a.size(), 16U);
        ASSERT_EQ(b.size(), 16U);
        const int32_t bits = std::stoi(record.Get("bits"));
        const long repeat = std::stol(record.Get("repeat"));
        auto cipher = CreateInstance<TCF_cast128>();
        const uint8_t vector[8] = {};  // given, so each Init skips the vector rule's extra encryption
        for (long i = 0; i < repeat; ++i) {
            cipher->Init(b.data(), bits, vector);
            cipher->EncryptBlock(a.data(), a.data());
            cipher->EncryptBlock(a.data() + 8, a.data() + 8);
            cipher->Init(a.data(), bits, vector);
            cipher->EncryptBlock(b.data(), b.data());
            cipher->EncryptBlock(b.data() + 8, b.data() + 8);
        }
        EXPECT_EQ(test::ToHex(a), record.Get("final_a"));
        EXPECT_EQ(test::ToHex(b), record.Get("final_b"));
        ++checked;
    }
    EXPECT_EQ(checked, 1);
}

}  // namespace
}  // namespace vorrel
