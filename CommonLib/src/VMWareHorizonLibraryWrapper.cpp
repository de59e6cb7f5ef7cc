/*
 * Finds the two exports of the Horizon bridge library on demand: a request first makes sure that
 * loading was tried, then looks the export up and keeps its address. The outcome of the load and
 * the addresses found live in members, so later requests reuse them.
 */
#include "CommonLib/VMWareHorizonLibraryWrapper.h"

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

bool VMWareHorizonLibraryWrapper::LoadLibraryOnce() {
  if (!m_loadTried) {
    // Set before the load, so that a failed load is final for this object: later calls return
    // false without trying again.
    m_loadTried = true;
    KVX_LOG_VALUE("VMWARE_HORIZON_VC_BRIDGE_DLL", "%S", kLibraryName);
    m_library = SessionLibrary(kLibraryName);
    if (!m_library.IsValid()) {
      KVX_LOG_LAST_ERROR("GetLastError() after LoadLibrary(VMWARE_HORIZON_VC_BRIDGE_DLL)");
    }
  }
  return m_library.IsValid();
}

FARPROC VMWareHorizonLibraryWrapper::GetFunction(uint32_t function) {
  KVX_LOG_PARAM("in_RequestedFunction", "%u", function);
  if (!LoadLibraryOnce()) {
    return nullptr;
  }
  switch (function) {
    case kQuerySessionInformation:
      // Only a found address is kept. After a failed lookup the member is still null, and the next
      // request searches again.
      if (!m_querySessionInformation) {
        m_querySessionInformation = m_library.GetProcAddress("VDP_QuerySessionInformationW");
        if (!m_querySessionInformation) {
          KVX_LOG_LAST_ERROR(
              "GetLastError() after GetProcAddress(_hLib, VDP_QuerySessionInformation)");
          return nullptr;
        }
        KVX_LOG_INFO("VDP_QuerySessionInformation found");
      }
      return m_querySessionInformation;
    case kFreeMemory:
      if (!m_freeMemory) {
        m_freeMemory = m_library.GetProcAddress("VDP_FreeMemory");
        if (!m_freeMemory) {
          KVX_LOG_LAST_ERROR("GetLastError() after GetProcAddress(_hLib, VDP_FreeMemory)");
          return nullptr;
        }
        KVX_LOG_INFO("VDP_FreeMemory found");
      }
      return m_freeMemory;
    default:
      KVX_LOG_ERROR_CODE(function, "function cannot be loaded");
      return nullptr;
  }
}
