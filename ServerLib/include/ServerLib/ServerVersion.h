// Whether this machine is a server edition of Windows 10 build 17763 or later, on which a
// remote connect of a locked Citrix session repeats a state instead of changing it.
#pragma once

// Asked through the session seam's version query (ntdll's, not bent by a manifest): a
// workstation gives false whatever its build; a failed query counts as version 0.
bool IsWindowsServer2019OrLater();
