// A folder of its own under the temporary folder, removed with everything in it at the end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace FileInfoTesting {

class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("fileinfo-" + name + "-" + std::to_string(stamp));
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::wstring& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace FileInfoTesting
