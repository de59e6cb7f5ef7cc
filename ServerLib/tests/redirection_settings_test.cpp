#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "LogRecords.h"
#include "ServerLib/RedirectionSettings.h"

namespace {

using kvxtest::ScratchRegistryRoot;

constexpr wchar_t kRedirectionKey[] = L"SOFTWARE\\Corvane Zevavu\\Redirection";
constexpr wchar_t kControlPanelKey[] = L"SOFTWARE\\Corvane Zevavu\\Control Panel\\xkvxsbext";

// A raw value: its type and bytes exactly as given (no NUL added).
struct RawValue {
  DWORD type;
  std::vector<uint8_t> bytes;
  REGSAM view = 0;
};

RawValue Text(const std::wstring& text, REGSAM view = 0) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.c_str());
  std::vector<uint8_t> bytes(first, first + (text.size() + 1) * sizeof(wchar_t));
  return RawValue{REG_SZ, bytes, view};
}

RawValue Unterminated(const std::wstring& text) {
  RawValue value = Text(text);
  value.bytes.resize(text.size() * sizeof(wchar_t));
  return value;
}

RawValue Number(DWORD number) {
  const auto* first = reinterpret_cast<const uint8_t*>(&number);
  return RawValue{REG_DWORD, std::vector<uint8_t>(first, first + sizeof(number))};
}

// HKLM and HKCU of this process are scratch keys of their own.
class RedirectionSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_machine.Overridden());
    ASSERT_TRUE(m_user.Overridden());
  }

  static void Write(const ScratchRegistryRoot& root, const wchar_t* path, const wchar_t* name,
                    const std::optional<RawValue>& value) {
    if (!value) return;
    ASSERT_TRUE(root.SetValue(path, name, value->type, value->bytes.data(),
                              static_cast<DWORD>(value->bytes.size()), value->view));
  }

  ScratchRegistryRoot m_machine{HKEY_LOCAL_MACHINE, L"KvxRedirectionSettingsTest"};
  ScratchRegistryRoot m_user{HKEY_CURRENT_USER, L"KvxRedirectionSettingsTest"};
};

// --- The mode override ----------------------------------------------------------------------

struct OverrideCase {
  const char* name;
  std::optional<RawValue> machine;
  std::optional<RawValue> user;
  std::optional<HidManagerMode> expected;
  const char* logText;  // null: no text to look for
};

class ModeOverride : public RedirectionSettingsTest,
                     public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(ModeOverride, MachineFirstThenUser) {
  const OverrideCase& c = GetParam();
  Write(m_machine, kRedirectionKey, L"Override", c.machine);
  Write(m_user, kRedirectionKey, L"Override", c.user);
  kvxtest::ClearLogRecords();

  EXPECT_EQ(ReadModeOverride(), c.expected);
  if (c.logText) {
    EXPECT_TRUE(kvxtest::LogContains("", c.logText)) << kvxtest::ReadLogRecords();
  }
}

const std::wstring k200Letters(200, L'w');

INSTANTIATE_TEST_SUITE_P(
    Table, ModeOverride,
    ::testing::Values(
        OverrideCase{"None", {}, {}, std::nullopt, nullptr},
        OverrideCase{"MachineOnly", Text(L"Citrix2"), {}, HidManagerMode::Citrix2,
                     "overrideText=Citrix2"},
        OverrideCase{"UserOnly", {}, Text(L"wts1"), HidManagerMode::WTS1, "overrideText=wts1"},
        OverrideCase{"MachineWins", Text(L"VMware2"), Text(L"Local"), HidManagerMode::VMware2,
                     nullptr},
        OverrideCase{"MachineOfAnotherTypeIsIgnored", Number(5), Text(L"Local"),
                     HidManagerMode::Local, "ScopedRegistry::RegQueryValueExW/invalid type"},
        OverrideCase{"ExpandableTextIsAnotherType", RawValue{REG_EXPAND_SZ, Text(L"WTS2").bytes},
                     {}, std::nullopt, "ScopedRegistry::RegQueryValueExW/invalid type"},
        OverrideCase{"MachineIn32BitViewOnly", Text(L"WTS2", KEY_WOW64_32KEY), {}, std::nullopt,
                     nullptr},
        OverrideCase{"NamesNoMode", Text(L"Remote"), {}, HidManagerMode::NotSupported,
                     "failed to parse HidManagerMode"},
        OverrideCase{"NotParsableName", Text(L"Disconnected"), {}, HidManagerMode::NotSupported,
                     nullptr},
        OverrideCase{"NonAscii", Text(L"Citr\x0130x2"), {}, HidManagerMode::NotSupported,
                     nullptr},
        OverrideCase{"UnterminatedName", Unterminated(L"Citrix1"), {}, HidManagerMode::Citrix1,
                     nullptr},
        OverrideCase{"OddLength", RawValue{REG_SZ, {'W', 0, 'T'}}, {},
                     HidManagerMode::NotSupported, nullptr},
        OverrideCase{"EmptyValue", RawValue{REG_SZ, {}}, {}, HidManagerMode::NotSupported,
                     nullptr},
        OverrideCase{"TextUpToItsNul", Text(std::wstring(L"Local\0WTS2", 10)), {},
                     HidManagerMode::Local, nullptr},
        // 400 bytes fill the read buffer exactly; no NUL follows them.
        OverrideCase{"FourHundredBytesWithoutNul", Unterminated(k200Letters), {},
                     HidManagerMode::NotSupported, nullptr},
        OverrideCase{"LongerThanTheBufferIsAbsent", Text(std::wstring(300, L'x')), Text(L"WTS2"),
                     HidManagerMode::WTS2, "ScopedRegistry::RegQueryValueExW"},
        OverrideCase{"LargeBinary", RawValue{REG_BINARY, std::vector<uint8_t>(5000, 'A')}, {},
                     std::nullopt, "ScopedRegistry::RegQueryValueExW"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RedirectionSettingsTest, FourHundredUnterminatedBytesAreReadAsTheirTwoHundredLetters) {
  Write(m_machine, kRedirectionKey, L"Override", Unterminated(k200Letters));
  kvxtest::ClearLogRecords();
  ASSERT_EQ(ReadModeOverride(), HidManagerMode::NotSupported) << kvxtest::ReadLogRecords();
  const std::string logged = "overrideText=" + std::string(200, 'w');
  bool found = false;
  for (const std::string& line : kvxtest::LogLines()) {
    const size_t at = line.find(logged);
    if (at == std::string::npos) continue;
    found = true;
    EXPECT_EQ(line.size(), at + logged.size()) << "read past the value: " << line;
  }
  EXPECT_TRUE(found);
}

// --- The older dispatcher -------------------------------------------------------------------

struct DispatcherCase {
  const char* name;
  std::optional<RawValue> value;
  bool expected;
};

class OldDispatcher : public RedirectionSettingsTest,
                      public ::testing::WithParamInterface<DispatcherCase> {};

TEST_P(OldDispatcher, IsAnyTextInThe32BitView) {
  const DispatcherCase& c = GetParam();
  Write(m_machine, kControlPanelKey, L"Dispatcher", c.value);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(IsOldDispatcherInstalled(), c.expected);
  EXPECT_EQ(kvxtest::LogContains("INFO", "Old dispatcher is installed"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OldDispatcher,
    ::testing::Values(
        DispatcherCase{"NoKey", {}, false},
        DispatcherCase{"TextIn32BitView", Text(L"C:\\Old\\KVXDispatcher.exe", KEY_WOW64_32KEY),
                       true},
        DispatcherCase{"EmptyText", RawValue{REG_SZ, {}, KEY_WOW64_32KEY}, true},
        DispatcherCase{"TextLongerThanAReadBuffer",
                       Text(std::wstring(600, L'd'), KEY_WOW64_32KEY), true},
        DispatcherCase{"TextIn64BitViewOnly", Text(L"C:\\Old\\KVXDispatcher.exe", KEY_WOW64_64KEY),
                       false},
        DispatcherCase{"Number", RawValue{REG_DWORD, Number(1).bytes, KEY_WOW64_32KEY}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
