// New GUIDs as text.
#pragma once

#include <string>

// A new GUID in braces, upper-case hexadecimal, 38 characters. When no GUID can be made the zero
// GUID is formatted; when formatting fails the text "{00000000-0000-0000-0000-000000000001}".
std::wstring CreateGuidString();
