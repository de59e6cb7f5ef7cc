// The control pipe of the engine host's far-end mode, shared by the host and the tests that
// drive it.
//
// The far end creates the pipe once its plug-in is open and its channel pipes are served, so a
// test that has connected to it can connect to the channel at once. Message mode both ways: one
// message is one script line; the answer is one message whose first line is "ok" or
// "error: <text>", followed by the lines the command printed. The far end ends when the pipe
// closes.
#pragma once

#include <string>

namespace enginehost {

// \\.\pipe\KvxFarEnd_<farEnd>_Control: beside the channel pipes of the same far end, under a
// name no channel has (channel names are seven characters).
inline std::wstring FarEndControlPipeName(const std::wstring& farEnd) {
  return L"\\\\.\\pipe\\KvxFarEnd_" + farEnd + L"_Control";
}

// The key below HKEY_CURRENT_USER that stands for HKEY_LOCAL_MACHINE in the far end's process,
// so that machine-wide settings a test writes for its other processes miss the far end's
// plug-in; a test may put the far end's own machine settings there. Removed when the far end
// ends.
inline std::wstring FarEndMachineKeyPath(const std::wstring& farEnd) {
  return L"Software\\KvxFarEnd\\" + farEnd;
}

inline constexpr char kFarEndAnswerOk[] = "ok";
inline constexpr char kFarEndAnswerErrorPrefix[] = "error: ";

// The largest control line, and the largest answer (a longer one is cut there).
inline constexpr unsigned kFarEndControlLineBytes = 64 * 1024;
inline constexpr unsigned kFarEndAnswerBytes = 4 * 1024 * 1024;

}  // namespace enginehost
