/*
 * Checks how HidManagerModeHelper turns modes into names and back, sorts them into remote and
 * compatibility modes, and finds their channel. A table with one row for each mode feeds a single
 * parameterised test, so a mode's name, classes and channel are stated in one place. Two smaller
 * tables give the parser unusual texts and give the channel lookup numbers that have no channel.
 * The log records are shared by the whole process, so a test that reads them clears them first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "ServerLib/HidManagerModeHelper.h"

namespace {

using Mode = HidManagerMode;

// Every mode with its name and classes; the channel is empty where GetChannelId throws.
struct ModeRow {
  Mode mode;
  const wchar_t* name;
  // False for names that ToString gives but Parse refuses, so that such a mode cannot be asked for
  // by its text.
  bool parsable;
  bool remote;
  bool compatibility;
  // Not implied by the two flags: RegistryCompatibility is not remote and still has a channel.
  std::optional<RemoteChannelId> channel;
};

constexpr auto kFirst = RemoteChannelId::FirstChannel;
constexpr auto kSecond = RemoteChannelId::SecondChannel;

const ModeRow kModes[] = {
    {Mode::Local, L"Local", true, false, false, std::nullopt},
    {Mode::WTSCompatibility, L"WTSCompatibility", true, true, true, kFirst},
    {Mode::CitrixCompatibility, L"CitrixCompatibility", true, true, true, kFirst},
    {Mode::VMwareCompatibility, L"VMwareCompatibility", true, true, true, kFirst},
    {Mode::WTS2, L"WTS2", true, true, false, kSecond},
    {Mode::Citrix2, L"Citrix2", true, true, false, kSecond},
    {Mode::VMware2, L"VMware2", true, true, false, kSecond},
    {Mode::WTS1, L"WTS1", true, true, false, kFirst},
    {Mode::Citrix1, L"Citrix1", true, true, false, kFirst},
    {Mode::VMware1, L"VMware1", true, true, false, kFirst},
    {Mode::ReturnErrorInsteadOfLocalFallback, L"ReturnErrorInsteadOfLocalFallback", true, false,
     false, std::nullopt},
    {Mode::Disconnected, L"Disconnected", false, false, false, std::nullopt},
    {Mode::NotSupported, L"NotSupported", false, false, false, std::nullopt},
    // Compatibility but no auto-detect mode: it is not a remote mode.
    {Mode::RegistryCompatibility, L"RegistryCompatibility", false, false, true, kFirst},
};

class HidManagerModes : public ::testing::TestWithParam<ModeRow> {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }
};

// Takes one row through the name, the way back from the name, both classes and the channel.
TEST_P(HidManagerModes, NameClassesAndChannel) {
  const ModeRow& row = GetParam();
  EXPECT_EQ(HidManagerModeHelper::ToString(row.mode), row.name);
  // In the NotSupported row the refusal and the row's own mode are the same value, so this line
  // cannot tell a refusal from a match there. The parse cases below look at the error record as
  // well.
  EXPECT_EQ(HidManagerModeHelper::Parse(row.name), row.parsable ? row.mode : Mode::NotSupported);
  EXPECT_EQ(HidManagerModeHelper::IsRemoteMode(row.mode), row.remote);
  EXPECT_EQ(HidManagerModeHelper::IsCompatibilityMode(row.mode), row.compatibility);
  if (row.channel) {
    EXPECT_EQ(HidManagerModeHelper::GetChannelId(row.mode), *row.channel);
  } else {
    EXPECT_THROW(HidManagerModeHelper::GetChannelId(row.mode), std::runtime_error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HidManagerModes, ::testing::ValuesIn(kModes));

struct ParseCase {
  // Becomes the end of the test's name through the generator lambda below, so it must be unique in
  // the table and made of letters, digits or underscores.
  const char* name;
  // A std::wstring and not a pointer, because the EmbeddedNul case has a length of 5 with the null
  // as its last character. A pointer would end at "WTS2" and parse.
  std::wstring text;
  Mode expected;
};

class HidManagerModeParse : public ::testing::TestWithParam<ParseCase> {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }
};

TEST_P(HidManagerModeParse, FoldsAsciiLettersOnly) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(HidManagerModeHelper::Parse(c.text), c.expected);
  // Compares two truth values: the error must be logged for a refused text and must be absent for
  // an accepted one.
  EXPECT_EQ(kvxtest::LogContains("ERROR", "failed to parse HidManagerMode"),
            c.expected == Mode::NotSupported);
  // Each call leaves one trace record, whether the text parses or not.
  EXPECT_EQ(kvxtest::CountLogRecords("TRACE", "HidManagerModeHelper::Parse"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidManagerModeParse,
    ::testing::Values(
        ParseCase{"LowerCase", L"citrix2", Mode::Citrix2},
        ParseCase{"UpperCase", L"CITRIX2", Mode::Citrix2},
        ParseCase{"AsInTheTable", L"Citrix2", Mode::Citrix2},
        ParseCase{"MixedCase", L"returnerrorINSTEADoflocalfallback",
                  Mode::ReturnErrorInsteadOfLocalFallback},
        ParseCase{"TrailingBlank", L"Citrix2 ", Mode::NotSupported},
        ParseCase{"Empty", L"", Mode::NotSupported},
        ParseCase{"Local", L"Local", Mode::Local},
        ParseCase{"Prefix", L"Citrix", Mode::NotSupported},
        ParseCase{"EmbeddedNul", std::wstring(L"WTS2\0", 5), Mode::NotSupported},
        // Letters outside ASCII never stand for ASCII ones: a dotless i, whose capital is I,
        // and characters whose low byte is an ASCII letter.
        ParseCase{"DotlessI", L"C\x0131trix2", Mode::NotSupported},
        ParseCase{"LowByteLetters", L"\x0143\x0169trix2", Mode::NotSupported},
        ParseCase{"FullWidthLetters", L"\xFF37\xFF34\xFF33\x0032", Mode::NotSupported},
        ParseCase{"AboveTheBmpHalf", L"\xD83D\xDE00", Mode::NotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidChannelCase {
  // A plain number, since the table also needs values such as 14 and 0xFFFFFFFF that name no mode.
  uint32_t mode;
  const char* textEnd;
};

class HidManagerModeInvalidChannel : public ::testing::TestWithParam<InvalidChannelCase> {};

// Checks the number in two places: at the end of the exception's text and at the start of the log
// record. For 10 these are "...GetChannelId: 10" and "10 INTERNAL ERROR: ...".
TEST_P(HidManagerModeInvalidChannel, ThrowsWithTheModeInTheText) {
  kvxtest::ClearLogRecords();
  const InvalidChannelCase& c = GetParam();
  // Written as try and catch because the text of the exception is compared, which EXPECT_THROW
  // alone does not do.
  try {
    HidManagerModeHelper::GetChannelId(static_cast<Mode>(c.mode));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    const std::string expected =
        std::string("INTERNAL ERROR: invalid mode in HidManagerModeHelper::GetChannelId") +
        c.textEnd;
    // One side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(error.what(), expected);
  }
  EXPECT_TRUE(kvxtest::LogContains(
      "ERRCODE", std::to_string(c.mode) +
                     " INTERNAL ERROR: invalid mode in HidManagerModeHelper::GetChannelId"));
}

// The last case shows that the number is printed unsigned: 0xFFFFFFFF must read 4294967295 and not
// -1.
INSTANTIATE_TEST_SUITE_P(Table, HidManagerModeInvalidChannel,
                         ::testing::Values(InvalidChannelCase{0, ": 0"},
                                           InvalidChannelCase{10, ": 10"},
                                           InvalidChannelCase{14, ": 14"},
                                           InvalidChannelCase{0xFFFFFFFF, ": 4294967295"}));

// Unlike GetChannelId, ToString does not throw for an unknown number. It logs the number and
// returns an empty name.
TEST(HidManagerModeNames, OutsideTheTableIsEmptyAndLogged) {
  kvxtest::ClearLogRecords();
  EXPECT_TRUE(HidManagerModeHelper::ToString(static_cast<Mode>(14)).empty());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "14 invalid HidManagerMode"));
  EXPECT_TRUE(kvxtest::LogContains("PARAM", "mode=14"));
  // An unknown number belongs to neither class.
  EXPECT_FALSE(HidManagerModeHelper::IsRemoteMode(static_cast<Mode>(14)));
  EXPECT_FALSE(HidManagerModeHelper::IsCompatibilityMode(static_cast<Mode>(14)));
}

}  // namespace
