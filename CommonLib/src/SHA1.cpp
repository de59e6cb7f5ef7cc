#include "CommonLib/SHA1.h"

namespace {

constexpr uint32_t kInitialHash[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                      0xC3D2E1F0u};
constexpr uint32_t kRoundConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
constexpr int32_t kBlockSize = 64;
constexpr int32_t kLengthOffset = 56;  // the bit length fills the block's last 8 bytes

constexpr uint32_t RotateLeft(uint32_t value, unsigned bits) {
  return (value << bits) | (value >> (32 - bits));
}

}  // namespace

SHA1::SHA1() { Reset(); }

void SHA1::Reset() {
  for (int i = 0; i < 5; ++i) {
    m_H[i] = kInitialHash[i];
  }
  m_lengthLow = 0;
  m_lengthHigh = 0;
  for (auto& byte : m_messageBlock) {
    byte = 0;
  }
  m_messageBlockIndex = 0;
  m_computed = false;
  m_corrupted = false;
}

void SHA1::Input(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    return;
  }
  if (m_computed || data == nullptr) {
    m_corrupted = true;
    return;
  }
  for (uint32_t i = 0; i < length && !m_corrupted; ++i) {
    m_messageBlock[m_messageBlockIndex++] = data[i];
    m_lengthLow += 8;
    if (m_lengthLow == 0) {
      ++m_lengthHigh;
      if (m_lengthHigh == 0) {
        m_corrupted = true;  // longer than the 64-bit length can say
      }
    }
    if (m_messageBlockIndex == kBlockSize) {
      ProcessMessageBlock();
    }
  }
}

bool SHA1::Result(uint8_t digest[kDigestSize]) {
  if (m_corrupted) {
    return false;
  }
  if (!m_computed) {
    PadMessage();
    m_computed = true;
  }
  for (unsigned i = 0; i < kDigestSize; ++i) {
    digest[i] = static_cast<uint8_t>(m_H[i / 4] >> (8 * (3 - i % 4)));
  }
  return true;
}

void SHA1::PadMessage() {
  m_messageBlock[m_messageBlockIndex++] = 0x80;
  // Too little room left for the length: finish this block and pad a further one.
  if (m_messageBlockIndex > kLengthOffset) {
    while (m_messageBlockIndex < kBlockSize) {
      m_messageBlock[m_messageBlockIndex++] = 0;
    }
    ProcessMessageBlock();
  }
  while (m_messageBlockIndex < kLengthOffset) {
    m_messageBlock[m_messageBlockIndex++] = 0;
  }
  for (int i = 0; i < 4; ++i) {
    m_messageBlock[56 + i] = static_cast<uint8_t>(m_lengthHigh >> (8 * (3 - i)));
    m_messageBlock[60 + i] = static_cast<uint8_t>(m_lengthLow >> (8 * (3 - i)));
  }
  ProcessMessageBlock();
  // The message is no longer needed once hashed.
  for (auto& byte : m_messageBlock) {
    byte = 0;
  }
}

void SHA1::ProcessMessageBlock() {
  uint32_t W[80];
  for (int t = 0; t < 16; ++t) {
    W[t] = (static_cast<uint32_t>(m_messageBlock[t * 4]) << 24) |
           (static_cast<uint32_t>(m_messageBlock[t * 4 + 1]) << 16) |
           (static_cast<uint32_t>(m_messageBlock[t * 4 + 2]) << 8) |
           static_cast<uint32_t>(m_messageBlock[t * 4 + 3]);
  }
  for (int t = 16; t < 80; ++t) {
    W[t] = RotateLeft(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
  }

  uint32_t A = m_H[0], B = m_H[1], C = m_H[2], D = m_H[3], E = m_H[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) {
      f = (B & C) | (~B & D);
    } else if (t < 40) {
      f = B ^ C ^ D;
    } else if (t < 60) {
      f = (B & C) | (B & D) | (C & D);
    } else {
      f = B ^ C ^ D;
    }
    const uint32_t temp = RotateLeft(A, 5) + f + E + W[t] + kRoundConstants[t / 20];
    E = D;
    D = C;
    C = RotateLeft(B, 30);
    B = A;
    A = temp;
  }
  m_H[0] += A;
  m_H[1] += B;
  m_H[2] += C;
  m_H[3] += D;
  m_H[4] += E;
  m_messageBlockIndex = 0;
}
