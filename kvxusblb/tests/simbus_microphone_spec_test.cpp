// The text form of a simulated microphone's description: every word lands in its field, the
// defaults stand for the words left out, blanks of any kind separate words, and bad words are
// refused with the word named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimBus/SimMicrophoneSpec.h"

using simbus::SimMicrophoneSpec;

namespace {

TEST(SimMicrophoneSpecText, EveryWordLandsInItsField) {
  SimMicrophoneSpec spec;
  std::string error;
  ASSERT_TRUE(simbus::ParseMicrophoneSpec(
      {"3100", "as=ci", "vendor=0x0554", "version=551", "serial=AB12CD34", "model=3700",
       "fw=1.90", "flags=0x02", "status=2,0,7,255", "reports=65"},
      spec, error))
      << error;
  EXPECT_EQ(spec.product, 3100);
  EXPECT_EQ(spec.vendor, 0x0554);
  EXPECT_EQ(spec.version, 551);
  EXPECT_EQ(spec.serial, "AB12CD34");
  EXPECT_EQ(spec.model, 3700);
  EXPECT_EQ(spec.fwMajor, 1);
  EXPECT_EQ(spec.fwMinor, 90);
  EXPECT_EQ(spec.flags, 0x02);
  EXPECT_EQ(spec.status, (std::array<uint8_t, 4>{2, 0, 7, 255}));
  EXPECT_EQ(spec.reportLength, 65);
}

TEST(SimMicrophoneSpecText, WordsLeftOutKeepTheDefaultsAndTheModelIsTheProduct) {
  SimMicrophoneSpec spec;
  std::string error;
  ASSERT_TRUE(simbus::ParseMicrophoneSpecText("0x149A as=ci", spec, error)) << error;
  const SimMicrophoneSpec defaults;
  EXPECT_EQ(spec.product, 5274);
  EXPECT_EQ(spec.model, 5274);
  EXPECT_EQ(spec.vendor, defaults.vendor);
  EXPECT_EQ(spec.version, defaults.version);
  EXPECT_EQ(spec.serial, defaults.serial);
  EXPECT_EQ(spec.fwMajor, defaults.fwMajor);
  EXPECT_EQ(spec.fwMinor, defaults.fwMinor);
  EXPECT_EQ(spec.flags, 0);
  EXPECT_EQ(spec.status, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(spec.reportLength, 10);
  // The model word may come before or after anything else; the last of a key counts.
  ASSERT_TRUE(simbus::ParseMicrophoneSpecText("4000 model=4010 as=ci model=4020", spec, error));
  EXPECT_EQ(spec.model, 4020);
  ASSERT_TRUE(simbus::ParseMicrophoneSpecText("3100\treports=10   fw=0.0 ", spec, error));
  EXPECT_EQ(spec.reportLength, 10);
  EXPECT_EQ(spec.fwMinor, 0);
}

TEST(SimMicrophoneSpecText, BadWordsAreRefusedNamingTheWord) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "expects PRODUCT as=ci"},
      {"x3100 as=ci", "bad product id: x3100"},
      {"70000", "bad product id: 70000"},
      {"-1", "bad product id: -1"},
      {"3100 as=kb", "bad option: as=kb"},
      {"3100 colour=red", "bad option: colour=red"},
      {"3100 model", "bad option: model"},
      {"3100 model=", "bad option: model="},
      {"3100 model=65536", "bad option: model=65536"},
      {"3100 vendor=0x10000", "bad option: vendor=0x10000"},
      {"3100 serial=", "bad option: serial="},
      {"3100 serial=123456789", "bad option: serial=123456789"},
      {"3100 fw=1", "bad option: fw=1"},
      {"3100 fw=1.", "bad option: fw=1."},
      {"3100 fw=1.2.3", "bad option: fw=1.2.3"},
      {"3100 fw=256.0", "bad option: fw=256.0"},
      {"3100 fw=1.65536", "bad option: fw=1.65536"},
      {"3100 fw=0x1.0", "bad option: fw=0x1.0"},
      {"3100 flags=256", "bad option: flags=256"},
      {"3100 status=1,2,3", "bad option: status=1,2,3"},
      {"3100 status=1,2,3,4,5", "bad option: status=1,2,3,4,5"},
      {"3100 status=1,,3,4", "bad option: status=1,,3,4"},
      {"3100 status=1,2,3,256", "bad option: status=1,2,3,256"},
      {"3100 reports=64", "bad option: reports=64"},
  };
  for (const auto& c : cases) {
    SimMicrophoneSpec spec;
    std::string error;
    EXPECT_FALSE(simbus::ParseMicrophoneSpecText(c.text, spec, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
  }
}

}  // namespace
