// The folders of a recorder drive in which dictation files are looked for.
#pragma once

#include <string>
#include <vector>

// The empty text stands for the drive's root folder, every other entry is a folder name below
// it. Without the other maker's folders the list holds the root alone. The lists are built on
// first use and never change.
const std::vector<std::wstring>& GetDeviceSubFolders(bool withOlympusFolders);
