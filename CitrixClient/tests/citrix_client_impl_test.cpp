// The plug-in's state and procedures linked into the test, with doubles for the activation
// watcher, the context switch, the engine call and the HID managers.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "CitrixClient/CitrixClientImpl.h"
#include "ClientLib/HidManagerCreator.h"
#include "LogRecords.h"
#include "kvxusblb/testing/MockHidManager.h"
#include "support/PluginHarness.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// A minimal engine: every call succeeds, the output buffer accepts everything.
struct FakeEngine {
  // Static, since the procedures ignore their context: the chunks of all tests in one process end
  // up in the same list.
  static std::vector<std::vector<uint8_t>>& Written() {
    static std::vector<std::vector<uint8_t>> written;
    return written;
  }
  static std::vector<uint8_t>& Current() {
    static std::vector<uint8_t> current;
    return current;
  }
  static int Reserve(void*, uint16_t) { Current().clear(); return 0; }
  static int Header(void*, uint16_t, uint16_t) { return 0; }
  static int Append(void*, const uint8_t* d, uint16_t n) {
    Current().insert(Current().end(), d, d + n);
    return 0;
  }
  static int Write(void*) {
    Written().push_back(Current());
    return 0;
  }
  // Enough of an engine for DriverOpen to succeed. Each class is answered by itself and no state
  // is kept, so repeated opens get the same answers.
  static int Call(VdDriverRecord*, uint16_t, VdInformation* info, uint16_t*) {
    switch (info->informationClass) {
      case VD_CLASS_OPEN_CHANNEL:
        // The tests pass the same 3 to OnDataArrived as the channel; change them together.
        static_cast<VdOpenChannelRecord*>(info->record)->channelNumber = 3;
        return 0;
      case VD_CLASS_WRITE_HOOK: {
        auto* hook = static_cast<VdWriteHookRecord*>(info->record);
        hook->outBufReserve = Reserve;
        hook->appendVdHeader = Header;
        hook->outBufAppend = Append;
        hook->outBufWrite = Write;
        // Within the range that ChannelWriter::Attach accepts, 2 to 65532.
        hook->maximumWriteSize = 1000;
        return 0;
      }
      case VD_CLASS_ICA_WINDOW:
        return 1;  // no window
      default:
        return 1;
    }
  }
};

// The client takes ownership of this object, so the calls go to a list owned by the fixture, where
// the test can read them. One list for both kinds also shows their order.
class RecordingFocus : public FocusContextSwitch {
 public:
  explicit RecordingFocus(std::vector<std::string>& calls) : m_calls(calls) {}
  void ActivateContext(uint64_t id) override { m_calls.push_back("activate " + std::to_string(id)); }
  void DeactivateContext(uint64_t id) override {
    m_calls.push_back("deactivate " + std::to_string(id));
  }

 private:
  std::vector<std::string>& m_calls;
};

class ScriptedWatcher : public ActivationWatcher {
 public:
  ScriptedWatcher(std::vector<int> results, int& starts) : m_results(std::move(results)), m_starts(starts) {}
  int InitAndStart() override {
    // One scripted result is used up per start and 0 follows when none is left, so an empty script
    // is a watcher that starts at once. Failed starts are counted too.
    int result = m_results.empty() ? 0 : m_results.front();
    if (!m_results.empty()) m_results.erase(m_results.begin());
    ++m_starts;
    return result;
  }

 private:
  std::vector<int> m_results;
  int& m_starts;
};

struct Fixture : ::testing::Test {
  // The doubles refer to focusCalls and watcherStarts in the fixture, so the client must go first.
  // It does, as each test keeps it in a local variable.
  std::unique_ptr<CitrixClientImpl> Build(std::vector<int> watcherResults = {},
                                          CitrixClientImpl::RemoteClientFactory createClient = {}) {
    CitrixClientImpl::Dependencies dependencies;
    dependencies.createClient = std::move(createClient);
    dependencies.focus = std::make_unique<RecordingFocus>(focusCalls);
    // The function is moved into the client and may run after Build has returned, so it holds its
    // own copy of the results. The focus functions it receives are kept in the fixture, which lets
    // a test play the watcher by calling them.
    dependencies.createWatcher = [this, watcherResults](ActivationWatcher::FocusFunction activated,
                                                        ActivationWatcher::FocusFunction deactivated) {
      this->activated = std::move(activated);
      this->deactivated = std::move(deactivated);
      return std::make_unique<ScriptedWatcher>(watcherResults, watcherStarts);
    };
    auto impl = std::make_unique<CitrixClientImpl>(std::move(dependencies));
    impl->SetEngineCall(&FakeEngine::Call);
    return impl;
  }

  VdDriverRecord driver{};
  std::vector<std::string> focusCalls;
  ActivationWatcher::FocusFunction activated, deactivated;
  int watcherStarts = 0;
};

TEST_F(Fixture, TheWatchersFocusFunctionsSwitchThisProcessContext) {
  auto impl = Build();
  // Build alone must have created the watcher and handed over both functions, before any
  // DriverOpen.
  ASSERT_TRUE(activated && deactivated);
  kvxtest::ClearLogRecords();
  // A made-up handle, expected back only as text in the log; the contexts are switched by process
  // id, not by window.
  HWND window = reinterpret_cast<HWND>(uintptr_t{0x1234});
  activated(window);
  deactivated(window);
  const std::string pid = std::to_string(GetCurrentProcessId());
  EXPECT_EQ((std::vector<std::string>{"activate " + pid, "deactivate " + pid}), focusCalls);
  EXPECT_TRUE(kvxtest::LogContains("TRACE", " OnGotFocus, HWND=0x1234"));
  EXPECT_TRUE(kvxtest::LogContains("TRACE", " OnLostFocus, HWND=0x1234"));
  EXPECT_TRUE(kvxtest::LogContains("TRACE", "CITRIX "));
}

TEST_F(Fixture, TheWatcherStartsOnceAndAFailedStartIsTriedAtTheNextOpen) {
  auto impl = Build({1, 0});
  kvxtest::ClearLogRecords();
  // The start that returns 1 is logged but does not fail the open. The second open starts again
  // and gets 0, the third leaves the running watcher alone, hence 2 starts and not 3.
  ASSERT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&driver, nullptr, nullptr));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "1 from CreateThreads()"));
  ASSERT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&driver, nullptr, nullptr));
  ASSERT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&driver, nullptr, nullptr));
  EXPECT_EQ(2, watcherStarts);
}

TEST_F(Fixture, TheDisconnectSwitchesEveryDeviceOffAndDropsTheManagers) {
  auto manager = std::make_shared<NiceMock<MockHidManager>>();
  std::weak_ptr<MockHidManager> watch = manager;
  HidManagerCreator::ScopedOverride creator(
      [&manager](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
        // Moving the pointer out leaves the test with only the weak one, so watch expires as soon
        // as the client side drops the manager. A second call would return an empty pointer.
        return std::move(manager);
      });
  auto impl = Build();
  ASSERT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&driver, nullptr, nullptr));
  auto request = vdtest::Request(5, 407);
  impl->OnDataArrived(&driver, 3, request.data(), static_cast<uint16_t>(request.size()));
  // Shows that the packet made the client create and keep the manager, and guards the lock()
  // below, which would otherwise give null.
  ASSERT_FALSE(watch.expired());
  // The pointer from lock() is a temporary that ends with this statement, so it does not keep the
  // manager alive past the disconnect.
  EXPECT_CALL(*watch.lock(), SetLED(0u, 0u, 0u, 101u)).WillOnce(Return(0));
  impl->OnClientDisconnected();
  EXPECT_TRUE(watch.expired());
}

TEST_F(Fixture, ProceduresRefuseMissingRecordsWithoutCrashing) {
  auto impl = Build();
  EXPECT_EQ(VD_STATUS_INVALID_PARAMETER, impl->DriverOpen(nullptr, nullptr, nullptr));
  EXPECT_EQ(VD_STATUS_INVALID_PARAMETER, impl->DriverInfo(&driver, nullptr));
  // A request that is present but points nowhere must be refused like a missing one, even with a
  // nonzero number beside the null pointer.
  VdInfoRequest noBuffer{nullptr, 48};
  EXPECT_EQ(VD_STATUS_INVALID_PARAMETER, impl->DriverInfo(&driver, &noBuffer));
  EXPECT_EQ(VD_STATUS_INVALID_PARAMETER, impl->DriverGetLastError(&driver, nullptr));
  // From here on nothing is refused: a query without a request succeeds, and on a client that was
  // never opened a poll reports no data and a close succeeds.
  EXPECT_EQ(VD_STATUS_SUCCESS, impl->DriverQueryInformation(&driver, nullptr, nullptr));
  EXPECT_EQ(VD_STATUS_NO_DATA, impl->DriverPoll(&driver, nullptr, nullptr));
  EXPECT_EQ(VD_STATUS_SUCCESS, impl->DriverClose(&driver, nullptr, nullptr));
}

// Whatever a double throws inside a procedure, the engine gets the procedure's failure status
// and the failure is logged with the exception's text; nothing reaches the engine's frames.
struct ThrowingCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach Build and the
  // driver record through the fixture.
  int (*run)(Fixture& fixture);
  int expectedStatus;
  const char* expectedError;
};

// An int is not derived from std::exception, so only a catch-all handler stops it. It has no text
// to quote, which is why the log is expected to say unknown exception.
[[noreturn]] void ThrowNotAnException() { throw 7; }

const ThrowingCase kThrowingCases[] = {
    {"OpenWhoseClientCannotBeBuilt",
     [](Fixture& fixture) {
       auto impl = fixture.Build({}, [](uint64_t, auto) -> std::unique_ptr<HidManagerRemoteClient> {
         throw std::runtime_error("no client today");
       });
       return impl->DriverOpen(&fixture.driver, nullptr, nullptr);
     },
     VD_STATUS_FAILURE, "[no client today] CitrixImpl::DriverOpen failed"},
    {"OpenWhoseClientThrowsANonException",
     [](Fixture& fixture) {
       auto impl = fixture.Build({}, [](uint64_t, auto) -> std::unique_ptr<HidManagerRemoteClient> {
         ThrowNotAnException();
       });
       return impl->DriverOpen(&fixture.driver, nullptr, nullptr);
     },
     VD_STATUS_FAILURE, "[unknown exception] CitrixImpl::DriverOpen failed"},
    {"PacketWhoseManagerCannotBeBuilt",
     [](Fixture& fixture) {
       HidManagerCreator::ScopedOverride creator(
           [](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
             ThrowNotAnException();
           });
       auto impl = fixture.Build();
       // The open has to succeed although no manager can be made, so that the failure belongs to
       // the packet.
       EXPECT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&fixture.driver, nullptr, nullptr));
       auto request = vdtest::Request(5, 407);
       const int status = impl->OnDataArrived(&fixture.driver, 3, request.data(),
                                              static_cast<uint16_t>(request.size()));
       // The packet leaves a second error record. The table has room for one text per case, so
       // this one is checked here, before the next case clears the log.
       EXPECT_TRUE(kvxtest::LogContains(
           "ERROR", "ProcessMessageFromRemoteServer failed in VirtualChannelOpenEvent"));
       return status;
     },
     VD_STATUS_SUCCESS,
     "[unknown exception] HidManagerRemoteClient::ProcessMessageFromRemoteServer failed"},
    {"CloseWhoseManagerThrowsOnTheLastLedCommand",
     [](Fixture& fixture) {
       auto manager = std::make_shared<NiceMock<MockHidManager>>();
       std::weak_ptr<MockHidManager> watch = manager;
       // A default action and not an expectation: that SetLED was called and threw shows in the
       // error record the case expects.
       ON_CALL(*manager, SetLED(_, _, _, _)).WillByDefault([](auto...) -> HidManagerError {
         ThrowNotAnException();
       });
       HidManagerCreator::ScopedOverride creator(
           [&manager](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
             return std::move(manager);
           });
       auto impl = fixture.Build();
       EXPECT_EQ(VD_STATUS_SUCCESS, impl->DriverOpen(&fixture.driver, nullptr, nullptr));
       auto request = vdtest::Request(5, 407);
       impl->OnDataArrived(&fixture.driver, 3, request.data(),
                           static_cast<uint16_t>(request.size()));
       // Without this check a manager that was never kept would also count as dropped after the
       // close.
       EXPECT_FALSE(watch.expired());
       const int status = impl->DriverClose(&fixture.driver, nullptr, nullptr);
       // The managers are dropped all the same.
       EXPECT_TRUE(watch.expired());
       return status;
     },
     VD_STATUS_SUCCESS, "[unknown exception] HidManagerRemoteClient::StopOnAllDevices failed"},
};

TEST_F(Fixture, AThrowingDoubleGivesTheEngineTheFailureStatus) {
  for (const ThrowingCase& c : kThrowingCases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that a record from an earlier one cannot satisfy this one's check.
    kvxtest::ClearLogRecords();
    // Stays -1 if run throws; EXPECT_NO_THROW reports that and the loop goes on with the next
    // case.
    int status = -1;
    EXPECT_NO_THROW(status = c.run(*this));
    EXPECT_EQ(c.expectedStatus, status);
    EXPECT_TRUE(kvxtest::LogContains("ERROR", c.expectedError));
  }
}

TEST_F(Fixture, WithoutLoadTheOpenFails) {
  auto impl = Build();
  // Takes back the call that Build has set, so the open has no engine to ask and must report
  // failure instead of calling through a null pointer.
  impl->SetEngineCall(nullptr);
  EXPECT_EQ(VD_STATUS_FAILURE, impl->DriverOpen(&driver, nullptr, nullptr));
}

}  // namespace
