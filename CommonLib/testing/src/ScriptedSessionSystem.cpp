/*
 * Answers the session calls of the code under test from tables that the test fills, and records
 * the calls in their order. Queries made directly and through the exports of the scripted
 * libraries meet in one routine, which picks the answer by platform and information class; frees
 * meet in another, which checks the pointer against the answers still outstanding. The exports are
 * plain functions and reach the installed object through a global pointer. One lock guards tables
 * and records: the public methods take it, directly or through another method, and the private
 * helpers rely on their caller holding it.
 */
#include "CommonLib/testing/ScriptedSessionSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace kvxtest {

namespace {

// The exports have the signatures of the platform libraries, which leave no room for a context
// argument, so they find the script here. Null while none is installed.
std::atomic<ScriptedSessionSystem*> g_current{nullptr};

// The exports of the scripted platform libraries: they answer from the installed script.
template <SessionPlatform platform>
BOOL WINAPI QueryExport(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                        DWORD* bytesReturned) {
  ScriptedSessionSystem* system = g_current.load();
  // A caller may still hold the export's address when no script is installed; the call then fails
  // instead of using a null pointer.
  if (!system) {
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return system->Query(platform, server, sessionId, infoClass, buffer, bytesReturned);
}

template <SessionPlatform platform>
void WINAPI FreeExport(void* memory) {
  if (ScriptedSessionSystem* system = g_current.load()) system->Free(platform, memory);
}

template <class Function>
FARPROC AsFarProc(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

// Stores the id as it lies in memory: on little-endian Windows, id 5 becomes the bytes 5, 0, 0, 0
// and the query reports a size of 4.
SessionAnswer SessionAnswer::Id(uint32_t id) {
  std::vector<uint8_t> bytes(sizeof(id));
  memcpy(bytes.data(), &id, sizeof(id));
  return Bytes(std::move(bytes));
}

SessionAnswer SessionAnswer::Bytes(std::vector<uint8_t> bytes) {
  SessionAnswer answer;
  answer.bytes = std::move(bytes);
  return answer;
}

SessionAnswer SessionAnswer::Failure(DWORD error) {
  SessionAnswer answer;
  answer.succeeds = false;
  answer.error = error;
  return answer;
}

ScriptedSessionSystem::ScriptedSessionSystem() {
  SetVersion(6, 1, VER_NT_WORKSTATION);
  // Set before the object is installed, because code that loads a library through the seam may
  // call its exports at once, and they need this pointer.
  g_current.store(this);
  InstallSessionSystem(this);
}

ScriptedSessionSystem::~ScriptedSessionSystem() {
  // Uninstalled first, so that new calls go to the Win32 system before the pointer and the buffers
  // disappear.
  InstallSessionSystem(nullptr);
  g_current.store(nullptr);
  // Releases what the tested code did not free. A leak check has to read OutstandingAnswers()
  // while the object still exists.
  for (auto& answer : m_outstanding) delete[] static_cast<uint8_t*>(answer.first);
}

// Does not lock by itself: the caller must hold m_lock, which also keeps the entry in step with
// the change it belongs to.
void ScriptedSessionSystem::Record(const char* call) { m_calls.emplace_back(call); }

void ScriptedSessionSystem::SetMetric(int index, int value) {
  std::lock_guard<CriticalSection> lock(m_lock);
  m_metrics[index] = value;
}

void ScriptedSessionSystem::SetAnswer(SessionPlatform platform, WTS_INFO_CLASS infoClass,
                                      SessionAnswer answer) {
  std::lock_guard<CriticalSection> lock(m_lock);
  // Replaces an earlier answer for the same pair. Buffers already handed out are copies and keep
  // their content.
  m_answers[{platform, infoClass}] = std::move(answer);
}

void ScriptedSessionSystem::SetProcessSessionId(std::optional<DWORD> sessionId, DWORD error) {
  std::lock_guard<CriticalSection> lock(m_lock);
  m_processSessionId = sessionId;
  // Used only while there is no session id; with an id set, the call succeeds and the error is
  // ignored.
  m_processSessionError = error;
}

void ScriptedSessionSystem::SetVersion(DWORD major, DWORD minor, BYTE productType, LONG status) {
  std::lock_guard<CriticalSection> lock(m_lock);
  // Starts from a zeroed structure, which also clears the build number: SetBuildNumber must come
  // after SetVersion, or its value is lost.
  m_version = OSVERSIONINFOEXW{};
  m_version.dwOSVersionInfoSize = sizeof(m_version);
  m_version.dwMajorVersion = major;
  m_version.dwMinorVersion = minor;
  m_version.dwPlatformId = VER_PLATFORM_WIN32_NT;
  m_version.wProductType = productType;
  m_versionStatus = status;
}

void ScriptedSessionSystem::SetBuildNumber(DWORD build) {
  std::lock_guard<CriticalSection> lock(m_lock);
  m_version.dwBuildNumber = build;
}

void ScriptedSessionSystem::SetNotificationError(DWORD error) {
  std::lock_guard<CriticalSection> lock(m_lock);
  m_notificationError = error;
}

void ScriptedSessionSystem::AddSessionLibrary(SessionPlatform platform) {
  switch (platform) {
    case SessionPlatform::Citrix:
      AddExport(kCitrixLibrary, "WFQuerySessionInformationW",
                AsFarProc(&QueryExport<SessionPlatform::Citrix>));
      AddExport(kCitrixLibrary, "WFFreeMemory", AsFarProc(&FreeExport<SessionPlatform::Citrix>));
      break;
    case SessionPlatform::VMware:
      AddExport(kVMwareLibrary, "VDP_QuerySessionInformationW",
                AsFarProc(&QueryExport<SessionPlatform::VMware>));
      AddExport(kVMwareLibrary, "VDP_FreeMemory", AsFarProc(&FreeExport<SessionPlatform::VMware>));
      break;
    case SessionPlatform::WTS:
      break;  // the seam's own calls
  }
}

void ScriptedSessionSystem::AddLibrary(const std::wstring& name) {
  std::lock_guard<CriticalSection> lock(m_lock);
  // Adding a known library again keeps its exports and its one place in m_libraryNames. Handles
  // are computed from that place, so entries must not be moved or removed.
  if (m_libraries.count(name) == 0) {
    m_libraries[name] = Library{};
    m_libraryNames.push_back(name);
  }
}

void ScriptedSessionSystem::AddExport(const std::wstring& library, const std::string& name,
                                      FARPROC address) {
  // Enters the name in m_libraryNames as well, which the operator[] below would not do; without
  // that entry LoadLibraryW could not find the library.
  AddLibrary(library);
  std::lock_guard<CriticalSection> lock(m_lock);
  m_libraries[library].exports[name] = address;
}

void ScriptedSessionSystem::RemoveExport(const std::wstring& library, const std::string& name) {
  std::lock_guard<CriticalSection> lock(m_lock);
  auto found = m_libraries.find(library);
  // The library itself can still be loaded; only later lookups of this export fail, with
  // ERROR_PROC_NOT_FOUND.
  if (found != m_libraries.end()) found->second.exports.erase(name);
}

std::vector<std::string> ScriptedSessionSystem::Calls() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  return m_calls;
}

std::vector<SessionQueryRecord> ScriptedSessionSystem::Queries() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  return m_queries;
}

size_t ScriptedSessionSystem::OutstandingAnswers() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  return m_outstanding.size();
}

int ScriptedSessionSystem::FreedAnswers(SessionPlatform platform) const {
  std::lock_guard<CriticalSection> lock(m_lock);
  auto found = m_freed.find(platform);
  return found == m_freed.end() ? 0 : found->second;
}

int ScriptedSessionSystem::BadFrees() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  return m_badFrees;
}

std::vector<HWND> ScriptedSessionSystem::RegisteredWindows() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  // Ordered by handle value, not by time of registration, and a window registered twice appears
  // once.
  return std::vector<HWND>(m_registered.begin(), m_registered.end());
}

int ScriptedSessionSystem::LoadedLibraries() const {
  std::lock_guard<CriticalSection> lock(m_lock);
  return m_loaded;
}

int ScriptedSessionSystem::RaiseSessionChange(WPARAM code, DWORD sessionId) {
  // Works on a copy, so the lock is not held while posting. The messages are only queued: a test
  // must let the window's thread process them before it checks their effect. A window destroyed
  // but still registered makes the post fail and is not counted.
  std::vector<HWND> windows = RegisteredWindows();
  int posted = 0;
  for (HWND window : windows) {
    if (::PostMessageW(window, WM_WTSSESSION_CHANGE, code, static_cast<LPARAM>(sessionId))) {
      ++posted;
    }
  }
  return posted;
}

int ScriptedSessionSystem::GetSystemMetrics(int index) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("GetSystemMetrics");
  auto found = m_metrics.find(index);
  // An unscripted metric reads 0, which is also what the Windows call returns on failure.
  return found == m_metrics.end() ? 0 : found->second;
}

BOOL ScriptedSessionSystem::WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                                        WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                                        DWORD* bytesReturned) {
  return Query(SessionPlatform::WTS, server, sessionId, infoClass, buffer, bytesReturned);
}

BOOL ScriptedSessionSystem::Query(SessionPlatform platform, HANDLE server, DWORD sessionId,
                                  WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                  DWORD* bytesReturned) {
  // Indexed by the enum value: WTS is 0, Citrix 1, VMware 2. This list and the one in Free must
  // keep the order of SessionPlatform.
  static constexpr const char* kNames[] = {"WTSQuerySessionInformationW",
                                           "WFQuerySessionInformationW",
                                           "VDP_QuerySessionInformationW"};
  std::lock_guard<CriticalSection> lock(m_lock);
  Record(kNames[static_cast<int>(platform)]);
  // Recorded ahead of the checks, so that refused and unscripted queries show up in Queries() too.
  m_queries.push_back({platform, server, sessionId, infoClass});
  if (!buffer || !bytesReturned) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto found = m_answers.find({platform, infoClass});
  if (found == m_answers.end()) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const SessionAnswer& answer = found->second;
  if (!answer.succeeds) {
    ::SetLastError(answer.error);
    return FALSE;
  }
  *bytesReturned = static_cast<DWORD>(answer.bytes.size());
  // The size is already reported here, so a null buffer can come with a size other than zero.
  // Nothing becomes outstanding, as there is nothing to free.
  if (answer.nullBuffer) {
    *buffer = nullptr;
    return TRUE;
  }
  // One byte at least, so even an empty answer is a distinct allocation to free.
  auto* memory = new uint8_t[std::max<size_t>(answer.bytes.size(), 1)]();
  std::copy(answer.bytes.begin(), answer.bytes.end(), memory);
  // The address is the key by which Free later recognises this answer as handed out.
  m_outstanding[memory] = answer.bytes;
  *buffer = reinterpret_cast<LPWSTR>(memory);
  return TRUE;
}

void ScriptedSessionSystem::WTSFreeMemory(void* memory) { Free(SessionPlatform::WTS, memory); }

void ScriptedSessionSystem::Free(SessionPlatform platform, void* memory) {
  static constexpr const char* kNames[] = {"WTSFreeMemory", "WFFreeMemory", "VDP_FreeMemory"};
  std::lock_guard<CriticalSection> lock(m_lock);
  Record(kNames[static_cast<int>(platform)]);
  auto found = m_outstanding.find(memory);
  // A second free of the same address ends here because the first one removed the entry, and so
  // does null, which is never a key. The memory is left alone, so the test can go on and read the
  // count.
  if (found == m_outstanding.end()) {
    ++m_badFrees;
    return;
  }
  // Deleted before the erase, which invalidates the iterator that holds the address.
  delete[] static_cast<uint8_t*>(found->first);
  m_outstanding.erase(found);
  // Counts for the platform of the free function, whichever query made the answer: a WTS answer
  // released through VDP_FreeMemory counts for VMware, which lets a test notice mixed pairs.
  ++m_freed[platform];
}

BOOL ScriptedSessionSystem::WTSRegisterSessionNotification(HWND window, DWORD) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("WTSRegisterSessionNotification");
  if (m_notificationError != ERROR_SUCCESS) {
    ::SetLastError(m_notificationError);
    return FALSE;
  }
  m_registered.insert(window);
  return TRUE;
}

BOOL ScriptedSessionSystem::WTSUnRegisterSessionNotification(HWND window) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("WTSUnRegisterSessionNotification");
  // The window then stays in the set and still gets the messages of RaiseSessionChange.
  if (m_notificationError != ERROR_SUCCESS) {
    ::SetLastError(m_notificationError);
    return FALSE;
  }
  // One call ends the registration however often the window was registered; for an unknown window
  // it changes nothing and still succeeds.
  m_registered.erase(window);
  return TRUE;
}

HANDLE ScriptedSessionSystem::WTSVirtualChannelOpen(HANDLE, DWORD, LPSTR) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("WTSVirtualChannelOpen");
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

BOOL ScriptedSessionSystem::WTSVirtualChannelQuery(HANDLE, WTS_VIRTUAL_CLASS, PVOID*, DWORD*) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("WTSVirtualChannelQuery");
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL ScriptedSessionSystem::WTSVirtualChannelClose(HANDLE) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("WTSVirtualChannelClose");
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL ScriptedSessionSystem::ProcessIdToSessionId(DWORD, DWORD* sessionId) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("ProcessIdToSessionId");
  // The process id is ignored. On failure the caller's variable is not written.
  if (!m_processSessionId) {
    ::SetLastError(m_processSessionError);
    return FALSE;
  }
  *sessionId = *m_processSessionId;
  return TRUE;
}

LONG ScriptedSessionSystem::RtlGetVersion(OSVERSIONINFOEXW* info) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("RtlGetVersion");
  // With a failing status the caller's structure stays untouched.
  if (m_versionStatus == 0) *info = m_version;
  return m_versionStatus;
}

HMODULE ScriptedSessionSystem::ModuleOf(const std::wstring& name) const {
  // The name must match exactly, including case and without a folder. The first library gets
  // 0x1000 and the second 0x2000, so a valid handle is never null.
  auto found = std::find(m_libraryNames.begin(), m_libraryNames.end(), name);
  if (found == m_libraryNames.end()) return nullptr;
  // A token, never a real module: only this system's own calls take it.
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1000 * (found - m_libraryNames.begin() + 1)));
}

HMODULE ScriptedSessionSystem::LoadLibraryW(const wchar_t* name) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("LoadLibraryW");
  HMODULE module = ModuleOf(name ? name : L"");
  if (!module) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Each successful load counts, even of a library loaded before, and each needs its own
  // FreeLibrary to bring the count back.
  ++m_loaded;
  return module;
}

FARPROC ScriptedSessionSystem::GetProcAddress(HMODULE module, const char* name) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("GetProcAddress");
  // Reverses ModuleOf: 0x2000 gives 2, the entry at index 1. A null handle gives 0, and a number
  // above the count of libraries belongs to none; both are refused.
  const auto index = reinterpret_cast<uintptr_t>(module) / 0x1000;
  if (index == 0 || index > m_libraryNames.size()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const Library& library = m_libraries[m_libraryNames[index - 1]];
  auto found = library.exports.find(name ? name : "");
  if (found == library.exports.end()) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return found->second;
}

BOOL ScriptedSessionSystem::FreeLibrary(HMODULE) {
  std::lock_guard<CriticalSection> lock(m_lock);
  Record("FreeLibrary");
  // One counter serves all libraries, so a test sees the balance of loads and frees, not which
  // library is still loaded.
  --m_loaded;
  return TRUE;
}

}  // namespace kvxtest
