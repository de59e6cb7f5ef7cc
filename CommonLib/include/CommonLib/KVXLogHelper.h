// Registration of the static libraries' log modules with the logging library. The plug-in calls
// Initialize of each helper with its own INI path at process attach.
#pragma once

class KVXLogHelperBase {
 public:
  virtual void Initialize(const char* iniPath) = 0;

 protected:
  ~KVXLogHelperBase() = default;
};

// "MrvCom.LIB"
class KVXLogHelperForMirevantCommonLib : public KVXLogHelperBase {
 public:
  static constexpr const char* kTag = "MrvCom.LIB";
  void Initialize(const char* iniPath) override;
};

// "MrvCln.LIB"
class KVXLogHelperForMirevantClientLib : public KVXLogHelperBase {
 public:
  static constexpr const char* kTag = "MrvCln.LIB";
  void Initialize(const char* iniPath) override;
};

// "FileInfo.LIB"
class KVXLogHelperForFileInfoLib : public KVXLogHelperBase {
 public:
  static constexpr const char* kTag = "FileInfo.LIB";
  void Initialize(const char* iniPath) override;
};
