// vorrel-selftest's report over the fake platform: a class whose self-test fails or throws is named.
#include <gtest/gtest.h>

#include <stdexcept>

#include "command/SelfTestReport.h"
#include "support/FakePlatform.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// One added class returns false from its self-test and the other throws; both have to end as a
// FAILED row. Their factories return null, so the rows must come out without a cipher object. The
// block size of 0 is what prints as "stream cipher".
TEST(SelfTestReportTest, AFailingOrThrowingSelfTestIsReportedAndFailsTheRun) {
    static constexpr TCF_cipherclass kBroken{
        []() noexcept { return int32_t{98}; }, [] { return std::string("Broken"); },
        []() noexcept { return int32_t{128}; }, []() noexcept { return int32_t{64}; }, [] { return false; },
        [](TComponent*) -> TCF_cipher* { return nullptr; }};
    static constexpr TCF_cipherclass kThrowing{
        []() noexcept { return int32_t{99}; }, [] { return std::string("Throwing"); },
        []() noexcept { return int32_t{2048}; }, []() noexcept { return int32_t{0}; },
        []() -> bool { throw std::runtime_error("boom"); }, [](TComponent*) -> TCF_cipher* { return nullptr; }};
    test::RegistryFixture registry;
    RegisterCipher(kBroken, true);
    RegisterCipher(kThrowing, false);
    test::FakePlatform fake;
    EXPECT_EQ(RunSelfTestReport(fake), 1);
    // Searches for one unbroken piece of text, which fixes the column widths and the order: the
    // added ciphers follow Twofish, and the hashes come after them. The SHA1 row and the total
    // also show that the exception did not cut the report short.
    EXPECT_NE(fake.out.find("   6  Twofish   key 256 bits   block 128 bits   ok\n"
                            "  98  Broken    key 128 bits   block 64 bits    FAILED\n"
                            "  99  Throwing  key 2048 bits  stream cipher    FAILED\n"
                            "   2  SHA1                     digest 160 bits  ok\n"
                            "2 of 20 self-tests FAILED\n"),
              std::string::npos)
        << fake.out;
}

}  // namespace
}  // namespace vorrel
