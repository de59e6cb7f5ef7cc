// Names, parsing and classes of the HID-manager modes. Stateless; usable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CommonLib/ChannelTable.h"
#include "ServerLib/HidManagerMode.h"

class HidManagerModeHelper {
 public:
  // Rows of the name table, one per mode in value order.
  static constexpr size_t kModeCount = 14;

  // The remote channel of a mode that has one; logs and throws std::runtime_error for any
  // other (callers reach it only with remote modes).
  static RemoteChannelId GetChannelId(HidManagerMode mode);

  // 1, 2, 3 and 13.
  static bool IsCompatibilityMode(HidManagerMode mode);
  // 1 to 9.
  static bool IsRemoteMode(HidManagerMode mode);

  // The mode whose name the text is, ASCII letters without regard to case; NotSupported (logged)
  // when it names none of the parsable modes 0-10.
  static HidManagerMode Parse(const std::wstring& text);

  // The mode's name; empty (logged) for a value outside the table.
  static std::wstring_view ToString(HidManagerMode mode);
};
