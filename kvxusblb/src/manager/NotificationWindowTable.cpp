// The process-wide table of notification windows.
#include "manager/NotificationWindowTable.h"

#include <array>
#include <mutex>
#include <utility>

#include "manager/DeviceNotificationHandler.h"

namespace kvxusb {

namespace {

struct Table {
  std::mutex lock;
  std::array<std::pair<HWND, CDeviceNotificationHandler*>, CDeviceNotificationHandler::kMaxWindows>
      entries{};
  size_t count = 0;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

bool NotificationWindowTable::Add(HWND window, CDeviceNotificationHandler* handler) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.count >= table.entries.size()) return false;
  table.entries[table.count++] = {window, handler};
  return true;
}

void NotificationWindowTable::Remove(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].first != window) continue;
    table.entries[i] = table.entries[--table.count];
    table.entries[table.count] = {nullptr, nullptr};
    return;
  }
}

CDeviceNotificationHandler* NotificationWindowTable::Find(HWND window) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].first == window) return table.entries[i].second;
  }
  return nullptr;
}

size_t NotificationWindowTable::Count() {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.count;
}

}  // namespace kvxusb
