// One block of a plain state type T that several processes share under a name: the page-file
// mapping "<name>_mem", guarded by the named mutex "<name>_evt", initialised by whichever user
// finds it new or left half-written by a process that ended holding the mutex.
//
// A header template: it logs under the tag of the library that instantiates it. The mapping and
// the view are exactly sizeof(T); a smaller same-named block (made by another program or
// version) is refused, so nothing is ever read or written beyond it.
//
// It lives in the common library, not beside the server library that also uses it, so that the
// coherence-mode library needs nothing of the server library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/ScopedMutexLock.h"
#include "CommonLib/ScopedObject.h"

enum class SharedMemoryInitializationReason : uint32_t {
  Created = 0,       // the mapping was newly created
  Inconsistent = 1,  // its mutex came back abandoned: a holder ended in the middle of a change
};

namespace sharedmemory_detail {

inline void UnmapView(void* view) { ::UnmapViewOfFile(view); }
using ScopedView = ScopedObject<void*, &UnmapView, 0>;

// The size of the section behind a mapping handle, as the system keeps it (Wine rounds it up to
// whole pages; bytes up to the end of the last page are still inside the mapping, so a view of
// sizeof(T) over a section at least that large never reaches outside it).
inline bool QuerySectionSize(HANDLE mapping, uint64_t& size) {
  struct SectionBasicInformation {
    void* baseAddress;
    ULONG attributes;
    LARGE_INTEGER size;
  };
  using QuerySection = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const QuerySection query = reinterpret_cast<QuerySection>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
  if (query == nullptr) return false;
  SectionBasicInformation information{};
  if (query(mapping, 0, &information, sizeof(information), nullptr) < 0) return false;
  size = static_cast<uint64_t>(information.size.QuadPart);
  return true;
}

}  // namespace sharedmemory_detail

template <typename T>
class SharedMemory {
  static_assert(std::is_trivially_copyable_v<T>, "the block is shared byte for byte");

 public:
  using Initializer = std::function<void(T* state, SharedMemoryInitializationReason reason)>;

  SharedMemory(std::wstring name, Initializer initializer)
      : m_name(std::move(name)), m_initializer(std::move(initializer)) {
    KVX_TRACE("SharedMemory::SharedMemory");
    const std::wstring mutexName = m_name + L"_evt";
    m_mutex.Reset(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    if (!m_mutex) KVX_LOG_LAST_ERROR("CreateMutex in SharedMemory::SharedMemory");
  }

  ~SharedMemory() {
    m_view.Reset();
    m_mapping.Reset();
    m_mutex.Reset();
    m_initializer = nullptr;
  }

  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the block or opens an existing one; the side that may be first.
  bool CreateOrOpen() {
    KVX_TRACE("SharedMemory::CreateOrOpen");
    return Open(true, "Mutex not created in SharedMemory::CreateOrOpen",
                "Failed to acquire lock in SharedMemory::CreateOrOpen");
  }

  // Opens a block that another user created; the side that only joins.
  bool OpenExisting() {
    KVX_TRACE("SharedMemory::OpenExisting");
    return Open(false, "Mutex not created in SharedMemory::OpenExisting",
                "Failed to acquire lock in SharedMemory::OpenExisting");
  }

  // Runs the function on the block with the mutex held. The function is dropped in every case.
  template <typename Function>
  bool AccessMemory(Function&& function) {
    KVX_TRACE("SharedMemory::AccessMemory");
    std::decay_t<Function> dropped = std::forward<Function>(function);
    if (!m_mutex) {
      KVX_LOG_ERROR("", "Failed to acquire lock in SharedMemory::AccessMemory");
      return false;
    }
    ScopedMutexLock lock(m_mutex.Get());
    if (!lock.IsLocked()) {
      KVX_LOG_ERROR("", "Failed to acquire lock in SharedMemory::AccessMemory");
      return false;
    }
    if (!m_view) {
      KVX_LOG_ERROR("", "shared memory not yet opened");
      return false;
    }
    if (!lock.IsConsistent()) InitializeMemory(SharedMemoryInitializationReason::Inconsistent);
    dropped(State());
    return true;
  }

  bool IsOpen() const { return static_cast<bool>(m_view); }
  const std::wstring& Name() const { return m_name; }

 private:
  T* State() const { return static_cast<T*>(m_view.Get()); }

  bool Open(bool mayCreate, const char* mutexMissing, const char* lockFailed) {
    if (!m_mutex) {
      KVX_LOG_ERROR("", mutexMissing);
      return false;
    }
    ScopedMutexLock lock(m_mutex.Get());
    if (!lock.IsLocked()) {
      KVX_LOG_ERROR("", lockFailed);
      return false;
    }
    if (m_view) {
      KVX_LOG_INFO("SharedMemory already open");
      return true;
    }
    bool existing = true;
    ScopedHandle2 mapping = OpenMapping(mayCreate, existing);
    if (!mapping || (existing && !HasRoomForState(mapping.Get()))) return false;
    const DWORD access = mayCreate ? FILE_MAP_ALL_ACCESS : (FILE_MAP_READ | FILE_MAP_WRITE);
    sharedmemory_detail::ScopedView view(::MapViewOfFile(mapping.Get(), access, 0, 0, sizeof(T)));
    if (!view) {
      KVX_LOG_LAST_ERROR("MapViewOfFile in SharedMemory");
      return false;
    }
    m_mapping = std::move(mapping);
    m_view = std::move(view);
    if (!existing) {
      InitializeMemory(SharedMemoryInitializationReason::Created);
    } else if (!lock.IsConsistent()) {
      InitializeMemory(SharedMemoryInitializationReason::Inconsistent);
    }
    return true;
  }

  ScopedHandle2 OpenMapping(bool mayCreate, bool& existing) {
    const std::wstring mappingName = m_name + L"_mem";
    if (!mayCreate) {
      ScopedHandle2 mapping(
          ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE,
                             mappingName.c_str()));
      if (!mapping) KVX_LOG_LAST_ERROR("OpenFileMappingW in SharedMemory");
      existing = true;
      return mapping;
    }
    ScopedHandle2 mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               static_cast<DWORD>(sizeof(T)),
                                               mappingName.c_str()));
    if (!mapping) {
      KVX_LOG_LAST_ERROR("CreateFileMappingW in SharedMemory");
      return mapping;
    }
    existing = ::GetLastError() == ERROR_ALREADY_EXISTS;
    KVX_LOG_VALUE("existingOpened", "%s", existing ? "yes" : "no");
    return mapping;
  }

  // A same-named block made by someone else with fewer bytes than T would be overrun by every
  // access; it is refused. (A larger one is used for its first sizeof(T) bytes.)
  static bool HasRoomForState(HANDLE mapping) {
    uint64_t size = 0;
    if (!sharedmemory_detail::QuerySectionSize(mapping, size)) {
      KVX_LOG_ERROR("", "size of existing shared memory unknown in SharedMemory");
      return false;
    }
    if (size < sizeof(T)) {
      KVX_LOG_VALUE("existingSize", "%I64u", size);
      KVX_LOG_ERROR("", "existing shared memory is too small in SharedMemory");
      return false;
    }
    return true;
  }

  // Always called with the mutex held.
  void InitializeMemory(SharedMemoryInitializationReason reason) {
    KVX_TRACE("SharedMemory::InitializeMemory");
    KVX_LOG_VALUE("reason", "%u", static_cast<uint32_t>(reason));
    if (m_initializer) {
      m_initializer(State(), reason);
    } else {
      std::memset(m_view.Get(), 0, sizeof(T));
    }
  }

  std::wstring m_name;
  Initializer m_initializer;
  ScopedHandle2 m_mutex;
  ScopedHandle2 m_mapping;
  sharedmemory_detail::ScopedView m_view;
};
