#include "device/command/CmdMutex.h"

#include <vector>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

namespace {

constexpr DWORD kWaitAndReleaseRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

using SidHolder = AutoReleaseObject<PSID, 0>;

SidHolder WellKnownSid(DWORD subAuthorityCount, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&ntAuthority, static_cast<BYTE>(subAuthorityCount), first,
                                  second, 0, 0, 0, 0, 0, 0, &sid)) {
    KVX_LOG_LAST_ERROR("Error in AllocateAndInitializeSid");
    return SidHolder();
  }
  return SidHolder(sid, true, [](PSID s) { ::FreeSid(s); });
}

// The mutex's access list: authenticated users may wait and release, the system and the
// administrators have full access.
class CommandMutexSecurity {
 public:
  CommandMutexSecurity()
      : m_users(WellKnownSid(1, SECURITY_AUTHENTICATED_USER_RID, 0)),
        m_system(WellKnownSid(1, SECURITY_LOCAL_SYSTEM_RID, 0)),
        m_admins(WellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS)) {
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.bInheritHandle = FALSE;
    m_attributes.lpSecurityDescriptor = Build() ? &m_descriptor : nullptr;
  }
  // Null when the descriptor could not be built: the mutex then gets the default security.
  SECURITY_ATTRIBUTES* Attributes() {
    return m_attributes.lpSecurityDescriptor != nullptr ? &m_attributes : nullptr;
  }

 private:
  bool BuildAccessList() {
    if (!m_users || !m_system || !m_admins) return false;
    const DWORD size = sizeof(ACL) + 3 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(m_users.Get()) +
                       ::GetLengthSid(m_system.Get()) + ::GetLengthSid(m_admins.Get());
    m_acl.assign(size, 0);
    PACL acl = reinterpret_cast<PACL>(m_acl.data());
    return ::InitializeAcl(acl, size, ACL_REVISION) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, kWaitAndReleaseRights, m_users.Get()) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, m_system.Get()) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, m_admins.Get());
  }

  bool Build() {
    if (!::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)) {
      KVX_LOG_LAST_ERROR("Error in InitializeSecurityDescriptor");
      return false;
    }
    if (!BuildAccessList() ||
        !::SetSecurityDescriptorDacl(&m_descriptor, TRUE, reinterpret_cast<PACL>(m_acl.data()),
                                     FALSE)) {
      KVX_LOG_LAST_ERROR("Error in SetSecurityDescriptorDacl");
      return false;
    }
    return true;
  }

  SidHolder m_users;
  SidHolder m_system;
  SidHolder m_admins;
  std::vector<uint8_t> m_acl;
  SECURITY_DESCRIPTOR m_descriptor = {};
  SECURITY_ATTRIBUTES m_attributes = {};
};

HANDLE CreateMutexWin32(SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access) {
  return ::CreateMutexExW(security, name, 0, access);
}

DWORD WaitWin32(HANDLE mutex, DWORD timeoutMs) { return ::WaitForSingleObject(mutex, timeoutMs); }

BOOL ReleaseWin32(HANDLE mutex) { return ::ReleaseMutex(mutex); }

void LogThreadId(const char* name) {
  KVX_LOG_VALUE(name, "%lu", static_cast<unsigned long>(::GetCurrentThreadId()));
}

}  // namespace

const CmdMutexCalls& CmdMutexCalls::Win32() {
  static const CmdMutexCalls calls = {&CreateMutexWin32, &WaitWin32, &ReleaseWin32};
  return calls;
}

CmdMutex::CmdMutex(ScopedHandle2* mutexHandle, const wchar_t* name, DWORD waitMs,
                   const CmdMutexCalls& calls)
    : m_mutexHandle(mutexHandle), m_calls(calls) {
  if (EnsureCreated(name)) EnterMutexSection(waitMs);
}

CmdMutex::~CmdMutex() { LeaveMutexSection(); }

bool CmdMutex::EnsureCreated(const wchar_t* name) {
  if (m_mutexHandle == nullptr) return false;
  if (m_mutexHandle->IsValid()) return true;
  CommandMutexSecurity security;
  const HANDLE mutex = m_calls.createMutex(security.Attributes(), name, kWaitAndReleaseRights);
  if (mutex == nullptr) {
    KVX_LOG_LAST_ERROR("Error in CreateMutex");
    return false;
  }
  m_mutexHandle->Reset(mutex);
  return true;
}

void CmdMutex::EnterMutexSection(DWORD waitMs) {
  LogThreadId("EnterMutexSection ThreadId= ");
  const DWORD result = m_calls.wait(m_mutexHandle->Get(), waitMs);
  switch (result) {
    case WAIT_OBJECT_0:
      m_held = true;
      break;
    case WAIT_ABANDONED:
      // The previous holder ended without releasing; the device state it left is the device's
      // own, so the exchange may go on.
      m_held = true;
      m_abandoned = true;
      KVX_LOG_INFO("Command mutex abandoned by its previous holder; acquired");
      break;
    case WAIT_TIMEOUT:
      KVX_LOG_ERROR_CODE(ERR_DEVICE_BUSY, "Timeout in EnterMutexSection");
      return;
    default:
      KVX_LOG_LAST_ERROR("Error in EnterMutexSection");
      return;
  }
}

void CmdMutex::LeaveMutexSection() {
  LogThreadId("LeaveMutexSection ThreadId= ");
  if (!m_held) return;
  if (!m_calls.release(m_mutexHandle->Get())) KVX_LOG_LAST_ERROR("Error in LeaveMutexSection");
  m_held = false;
}
