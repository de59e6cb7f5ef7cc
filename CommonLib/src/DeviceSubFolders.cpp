#include "CommonLib/DeviceSubFolders.h"

const std::vector<std::wstring>& GetDeviceSubFolders(bool withOlympusFolders) {
  // Built on first use: no dependency on the order of static initialisation.
  static const std::vector<std::wstring> rootOnly{L""};
  static const std::vector<std::wstring> withOtherMakersFolders{
      L"",         L"FolderA",  L"FolderB",  L"FolderC",  L"FolderD",  L"FolderE",  L"DSS_FLDA",
      L"DSS_FLDB", L"DSS_FLDC", L"DSS_FLDD", L"DSS_FLDE", L"DSS_FLDF", L"DSS_FLDG"};
  return withOlympusFolders ? withOtherMakersFolders : rootOnly;
}
