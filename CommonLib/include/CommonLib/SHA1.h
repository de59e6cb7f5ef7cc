// SHA-1 (FIPS 180-1), computed by the library itself. Free of OS headers.
#pragma once

#include <cstdint>

class SHA1 {
 public:
  static constexpr unsigned kDigestSize = 20;

  SHA1();
  virtual ~SHA1() = default;

  // Starts a new message.
  void Reset();
  // Adds message bytes. Input after Result, or a message longer than 2^64 - 1 bits, marks the
  // object corrupted.
  void Input(const uint8_t* data, uint32_t length);
  // The digest of the message so far (the message is finished by the first call); false when
  // the object is corrupted.
  bool Result(uint8_t digest[kDigestSize]);

 private:
  void ProcessMessageBlock();
  void PadMessage();

  uint32_t m_H[5];
  uint32_t m_lengthLow;
  uint32_t m_lengthHigh;
  uint8_t m_messageBlock[64];
  int32_t m_messageBlockIndex;
  bool m_computed;
  bool m_corrupted;
};
