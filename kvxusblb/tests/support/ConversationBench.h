// Test support: a device family's conversation with its device as a table of rows.
//
// A row is one HID-manager call and everything the call has to cause: the reports it has to
// write on the wire, in order, each with what the simulated device answers to it; the status
// it returns and the values it hands out. The bench opens a real device manager over the
// simulated HID bus with the interfaces of one physical device attached, so each row checks
// the whole way from the manager through the device list, the family class and the report
// channel down to the bytes, and the answer back up.
//
//   ConversationBench bench({ButtonDevice(0x0911, 9490, 9, 3, 2)});
//   bench.PlayAll({
//       {"LED 0 in state 1",
//        Call([](CHidManagerBase& m, uint32_t id) { return m.SetLED(id, 0, 0, 1); }),
//        {{0, {0x00, 125}}}},
//   });
//
// The rows of one table run one after the other on the same device, as a real conversation
// does; a row may inject a fault on the bus before its call (`before`).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "factory/ReportLevelFamilies.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

namespace conversation {

using simbus::Bytes;
using Interfaces = std::vector<simbus::SimHidBus::DeviceId>;

// The values a call handed out through its out parameters, by name.
using OutValues = std::map<std::string, uint64_t>;

struct Outcome {
  HidManagerError status = ERR_NONE;
  OutValues outs;
};

// The call of a row, given the manager and the attached device's instance number.
using ManagerCall = std::function<Outcome(CHidManagerBase& manager, uint32_t hidDevId)>;

// A call that hands out nothing.
inline ManagerCall Call(std::function<HidManagerError(CHidManagerBase&, uint32_t)> call) {
  return [call](CHidManagerBase& manager, uint32_t hidDevId) {
    return Outcome{call(manager, hidDevId), {}};
  };
}

// One report written on the wire and what the device answers to it.
struct Exchange {
  size_t interfaceIndex = 0;  // which of the bench's interfaces carries it
  Bytes written = {};         // the whole report, report id in byte 0
  std::vector<simbus::SimStep> answer = {};  // input reports sent back; empty: silent
};

struct Row {
  std::string name = {};
  ManagerCall call = {};
  std::vector<Exchange> wire = {};  // every report the call writes, in order
  HidManagerError status = ERR_NONE;
  OutValues outs = {};
  // Runs before the call, e.g. to make the next write fail.
  std::function<void(simbus::SimHidBus& bus, const Interfaces& interfaces)> before = {};
};

class ConversationBench {
 public:
  // Attaches the interfaces of one physical device (in the order rows index them) and opens a
  // manager that finds it.
  explicit ConversationBench(const std::vector<simbus::SimDeviceSpec>& interfaces,
                             DeviceFactory factory = ReportLevelFamilyFactory()) {
    for (const simbus::SimDeviceSpec& spec : interfaces) {
      m_interfaces.push_back(m_bus.AddDevice(spec));
    }
    CHidManager::Options options;
    options.factory = std::move(factory);
    options.createDiskDevice = nullptr;
    options.installWaitMs = 0;
    m_manager = std::make_unique<CHidManager>(std::move(options));
    m_opened = m_manager->Open(0, HidDeviceCallbackToValue(&IgnoreEvent),
                               GetModuleHandleW(nullptr), 1, 0, ORVELLO_SUPPORT_NONE,
                               QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_ALL);
    std::vector<_KVXUSB_DeviceDescription> devices;
    m_manager->GetAllDeviceDescriptions(devices);
    if (!devices.empty()) m_instance = devices.front().dwDevInstance;
    EXPECT_EQ(m_opened, ERR_NONE);
    EXPECT_EQ(devices.size(), 1u) << "the manager found the device";
  }
  ~ConversationBench() { m_manager.reset(); }
  ConversationBench(const ConversationBench&) = delete;
  ConversationBench& operator=(const ConversationBench&) = delete;

  // Plays one row and reports every difference as a failure naming the row.
  void Play(const Row& row) {
    SCOPED_TRACE(row.name);
    for (simbus::SimHidBus::DeviceId id : m_interfaces) {
      m_bus.ClearAnswers(id);
      m_bus.TakeWrittenReports(id);
    }
    for (const Exchange& exchange : row.wire) {
      if (exchange.answer.empty()) continue;
      m_bus.OnOutputReport(m_interfaces.at(exchange.interfaceIndex),
                           simbus::MatchPrefix(exchange.written), exchange.answer, 1);
    }
    if (row.before) row.before(m_bus, m_interfaces);
    Outcome outcome = row.call(*m_manager, m_instance);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.outs, row.outs);
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
      std::vector<Bytes> expected;
      for (const Exchange& exchange : row.wire) {
        if (exchange.interfaceIndex == i) expected.push_back(exchange.written);
      }
      EXPECT_EQ(m_bus.TakeWrittenReports(m_interfaces[i]), expected) << "interface " << i;
    }
  }
  void PlayAll(const std::vector<Row>& rows) {
    for (const Row& row : rows) Play(row);
  }

  bool Opened() const { return m_opened == ERR_NONE && m_instance != 0; }
  uint32_t DeviceInstance() const { return m_instance; }
  simbus::SimHidBus& Bus() { return m_bus; }
  const Interfaces& InterfaceIds() const { return m_interfaces; }
  CHidManager& Manager() { return *m_manager; }

 private:
  static uint64_t IgnoreEvent(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) {
    return 0;
  }

  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_installed{&m_bus};
  kvxtest::ScratchUserRegistry m_registry{"KvxConversationTests"};
  Interfaces m_interfaces;
  std::unique_ptr<CHidManager> m_manager;
  HidManagerError m_opened = ERR_FAILURE;
  uint32_t m_instance = 0;
};

}  // namespace conversation
