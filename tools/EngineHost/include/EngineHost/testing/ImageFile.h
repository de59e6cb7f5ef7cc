// A firmware image in a temporary file, as the engine host's `firmware` command reads it; the
// file is removed again with the object.
#pragma once

#include <windows.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace enginehosttest {

class ImageFile {
 public:
  explicit ImageFile(const std::string& bytes) {
    char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "fw", 0, name);
    m_path = name;
    std::ofstream(m_path, std::ios::binary) << bytes;
  }
  ~ImageFile() { DeleteFileA(m_path.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Bytes 0, 7, 14, ... (mod 256): no tag any rule knows.
  static std::string Patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    return bytes;
  }

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace enginehosttest
