#include "CommonLib/SHA256.h"

#include <windows.h>
#include <bcrypt.h>

#include <utility>

#include "CommonLib/Log.h"

namespace {

// NTSTATUS values for the misuses caught before the provider sees them.
constexpr uint32_t kInvalidHandle = 0xC0000008u;
constexpr uint32_t kInvalidParameter = 0xC000000Du;

}  // namespace

SHA256::~SHA256() { Close(); }

SHA256::SHA256(SHA256&& other) noexcept
    : m_algorithm(std::exchange(other.m_algorithm, nullptr)),
      m_hash(std::exchange(other.m_hash, nullptr)) {}

SHA256& SHA256::operator=(SHA256&& other) noexcept {
  if (this != &other) {
    Close();
    m_algorithm = std::exchange(other.m_algorithm, nullptr);
    m_hash = std::exchange(other.m_hash, nullptr);
  }
  return *this;
}

void SHA256::Close() {
  if (m_hash != nullptr) {
    ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash));
    m_hash = nullptr;
  }
  if (m_algorithm != nullptr) {
    ::BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(m_algorithm), 0);
    m_algorithm = nullptr;
  }
}

bool SHA256::Update(const void* data, uint32_t length) {
  if (m_algorithm == nullptr) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    const NTSTATUS status =
        ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
      KVX_LOG_ERROR_CODE(status, "BCryptOpenAlgorithmProvider failed");
      return false;
    }
    m_algorithm = algorithm;
  }
  if (m_hash == nullptr) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const NTSTATUS status = ::BCryptCreateHash(static_cast<BCRYPT_ALG_HANDLE>(m_algorithm), &hash,
                                               nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
      KVX_LOG_ERROR_CODE(status, "BCryptCreateHash failed");
      return false;
    }
    m_hash = hash;
  }
  if (length == 0) {
    return true;
  }
  if (data == nullptr) {
    KVX_LOG_ERROR_CODE(kInvalidParameter, "BCryptHashData failed");
    return false;
  }
  const NTSTATUS status =
      ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_hash),
                       static_cast<PUCHAR>(const_cast<void*>(data)), length, 0);
  if (!BCRYPT_SUCCESS(status)) {
    KVX_LOG_ERROR_CODE(status, "BCryptHashData failed");
    return false;
  }
  return true;
}

bool SHA256::Finish(uint8_t digest[kDigestSize]) {
  if (m_hash == nullptr) {
    KVX_LOG_ERROR_CODE(kInvalidHandle, "BCryptFinishHash failed");
    return false;
  }
  const NTSTATUS status =
      ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash), digest, kDigestSize, 0);
  // A finished hash object cannot take more data; drop it so a misuse fails clearly.
  Close();
  if (!BCRYPT_SUCCESS(status)) {
    KVX_LOG_ERROR_CODE(status, "BCryptFinishHash failed");
    return false;
  }
  return true;
}
