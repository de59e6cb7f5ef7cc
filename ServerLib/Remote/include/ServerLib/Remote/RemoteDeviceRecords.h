// The device records the server end hands to its caller. An older wire version fills the leading
// bytes of the caller's record, the rest zero (each older version is the leading part of the
// current one). The device-info text `strDeviceData` comes from the peer: it gets a NUL in its
// last place before its drive path is rewritten for the session.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <type_traits>

#include "RemoteProtocol/WireBytes.h"
#include "ServerLib/Remote/KrtPathConverter.h"
#include "kvxusblb/DeviceRecords.h"

namespace ServerRemote {

// The caller's record from an answered record of the same or an older version.
template <class Current, class Answered>
void CopyIntoCallerRecord(const Answered& answered, Current& caller) {
  if constexpr (std::is_same<Current, Answered>::value) {
    caller = answered;
  } else {
    caller = kvxusb::WidenFromVersion<Current>(answered);
  }
}

// Terminates the record's device text and rewrites its drive path for the session.
void PrepareDeviceInfoText(_KVXUSB_DeviceInfo& info, ClientDriveForm driveForm);

}  // namespace ServerRemote
