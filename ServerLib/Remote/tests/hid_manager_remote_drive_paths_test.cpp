// The drive path of a recorder's drive-ready event through the hop, as the server's callback
// gets it in each session kind: the far end's plug-in sends its configured server path, the
// server rewrites it for the session. A program of its own: the WTS mode reaches the native
// session stand-in (run with the native override of wtsapi32), which the other hop tests do not
// load.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "EngineHost/FarEndControl.h"
#include "EngineHost/testing/FarEndHost.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "StandIns/StandInModule.h"
#include "support/DispatcherClientSupport.h"

namespace {

using dispatchertest::StopDispatchers;

constexpr DWORD kAnswerMs = 20000;
constexpr uint64_t kContext = 0x5151;
// Kept clear of the letters other tests map at the same time.
constexpr char kRecorderDrive[] = "W:";

// The text of the first drive-ready event, copied while the callback runs (the server's text
// is gone after it).
class DriveReadyLog {
 public:
  static DriveReadyLog& Instance() {
    static DriveReadyLog log;
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_path.reset();
  }
  void Add(const char* path) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_path) m_path = path ? std::string(path) : std::string("(null)");
    m_arrived.notify_all();
  }
  std::optional<std::string> WaitFor(DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_path.has_value(); });
    return m_path;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::optional<std::string> m_path;
};

uint64_t DriveReadyCallback(uint32_t, uint32_t, uint32_t uMsg, uint64_t param1, uint64_t,
                            uint64_t context) {
  if (uMsg == KVXUSB_MSG_DRIVE_READY && context == kContext) {
    DriveReadyLog::Instance().Add(reinterpret_cast<const char*>(static_cast<uintptr_t>(param1)));
  }
  return 0;
}

// The session stand-ins stay loaded for the whole program: the channels bind them once.
bool SessionStandInsLoaded() {
  static kvxtest::StandInModule wts(L"wtsapi32", L"wtsapi32.dll");
  static kvxtest::StandInModule citrix(L"wfapi64", L"wfapi64.dll");
  return wts.control.Complete() && citrix.Loaded();
}

// A folder for the simulated recorder's drive, removed again.
class RecorderFolder {
 public:
  RecorderFolder() {
    char base[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx drive paths " + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(m_path.c_str(), nullptr);
  }
  ~RecorderFolder() { ::RemoveDirectoryA(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The far end's 32-bit machine view of the client extension's key, below its scratch machine
// key: the plug-in reads "KRT Server Path" there when it is opened.
bool SetFarEndServerPath(const std::wstring& farEnd, const wchar_t* path) {
  const std::wstring key = enginehost::FarEndMachineKeyPath(farEnd) +
                           L"\\SOFTWARE\\Wow6432Node\\Corvane Zevavu\\KRT Client Extension";
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"KRT Server Path", REG_SZ, path,
                           static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

// The server made while this machine's Citrix "ProductVersion" is `version` (none: unset); the
// session's drive form is decided then.
std::unique_ptr<HidManagerRemoteServer> MakeServer(HidManagerMode mode, const wchar_t* version) {
  kvxtest::ScratchRegistryRoot machine(HKEY_LOCAL_MACHINE, L"KvxRemoteDrivePathsTest");
  EXPECT_TRUE(machine.Overridden());
  if (version) {
    EXPECT_TRUE(machine.SetText(L"SYSTEM\\CurrentControlSet\\Control\\Citrix", L"ProductVersion",
                                version));
  }
  return std::make_unique<HidManagerRemoteServer>(mode, kvxtest::ExpansionFor(), kAnswerMs);
}

TEST(RemoteDrivePaths, TheDriveReadyPathIsRewrittenForTheSession) {
  ASSERT_TRUE(SessionStandInsLoaded()) << "the native session stand-in did not load (override missing?)";
  RecorderFolder folder;
  const struct {
    const char* name;
    HidManagerMode mode;
    const wchar_t* serverPath;  // the far end's "KRT Server Path"; none: unset
    const wchar_t* productVersion;
    const char* expected;
  } cases[] = {
      {"WTS over the first channel", HidManagerMode::WTS1, L"F:\\", nullptr, "\\\\tsclient\\F\\KRT\\"},
      {"Citrix 6.5", HidManagerMode::Citrix2, L"F:\\", L"6.5", "\\\\client\\F$\\KRT\\"},
      {"Citrix without a version", HidManagerMode::Citrix2, L"F:\\", nullptr, "F:\\KRT"},
      // No drive letter to rewrite: the far end's text as it came.
      {"WTS without a server path", HidManagerMode::WTS1, nullptr, nullptr, "KRT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StopDispatchers());
    DriveReadyLog::Instance().Clear();
    std::unique_ptr<enginehosttest::FarEndHost> farEnd =
        enginehosttest::StartFarEnd(L"--alias-channel KvxCtrl");
    ASSERT_TRUE(farEnd->Controlled());
    if (c.serverPath) {
      ASSERT_TRUE(SetFarEndServerPath(farEnd->Name(), c.serverPath));
    }
    {
      kvxtest::StandInSessionEnvironment environment(farEnd->Name(), L"");
      std::unique_ptr<HidManagerRemoteServer> server = MakeServer(c.mode, c.productVersion);
      ASSERT_EQ(server->Open(0, HidDeviceCallbackToValue(&DriveReadyCallback), nullptr, 0,
                             kContext, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                             DOLVANE4_SUPPORT_NONE),
                ERR_NONE);
      ASSERT_EQ(server->Activate(0, 0), ERR_NONE);
      EXPECT_EQ("ok", farEnd->Control("plug rec 9500 as=krt3 serial=12345678 fw=3.90"));
      EXPECT_EQ("ok", farEnd->Control(std::string("drive ") + kRecorderDrive + " \"" +
                                      folder.Path() + "\" of=rec"));
      EXPECT_EQ(DriveReadyLog::Instance().WaitFor(kAnswerMs), std::optional<std::string>(c.expected));
      EXPECT_EQ(server->Close(0), ERR_NONE);
      EXPECT_EQ("ok", farEnd->Control(std::string("undrive ") + kRecorderDrive));
    }
    EXPECT_TRUE(StopDispatchers());
    EXPECT_EQ(0u, farEnd->Finish().exitCode);
  }
}

}  // namespace
