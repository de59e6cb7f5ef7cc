// SHA-256 through the platform's cryptography provider.
#pragma once

#include <cstdint>

class SHA256 {
 public:
  static constexpr unsigned kDigestSize = 32;

  SHA256() = default;
  // Destroys the hash object and closes the provider when present.
  ~SHA256();

  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;
  SHA256(SHA256&& other) noexcept;
  SHA256& operator=(SHA256&& other) noexcept;

  // Hashes more data (opening the provider and the hash object on first use); false on failure.
  bool Update(const void* data, uint32_t length);
  // Writes the digest; false when nothing was hashed or the provider fails. The object is not
  // used again afterwards.
  bool Finish(uint8_t digest[kDigestSize]);

 private:
  void Close();

  void* m_algorithm = nullptr;  // BCRYPT_ALG_HANDLE
  void* m_hash = nullptr;       // BCRYPT_HASH_HANDLE
};
