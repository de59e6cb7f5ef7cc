// The mode-switching HID manager over recording inner managers: what a switch tells the caller
// and replays on the new manager, the order of the switch's events and the live events around
// them, events while a switch or a recording call runs, handlers that call back into the
// wrapper, the session notifications (posted to the wrapper's window by the scripted session),
// the dispatchers' shutdown events, and the wrapper's end on another thread.
#include <gtest/gtest.h>

#define KVX_LOG_TAG "Test.LIB"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "LogRecords.h"
#include "ServerLib/ErrorHidManagerBase.h"
#include "ServerLib/FileOperationWrapper.h"
#include "ServerLib/HidManagerWrapper.h"
#include "kvxusblb/RefusingHidManager.h"
#include "kvxusblb/testing/AllHidOperations.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/Watchdog.h"

using kvxtest::DeviceCallbackRecorder;
using kvxtest::DeviceMessage;
using kvxtest::LogContains;
using kvxtest::ScriptedSessionSystem;
using kvxtest::SessionAnswer;
using kvxtest::SessionPlatform;

namespace {

// The message the tests post to the wrapper's window. Its wParam carries the session code, such as
// WTS_SESSION_LOCK.
constexpr UINT kSessionChange = 0x2B1;

// The process id keeps parallel runs apart and the counter keeps the tests of one run apart:
// process 1234 gets KvxWrapperTest1234_0, then KvxWrapperTest1234_1.
std::wstring UniqueBlockName() {
  static std::atomic<int> made{0};
  return L"KvxWrapperTest" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(made++);
}

struct Device {
  uint32_t instance;
  // Also reported as the 16-bit wZMRNumber of the description, so values used here must fit in 16
  // bits.
  uint32_t devId;
  // Text for strDeviceData. In the switch test a device with "R:\" here causes a drive-ready event
  // and one with an empty text does not.
  std::string data;
};

// What all managers of one test were asked, in order, as "<mode>:<call>".
class Journal {
 public:
  void Add(const std::string& line) {
    // Looked at before the lock is taken, so a switched-off journal costs the calling threads next
    // to nothing.
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    // Swapping empties the journal under the lock, so each Take returns just the lines added since
    // the one before.
    lines.swap(m_lines);
    return lines;
  }

  std::atomic<bool> enabled{true};

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// An inner manager that records the calls the wrapper makes and fires events on request, from
// threads of its own. Everything else is refused with 12.
class RecordingManager : public RefusingHidManager<RecordingManager> {
 public:
  // The tag is the mode's number, so lines of a WTS2 manager start with "4:". The device list is a
  // copy: a later change of the fixture's table shows up in the next manager built and not in this
  // one.
  RecordingManager(uint32_t mode, std::vector<Device> devices, Journal& journal)
      : m_tag(std::to_string(mode) + ":"), m_devices(std::move(devices)), m_journal(journal) {}
  // The wrapper builds its managers on its own thread; one that ends elsewhere says so.
  ~RecordingManager() override {
    // The chatter thread uses this object's members, so it has to be joined before they go.
    StopChatter();
    m_journal.Add(m_tag + (::GetCurrentThreadId() == m_createdOn ? "destroyed" : "destroyed elsewhere"));
  }

  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void*, int32_t, uint64_t context,
                       OrvelloSupport orvello, QuenmarkSupport, Dolvane4Support) override {
    // Writes the device id and the first support value. Opened with 0 and 2, a WTS2 manager gives
    // "4:Open 0 2".
    m_journal.Add(m_tag + "Open " + std::to_string(hidDevId) + " " + std::to_string(orvello));
    {
      // Fire reads this pair from other threads. One lock around both keeps a callback from being
      // paired with another open's context.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_callback = HidDeviceCallbackFromValue(dwCallback);
      m_context = context;
    }
    // Runs after the callback is stored and the mutex is free. A hook that calls FireFromThread
    // waits for a thread that needs this mutex, so holding it here would hang.
    if (onOpen) onOpen(*this);
    return openResult;
  }
  HidManagerError Close(uint32_t) override {
    // Joined before the journal line, so once Close returns the chatter thread sends no more
    // events.
    StopChatter();
    m_journal.Add(m_tag + "Close");
    return ERR_NONE;
  }
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override {
    // Notes whether a callback came along, so a test can tell a replayed activation from one the
    // caller made.
    m_journal.Add(m_tag + "Activate " + std::to_string(hidDevId) + (dwCallback ? " callback" : " null"));
    return ERR_NONE;
  }
  HidManagerError Deactivate(uint32_t hidDevId) override {
    m_journal.Add(m_tag + "Deactivate " + std::to_string(hidDevId));
    return ERR_NONE;
  }
  HidManagerError SetGQTConfiguration(uint32_t flags) override {
    m_journal.Add(m_tag + "SetGQTConfiguration " + std::to_string(flags));
    return ERR_NONE;
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override {
    m_journal.Add(m_tag + "EnableDeviceConnectedWithDeviceInfo " + std::to_string(enable));
    return ERR_NONE;
  }
  uint32_t GetNumHidDevices(uint32_t) override {
    // Lets a test hold a caller inside this manager while the wrapper switches to another one.
    if (onCount) onCount();
    return static_cast<uint32_t>(m_devices.size());
  }
  HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* info) override {
    if (index >= m_devices.size()) return ERR_NOT_SUPPORTED;
    info->dwDevInstance = m_devices[index].instance;
    info->dwDevId = m_devices[index].devId;
    // Copies at most the field's size less one byte and leaves the last byte alone, so a text that
    // fills the field relies on the caller having zeroed the record.
    std::strncpy(info->strDeviceData, m_devices[index].data.c_str(), sizeof(info->strDeviceData) - 1);
    return ERR_NONE;
  }
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>& descriptions) override {
    m_journal.Add(m_tag + "GetAllDeviceDescriptions");
    for (const Device& device : m_devices) {
      _KVXUSB_DeviceDescription description{};
      description.wZMRNumber = static_cast<uint16_t>(device.devId);
      // Eight bytes: the seven characters of the serial number and their terminating null.
      std::memcpy(description.szSerialNumber, "SN00001", 8);
      description.wFirmwareMajor = 3;
      description.dwDevInstance = device.instance;
      descriptions.push_back(description);
    }
    return ERR_NONE;
  }
  HidManagerError SetLED(uint32_t hidDevId, uint32_t index, uint32_t offset, uint32_t state) override {
    m_journal.Add(m_tag + "SetLED " + std::to_string(hidDevId) + " " + std::to_string(index) + " " +
                  std::to_string(offset) + " " + std::to_string(state));
    return ERR_NONE;
  }

  // Calls the callback the manager was opened with, on a thread of its own, and waits for it.
  void FireFromThread(uint32_t instance, uint32_t devId, uint32_t uMsg, uint64_t p1, uint64_t p2 = 0) {
    // The arguments are copied into the thread. Because of the join, the callback has returned and
    // its effects can be checked when this function comes back.
    std::thread([=] { Fire(instance, devId, uMsg, p1, p2); }).join();
  }
  // Copies the callback and its context under the lock and calls without it, so a handler may call
  // back into the manager.
  void Fire(uint32_t instance, uint32_t devId, uint32_t uMsg, uint64_t p1, uint64_t p2 = 0) {
    HidDeviceCallback callback;
    uint64_t context;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      callback = m_callback;
      context = m_context;
    }
    if (callback) callback(instance, devId, uMsg, p1, p2, context);
  }
  // Button events from a thread of its own until Close.
  void StartChatter() {
    // To be called at most once for a manager: assigning to a std::thread that is still joinable
    // ends the process, and m_stop is not reset.
    m_chatter = std::thread([this] {
      while (!m_stop) {
        Fire(m_devices.empty() ? 256 : m_devices[0].instance, 1, KVXUSB_MSG_BUTTON, 3);
        ::Sleep(1);
      }
    });
  }

  static HidManagerError Refuse(const char*) { return ERR_NOT_SUPPORTED; }
  static uint32_t CountAfterRefusal(HidManagerError code) { return code; }

  HidManagerError openResult = ERR_NONE;
  // The hooks and openResult are plain members without a lock. The fixture's prepare sets them
  // before the wrapper receives the manager.
  std::function<void(RecordingManager&)> onOpen;
  std::function<void()> onCount;

 private:
  void StopChatter() {
    // The flag has to be set before the join, or the loop would not end. A second call, from the
    // destructor after Close, finds nothing left to join.
    m_stop = true;
    if (m_chatter.joinable()) m_chatter.join();
  }

  const std::string m_tag;
  const DWORD m_createdOn = ::GetCurrentThreadId();
  const std::vector<Device> m_devices;
  // Not owned. The journal must outlive each manager, which also writes a line from its
  // destructor.
  Journal& m_journal;
  std::mutex m_mutex;
  HidDeviceCallback m_callback = nullptr;
  uint64_t m_context = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_chatter;
};

// Records the file-operation calls the wrapper makes that can be seen from outside.
class RecordingFileOperations : public FileOperationWrapper {
 public:
  explicit RecordingFileOperations(Journal& journal) : m_journal(journal) {}
  bool Start() override {
    m_journal.Add("files:Start");
    return true;
  }
  void Stop() override { m_journal.Add("files:Stop"); }

 private:
  Journal& m_journal;
};

// Not atomic: the test raises it through FireFromThread, whose join comes before the read.
uint64_t g_otherCallbackCalls = 0;
uint64_t OtherCallback(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) {
  ++g_otherCallbackCalls;
  return 0;
}

// Runs what is waiting for windows of the calling thread and returns when the queue is empty,
// without blocking. It must therefore run on the thread that created the wrapper's window.
void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

class HidManagerWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers the session-type question with a protocol type of 0, a console session, so a wrapper
    // made without an override starts in the Local mode.
    session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, SessionAnswer::Bytes({0, 0}));
    kvxtest::ClearLogRecords();
    g_otherCallbackCalls = 0;
  }

  // A wrapper whose managers of the remote and local modes are recording managers; the
  // disconnected and not-supported managers are the real ones.
  std::unique_ptr<HidManagerWrapper> Make(std::optional<HidManagerMode> override = HidManagerMode::WTS2,
                                          bool fileOperations = false) {
    auto expansion = std::make_shared<RedirectionServerExpansion>(nullptr, telemetry, fileOperations);
    // The fixture's settings are copied into the expansion here. A test has to fill in
    // turnOffLeds, modeChanged and telemetry before it calls Make.
    expansion->TurnOffLedsOnDisconnect = turnOffLeds;
    expansion->ModeChangedCallback = modeChanged;
    lastExpansion = expansion;
    HidManagerWrapper::Options options;
    // One name for all wrappers of a test, so a second wrapper finds what the first one stored.
    options.detection.blockName = blockName;
    options.detection.serverFlag = false;
    options.releaseWaitMs = 2000;
    // Called for the first manager and again for each switch, so a test can change noManagerFor,
    // devicesOf or prepare between two notifications and see the effect on the next manager.
    options.buildInnerManager = [this](HidManagerMode mode,
                                       const std::shared_ptr<RedirectionServerExpansion>& shared) {
      // An empty InnerManager plays a mode that cannot be built. The wrapper then reports no
      // current mode.
      if (noManagerFor.count(static_cast<uint32_t>(mode))) return HidManagerWrapper::InnerManager{};
      if (mode == HidManagerMode::Disconnected || mode == HidManagerMode::NotSupported) {
        return HidManagerWrapper::BuildInnerManager(mode, shared);
      }
      const uint32_t value = static_cast<uint32_t>(mode);
      auto manager = std::make_shared<RecordingManager>(value, devicesOf[value], journal);
      // Runs before the wrapper sees the manager, so that a hook on Open is in place for the first
      // Open.
      if (prepare) prepare(*manager);
      std::lock_guard<std::mutex> lock(builtLock);
      built.push_back(manager.get());
      // The extra reference keeps a manager alive past the wrapper, for the test of late events.
      if (keepManagers) kept.push_back(manager);
      return HidManagerWrapper::InnerManager{std::move(manager), nullptr};
    };
    auto files = fileOperations ? std::make_shared<RecordingFileOperations>(journal) : nullptr;
    return std::make_unique<HidManagerWrapper>(expansion, override, files, options);
  }

  // The manager built last, which is usable while the wrapper or the test still holds it. After a
  // lock it is the closed one, since the disconnected manager is not put on this list.
  RecordingManager& Latest() {
    std::lock_guard<std::mutex> lock(builtLock);
    return *built.back();
  }

  // Posts and pumps on the calling thread, so the switch has run to its end, with its events
  // delivered, when this returns.
  void Post(HidManagerWrapper& wrapper, WPARAM code) {
    ASSERT_TRUE(::PostMessageW(wrapper.NotificationWindow(), kSessionChange, code, 1));
    PumpMessages();
  }

  // The support value 2 is not the default, so "Open 0 2" in the journal of a later manager shows
  // that the caller's own arguments were saved and replayed.
  void OpenWithRecorder(HidManagerWrapper& wrapper) {
    ASSERT_EQ(wrapper.Open(0, recorder.CallbackValue(), nullptr, 1, recorder.Context(),
                           static_cast<OrvelloSupport>(2), QuenmarkSupport{}, Dolvane4Support{}),
              ERR_NONE);
  }

  ScriptedSessionSystem session;
  const std::wstring blockName = UniqueBlockName();
  // Declared before kept, and so destroyed after it: managers the test still holds write their
  // last line into a live journal.
  Journal journal;
  std::map<uint32_t, std::vector<Device>> devicesOf;
  std::set<uint32_t> noManagerFor;  // modes the builder has no manager for
  std::function<void(RecordingManager&)> prepare;
  std::mutex builtLock;
  std::vector<RecordingManager*> built;  // valid while the wrapper holds them
  bool keepManagers = false;              // the test holds them too
  std::vector<std::shared_ptr<RecordingManager>> kept;
  RedirectionServerExpansion::TelemetryFunction telemetry;
  RedirectionServerExpansion::ModeChangedFunction modeChanged;
  // Empty means that the setting is absent, which differs from present and false.
  std::optional<bool> turnOffLeds;
  std::shared_ptr<RedirectionServerExpansion> lastExpansion;
  DeviceCallbackRecorder recorder;
};

struct Expected {
  uint32_t instance;
  uint32_t devId;
  uint32_t uMsg;
  uint64_t param1;
};

// Reduces the messages to the four values the tests compare. The first parameter of a drive-ready
// message is replaced by 0, and the drive's text is checked through DeviceMessage::drive.
std::vector<Expected> Summary(const std::vector<DeviceMessage>& messages) {
  std::vector<Expected> summary;
  for (const DeviceMessage& m : messages) {
    summary.push_back({m.instance, m.devId, m.uMsg, m.uMsg == KVXUSB_MSG_DRIVE_READY ? 0 : m.param1});
  }
  return summary;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.instance == b.instance && a.devId == b.devId && a.uMsg == b.uMsg && a.param1 == b.param1;
}

// Lets a failed comparison print the four numbers in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{" << e.instance << ", " << e.devId << ", " << e.uMsg << ", " << e.param1 << "}";
}

// --- The container ----------------------------------------------------------------------------

TEST(SharedAccessContainerTest, TryChangeGivesUpAtOnceWhileAnotherThreadChanges) {
  // The value runs 1, 2, 20: the holder sets 2, the refused change does nothing, and the last
  // change multiplies by 10.
  SharedAccessContainer<int> container("Numbers", 1);
  HANDLE inside = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE leave = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Stays inside change until the event leave is set, with a limit of five seconds so that a
  // failed test still ends.
  std::thread holder([&] {
    container.change([&](int& value) {
      ::SetEvent(inside);
      ::WaitForSingleObject(leave, 5000);
      value = 2;
    });
  });
  // From here on the other thread is known to be inside the container, so the refusal below does
  // not hang on timing.
  ASSERT_EQ(::WaitForSingleObject(inside, 5000), WAIT_OBJECT_0);
  kvxtest::ClearLogRecords();
  bool ran = false;
  EXPECT_FALSE(container.try_change([&](int&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(LogContains("TRACE", "SharedAccessContainer[Numbers]::try_change - LEAVE (failed)"));
  ::SetEvent(leave);
  holder.join();
  // After the join nobody is inside, and the same call that was refused now runs.
  EXPECT_TRUE(container.try_change([](int& value) { value *= 10; }));
  EXPECT_EQ(container.copy(), 20);
  ::CloseHandle(inside);
  ::CloseHandle(leave);
}

// --- The switch ------------------------------------------------------------------------------

TEST_F(HidManagerWrapperTest, ASwitchRemovesEveryDeviceReopensReplaysAndAnnouncesTheNewOnes) {
  // Follows one lock and one unlock from end to end: removals first, then a new manager with the
  // caller's settings replayed, then the announcements.
  devicesOf[4] = {{256, 11, ""}, {257, 12, "R:\\"}};
  auto wrapper = Make();
  ASSERT_EQ(wrapper->CurrentMode(), HidManagerMode::WTS2);
  OpenWithRecorder(*wrapper);
  ASSERT_EQ(wrapper->ConnectedDevices().size(), 2u);
  // The next three calls are what the wrapper has to remember. Their numbers 5, 7 and 1 return in
  // the journal of the new manager.
  EXPECT_EQ(wrapper->Activate(5, recorder.CallbackValue()), ERR_NONE);
  EXPECT_EQ(wrapper->SetGQTConfiguration(7), ERR_NONE);
  EXPECT_EQ(wrapper->EnableDeviceConnectedWithDeviceInfo(1), ERR_NONE);
  // Drops the lines of the first manager, so the next Take shows the switch alone.
  journal.Take();

  Post(*wrapper, WTS_SESSION_LOCK);
  EXPECT_EQ(wrapper->CurrentMode(), HidManagerMode::Disconnected);
  const std::vector<DeviceMessage> removals = recorder.Take();
  ASSERT_EQ(removals.size(), 2u);
  for (size_t i = 0; i < removals.size(); ++i) {
    // The removals come in list order: {256, 11, 3, 41}, then {257, 12, 3, 41}.
    EXPECT_EQ(Summary({removals[i]})[0], (Expected{256u + static_cast<uint32_t>(i), 11u + static_cast<uint32_t>(i), 3, 41}));
    EXPECT_EQ(removals[i].param2, 0u);
    EXPECT_EQ(removals[i].context, recorder.Context());
  }
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"4:Close", "4:destroyed"}));

  // Read when the unlock builds the new manager. Instance 256 returns with another device id, 257
  // is gone and 258 is new.
  devicesOf[4] = {{256, 21, "R:\\"}, {258, 22, ""}};
  Post(*wrapper, WTS_SESSION_UNLOCK);
  EXPECT_EQ(wrapper->CurrentMode(), HidManagerMode::WTS2);
  // Open has to come first, and the settings follow it. The activation is replayed with a null
  // callback although the caller gave one, since the wrapper does the forwarding itself.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"4:Open 0 2", "4:Activate 5 null", "4:SetGQTConfiguration 7",
                                                      "4:EnableDeviceConnectedWithDeviceInfo 1",
                                                      "4:GetAllDeviceDescriptions"}));
  const std::vector<DeviceMessage> events = recorder.Take();
  // Both arrivals come in list order, then drive-ready for the one device with a drive text, and
  // last the message 10 that belongs to no device.
  EXPECT_EQ(Summary(events), (std::vector<Expected>{{256, 21, 3, 40}, {258, 22, 3, 40}, {256, 21, 5, 0}, {0, 0, 10, 0}}));
  ASSERT_EQ(events.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(events[i].hasArrival);
    EXPECT_EQ(events[i].arrival.Description.dwDevInstance, events[i].instance);
    EXPECT_EQ(events[i].arrival.Description.wZMRNumber, events[i].devId);
    EXPECT_EQ(events[i].arrival.wNumberOfDevices, 2u) << "the device count at offset 20";
    EXPECT_EQ(events[i].arrival.wPadding, 0u);
  }
  EXPECT_EQ(events[2].drive, "R:\\");
  EXPECT_EQ(events[3].param2, 0u);
  for (const DeviceMessage& m : events) EXPECT_EQ(m.context, recorder.Context());
}

TEST_F(HidManagerWrapperTest, WhatASwitchDoesDependsOnWhatTheCallerDid) {
  devicesOf[4] = {{256, 1, ""}};
  struct Case {
    const char* name;
    std::function<void(HidManagerWrapper&)> caller;
    std::vector<std::string> reopen;  // journal of the new manager after the unlock
    // For a caller that stays open: one removal at the lock, then one arrival and the closing
    // message 10 at the unlock, which makes 3.
    size_t events;                    // the caller's events over lock and unlock
  } cases[] = {
      {"never opened", [](HidManagerWrapper&) {}, {}, 0},
      {"opened and closed",
       [this](HidManagerWrapper& w) {
         OpenWithRecorder(w);
         w.Close(0);
       },
       {},
       0},
      {"opened only", [this](HidManagerWrapper& w) { OpenWithRecorder(w); }, {"4:Open 0 2"}, 1 + 2},
      {"activated and deactivated",
       [this](HidManagerWrapper& w) {
         OpenWithRecorder(w);
         w.Activate(3, 0);
         w.Deactivate(3);
       },
       {"4:Open 0 2"},
       3},
  };
  for (const Case& c : cases) {
    auto wrapper = Make();
    c.caller(*wrapper);
    // Forgets the events of the caller's own calls, so the count covers the two notifications.
    recorder.Clear();
    Post(*wrapper, WTS_SESSION_LOCK);
    journal.Take();
    Post(*wrapper, WTS_SESSION_UNLOCK);
    std::vector<std::string> reopen;
    for (const std::string& line : journal.Take()) {
      // Leaves out the end of a former manager, which says nothing about what was replayed on the
      // new one.
      if (line.find("destroyed") == std::string::npos) reopen.push_back(line);
    }
    EXPECT_EQ(reopen, c.reopen) << c.name;
    EXPECT_EQ(recorder.Take().size(), c.events) << c.name;
  }
}

TEST_F(HidManagerWrapperTest, OpenArgumentsAreSavedEvenWhenTheInnerOpenFails) {
  // The first manager refuses Open with 7. Clearing prepare below lets the next one accept it.
  prepare = [](RecordingManager& m) { m.openResult = 7; };
  auto wrapper = Make();
  EXPECT_EQ(wrapper->Open(0, recorder.CallbackValue(), nullptr, 1, recorder.Context(), OrvelloSupport{},
                          QuenmarkSupport{}, Dolvane4Support{}),
            7u);
  prepare = nullptr;
  Post(*wrapper, WTS_SESSION_LOCK);
  journal.Take();
  Post(*wrapper, WTS_SESSION_UNLOCK);
  // A remembered Open is tried again on the new manager. The second 0 is the default support value
  // passed above.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"4:Open 0 0"}));
  // No devices are listed for this mode, so neither removals nor arrivals surround the closing
  // message.
  EXPECT_EQ(Summary(recorder.Take()), (std::vector<Expected>{{0, 0, 10, 0}}));
}

TEST_F(HidManagerWrapperTest, ActivateWithACallbackRedirectsTheEventsAndANullOneKeepsThem) {
  devicesOf[4] = {{256, 1, ""}};
  struct Case {
    const char* name;
    uint64_t activateCallback;
    const char* forwarded;
    bool toOther;
  } cases[] = {
      {"null callback", 0, "4:Activate 0 null", false},
      {"another callback", HidDeviceCallbackToValue(&OtherCallback), "4:Activate 0 callback", true},
  };
  for (const Case& c : cases) {
    auto wrapper = Make();
    OpenWithRecorder(*wrapper);
    journal.Take();
    recorder.Clear();
    g_otherCallbackCalls = 0;
    EXPECT_EQ(wrapper->Activate(0, c.activateCallback), ERR_NONE);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{c.forwarded})) << c.name;
    // The manager still calls the callback it was opened with. Where the event ends up is the
    // wrapper's choice, made by the last callback it was given.
    Latest().FireFromThread(256, 1, KVXUSB_MSG_BUTTON, 3);
    EXPECT_EQ(recorder.Take().size(), c.toOther ? 0u : 1u) << c.name;
    EXPECT_EQ(g_otherCallbackCalls, c.toOther ? 1u : 0u) << c.name;
  }
}

TEST_F(HidManagerWrapperTest, AModeWithoutAManagerAnswersNotSupportedUntilTheOldModeIsDetectedAgain) {
  devicesOf[4] = {{256, 1, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  // Mode 11 is the one a lock leads to, so the switch finds no manager for it.
  noManagerFor = {11};
  Post(*wrapper, WTS_SESSION_LOCK);
  EXPECT_TRUE(LogContains("ERRCODE", "Unexpected HidManagerMode"));
  EXPECT_FALSE(wrapper->CurrentMode());
  // A count has no separate error channel, so the refusal code 12 comes back as the number.
  EXPECT_EQ(wrapper->GetNumHidDevices(0), ERR_NOT_SUPPORTED);
  EXPECT_TRUE(LogContains("INFO", "return not-supported instead of null"));
  noManagerFor.clear();
  journal.Take();
  Post(*wrapper, WTS_SESSION_UNLOCK);
  EXPECT_EQ(wrapper->CurrentMode(), HidManagerMode::WTS2);
  const std::vector<std::string> lines = journal.Take();
  // The mode before the lock and after the unlock is the same. The wrapper must still build a
  // manager here, because none is in use.
  ASSERT_FALSE(lines.empty()) << "rebuilt, not taken for the mode still in use";
  EXPECT_EQ(lines.front(), "4:Open 0 2");
}

// With no inner manager every operation reaches its own slot of the not-supported manager
// (its refusal names the slot), and each but Open says it stands in.
TEST_F(HidManagerWrapperTest, WithoutAnInnerManagerEachOperationGoesToItsOwnSlotOfNotSupported) {
  // 4 is WTS2, the mode Make asks for by default, so the wrapper starts without a manager.
  noManagerFor = {4};
  auto wrapper = Make();
  ASSERT_FALSE(wrapper->CurrentMode());
  for (const auto& op : kvxtest::AllOperations()) {
    SCOPED_TRACE(op.name);
    kvxtest::ClearLogRecords();
    kvxtest::OutArgs out;
    EXPECT_EQ(op.call(*wrapper, out), uint32_t{ERR_NOT_SUPPORTED});
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", std::string("12 ErrorHidManagerBase::") + op.name), 1);
    EXPECT_EQ(LogContains("INFO", "return not-supported instead of null"), std::string(op.name) != "Open");
  }
}

// --- Live events -----------------------------------------------------------------------------

TEST_F(HidManagerWrapperTest, AnEventWhileTheSwitchReopensIsDropped) {
  devicesOf[4] = {{256, 1, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  Post(*wrapper, WTS_SESSION_LOCK);
  // Set after the lock, so the hook belongs to the manager that the unlock builds. Its event
  // arrives from another thread while the switch is still inside Open.
  prepare = [](RecordingManager& m) {
    m.onOpen = [](RecordingManager& self) { self.FireFromThread(256, 1, KVXUSB_MSG_BUTTON, 3); };
  };
  kvxtest::ClearLogRecords();
  recorder.Clear();
  Post(*wrapper, WTS_SESSION_UNLOCK);
  EXPECT_TRUE(LogContains("INFO", "Failed to access shared state memory in LibraryDeviceCallback, event ignored"));
  // The button press is missing. What remains are the switch's own arrival and closing message.
  EXPECT_EQ(Summary(recorder.Take()), (std::vector<Expected>{{256, 1, 3, 40}, {0, 0, 10, 0}}));
}

TEST_F(HidManagerWrapperTest, LiveEventsOfTheNewManagerWaitForTheSwitchsOwnEvents) {
  devicesOf[4] = {{256, 1, ""}, {257, 2, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  Post(*wrapper, WTS_SESSION_LOCK);
  recorder.Clear();
  // While the switch announces its first device, the new manager reports a press and the
  // removal of the other device from a thread of its own.
  std::atomic<bool> fired{false};
  // The exchange lets the first arrival alone trigger the two events. Without it the arrival of
  // the second device would fire them again.
  recorder.hook = [&](const DeviceMessage& m) {
    if (m.uMsg == KVXUSB_MSG_DEVICE_CHANGE && m.param1 == KVXUSB_CONNECT_ARRIVED && !fired.exchange(true)) {
      // FireFromThread waits for the callback while the switch waits for this hook. The wrapper
      // therefore has to put the event aside and return, since blocking until the switch ends
      // would hang both.
      Latest().FireFromThread(256, 1, KVXUSB_MSG_BUTTON, 3);
      Latest().FireFromThread(257, 2, KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_REMOVED);
    }
  };
  Post(*wrapper, WTS_SESSION_UNLOCK);
  recorder.hook = nullptr;
  // The three events of the switch come first, then the two live ones in the order in which they
  // were fired.
  EXPECT_EQ(Summary(recorder.Take()), (std::vector<Expected>{{256, 1, 3, 40},
                                                             {257, 2, 3, 40},
                                                             {0, 0, 10, 0},
                                                             {256, 1, 1, 3},
                                                             {257, 2, 3, 41}}));
  // The late removal also has to reach the device list: 257 was announced by the switch and is
  // gone again.
  ASSERT_EQ(wrapper->ConnectedDevices().size(), 1u);
  EXPECT_EQ(wrapper->ConnectedDevices()[0].devInstance, 256u);
}

TEST_F(HidManagerWrapperTest, AnArrivalOfAListedDeviceKeepsItListedOnce) {
  devicesOf[4] = {{256, 1, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  // Both kinds of arrival name a device that is already listed, so neither may add a second entry.
  for (uint64_t code : {KVXUSB_CONNECT_ARRIVED, KVXUSB_CONNECT_ARRIVED_AFTER_RESUME}) {
    Latest().FireFromThread(256, 1, KVXUSB_MSG_DEVICE_CHANGE, code);
  }
  // A device the wrapper has not seen is added, which brings the list to two.
  Latest().FireFromThread(300, 5, KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_ARRIVED);
  EXPECT_EQ(wrapper->ConnectedDevices().size(), 2u);
  recorder.Clear();
  Post(*wrapper, WTS_SESSION_LOCK);
  // One removal for each listed device. A double entry for 256 would show up as a third event.
  EXPECT_EQ(Summary(recorder.Take()), (std::vector<Expected>{{256, 1, 3, 41}, {300, 5, 3, 41}}));
}

// The state is busy for a moment whenever a call records or another event updates the device
// list; only a switch may cost an event.
TEST_F(HidManagerWrapperTest, EventsWhileTheStateIsBusyButNoSwitchRunsAreAllDelivered) {
  devicesOf[4] = {{256, 1, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  recorder.Clear();
  std::atomic<bool> done{false};
  // Keeps recording settings for as long as the events run, so that the shared state is often busy
  // when one arrives.
  std::thread recording([&] {
    while (!done) wrapper->SetGQTConfiguration(1);
  });
  constexpr int kEach = 1000;
  std::thread plugging([&] {
    for (int i = 0; i < kEach; ++i) {
      // One thread sends arrival and removal in turn. Of 1000 events 500 are arrivals and 500
      // removals, the last being a removal, so instance 500 ends up unlisted.
      Latest().Fire(500, 9, KVXUSB_MSG_DEVICE_CHANGE, i % 2 == 0 ? KVXUSB_CONNECT_ARRIVED : KVXUSB_CONNECT_REMOVED);
    }
  });
  std::thread pressing([&] {
    for (int i = 0; i < kEach; ++i) Latest().Fire(256, 1, KVXUSB_MSG_BUTTON, 3);
  });
  // The recording thread is stopped after both senders have finished, so it competes with them to
  // the end.
  plugging.join();
  pressing.join();
  done = true;
  recording.join();
  EXPECT_EQ(recorder.ConnectMessages().size(), static_cast<size_t>(kEach));
  EXPECT_EQ(recorder.TakeButtons().size(), static_cast<size_t>(kEach));
  EXPECT_EQ(wrapper->ConnectedDevices().size(), 1u) << "plugged and unplugged as often";
}

TEST_F(HidManagerWrapperTest, HandlersThatCallBackIntoTheWrapperDoNotHang) {
  devicesOf[4] = {{256, 1, ""}};
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  HidManagerWrapper* target = wrapper.get();
  std::atomic<int> calls{0};
  // Each device or button event makes four calls into the wrapper from inside the handler. They
  // would hang if the wrapper delivered events while holding a lock that these calls need.
  recorder.hook = [&](const DeviceMessage& m) {
    if (m.uMsg == KVXUSB_MSG_DEVICE_CHANGE || m.uMsg == KVXUSB_MSG_BUTTON) {
      ++calls;
      // Passes the same callback again, so later events keep coming to this recorder.
      target->Activate(0, recorder.CallbackValue());
      target->SetGQTConfiguration(2);
      target->EnableDeviceConnectedWithDeviceInfo(0);
      target->SetState_EnableDeviceConnectedWithDeviceInfo(false);
    }
  };
  {
    // Its scope covers just the four steps that could hang, for which it allows 20 seconds.
    kvxtest::Watchdog watchdog(std::chrono::seconds(20), "handlers calling the wrapper");
    Post(*wrapper, WTS_SESSION_LOCK);
    Post(*wrapper, WTS_SESSION_UNLOCK);
    Latest().FireFromThread(256, 1, KVXUSB_MSG_BUTTON, 3);
    Latest().FireFromThread(257, 1, KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_ARRIVED);
  }
  recorder.hook = nullptr;
  // The closing message 10 of the unlock is not counted, as the hook looks at device changes and
  // buttons alone.
  EXPECT_EQ(calls.load(), 1 + 1 + 1 + 1) << "removal, arrival, press, live arrival";
}

TEST_F(HidManagerWrapperTest, TheHostHearsOfEachModeAndOfEachConnectOutsideTheLock) {
  devicesOf[4] = {{256, 1, ""}};
  std::vector<HidManagerMode> modes;
  std::vector<std::wstring> telemetryKeys;
  // Still null while Make runs. The first mode is reported from inside the construction, when
  // there is no wrapper to call yet.
  HidManagerWrapper* target = nullptr;
  modeChanged = [&](HidManagerMode mode) {
    modes.push_back(mode);
    if (target) target->SetGQTConfiguration(4);  // a recording call from the host's handler
  };
  telemetry = [&](const std::wstring& key, const RedirectionServerExpansion::TelemetryValues& values) {
    telemetryKeys.push_back(key + L"=" + values.at(L"trigger"));
    if (target) target->Activate(0, 0);
  };
  auto wrapper = Make();
  target = wrapper.get();
  kvxtest::Watchdog watchdog(std::chrono::seconds(20), "host callbacks calling the wrapper");
  Post(*wrapper, WTS_SESSION_LOCK);
  Post(*wrapper, WTS_SESSION_UNLOCK);
  EXPECT_EQ(modes, (std::vector<HidManagerMode>{HidManagerMode::WTS2, HidManagerMode::Disconnected,
                                                HidManagerMode::WTS2}));
  // One entry although there were two switches: the lock sends nothing, and the unlock reports the
  // connection.
  EXPECT_EQ(telemetryKeys, (std::vector<std::wstring>{L"Session type=Connected"}))
      << "an initialisation's telemetry goes to the expansion";
  EXPECT_TRUE(lastExpansion->InitializationTelemetry);
}

TEST_F(HidManagerWrapperTest, TheLightsGoOffOnlyWhenALocalManagerGivesWayToTheDisconnectedOne) {
  struct Case {
    const char* name;
    std::optional<bool> setting;
    std::optional<HidManagerMode> override;  // none: the session is local
    // The row with the setting false expects the lights to go off as well: what counts is that the
    // setting is present, not its value.
    bool lightsOff;
  } cases[] = {
      {"setting present, local", false, std::nullopt, true},
      {"no setting, local", std::nullopt, std::nullopt, false},
      {"setting present, remote", true, HidManagerMode::WTS2, false},
  };
  for (const Case& c : cases) {
    turnOffLeds = c.setting;
    auto wrapper = Make(c.override);
    journal.Take();
    Post(*wrapper, WTS_SESSION_LOCK);
    // Without an override the scripted console session gives the Local mode, so the tag is taken
    // from that mode's number.
    const std::string tag = std::to_string(static_cast<uint32_t>(c.override.value_or(HidManagerMode::Local)));
    std::vector<std::string> expected = {tag + ":Close", tag + ":destroyed"};
    // The lights have to be switched off before Close, while the old manager can still take the
    // call. No Open is made in this test, and Close is sent all the same.
    if (c.lightsOff) expected.insert(expected.begin(), tag + ":SetLED 0 0 0 101");
    EXPECT_EQ(journal.Take(), expected) << c.name;
  }
}

// --- Session notifications -------------------------------------------------------------------

TEST_F(HidManagerWrapperTest, SessionCodesThatAskForNoDetectionOrRepeatAStateSwitchNothing) {
  devicesOf[4] = {{256, 1, ""}};
  struct Case {
    const char* name;
    // Posted one after the other, each handled before the next. 7 locks and 8 unlocks; the
    // remaining numbers are named by their rows.
    std::vector<WPARAM> codes;
    HidManagerMode mode;
    const char* log;
  } cases[] = {
      {"unknown code", {99}, HidManagerMode::WTS2, "WM_WTSSESSION_CHANGE: UNKNWON"},
      {"logon, logoff, remote control", {5, 6, 9}, HidManagerMode::WTS2, "WM_WTSSESSION_CHANGE: WTS_SESSION_LOGON"},
      {"console connect", {1}, HidManagerMode::WTS2, "WM_WTSSESSION_CHANGE: WTS_CONSOLE_CONNECT"},
      {"unlock while connected", {8}, HidManagerMode::WTS2, "re-using last mode"},
      {"lock twice", {7, 7}, HidManagerMode::Disconnected, "re-using last mode"},
      {"remote disconnect after console disconnect", {2, 4}, HidManagerMode::Disconnected, "re-using last mode"},
  };
  for (const Case& c : cases) {
    auto wrapper = Make();
    OpenWithRecorder(*wrapper);
    recorder.Clear();
    kvxtest::ClearLogRecords();
    for (WPARAM code : c.codes) Post(*wrapper, code);
    EXPECT_EQ(wrapper->CurrentMode(), c.mode) << c.name;
    EXPECT_TRUE(LogContains("", c.log)) << c.name;
    // The one listed device is removed once, even when two codes in a row ask for the disconnected
    // state.
    const size_t removals = c.mode == HidManagerMode::Disconnected ? 1 : 0;
    EXPECT_EQ(recorder.Take().size(), removals) << c.name << ": one switch at most";
  }
}

TEST_F(HidManagerWrapperTest, TheWindowIsRegisteredForSessionNotifications) {
  auto wrapper = Make();
  ASSERT_NE(wrapper->NotificationWindow(), nullptr);
  EXPECT_EQ(session.RegisteredWindows(), (std::vector<HWND>{wrapper->NotificationWindow()}));
  // Sent through the scripted session to the registered windows, and not posted to the window
  // directly as Post does.
  EXPECT_EQ(session.RaiseSessionChange(WTS_SESSION_LOCK, 1), 1);
  PumpMessages();
  EXPECT_EQ(wrapper->CurrentMode(), HidManagerMode::Disconnected);
  wrapper.reset();
  // The end of the wrapper has to take back its registration.
  EXPECT_TRUE(session.RegisteredWindows().empty());
}

TEST_F(HidManagerWrapperTest, OnlyANotSupportedFoundAtInitializationTurnsSessionEventsOff) {
  // No session-type answer: the detection fails and gives 12.
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, SessionAnswer::Failure(ERROR_ACCESS_DENIED));
  // No override, so the mode comes from asking the session, and that question fails here.
  auto first = Make(std::nullopt);
  EXPECT_EQ(first->CurrentMode(), HidManagerMode::NotSupported);
  EXPECT_FALSE(first->SessionEventsEnabled());
  Post(*first, WTS_SESSION_LOCK);
  EXPECT_EQ(first->CurrentMode(), HidManagerMode::NotSupported) << "notifications ignored";

  // A later wrapper of the session finds the 12 stored and detects afresh.
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, SessionAnswer::Bytes({0, 0}));
  // The first wrapper is still alive and both use the same block name, so the stored 12 is there
  // to be found.
  auto second = Make(std::nullopt);
  EXPECT_EQ(second->CurrentMode(), HidManagerMode::Local);
  EXPECT_TRUE(second->SessionEventsEnabled());
  Post(*second, WTS_SESSION_LOCK);
  // This wrapper does follow a lock, because a detected mode left its session events on.
  EXPECT_EQ(second->CurrentMode(), HidManagerMode::Disconnected);
}

// Whether the named event is set, seen as the dispatcher would see it.
bool EventIsSet(const wchar_t* name) {
  // Opens and does not create, so an event that does not exist counts as not set.
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!event) return false;
  // A timeout of zero asks for the state without waiting.
  const bool set = ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  ::CloseHandle(event);
  return set;
}

TEST_F(HidManagerWrapperTest, ALockAfterARemoteModeAsksThatChannelsDispatcherToEnd) {
  struct Case {
    HidManagerMode mode;
    // The event the lock has to set. The other channel's event, in the next field, has to stay
    // unset.
    const wchar_t* asked;
    const wchar_t* left;
  } cases[] = {
      {HidManagerMode::WTS2, L"KVXRequestDispatcher2Shutdown", L"KVXRequestDispatcherShutdown"},
      {HidManagerMode::Citrix1, L"KVXRequestDispatcherShutdown", L"KVXRequestDispatcher2Shutdown"},
  };
  for (const Case& c : cases) {
    auto wrapper = Make(c.mode);
    OpenWithRecorder(*wrapper);
    EXPECT_FALSE(EventIsSet(c.asked)) << "reset by the remote manager's creation";
    Post(*wrapper, WTS_SESSION_LOCK);
    EXPECT_TRUE(EventIsSet(c.asked));
    EXPECT_FALSE(EventIsSet(c.left));

    // The disconnected manager reports no devices and accepts the LED call, but refuses Open with
    // a code of its own.
    EXPECT_EQ(wrapper->GetNumHidDevices(0), 0u);
    EXPECT_EQ(wrapper->SetLED(0, 0, 0, 101), ERR_NONE);
    EXPECT_EQ(wrapper->Open(0, recorder.CallbackValue(), nullptr, 1, recorder.Context(), OrvelloSupport{},
                            QuenmarkSupport{}, Dolvane4Support{}),
              ERR_DISCONNECTED);
    Post(*wrapper, WTS_SESSION_UNLOCK);
    EXPECT_FALSE(EventIsSet(c.asked)) << "the next remote manager resets it";
  }
}

// --- Lifetime --------------------------------------------------------------------------------

TEST_F(HidManagerWrapperTest, TheEndStopsFileOperationsBeforeTheManagerGoes) {
  // The second argument adds the recording file operations, whose calls go to the same journal and
  // can be ordered against the manager's.
  auto wrapper = Make(HidManagerMode::WTS2, true);
  OpenWithRecorder(*wrapper);
  journal.Take();
  wrapper.reset();
  const std::vector<std::string> lines = journal.Take();
  ASSERT_GE(lines.size(), 2u);
  // Only the two ends are fixed: file operations stop first and the manager goes last. Lines in
  // between are left open.
  EXPECT_EQ(lines.front(), "files:Stop");
  EXPECT_EQ(lines.back(), "4:destroyed");
}

TEST_F(HidManagerWrapperTest, AManagerStillInUseIsReleasedOnTheWrappersThreadNotOnTheCallers) {
  devicesOf[4] = {{256, 1, ""}};
  HANDLE entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Armed once. The exchange in the hook turns it off again, so one count blocks and later ones
  // pass.
  std::atomic<bool> blockNextCount{false};
  prepare = [&](RecordingManager& m) {
    m.onCount = [&] {
      if (!blockNextCount.exchange(false)) return;
      ::SetEvent(entered);
      ::WaitForSingleObject(release, 10000);
    };
  };
  auto wrapper = Make();
  prepare = nullptr;
  // Set after Make, so that a count made during the construction cannot use up the block.
  blockNextCount = true;
  std::thread caller([&] { wrapper->GetNumHidDevices(0); });
  // From here on the caller is known to be inside the old manager, with a reference that keeps it
  // alive.
  ASSERT_EQ(::WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
  Post(*wrapper, WTS_SESSION_LOCK);  // replaces the manager the caller is inside
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"4:Close"})) << "closed, still alive";
  ::SetEvent(release);
  caller.join();
  // The caller has left the manager, yet no end is recorded. The wrapper still holds a reference,
  // so the destructor does not run on the caller's thread.
  EXPECT_TRUE(journal.Take().empty()) << "the caller's reference was not the last";
  Post(*wrapper, WTS_SESSION_UNLOCK);
  // Reads "destroyed" and not "destroyed elsewhere", which shows that it ended on the thread that
  // built it.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"4:destroyed"})) << "let go by the next switch";
  ::CloseHandle(entered);
  ::CloseHandle(release);
}

TEST_F(HidManagerWrapperTest, AManagerOutlivingTheWrapperNoLongerReachesIt) {
  devicesOf[4] = {{256, 1, ""}};
  keepManagers = true;
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  recorder.Clear();
  wrapper.reset();
  ASSERT_EQ(kept.size(), 1u);
  // The kept manager still has the callback from its Open, so both calls go out after the wrapper
  // is gone. They have to end without an event and without touching freed memory.
  kept[0]->FireFromThread(256, 1, KVXUSB_MSG_BUTTON, 3);
  kept[0]->FireFromThread(256, 1, KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_REMOVED);
  EXPECT_TRUE(recorder.Take().empty());
  // Drops the last reference, and the destructor writes its line at once.
  kept.clear();
  EXPECT_EQ(journal.Take().back(), "4:destroyed");
}

TEST_F(HidManagerWrapperTest, DestroyedOnAnotherThreadItsWindowGoesOnItsOwnThread) {
  auto wrapper = Make();
  const HWND window = wrapper->NotificationWindow();
  ASSERT_NE(window, nullptr);
  // The join makes sure that the wrapper's destructor has finished before anything is checked.
  std::thread([&] { wrapper.reset(); }).join();
  EXPECT_TRUE(session.RegisteredWindows().empty());
  // Windows lets a window be destroyed only by the thread that created it, so the other thread can
  // do no more than ask for it.
  PumpMessages();  // the window's own thread finishes the destruction
  HiddenWindow::FinishPendingDestroys();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(HiddenWindow::PendingDestroyCount(), 0u);
}

TEST_F(HidManagerWrapperTest, AThousandSwitchesWhileOtherThreadsCallAndEventsFire) {
  devicesOf[4] = {{256, 1, "R:\\"}, {257, 2, ""}};
  // Each manager starts sending button events as soon as it is opened, and so also in the middle
  // of the switch that opens it.
  prepare = [](RecordingManager& m) { m.onOpen = [](RecordingManager& self) { self.StartChatter(); }; };
  auto wrapper = Make();
  OpenWithRecorder(*wrapper);
  // A thousand switches and their callers would fill the journal with lines that nobody reads.
  journal.enabled = false;
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      while (!done) {
        wrapper->GetNumHidDevices(0);
        _KVXUSB_DeviceInfo info{};
        wrapper->GetDeviceInfo(0, &info);
        // Each of the three threads adds a call of its own: one that changes the callback, one
        // that records a setting and one that is passed on to the manager.
        if (i == 0) wrapper->Activate(0, recorder.CallbackValue());
        if (i == 1) wrapper->SetGQTConfiguration(3);
        if (i == 2) wrapper->SetLED(0, 0, 0, 101);
        ::Sleep(1);
      }
    });
  }
  {
    kvxtest::Watchdog watchdog(std::chrono::seconds(240), "1000 switches");
    // Even rounds lock and odd rounds unlock. The last round, 999, is an unlock, so the wrapper
    // ends in WTS2.
    for (int i = 0; i < 1000; ++i) Post(*wrapper, i % 2 == 0 ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK);
    done = true;
    for (std::thread& caller : callers) caller.join();
  }
  EXPECT_EQ(wrapper->CurrentMode(), HidManagerMode::WTS2);
  // Ended before the messages are counted, so no events are still on their way and a removal sent
  // by the end itself would show up in the sum.
  wrapper.reset();
  size_t removals = 0;
  for (const DeviceMessage& m : recorder.Messages()) {
    if (m.uMsg == KVXUSB_MSG_DEVICE_CHANGE && m.param1 == KVXUSB_CONNECT_REMOVED) ++removals;
  }
  // 500 locks with two devices each give 1000. Fewer would mean a lost removal and more a device
  // announced as gone twice.
  EXPECT_EQ(removals, 500u * 2u) << "two removals per lock";
}

}  // namespace
