// What the dispatcher stand-in is asked to do: its mode (and from it the channel entry) and
// the faults it plays. Read from the command line (the mode name first, then switches) and
// from the environment variable KVX_DISPATCHER_OPTIONS (switches separated by blanks), which a
// stand-in started by the server library inherits from the test that starts the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommonLib/ChannelTable.h"

enum class HandshakeFault { None, Short, WrongId, Rejected, WrongVersion };

struct StandInOptions {
  std::wstring modeName = L"RegistryCompatibility";
  uint32_t mode = 13;
  RemoteChannelId channel = RemoteChannelId::FirstChannel;

  HandshakeFault handshake = HandshakeFault::None;
  bool shutdownAlreadySet = false;
  bool mutexWithoutShutdownEvent = false;
  bool neverInitialized = false;
  bool connectedHeldClear = false;
  uint32_t responseDelayMs = 0;
  bool dropResponses = false;
  std::optional<std::vector<uint8_t>> replacementResponse;
  std::optional<std::vector<uint8_t>> injectedMessage;
  bool olderClient = false;
  bool firstGeneration = false;
  // Bytes written over every answer of one method, from an offset of its unwrapped form on.
  struct ResponsePatch {
    uint16_t methodId = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  std::optional<ResponsePatch> responsePatch;
  std::optional<uint16_t> disconnectAfterMethod;
  bool overLongMessage = false;
  bool breakPipe = false;

  std::wstring recordPath;
  // Where the moments of every message are written when the stand-in stops (TransitLog.h).
  std::wstring timingPath;
  // The far end's largest chunk (its engine's MaximumWriteSize - 1).
  uint32_t chunkSize = 65531;
};

inline constexpr wchar_t kOptionsVariable[] = L"KVX_DISPATCHER_OPTIONS";

// Fills the options from the arguments after the program name; false with a reason for an
// unknown mode or switch.
bool ParseStandInOptions(const std::vector<std::wstring>& arguments, StandInOptions& options,
                         std::wstring& error);

// Splits a switch list at blanks.
std::vector<std::wstring> SplitSwitches(const std::wstring& text);
