// The other maker's DS recorder in EngineHost.exe with the simulated-bus plug-in: plugged with
// as=olympus and given its drive with drive ... of=NAME, it arrives (40) only once its drive is
// found, and its record carries the maker's ids.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;
using enginehosttest::SimPluginArgument;

// Remote client 1 opens its HID manager with the other maker's devices (method 1, 1) and
// activates them (method 3).
constexpr char kOpenWithOtherMakers[] =
    "in 01000000 0100 00000000 01000000\n"
    "in 01000000 0300 00000000\n";

// The arrival of client 1's first device (devInstance 256) with devId 0x50520911: uMsg 3, 40.
constexpr char kRecorderArrival[] =
    "out 01000000c800000000000001000011095250030000002800000000000000";

class TempFolder {
 public:
  TempFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx ds " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_path.c_str(), nullptr);
  }
  ~TempFolder() { RemoveDirectoryA(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

HostOutcome RunSession(const std::string& script) {
  ScriptFile file(script);
  return RunEngineHost(file.Argument() + L" " + SimPluginArgument());
}

TEST(EngineHostOtherMakers, ARecorderArrivesOnceItsDriveIsThere) {
  TempFolder folder;
  HostOutcome withDrive = RunSession(std::string(kOpenWithOtherMakers) +
                                     "plug ds 523 as=olympus\n"
                                     "drive Q: \"" + folder.Path() + "\" of=ds\n"
                                     "wait 2500\n");
  EXPECT_EQ(0u, withDrive.exitCode) << withDrive.err;
  EXPECT_NE(std::string::npos, withDrive.out.find(kRecorderArrival)) << withDrive.out;

  HostOutcome withoutDrive = RunSession(std::string(kOpenWithOtherMakers) +
                                        "plug ds 523 as=olympus\nwait 1500\n");
  EXPECT_EQ(0u, withoutDrive.exitCode) << withoutDrive.err;
  EXPECT_EQ(std::string::npos, withoutDrive.out.find(kRecorderArrival)) << withoutDrive.out;
}

TEST(EngineHostOtherMakers, ADriveOfAnUnknownOrDrivelessDeviceIsRefused) {
  TempFolder folder;
  const struct {
    const char* owner;
    const char* reason;
  } cases[] = {
      {"pedal", "refused drive Q: the simulated bus took no drive there"},
      {"nobody", "no device named nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    HostOutcome run = RunSession("plug pedal 6212 as=buttons\ndrive Q: \"" + folder.Path() +
                                 "\" of=" + c.owner + "\n");
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
}

}  // namespace
