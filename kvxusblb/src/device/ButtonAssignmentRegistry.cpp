// ButtonAssignmentRegistry: the button values under "ButtonAssignment" and "SequenceEnabled".
#include "device/ButtonAssignmentRegistry.h"

#include <cstdio>

#include "CommonLib/Log.h"
#include "CommonLib/ScopedRegKey.h"
#include "device/SequenceButtonMapper.h"

namespace {

void ButtonValueName(uint32_t button, char (&name)[12]) {
  std::snprintf(name, sizeof name, "%u", button);
}

bool QueryDword(HKEY key, const char* name, uint32_t& value, LONG& error) {
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  error = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (error == ERROR_MORE_DATA) error = ERROR_INVALID_DATA;  // larger than a REG_DWORD
  if (error != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof data) {
    error = ERROR_INVALID_DATA;
    return false;
  }
  value = data;
  return true;
}

uint32_t LastIndex(uint32_t last) {
  return last < ButtonAssignmentRegistry::kTableSize
             ? last
             : static_cast<uint32_t>(ButtonAssignmentRegistry::kTableSize - 1);
}

}  // namespace

bool ButtonAssignmentRegistry::SaveButtons(HKEY deviceKey, uint32_t first, uint32_t last,
                                           const ButtonTable& table) {
  ScopedRegKey buttons;
  LONG error = buttons.Create(deviceKey, kButtonAssignmentKey, KEY_SET_VALUE);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to create Registry Path");
    return false;
  }
  for (uint32_t button = first; button <= LastIndex(last); ++button) {
    char name[12];
    ButtonValueName(button, name);
    DWORD data = table[button];
    RegSetValueExA(buttons.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof data);
  }
  return true;
}

bool ButtonAssignmentRegistry::LoadButtons(HKEY deviceKey, uint32_t first, uint32_t last,
                                           ButtonTable& table) {
  ScopedRegKey buttons;
  LONG error = buttons.Open(deviceKey, kButtonAssignmentKey, KEY_QUERY_VALUE);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to open Registry Path");
    return false;
  }
  for (uint32_t button = first; button <= LastIndex(last); ++button) {
    char name[12];
    ButtonValueName(button, name);
    uint32_t value = 0;
    LONG valueError = ERROR_SUCCESS;
    if (QueryDword(buttons.Get(), name, value, valueError)) {
      table[button] = value;
    } else if (valueError == ERROR_INVALID_DATA) {
      KVX_LOG_VALUE("malformed button assignment ignored", "%s", name);
    }
  }
  return true;
}

bool ButtonAssignmentRegistry::SaveSequenceEnabled(HKEY deviceKey, uint32_t value) {
  DWORD data = value;
  LONG error = RegSetValueExA(deviceKey, kSequenceEnabledValue, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof data);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to Set Value from Registry");
    return false;
  }
  return true;
}

bool ButtonAssignmentRegistry::LoadSequenceEnabled(HKEY deviceKey, uint32_t& value) {
  LONG error = ERROR_SUCCESS;
  if (!QueryDword(deviceKey, kSequenceEnabledValue, value, error)) {
    KVX_LOG_ERROR_CODE(error, "failed to Query Value from Registry");
    return false;
  }
  return true;
}

bool ButtonAssignmentRegistry::SaveSequenceSwitch(HKEY deviceKey,
                                                  const SequenceButtonMapper& mapper) {
  return SaveSequenceEnabled(deviceKey, mapper.SequenceEnabled());
}

bool ButtonAssignmentRegistry::LoadSequenceSwitch(HKEY deviceKey, SequenceButtonMapper& mapper) {
  uint32_t enabled = mapper.SequenceEnabled();
  if (!LoadSequenceEnabled(deviceKey, enabled)) return false;
  mapper.SetSequenceEnabled(enabled);
  return true;
}
