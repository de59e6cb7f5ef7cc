// The machine's and the user's settings for the front of a double hop.
#pragma once

#include <optional>

#include "ServerLib/HidManagerMode.h"

// The "Override" text (HKLM first, then HKCU; 64-bit view) parsed as a mode: one of 0-10, or
// NotSupported for a text that names none; nothing when neither holds a readable REG_SZ.
std::optional<HidManagerMode> ReadModeOverride();

// An older dispatcher left its REG_SZ "Dispatcher" in the 32-bit view of the control-panel key.
bool IsOldDispatcherInstalled();
