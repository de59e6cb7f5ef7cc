// The factory's choice of manager set by the registry override (HKLM before HKCU, both scratch
// keys of this process) and the older dispatcher's value in the 32-bit view.
#include <gtest/gtest.h>

// Defined ahead of the project's headers, so that it already has its value when they are read.
#define KVX_LOG_TAG "Test.LIB"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "DeviceExtensionLib/DeviceOperationExtension.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "LogRecords.h"
#include "ServerLib/ErrorHidManagerBase.h"
#include "ServerLib/FileOperationWrapper.h"
#include "ServerLib/HidManagerFactory.h"
#include "ServerLib/HidManagerWrapper.h"
#include "ServerLib/LocalFileOperation.h"
#include "ServerLib/RemoteFileOperationServer.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "ServerLib/SharedHidManagerHandle.h"
#include "kvxusblb/testing/AllHidOperations.h"

using kvxtest::LogContains;
using kvxtest::ScratchRegistryRoot;

namespace {

// Holds the "Override" value for both roots. The tests write it in the 64-bit registry view, while
// the dispatcher's value goes to the 32-bit one.
constexpr wchar_t kRedirectionKey[] = L"SOFTWARE\\Corvane Zevavu\\Redirection";
constexpr wchar_t kControlPanelKey[] = L"SOFTWARE\\Corvane Zevavu\\Control Panel\\xkvxsbext";

// The expected kind of result. Each kind stands for a manager type together with what the result's
// file operations must be, and the switch at the end of the table test checks both.
enum class Set { Wrapper, Local, Compatibility, NotSupported };

struct Value {
  // REG_SZ makes Write store the text. With another type it stores a number and ignores the text.
  DWORD type = REG_SZ;
  std::wstring text;
};

struct Case {
  const char* name;
  std::optional<Value> machine;  // HKLM "Override"
  std::optional<Value> user;     // HKCU "Override"
  bool oldDispatcher;            // HKLM "Dispatcher" in the 32-bit view
  Set set;
  // Expected CreateResult::code. In the table it is 4 for the wrapper, 0 for the local and
  // not-supported sets, and 1 or 3 for the two compatibility rows.
  uint32_t code;
  // Left empty where the set is not a wrapper, and also in the "error instead of local" row, whose
  // first mode is not checked.
  std::optional<HidManagerMode> wrapperMode;  // the wrapper's first mode
  const char* log;
};

// The fixed sets hand out their manager through a handle.
CHidManagerBase& Target(const HidManagerFactory::CreateResult& result) {
  // The cast gives null when the manager is not a handle, and then the manager itself is the
  // target. The reference stays good only while the result still holds its manager.
  auto* handle = dynamic_cast<SharedHidManagerHandle*>(result.manager.get());
  return handle != nullptr ? handle->Target() : *result.manager;
}

// A failed ASSERT_TRUE leaves this function alone. The calling test goes on with the failure
// recorded.
void Write(const ScratchRegistryRoot& root, const wchar_t* path, const wchar_t* name, const Value& value,
           REGSAM view) {
  if (value.type == REG_SZ) {
    // The size is in bytes and counts the terminating null: "Local" has 5 letters, so (5 + 1) * 2
    // = 12 bytes are written.
    ASSERT_TRUE(root.SetValue(path, name, REG_SZ, value.text.c_str(),
                              static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)), view));
  } else {
    const DWORD number = 1;
    ASSERT_TRUE(root.SetValue(path, name, value.type, &number, sizeof(number), view));
  }
}

// The handle takes each operation to the same operation of its manager, whose refusal names
// it, and hands back that answer; out arguments are the manager's to write.
TEST(HidManagerFactory, TheFixedSetsHandleForwardsEachOperationToItsOwnSlot) {
  SharedHidManagerHandle handle(std::make_shared<ErrorHidManagerBase<ERR_NOT_SUPPORTED>>());
  for (const auto& op : kvxtest::AllOperations()) {
    SCOPED_TRACE(op.name);
    // Cleared for each operation, so that the count of 1 below belongs to this call and not to an
    // earlier one.
    kvxtest::ClearLogRecords();
    kvxtest::OutArgs out;
    EXPECT_EQ(op.call(handle, out), 12u);
    EXPECT_TRUE(out.Untouched());
    // Exactly one record that names the operation shows that the call landed in the slot of the
    // same name and was not passed on twice.
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", std::string("12 ErrorHidManagerBase::") + op.name), 1);
  }
}

// Each row sets up its own session and registry, calls the factory once, then checks the code, the
// log text and the concrete types behind the result.
TEST(HidManagerFactory, EachOverrideGivesItsManagerSet) {
  // A value of the right name but the wrong type. Placed in HKLM with a good text in HKCU, it must
  // not hide the user's "Local".
  const Value dword{REG_DWORD, L""};
  const Case cases[] = {
      {"no override", {}, {}, false, Set::Wrapper, 4, HidManagerMode::Local, "creating HidManagerWrapper"},
      {"local in lower case, HKCU only", {}, Value{REG_SZ, L"local"}, false, Set::Local, 0, {}, "fixed local mode"},
      {"HKLM wins over HKCU", Value{REG_SZ, L"WTSCompatibility"}, Value{REG_SZ, L"Local"}, false,
       Set::Compatibility, 1, {}, "fixed compatibility mode"},
      {"an HKLM value of another type is ignored", dword, Value{REG_SZ, L"Local"}, false, Set::Local, 0, {},
       "fixed local mode"},
      {"VMware compatibility", Value{REG_SZ, L"VMwareCompatibility"}, {}, false, Set::Compatibility, 3, {},
       "fixed compatibility mode"},
      {"first channel with the older dispatcher", Value{REG_SZ, L"Citrix1"}, {}, true, Set::NotSupported, 0, {},
       "Dispatcher installed, cannot use first channel"},
      {"first channel without it", Value{REG_SZ, L"Citrix1"}, {}, false, Set::Wrapper, 4, HidManagerMode::Citrix1,
       "creating HidManagerWrapper"},
      {"second channel with the older dispatcher", Value{REG_SZ, L"WTS2"}, {}, true, Set::Wrapper, 4,
       HidManagerMode::WTS2, "creating HidManagerWrapper"},
      {"error instead of local", Value{REG_SZ, L"ReturnErrorInsteadOfLocalFallback"}, {}, false, Set::Wrapper, 4,
       {}, "creating HidManagerWrapper"},
      {"Disconnected does not parse", Value{REG_SZ, L"Disconnected"}, {}, false, Set::NotSupported, 0, {},
       "invalid override"},
      {"NotSupported does not parse", {}, Value{REG_SZ, L"NotSupported"}, false, Set::NotSupported, 0, {},
       "invalid override"},
      {"RegistryCompatibility does not parse", Value{REG_SZ, L"RegistryCompatibility"}, {}, false,
       Set::NotSupported, 0, {}, "invalid override"},
      {"a text that names no mode", Value{REG_SZ, L"WTS3"}, {}, false, Set::NotSupported, 0, {}, "invalid override"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvxtest::ScriptedSessionSystem session;
    // A two-byte protocol type of 0 describes a console session, so the row without an override
    // detects the Local mode.
    session.SetAnswer(kvxtest::SessionPlatform::WTS, WTSClientProtocolType, kvxtest::SessionAnswer::Bytes({0, 0}));
    // Both roots are built inside the loop and end with the round, before the next case makes its
    // own pair.
    ScratchRegistryRoot machine{HKEY_LOCAL_MACHINE, L"KvxFactoryTest"};
    ScratchRegistryRoot user{HKEY_CURRENT_USER, L"KvxFactoryTest"};
    // Checked before the first write: a case goes no further unless both roots report that they
    // are in place.
    ASSERT_TRUE(machine.Overridden());
    ASSERT_TRUE(user.Overridden());
    if (c.machine) Write(machine, kRedirectionKey, L"Override", *c.machine, KEY_WOW64_64KEY);
    if (c.user) Write(user, kRedirectionKey, L"Override", *c.user, KEY_WOW64_64KEY);
    if (c.oldDispatcher) {
      Write(machine, kControlPanelKey, L"Dispatcher", Value{REG_SZ, L"C:\\x"}, KEY_WOW64_32KEY);
    }
    // Cleared after the set-up and directly before Create, so the text looked for below comes from
    // the factory's own run.
    kvxtest::ClearLogRecords();

    HidManagerFactory::CreateResult result = HidManagerFactory::Create(nullptr, nullptr, true);
    // These two end the test on failure because the switch below dereferences both pointers.
    ASSERT_TRUE(result.manager);
    ASSERT_TRUE(result.expansion);
    EXPECT_EQ(result.code, c.code);
    EXPECT_TRUE(LogContains("", c.log));
    switch (c.set) {
      case Set::Wrapper: {
        auto* wrapper = dynamic_cast<HidManagerWrapper*>(result.manager.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_NE(dynamic_cast<FileOperationWrapper*>(result.fileOperations.get()), nullptr);
        if (c.wrapperMode) {
          EXPECT_EQ(wrapper->CurrentMode(), c.wrapperMode);
        }
        break;
      }
      case Set::Local:
        // Target looks through the handle. A cast of result.manager itself would meet
        // SharedHidManagerHandle and give null.
        EXPECT_NE(dynamic_cast<CoherenceModeHidManager*>(&Target(result)), nullptr);
        EXPECT_NE(dynamic_cast<LocalFileOperation*>(result.fileOperations.get()), nullptr);
        EXPECT_TRUE(result.expansion->GetDeviceOperationExtension());
        break;
      case Set::Compatibility:
        EXPECT_NE(dynamic_cast<RemoteFileOperationServer*>(result.fileOperations.get()), nullptr);
        EXPECT_NE(dynamic_cast<HidManagerRemoteServer*>(&Target(result)), nullptr);
        break;
      case Set::NotSupported:
        // This set has no file operations, yet it still offers a device extension.
        EXPECT_NE(dynamic_cast<ErrorHidManagerBase<ERR_NOT_SUPPORTED>*>(&Target(result)), nullptr);
        EXPECT_FALSE(result.fileOperations);
        EXPECT_TRUE(result.expansion->GetDeviceOperationExtension());
        // Goes through result.manager and not through Target, so the refusal is seen the way a
        // caller of the factory gets it.
        EXPECT_EQ(result.manager->Open(0, 0, nullptr, 0, 0, OrvelloSupport{}, QuenmarkSupport{}, Dolvane4Support{}),
                  ERR_NOT_SUPPORTED);
        break;
    }
  }
}

// The caller keeps only the manager; a host that keeps the expansion must not reach a freed
// manager through the extension once the caller has let the manager go.
TEST(HidManagerFactoryExtension, OutlivesTheManagerOfAFixedSetAndAnswersEleven) {
  kvxtest::ScriptedSessionSystem session;
  ScratchRegistryRoot machine{HKEY_LOCAL_MACHINE, L"KvxFactoryTest"};
  // Nothing is written under the user root, so the machine value written in each round is the one
  // override in play.
  ScratchRegistryRoot user{HKEY_CURRENT_USER, L"KvxFactoryTest"};
  ASSERT_TRUE(machine.Overridden());
  // By the table above these give the local set, the not-supported set (the text names no mode)
  // and the compatibility set.
  for (const wchar_t* override : {L"Local", L"NotAMode", L"WTSCompatibility"}) {
    // Narrows character by character, which is enough for these ASCII names.
    SCOPED_TRACE(testing::Message() << std::string(override, override + wcslen(override)));
    // The roots outlive the loop, so each round overwrites the value of the round before.
    Write(machine, kRedirectionKey, L"Override", Value{REG_SZ, override}, KEY_WOW64_64KEY);
    HidManagerFactory::CreateResult result = HidManagerFactory::Create(nullptr, nullptr, true);
    // Taken while the manager is still alive. The test then holds a reference of its own to the
    // extension.
    std::shared_ptr<DeviceExtension::IDeviceOperationExtension> extension =
        result.expansion->GetDeviceOperationExtension();
    ASSERT_TRUE(extension);
    // File operations and manager are let go while result.expansion stays, like a host that keeps
    // the expansion alone.
    result.fileOperations.reset();
    result.manager.reset();
    DeviceExtension::DeviceInfoExtended record{};
    // With the manager gone the extension must still answer: an error code for the device query
    // and a placeholder text for the client.
    EXPECT_EQ(extension->GetDeviceInfoFromIndex(0, record), ERR_FAILURE);
    EXPECT_EQ(extension->GetClientInfo(), L"<unknown>");
  }
}

}  // namespace
