// vorrel-selftest's report over the fake platform: a class whose self-test fails or throws is named.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ciphers/Blowfish.h"
#include "ciphers/RC4.h"
#include "command/SelfTestReport.h"
#include "framework/Registry.h"
#include "support/FakePlatform.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

TEST(SelfTestReportTest, AFailingOrThrowingSelfTestIsReportedAndFailsTheRun) {
    // One answer wrong; one key size the class refuses, so the self-test meets an exception.
    static constexpr TCF_knownanswer kWrong[] = {{64, "0000000000000000", "0000000000000000", "4ef997456198dd79"}};
    static constexpr TCF_knownanswer kRefused[] = {{4, "00", "0000000000000000", "0000000000000000"}};
    static const TCF_cipherclass kBroken{
        98, "Broken", 128, 64, kWrong, [] { return RunKnownAnswers(kBroken); }, TCF_blowfish::Class.Create};
    static const TCF_cipherclass kThrowing{
        99, "Throwing", 2048, 0, kRefused, []() -> bool { throw std::runtime_error("boom"); }, TCF_rc4::Class.Create};
    EXPECT_FALSE(RunKnownAnswers(kBroken)) << "a wrong answer passes";
    EXPECT_FALSE(RunKnownAnswers(kThrowing)) << "a refused key size passes";
    test::RegistryFixture registry;
    RegisterCipher(kBroken);
    RegisterCipher(kThrowing);
    test::FakePlatform fake;
    EXPECT_EQ(RunSelfTestReport(fake), 1);
    EXPECT_NE(fake.out.find("   6  Twofish   key 256 bits   block 128 bits   ok\n"
                            "  98  Broken    key 128 bits   block 64 bits    FAILED\n"
                            "  99  Throwing  key 2048 bits  stream cipher    FAILED\n"
                            "   2  SHA1                     digest 160 bits  ok\n"
                            "2 of 20 self-tests FAILED\n"),
              std::string::npos)
        << fake.out;
    test::RegistryFixture restore;  // the registry without the two broken classes, for the tests after this one
}

}  // namespace
}  // namespace vorrel
