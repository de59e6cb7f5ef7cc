#include "CommonLib/KVXLogHelper.h"

#include "CommonLib/Log.h"

void KVXLogHelperForMirevantCommonLib::Initialize(const char* iniPath) {
  KVX_LOG_INIT_MODULE(kTag, iniPath);
}

void KVXLogHelperForMirevantClientLib::Initialize(const char* iniPath) {
  KVX_LOG_INIT_MODULE(kTag, iniPath);
}

void KVXLogHelperForFileInfoLib::Initialize(const char* iniPath) {
  KVX_LOG_INIT_MODULE(kTag, iniPath);
}
