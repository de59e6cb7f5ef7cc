/*
 * Checks the remote channel table against literal names, entry by entry, then the choice of the
 * current channel and the refusal of ids outside the table. One name is fetched during static
 * initialisation, before any test runs, and compared later, so the tests also cover use of the
 * table at that early stage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/ChannelTable.h"

namespace {

// Read by a static initialiser of this program: the table must already be usable then.
const char* const g_channelNameAtLoad = RemoteChannelTable::Get(CURRENT_CHANNEL_INDEX).ChannelName;

// Makes the comparisons look at contents instead of addresses. Null needs a text of its own, since
// a std::wstring must not be built from a null pointer.
std::wstring Text(const wchar_t* text) { return text ? text : L"<null>"; }

struct EntryCase {
  const char* name;
  RemoteChannelId id;
  RemoteChannelNames expected;
};

class ChannelTableEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ChannelTableEntries, HoldTheNamesOfTheEntry) {
  const RemoteChannelNames& actual = RemoteChannelTable::Get(GetParam().id);
  const RemoteChannelNames& expected = GetParam().expected;
  EXPECT_EQ(Text(actual.SingleInstanceMutexName), Text(expected.SingleInstanceMutexName));
  EXPECT_EQ(Text(actual.ConnectedEventName), Text(expected.ConnectedEventName));
  EXPECT_EQ(Text(actual.InitializedEventName), Text(expected.InitializedEventName));
  EXPECT_EQ(Text(actual.ShutdownEventName), Text(expected.ShutdownEventName));
  EXPECT_EQ(Text(actual.PipeName), Text(expected.PipeName));
  EXPECT_STREQ(actual.ChannelName, expected.ChannelName);
  // All three expected names have seven characters, such as "KvxCtrl", the most that a static
  // virtual channel name may have.
  EXPECT_EQ(std::strlen(actual.ChannelName), RemoteChannelTable::kChannelNameLength);
  EXPECT_EQ(Text(actual.RequestShutdownEvent), Text(expected.RequestShutdownEvent));
  // Compares addresses: the lookup by number and the one by enum value must give the same entry,
  // not equal copies.
  EXPECT_EQ(&RemoteChannelTable::Get(static_cast<uint32_t>(GetParam().id)), &actual);
}

// The function at the end names each test after its case, as in HoldTheNamesOfTheEntry/First, so
// case names must be unique and free of spaces. The extension entry has a channel name only.
INSTANTIATE_TEST_SUITE_P(
    Entries, ChannelTableEntries,
    ::testing::Values(
        EntryCase{"First", RemoteChannelId::FirstChannel,
                  {L"CorvaneZevavu_DispatcherSingleInstanceMutex", L"KVXDispatcherConnected",
                   L"KVXDispatcherInitialized", L"KVXDispatcherShutdown",
                   L"\\\\.\\pipe\\CorvaneZevavu_DispatcherServer", "KvxCtrl",
                   L"KVXRequestDispatcherShutdown"}},
        EntryCase{"Second", RemoteChannelId::SecondChannel,
                  {L"CorvaneZevavu_Dispatcher2SingleInstanceMutex", L"KVXDispatcher2Connected",
                   L"KVXDispatcher2Initialized", L"KVXDispatcher2Shutdown",
                   L"\\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server", "KvxCtr2",
                   L"KVXRequestDispatcher2Shutdown"}},
        EntryCase{"Extension", RemoteChannelId::ExtensionChannel,
                  {nullptr, nullptr, nullptr, nullptr, nullptr, "KvxXSbE", nullptr}}),
    [](const auto& info) { return info.param.name; });

TEST(ChannelTable, CurrentChannelIsTheSecond) {
  EXPECT_EQ(CURRENT_CHANNEL_INDEX, 2u);
  EXPECT_STREQ(RemoteChannelTable::Get(CURRENT_CHANNEL_INDEX).ChannelName, "KvxCtr2");
  // This would fail if the table were filled by an initialiser that ran after the one reading it.
  EXPECT_STREQ(g_channelNameAtLoad, "KvxCtr2");
}

TEST(ChannelTable, IdsOutsideTheTableThrow) {
  // The values 0 and 4 probe both ends of the table, and the largest one would expose index
  // arithmetic that wraps around.
  for (uint32_t id : {0u, 4u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(RemoteChannelTable::Contains(id));
    EXPECT_THROW(RemoteChannelTable::Get(id), std::out_of_range) << id;
  }
  // A scoped enum can hold a number without an enumerator, so the enum overload has to check its
  // range too.
  EXPECT_THROW(RemoteChannelTable::Get(static_cast<RemoteChannelId>(9)), std::out_of_range);
}

}  // namespace
