// The simulated bus's device enumeration (SetupDi*) and device tree (CM_*).
#include <algorithm>
#include <cstring>

#include "SimHidBusState.h"

namespace simbus {

namespace {

// Pairs a result with the thread's last error. The SetupDi* methods return through it on success
// and failure; the CM_* methods don't, since they return their status directly.
template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

// Turns a caller's handle into a set by looking the pointer up in the state's list of live sets.
// The pointer is compared but not dereferenced here, so a stale or made-up handle gives null
// instead of a read of freed memory.
DevInfoSet* FindSetLocked(const SimHidBus::State& state, HDEVINFO handle) {
  auto* candidate = static_cast<DevInfoSet*>(handle);
  return state.sets.count(candidate) != 0 ? candidate : nullptr;
}

// Finds the entry through the position that SetupDiEnumDeviceInterfaces left in Reserved. It
// counts from 1, so a zero-filled structure that was never enumerated is rejected: with three
// interfaces, 1 to 3 are valid, 0 and 4 give null.
const DevInfoEntry* EntryOf(const DevInfoSet& set, const SP_DEVICE_INTERFACE_DATA& data) {
  size_t index = static_cast<size_t>(data.Reserved);
  return index >= 1 && index <= set.interfaces.size() ? &set.interfaces[index - 1] : nullptr;
}

// Tells whether a device node belongs to the set, so a node can't be queried through a set that
// was built without it.
bool InSet(const DevInfoSet& set, DEVINST devInst) {
  return std::find(set.devices.begin(), set.devices.end(), devInst) != set.devices.end();
}

// Fills everything but cbSize, which the callers have already checked. The class is looked up
// among the bus's current devices and stays all zero if none has this node.
void FillDevInfo(const SimHidBus::State& state, SP_DEVINFO_DATA& data, DEVINST devInst) {
  data.ClassGuid = GUID{};
  for (const auto& entry : state.devices) {
    if (entry.second->devInst == devInst) data.ClassGuid = SetupClassOf(*entry.second);
  }
  data.DevInst = devInst;
  data.Reserved = devInst;
}

}  // namespace

// Builds a snapshot of the matching devices and returns its address as the handle. Devices plugged
// later don't appear in it. A search without matches still succeeds with an empty set, and each
// set lives until SetupDiDestroyDeviceInfoList.
HDEVINFO SimHidBus::SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
  // A null class is allowed only with DIGCF_ALLCLASSES. The comparison below relies on this,
  // because it dereferences classGuid whenever that flag is missing.
  if (classGuid == nullptr && !allClasses) {
    return Finish<HDEVINFO>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  }
  auto set = std::make_unique<DevInfoSet>();
  for (const auto& entry : m_state->devices) {
    const Device& device = *entry.second;
    // DIGCF_DEVICEINTERFACE decides which GUID the caller's class is compared with: the interface
    // class if it is set, the setup class otherwise.
    bool inClass = allClasses ||
                   ((flags & DIGCF_DEVICEINTERFACE) != 0
                        ? ::IsEqualGUID(*classGuid, InterfaceClassOf(device))
                        : ::IsEqualGUID(*classGuid, SetupClassOf(device)));
    if (!inClass) continue;
    // Without DIGCF_PRESENT, devices that are known but unplugged are listed too.
    if ((flags & DIGCF_PRESENT) != 0 && !device.present) continue;
    set->interfaces.push_back(
        DevInfoEntry{device.id, device.path, device.devInst, InterfaceClassOf(device)});
    // Several interfaces could share a node, so it is added once; SetupDiEnumDeviceInfo then
    // reports distinct nodes.
    if (!InSet(*set, device.devInst)) set->devices.push_back(device.devInst);
  }
  DevInfoSet* raw = set.release();
  // Only a registered address is accepted by FindSetLocked, so the set must be entered before the
  // handle is handed out.
  m_state->sets.insert(raw);
  return Finish<HDEVINFO>(raw, ERROR_SUCCESS);
}

// Walks the set's interfaces and returns the match numbered `index`, counted from 0. Callers raise
// the index until ERROR_NO_MORE_ITEMS comes back.
BOOL SimHidBus::SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                            const GUID* interfaceClass, DWORD index,
                                            PSP_DEVICE_INTERFACE_DATA interfaceData) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DevInfoSet* set = FindSetLocked(*m_state, handle);
  if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  if (interfaceClass == nullptr || interfaceData == nullptr) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      (deviceInfo != nullptr && deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA))) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  DWORD seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    const DevInfoEntry& entry = set->interfaces[i];
    if (!::IsEqualGUID(entry.interfaceClass, *interfaceClass)) continue;
    if (deviceInfo != nullptr && entry.devInst != deviceInfo->DevInst) continue;
    // The index counts matches, not positions. If positions 0 and 2 match, index 1 skips the
    // first, stops at i = 2 and stores 3 in Reserved.
    if (seen++ != index) continue;
    interfaceData->InterfaceClassGuid = entry.interfaceClass;
    interfaceData->Flags = SPINT_ACTIVE;
    // The position plus one is what EntryOf needs to find this entry again, so the caller must
    // pass the structure on unchanged.
    interfaceData->Reserved = i + 1;
    return Finish<BOOL>(TRUE, ERROR_SUCCESS);
  }
  return Finish<BOOL>(FALSE, ERROR_NO_MORE_ITEMS);
}

// Supports the usual two calls: the first with a null detail and size 0 fails with
// ERROR_INSUFFICIENT_BUFFER but reports the size, the second passes a buffer of that size and gets
// the path.
BOOL SimHidBus::SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle,
                                                 PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                 DWORD detailSize, PDWORD requiredSize,
                                                 PSP_DEVINFO_DATA deviceInfo) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DevInfoSet* set = FindSetLocked(*m_state, handle);
  if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  if (interfaceData == nullptr || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  const DevInfoEntry* entry = EntryOf(*set, *interfaceData);
  if (entry == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  // Counts the bytes before DevicePath, the path and its terminating null. With DevicePath at
  // offset 4, a path of 60 characters needs 65 bytes.
  DWORD required =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                         entry->path.size() + 1);
  // Written before the buffer checks, because the size query ends in one of the failures below.
  if (requiredSize != nullptr) *requiredSize = required;
  if (detail == nullptr && detailSize != 0) return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  // cbSize is the fixed size of the structure, not that of the caller's buffer, which comes in
  // detailSize.
  if (detail != nullptr && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  if (deviceInfo != nullptr && deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  if (detail == nullptr || detailSize < required) {
    return Finish<BOOL>(FALSE, ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(detail->DevicePath, entry->path.c_str(), entry->path.size() + 1);
  if (deviceInfo != nullptr) FillDevInfo(*m_state, *deviceInfo, entry->devInst);
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Enumerates the distinct nodes of the snapshot by plain position; index equal to their number
// ends the enumeration.
BOOL SimHidBus::SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA deviceInfo) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DevInfoSet* set = FindSetLocked(*m_state, handle);
  if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  if (deviceInfo == nullptr || deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  if (index >= set->devices.size()) return Finish<BOOL>(FALSE, ERROR_NO_MORE_ITEMS);
  FillDevInfo(*m_state, *deviceInfo, set->devices[index]);
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Answers the enumerator name and the hardware id, built anew on each call. Type and size are
// written even if the buffer is missing or too small, so the caller can ask for the size first.
BOOL SimHidBus::SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                                  DWORD property, PDWORD propertyRegType,
                                                  PBYTE buffer, DWORD bufferSize,
                                                  PDWORD requiredSize) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DevInfoSet* set = FindSetLocked(*m_state, handle);
  if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  if (deviceInfo == nullptr || deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA) ||
      !InSet(*set, deviceInfo->DevInst)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  // The set holds just the node number, so the device is looked up in the bus again; if it is no
  // longer there, the call fails with ERROR_NO_SUCH_DEVINST.
  const Device* device = nullptr;
  for (const auto& entry : m_state->devices) {
    if (entry.second->devInst == deviceInfo->DevInst) device = entry.second.get();
  }
  if (device == nullptr) return Finish<BOOL>(FALSE, ERROR_NO_SUCH_DEVINST);
  std::string value;
  DWORD type = REG_SZ;
  switch (property) {
    case SPDRP_ENUMERATOR_NAME:
      if (device->disk) {
        // The length 8 takes in the terminating null after the seven letters, so value.size() is
        // already the byte count to report. The 4 for "HID" works the same way.
        value.assign("USBSTOR", 8);
      } else {
        value.assign("HID", 4);
      }
      break;
    case SPDRP_HARDWAREID: {
      if (device->disk) {
        value = "USBSTOR\\Disk" + device->disk->vendor + device->disk->product +
                device->disk->revision;
        // One null ends the string, the second ends the list, as REG_MULTI_SZ requires.
        value.append(2, '\0');
        type = REG_MULTI_SZ;
        break;
      }
      char id[64];
      // Four-digit ids give 21 characters, such as HID\VID_1234&PID_5678, so 23 bytes are reported
      // with both nulls.
      int length = std::snprintf(id, sizeof(id), "HID\\VID_%04X&PID_%04X", device->spec.vendorId,
                                 device->spec.productId);
      value.assign(id, static_cast<size_t>(length));
      value.append(2, '\0');  // a one-entry multi-string
      type = REG_MULTI_SZ;
      break;
    }
    default:
      return Finish<BOOL>(FALSE, ERROR_INVALID_DATA);
  }
  if (propertyRegType != nullptr) *propertyRegType = type;
  if (requiredSize != nullptr) *requiredSize = static_cast<DWORD>(value.size());
  if (buffer == nullptr || bufferSize < value.size()) {
    return Finish<BOOL>(FALSE, ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, value.data(), value.size());
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Knows a single property, the first install date. Any other key is answered with ERROR_NOT_FOUND,
// just like a date that does not exist yet.
BOOL SimHidBus::SetupDiGetDevicePropertyW(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                          const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                                          DWORD bufferSize, PDWORD requiredSize, DWORD flags) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DevInfoSet* set = FindSetLocked(*m_state, handle);
  if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  if (deviceInfo == nullptr || deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA) || key == nullptr ||
      type == nullptr || flags != 0 || !InSet(*set, deviceInfo->DevInst)) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  if (buffer == nullptr && bufferSize != 0) return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  const Device* device = nullptr;
  for (const auto& entry : m_state->devices) {
    if (entry.second->devInst == deviceInfo->DevInst) device = entry.second.get();
  }
  if (device == nullptr) return Finish<BOOL>(FALSE, ERROR_NO_SUCH_DEVINST);
  // A property key is the pair of format GUID and number, so both must match.
  bool installDate = ::IsEqualGUID(key->fmtid, kvxusb::kDeviceFirstInstallDateKey.fmtid) &&
                     key->pid == kvxusb::kDeviceFirstInstallDateKey.pid;
  // While a device is being installed it has no install date yet: the property is missing.
  if (!installDate || !device->installed) return Finish<BOOL>(FALSE, ERROR_NOT_FOUND);
  *type = DEVPROP_TYPE_FILETIME;
  if (requiredSize != nullptr) *requiredSize = sizeof(FILETIME);
  // A size query with a null buffer and size 0 passes the earlier check and ends here, after the 8
  // bytes were reported.
  if (bufferSize < sizeof(FILETIME)) return Finish<BOOL>(FALSE, ERROR_INSUFFICIENT_BUFFER);
  // The date is the time of this call, not a stored one, so two queries can return different
  // values.
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  std::memcpy(buffer, &now, sizeof(now));
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Ends the life of a set. A second call with the same handle fails, since the address has left the
// list of live sets.
BOOL SimHidBus::SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  DevInfoSet* set = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    set = FindSetLocked(*m_state, handle);
    if (set == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
    m_state->sets.erase(set);
  }
  // Other methods find and use a set under one hold of the mutex, so after the erase nobody can
  // still be working on it and it can be deleted without the lock.
  delete set;
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Climbs one step in the device tree. For a disk, repeated calls lead from the disk to its USB
// interface, then to the composite device, then to the root. The output is zeroed before the
// remaining checks, so those failures leave 0 in it.
CONFIGRET SimHidBus::CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (parent == nullptr) return CR_INVALID_POINTER;
  *parent = 0;
  if (flags != 0) return CR_INVALID_FLAG;
  auto it = m_state->nodes.find(devInst);
  if (it == m_state->nodes.end()) return CR_INVALID_DEVNODE;
  // Parent 0 marks the top of the tree, which ends a caller's climb with CR_NO_SUCH_DEVNODE.
  if (it->second.parent == 0) return CR_NO_SUCH_DEVNODE;
  *parent = it->second.parent;
  return CR_SUCCESS;
}

// Copies the node's id text with its terminating null. Nothing is written on failure, and a buffer
// of exactly the id's length is one byte too small.
CONFIGRET SimHidBus::CM_Get_Device_IDA(DEVINST devInst, PCHAR buffer, ULONG bufferLength,
                                       ULONG flags) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (buffer == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  auto it = m_state->nodes.find(devInst);
  if (it == m_state->nodes.end()) return CR_INVALID_DEVNODE;
  const std::string& id = it->second.id;
  if (bufferLength < id.size() + 1) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return CR_SUCCESS;
}

}  // namespace simbus
