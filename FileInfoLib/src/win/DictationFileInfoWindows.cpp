/*
 * Supplies the Windows converter; the temporary lives until the constructor it delegates to has
 * finished.
 */
#include "FileInfoLib/DictationFileInfo.h"
#include "FileInfoLib/WindowsOemToAnsiConverter.h"

DictationFileInfo::DictationFileInfo(const std::shared_ptr<DSSHeaders>& headers,
                                     const std::wstring& extension)
    : DictationFileInfo(headers, extension, WindowsOemToAnsiConverter()) {}
