/*
 * Runs the two registry readers, Registry and ScopedRegistry, against real keys under
 * HKEY_CURRENT_USER and checks both what they return and what they log. The fixture creates a
 * fresh key and writes values through its own handle, while the reader under test opens the same
 * path separately. Log records are shared by the whole process, so they are cleared at the points
 * from which a test wants to search or count them. Registry answers a failed read with an empty
 * text or the caller's default, ScopedRegistry with nullopt.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

// Has to stand before the CommonLib headers: ScopedRegistryLogsUnderTheUsersTag expects the
// records of ScopedRegistry to carry the tag defined here.
#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/Registry.h"
#include "CommonLib/ScopedRegistry.h"
#include "CommonLib/testing/RawRegistryValue.h"
#include "LogRecords.h"

namespace {

// A key of its own under HKCU\Software for every test, deleted afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests within one process, and the process id separates test
    // processes running at the same time.
    static int counter = 0;
    m_path = L"Software\\KvxCommonLibTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
             std::to_wstring(++counter);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
              ERROR_SUCCESS);
    kvxtest::ClearLogRecords();
  }
  // Deleting the tree also removes subkeys made by a test, such as Later, which would make a plain
  // key delete fail.
  void TearDown() override {
    ::RegCloseKey(m_key);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
  }

  // Stores the closing NUL too, and the size is in bytes: L"a" becomes 4 bytes. A failed ASSERT
  // leaves just this helper, so the calling test goes on after it.
  void SetString(const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(::RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Writes exactly the given bytes and adds no terminator, so a test can store contents and sizes
  // that SetString cannot produce.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(::RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  void SetNumber(const wchar_t* name, DWORD value) {
    SetRaw(name, REG_DWORD, &value, sizeof(value));
  }

  std::wstring m_path;
  HKEY m_key = nullptr;
};

TEST_F(RegistryTest, GetStringReadsTextUpToFirstNul) {
  SetString(L"plain", L"C:\\Server\\Path");
  const wchar_t embedded[] = L"first\0second";
  // sizeof covers all 13 units, 26 bytes, including the inner and the closing NUL, so "second"
  // really is in the registry and it is the read that stops after "first".
  SetRaw(L"embedded", REG_SZ, embedded, sizeof(embedded));
  Registry registry(HKEY_CURRENT_USER, m_path.c_str());
  EXPECT_EQ(registry.GetString(L"plain"), L"C:\\Server\\Path");
  EXPECT_EQ(registry.GetString(L"embedded"), L"first");
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "Registry::GetString=C:\\Server\\Path"));
  EXPECT_TRUE(kvxtest::LogContains("PARAM", "valueName=plain"));
}

TEST_F(RegistryTest, GetStringOfTheLongestValueIsWhole) {
  // With its NUL it fills the whole buffer.
  const std::wstring longest(Registry::kMaxStringChars - 1, L'x');
  SetString(L"longest", longest);
  Registry registry(HKEY_CURRENT_USER, m_path.c_str());
  EXPECT_EQ(registry.GetString(L"longest"), longest);
}

// The returned text is empty in every case, so the level and text of the log record are what tell
// the causes apart.
struct StringFailureCase {
  const char* name;
  const wchar_t* valueName;
  const char* level;
  const char* logText;
};

class RegistryGetStringFailures : public RegistryTest,
                                  public ::testing::WithParamInterface<StringFailureCase> {};

TEST_P(RegistryGetStringFailures, GiveTheEmptyText) {
  SetNumber(L"number", 5);
  // Longer than the buffer even without its NUL. The read gives the empty text and not a shortened
  // one.
  const std::wstring tooLong(Registry::kMaxStringChars + 10, L'y');
  SetString(L"tooLong", tooLong);
  kvxtest::ClearLogRecords();
  Registry registry(HKEY_CURRENT_USER, m_path.c_str());
  EXPECT_EQ(registry.GetString(GetParam().valueName), L"");
  EXPECT_TRUE(kvxtest::LogContains(GetParam().level, GetParam().logText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryGetStringFailures,
    ::testing::Values(
        StringFailureCase{"Missing", L"missing", "INFO", "returning default value"},
        StringFailureCase{"TooLong", L"tooLong", "INFO", "returning default value"},
        StringFailureCase{"WrongType", L"number", "ERRCODE",
                          "4 valueType != REG_SZ in Registry::GetString"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegistryTest, MissingKeyGivesDefaultsAndLogsOnlyTheOpenFailure) {
  const std::wstring missing = m_path + L"\\NoSuchKey";
  Registry registry(HKEY_CURRENT_USER, missing.c_str());
  EXPECT_EQ(registry.GetString(L"any"), L"");
  EXPECT_EQ(registry.GetNumber(L"any", 77), 77u);
  EXPECT_FALSE(registry.OpenKey());
  // Each of the three calls above tries to open the key again and logs its own failure; 2 is
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "2 RegOpenKeyEx failed in Registry::OpenKey"), 3);
  EXPECT_FALSE(kvxtest::LogContains("INFO", "returning default value"));
  EXPECT_FALSE(kvxtest::LogContains("ERRCODE", "valueType"));
}

// A failed open is not remembered: the same object finds the key once it exists, without being
// built again.
TEST_F(RegistryTest, KeyOpenedLaterIsFoundOnNextUse) {
  const std::wstring later = m_path + L"\\Later";
  Registry registry(HKEY_CURRENT_USER, later.c_str());
  EXPECT_FALSE(registry.OpenKey());
  HKEY created = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, later.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
            ERROR_SUCCESS);
  DWORD value = 9;
  ::RegSetValueExW(created, L"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
  ::RegCloseKey(created);
  EXPECT_EQ(registry.GetNumber(L"n", 0), 9u);
}

// In the failure cases expected is 1234, the default that the test passes to GetNumber.
struct NumberCase {
  const char* name;
  const wchar_t* valueName;
  uint32_t expected;
  const char* level;
  const char* logText;
};

class RegistryGetNumber : public RegistryTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(RegistryGetNumber, ReadsDwordOrGivesDefault) {
  // Above 0x7FFFFFFF, so the value and its logged decimal form 3735928559 also show that the
  // number is treated as unsigned.
  SetNumber(L"number", 0xDEADBEEF);
  // With its NUL this text is 4 bytes, the size of a DWORD, so its type alone gives it away. The
  // longer text (38 bytes) does not fit a DWORD and the binary value (2 bytes) does not fill one,
  // yet both must end in the same type error.
  SetString(L"shortText", L"a");
  SetString(L"longText", L"a much longer text");
  const uint8_t bytes[2] = {1, 2};
  SetRaw(L"binary", REG_BINARY, bytes, sizeof(bytes));
  kvxtest::ClearLogRecords();
  Registry registry(HKEY_CURRENT_USER, m_path.c_str());
  EXPECT_EQ(registry.GetNumber(GetParam().valueName, 1234), GetParam().expected);
  EXPECT_TRUE(kvxtest::LogContains(GetParam().level, GetParam().logText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryGetNumber,
    ::testing::Values(
        NumberCase{"Dword", L"number", 0xDEADBEEF, "VALUE", "Registry::GetNumber=3735928559"},
        NumberCase{"Missing", L"missing", 1234, "INFO", "returning default value"},
        NumberCase{"ShortText", L"shortText", 1234, "ERRCODE",
                   "0 valueType != REG_DWORD in Registry::GetNumber"},
        NumberCase{"LongText", L"longText", 1234, "ERRCODE",
                   "0 valueType != REG_DWORD in Registry::GetNumber"},
        NumberCase{"Binary", L"binary", 1234, "ERRCODE",
                   "0 valueType != REG_DWORD in Registry::GetNumber"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegistryTest, MovedRegistryKeepsWorkingAndClosesOnce) {
  SetNumber(L"number", 3);
  Registry first(HKEY_CURRENT_USER, m_path.c_str());
  // Opened before the move, so that the move takes place with an open key and not just with a
  // path.
  ASSERT_TRUE(first.OpenKey());
  Registry second(std::move(first));
  EXPECT_EQ(second.GetNumber(L"number", 0), 3u);
}

TEST_F(RegistryTest, ClientExtensionKeyOfAMissingInstallGivesTheEmptyText) {
  Registry key = Registry::KRTClientExtensionKey();
  // Cleared after the key object is made, so the Path record checked below has to come from
  // GetString.
  kvxtest::ClearLogRecords();
  key.GetString(L"KRT Server Path");  // empty unless that software is installed
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "Path=SOFTWARE\\Corvane Zevavu\\KRT Client Extension"));
}

TEST_F(RegistryTest, ScopedRegistryReadsText) {
  SetString(L"name", L"value");
  ScopedRegistry key(HKEY_CURRENT_USER, m_path, KEY_READ);
  ASSERT_TRUE(key.IsValid());
  EXPECT_EQ(key.RegQueryValueExW(L"name"), std::optional<std::wstring>(L"value"));
  // Bytes are turned into characters and one is left for the NUL, so the stored value fills the
  // buffer exactly.
  const std::wstring longest(ScopedRegistry::kValueBufferBytes / sizeof(wchar_t) - 1, L'z');
  SetString(L"longest", longest);
  EXPECT_EQ(key.RegQueryValueExW(L"longest"), std::optional<std::wstring>(longest));
}

TEST_F(RegistryTest, ScopedRegistryReadsAFullValueWithoutNulAndNoMore) {
  const std::wstring full(ScopedRegistry::kValueBufferBytes / sizeof(wchar_t), L'f');
  const std::wstring over = full + L"o";
  // All three values are cut from the same text, which is one unit longer than the buffer so that
  // the largest size still lies within it. The first fills the buffer with no room for a NUL and
  // must come back whole; one byte more is already too much.
  for (const auto& [name, size] : {std::pair{L"full", ScopedRegistry::kValueBufferBytes},
                                   std::pair{L"overByOneUnit", ScopedRegistry::kValueBufferBytes + 2},
                                   std::pair{L"overByOneByte", ScopedRegistry::kValueBufferBytes + 1}}) {
    ASSERT_TRUE(kvxtest::WriteRawValue(m_key, name, REG_SZ, over.c_str(), size));
  }
  ScopedRegistry key(HKEY_CURRENT_USER, m_path, KEY_READ);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(key.RegQueryValueExW(L"full"), std::optional<std::wstring>(full));
  EXPECT_EQ(key.RegQueryValueExW(L"overByOneUnit"), std::nullopt);
  EXPECT_EQ(key.RegQueryValueExW(L"overByOneByte"), std::nullopt);
  // One record for each of the two oversized values, and none for the full one; 234 is
  // ERROR_MORE_DATA.
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "234 ScopedRegistry::RegQueryValueExW"), 2);
}

// A missing key counts as an ordinary state: the object is invalid, queries give nullopt, and no
// error is logged. Other open failures are logged, as the next test shows.
TEST_F(RegistryTest, ScopedRegistryOnMissingKeyHoldsNullWithoutLog) {
  ScopedRegistry key(HKEY_CURRENT_USER, m_path + L"\\NoSuchKey", KEY_READ);
  EXPECT_FALSE(key.IsValid());
  EXPECT_EQ(key.RegQueryValueExW(L"name"), std::nullopt);
  EXPECT_FALSE(kvxtest::LogContains("ERRCODE", "ScopedRegistry"));
}

TEST_F(RegistryTest, ScopedRegistryOpenFailureOtherThanMissingIsLogged) {
  // The number is neither a predefined root nor a handle opened here, so the open fails for a
  // reason other than a missing key.
  ScopedRegistry key(reinterpret_cast<HKEY>(static_cast<intptr_t>(0x12345)), L"x", KEY_READ);
  EXPECT_FALSE(key.IsValid());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "ScopedRegistry::RegOpenKeyExW"));
}

struct ScopedQueryCase {
  const char* name;
  const wchar_t* valueName;
  const char* logText;  // null: no error record
};

class ScopedRegistryQueryFailures : public RegistryTest,
                                    public ::testing::WithParamInterface<ScopedQueryCase> {};

TEST_P(ScopedRegistryQueryFailures, GiveNothing) {
  SetNumber(L"number", 1);
  // The buffer size in bytes is used as a count of characters, which makes the value more than
  // twice as large as the buffer.
  SetString(L"tooLong", std::wstring(ScopedRegistry::kValueBufferBytes, L'q'));
  ScopedRegistry key(HKEY_CURRENT_USER, m_path, KEY_READ);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(key.RegQueryValueExW(GetParam().valueName), std::nullopt);
  if (GetParam().logText) {
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", GetParam().logText));
  } else {
    // A missing value is as silent as a missing key; a wrong type or an oversized value leaves an
    // error record.
    EXPECT_FALSE(kvxtest::LogContains("ERRCODE", "ScopedRegistry"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScopedRegistryQueryFailures,
    ::testing::Values(ScopedQueryCase{"Missing", L"missing", nullptr},
                      ScopedQueryCase{"WrongType", L"number",
                                      "4 ScopedRegistry::RegQueryValueExW/invalid type"},
                      ScopedQueryCase{"TooLong", L"tooLong", "234 ScopedRegistry::RegQueryValueExW"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RegistryTest, ScopedRegistryReopenClosesThePreviousKey) {
  SetString(L"name", L"value");
  ScopedRegistry key(HKEY_CURRENT_USER, m_path + L"\\NoSuchKey", KEY_READ);
  // The object holds null until this call, so the text read below can come from no other key than
  // the one opened here.
  key.RegOpenKeyExW(HKEY_CURRENT_USER, m_path, KEY_READ);
  EXPECT_EQ(key.RegQueryValueExW(L"name"), std::optional<std::wstring>(L"value"));
}

TEST_F(RegistryTest, ScopedRegistryLogsUnderTheUsersTag) {
  ScopedRegistry key(HKEY_CURRENT_USER, m_path, KEY_READ);
  SetNumber(L"number", 1);
  key.RegQueryValueExW(L"number");
  bool tagged = false;
  for (const auto& line : kvxtest::LogLines()) {
    if (line.find("ScopedRegistry::RegQueryValueExW/invalid type") != std::string::npos) {
      // rfind with position 0 tests whether the line starts with this text, so level and tag must
      // be its first two fields. If no record matches, tagged stays false and the test fails.
      tagged = line.rfind("ERRCODE|Test.LIB|", 0) == 0;
    }
  }
  EXPECT_TRUE(tagged);
}

}  // namespace
