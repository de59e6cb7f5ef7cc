// Parity of the remote HID-manager server with a local manager: every slot that travels is run
// on the server, whose far end is the simulated-bus plug-in with a foot switch and a
// report-level microphone, and on a CHidManager over an in-process simulated bus with the same
// two devices. Status and out-values must agree, apart from what the wire does not carry (the
// device text, the last 4 bytes of a keyboard configuration, the third value of a button
// message and the alternate message read back, the last button events' unset outputs).
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "SimBus/SimHidBus.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "support/DispatcherClientSupport.h"
#include "support/HopFixture.h"

namespace {


constexpr DWORD kAnswerMs = 20000;
constexpr uint16_t kMaker = 0x0911;
constexpr uint16_t kFootSwitch = 6212;
constexpr uint16_t kMicrophone = 6264;
constexpr uint32_t kFirstInstance = 256;

// The device the table's calls select: each run of the table takes one of the two.
uint32_t g_target = kFirstInstance;

uint64_t IgnoringCallback(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) {
  return 0;
}

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

template <typename Record>
std::string HexOf(const Record& record) {
  return Hex(&record, sizeof(record));
}

// One slot's call and what it gives back, as text.
struct Slot {
  const char* name;
  std::function<std::string(CHidManagerBase&)> run;
};

std::string Status(HidManagerError status) { return "status " + std::to_string(status); }

template <typename... Values>
std::string Result(HidManagerError status, const Values&... values) {
  std::ostringstream text;
  text << Status(status);
  ((text << ' ' << values), ...);
  return text.str();
}

_KVXUSB_DeviceInfo WithoutDeviceText(_KVXUSB_DeviceInfo info) {
  std::memset(info.strDeviceData, 0, sizeof(info.strDeviceData));
  return info;
}

// The other of the two devices.
uint32_t OtherDevice() { return g_target == kFirstInstance ? kFirstInstance + 1 : kFirstInstance; }

const std::vector<Slot>& Slots() {
  const ConfigButtons button{1};
  static const std::vector<Slot> slots = {
      {"GetZMRNumber", [](CHidManagerBase& m) {
         uint16_t value = 0;
         HidManagerError s = m.GetZMRNumber(g_target, &value);
         return Result(s, value);
       }},
      {"GetSerialNumber", [](CHidManagerBase& m) {
         char text[25] = "x";
         HidManagerError s = m.GetSerialNumber(g_target, text, sizeof(text));
         // The server hands a text over only with status 0; a failing device may empty it.
         return Result(s, s == ERR_NONE ? text : "");
       }},
      {"SetLED", [](CHidManagerBase& m) { return Status(m.SetLED(0, 0, 0, 1)); }},
      {"AssignButtonToEvent, GetButtonEvent", [button](CHidManagerBase& m) {
         ConfigEvents event{};
         HidManagerError set = m.AssignButtonToEvent(g_target, button, ConfigEvents{2});
         HidManagerError get = m.GetButtonEvent(g_target, button, &event);
         return Result(set, get, static_cast<uint32_t>(event));
       }},
      {"keyboard events", [button](CHidManagerBase& m) {
         uint16_t mod = 0, usage = 0;
         uint32_t internal = 0;
         HidManagerError set = m.AssignButtonToKeyboardEvent(g_target, button, 1, 4, 0);
         HidManagerError get = m.GetButtonKeyboardEvent(g_target, button, &mod, &usage,
                                                         &internal);
         return Result(set, get, mod, usage, internal);
       }},
      {"browser events", [button](CHidManagerBase& m) {
         uint16_t mod = 0, usage = 0;
         uint32_t internal = 0, flag = 0;
         HidManagerError set = m.AssignButtonToBrowserEvent(g_target, button, 1, 5, 0, 0);
         HidManagerError get = m.GetButtonBrowserEvent(g_target, button, &mod, &usage,
                                                        &internal, &flag);
         return Result(set, get, mod, usage, internal);
       }},
      {"speech-recognition events", [button](CHidManagerBase& m) {
         uint16_t mod = 0, usage = 0;
         uint32_t internal = 0, flag = 0;
         HidManagerError set = m.AssignButtonToWindowsSREvent(g_target, button, 2, 6, 0, 0);
         HidManagerError get = m.GetButtonWindowsSREvent(g_target, button, &mod, &usage,
                                                          &internal, &flag);
         return Result(set, get, mod, usage, internal);
       }},
      {"dictation events", [button](CHidManagerBase& m) {
         uint16_t mod = 0, usage = 0;
         uint32_t internal = 0, flag = 0;
         HidManagerError set =
             m.AssignButtonToDragonForWindowsEvent(g_target, button, 3, 7, 0, 0);
         HidManagerError get = m.GetButtonDragonForWindowsEvent(g_target, button, &mod,
                                                                 &usage, &internal, &flag);
         return Result(set, get, mod, usage, internal);
       }},
      {"event mode", [](CHidManagerBase& m) {
         EventMode mode{};
         HidManagerError set = m.SetEventMode(0, EventMode{1});
         HidManagerError get = m.GetEventMode(g_target, &mode);
         return Result(set, get, static_cast<uint32_t>(mode));
       }},
      {"configuration flags of the manager", [](CHidManagerBase& m) {
         uint32_t flags = 0;
         HidManagerError set = m.SetGQTConfiguration(0);
         HidManagerError get = m.GetGQTConfiguration(&flags);
         return Result(set, get, flags);
       }},
      {"GetLastButtonEvents", [](CHidManagerBase& m) {
         uint16_t first = 0, second = 0;
         return Status(m.GetLastButtonEvents(g_target, &first, &second));
       }},
      {"barcode trigger", [button](CHidManagerBase& m) {
         int32_t on = 0;
         HidManagerError set = m.SetBarcodeTriggerButton(g_target, button, 1);
         HidManagerError get = m.GetBarcodeTriggerButton(g_target, button, &on);
         return Result(set, get, on);
       }},
      {"device configuration record", [](CHidManagerBase& m) {
         _KVXUSB_DeviceConfiguration record{};
         HidManagerError get = m.GetDeviceConfiguration(g_target, &record);
         HidManagerError set = m.SetDeviceConfiguration(g_target, record);
         return Result(get, set, HexOf(record));
       }},
      {"device configuration flags", [](CHidManagerBase& m) {
         uint32_t flags = 0;
         HidManagerError set = m.SetDeviceConfiguration(g_target, uint32_t{0});
         HidManagerError get = m.GetDeviceConfiguration(g_target, &flags);
         return Result(set, get, flags);
       }},
      {"GetDeviceStatus", [](CHidManagerBase& m) {
         _KVXUSB_DeviceStatus status{};
         HidManagerError s = m.GetDeviceStatus(g_target, &status);
         return Result(s, HexOf(status));
       }},
      {"UpgradeFirmware", [](CHidManagerBase& m) {
         const uint8_t image[16] = {1, 2, 3};
         return Status(m.UpgradeFirmware(g_target, image, sizeof(image)));
       }},
      {"trackball sensitivity", [](CHidManagerBase& m) {
         TrackballSensitivity value{};
         HidManagerError set = m.SetTrackballSensitivity(g_target, TrackballSensitivity{1});
         HidManagerError get = m.GetTrackballSensitivity(g_target, &value);
         return Result(set, get, static_cast<uint32_t>(value));
       }},
      {"code page", [](CHidManagerBase& m) {
         uint16_t first = 1, second = 2;
         uint8_t third = 3;
         HidManagerError set = m.WriteCodepage(g_target, 1, 2, 3);
         HidManagerError get = m.ReadCodepage(g_target, &first, &second, &third);
         return Result(set, get, first, second, static_cast<uint32_t>(third));
       }},
      {"GetNumHidDevices", [](CHidManagerBase& m) {
         return std::to_string(m.GetNumHidDevices(0)) + " " +
                std::to_string(m.GetNumHidDevices(OtherDevice()));
       }},
      {"DisplayState", [](CHidManagerBase& m) { return Status(m.DisplayState(0, 6)); }},
      {"SetCommandMode", [](CHidManagerBase& m) { return Status(m.SetCommandMode(0, 202)); }},
      {"GetDeviceInfo", [](CHidManagerBase& m) {
         _KVXUSB_DeviceInfo first{}, second{}, beyond{};
         HidManagerError a = m.GetDeviceInfo(0, &first);
         HidManagerError b = m.GetDeviceInfo(1, &second);
         HidManagerError c = m.GetDeviceInfo(2, &beyond);
         return Result(a, b, c, HexOf(WithoutDeviceText(first)),
                       HexOf(WithoutDeviceText(second)));
       }},
      {"GetDeviceInfoFromId", [](CHidManagerBase& m) {
         _KVXUSB_DeviceInfo info{};
         HidManagerError s = m.GetDeviceInfoFromId(OtherDevice(), &info);
         return Result(s, HexOf(WithoutDeviceText(info)));
       }},
      {"direct mode", [](CHidManagerBase& m) {
         uint32_t on = 7;
         HidManagerError set = m.SetDirectMode(0, 0);
         HidManagerError get = m.GetDirectMode(&on);
         return Result(set, get, on);
       }},
      {"SetLedMode", [](CHidManagerBase& m) { return Status(m.SetLedMode(0, 101)); }},
      {"GetProductString", [](CHidManagerBase& m) {
         char text[40] = "x";
         HidManagerError s = m.GetProductString(g_target, text, sizeof(text));
         return Result(s, text);
       }},
      {"GetFeatureIdentifier", [](CHidManagerBase& m) {
         uint16_t value = 0;
         HidManagerError s = m.GetFeatureIdentifier(g_target, &value);
         return Result(s, value);
       }},
      {"TransferSettings", [](CHidManagerBase& m) {
         uint8_t block[64] = {9};
         HidManagerError s = m.TransferSettings(g_target, KVXUSB_TRANSFER_GETKEYWORD2, block);
         return Result(s, Hex(block, sizeof(block)));
       }},
      {"SetCommandModeEx", [](CHidManagerBase& m) {
         uint8_t block1[64] = {1, 2, 3, 4};
         uint8_t block2[20] = {5};
         HidManagerError s = m.SetCommandModeEx(g_target, 1101, block1, block2);
         return Result(s, Hex(block1, sizeof(block1)), Hex(block2, sizeof(block2)));
       }},
      {"button messages", [](CHidManagerBase& m) {
         uint32_t message = 0, alternate = 0;
         HidManagerError set = m.AssignButtonToMessage(g_target, 1, 0x100, 0);
         HidManagerError get = m.GetButtonMessage(g_target, 1, &message, &alternate);
         return Result(set, get, message);
       }},
      {"device-info arrivals", [](CHidManagerBase& m) {
         int32_t enabled = 5;
         HidManagerError set = m.EnableDeviceConnectedWithDeviceInfo(0);
         HidManagerError get = m.GetDeviceConnectedWithDeviceInfoEnabled(&enabled);
         return Result(set, get, enabled);
       }},
      {"GetAllDeviceDescriptions", [](CHidManagerBase& m) {
         std::vector<_KVXUSB_DeviceDescription> descriptions;
         HidManagerError s = m.GetAllDeviceDescriptions(descriptions);
         std::string text = Status(s);
         for (const auto& d : descriptions) text += " " + HexOf(d);
         return text;
       }},
      {"GetAll3rdPartyDevices", [](CHidManagerBase& m) {
         std::vector<KVXUSB_3rdPartyDevice> devices;
         HidManagerError s = m.GetAll3rdPartyDevices(devices);
         return Result(s, devices.size());
       }},
      {"ResetToFactoryDefaults", [](CHidManagerBase& m) {
         return Status(m.ResetToFactoryDefaults(g_target));
       }},
      {"Deactivate, Activate", [](CHidManagerBase& m) {
         HidManagerError off = m.Deactivate(0);
         HidManagerError on = m.Activate(0, 0);
         return Result(off, on);
       }},
  };
  return slots;
}

class RemoteServerParity : public kvxtest::HopFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartHop());
  }

  void ReleaseHopUsers() override {
    m_server.reset();
    m_reference.reset();
  }

  // The same two devices on both sides (instances 256 and 257), plugged in the same order before either opens.
  void PlugDevices() {
    ASSERT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
    ASSERT_EQ("ok", m_farEnd->Control("plug mic 6264 buttons=3"));
    m_bus.Plug(simbus::ButtonDevice(kMaker, kFootSwitch, 3, 2, 2));
    m_bus.Plug(simbus::ButtonDevice(kMaker, kMicrophone, 3, 2, 2));
  }

  HidManagerError OpenBoth() {
    const uint64_t callback = HidDeviceCallbackToValue(&IgnoringCallback);
    m_server = std::make_unique<HidManagerRemoteServer>(HidManagerMode::Citrix2,
                                                        kvxtest::ExpansionFor(), kAnswerMs);
    const HidManagerError remote =
        m_server->Open(0, callback, nullptr, 0, 1, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                       DOLVANE4_SUPPORT_NONE);
    const HidManagerError local =
        m_reference->Open(0, callback, ::GetModuleHandleW(nullptr), 0, 1, ORVELLO_SUPPORT_NONE,
                          QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE);
    EXPECT_EQ(remote, local);
    if (remote != local || remote != ERR_NONE) return ERR_FAILURE;
    const HidManagerError remoteActivation = m_server->Activate(0, 0);
    EXPECT_EQ(remoteActivation, m_reference->Activate(0, 0));
    return remoteActivation;
  }

  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_installed{&m_bus};
  kvxtest::ScratchUserRegistry m_registry{"KvxRemoteParity"};
  std::unique_ptr<CHidManager> m_reference = std::make_unique<CHidManager>();
  std::unique_ptr<HidManagerRemoteServer> m_server;
};

TEST_F(RemoteServerParity, EverySlotThatTravelsAnswersAsTheLocalManager) {
  PlugDevices();
  ASSERT_EQ(OpenBoth(), ERR_NONE);
  // The local manager's devices register for their removal asynchronously; the remote ones
  // were found when the far end opened.
  ::Sleep(500);
  for (uint32_t target : {kFirstInstance, kFirstInstance + 1}) {
    g_target = target;
    for (const Slot& slot : Slots()) {
      EXPECT_EQ(slot.run(*m_server), slot.run(*m_reference)) << slot.name << " on " << target;
    }
  }
  EXPECT_EQ(m_server->Close(0), m_reference->Close(0));
}

}  // namespace
