// Starting a copy of a benchmark or a benchmark it compares with, as a child with this
// process's standard streams (Wine programs must not get pipes they did not make).
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// This program's own path.
std::wstring SelfPath();

// Runs `program` with `commandLine`, its standard output on `output` (this process's when
// null), input and errors on this process's; returns its exit code, or 1 when it cannot start.
DWORD RunChild(const std::wstring& program, const std::wstring& commandLine,
               HANDLE output = nullptr);

}  // namespace bench
