// The firmware relay: the remote side sends an image in chunks of at most 1500 bytes; the
// client collects them and hands the whole image to the HID manager once size and SHA-1 digest
// match what the start record announced.
#include <cstring>
#include <new>
#include <utility>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/Log.h"
#include "CommonLib/SHA1.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "kvxusblb/HidManagerBase.h"

namespace {

constexpr uint32_t kInvalidParameter = RemoteProtocol::kResultInvalidParameter;
constexpr uint32_t kFailure = RemoteProtocol::kResultFailure;
constexpr size_t kDigestSize = sizeof(RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start::Sha1);

bool DigestMatches(const std::vector<uint8_t>& image, const uint8_t (&expected)[kDigestSize]) {
  SHA1 sha;
  sha.Input(image.data(), static_cast<uint32_t>(image.size()));
  uint8_t digest[kDigestSize] = {};
  return sha.Result(digest) && std::memcmp(digest, expected, kDigestSize) == 0;
}

}  // namespace

void HidManagerRemoteClient::FirmwareUpgrade::Reset() {
  m_Running = false;
  m_Start = {};
  std::vector<uint8_t>().swap(m_Image);
  m_BytesReceived = 0;
}

uint32_t HidManagerRemoteClient::FirmwareUpgrade::Begin(
    const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start& start) {
  KVX_TRACE("HidManagerRemoteClient::FirmwareUpgrade::Begin");
  KVX_LOG_PARAM("start.TotalSize", "%u", start.TotalSize);
  // A new start abandons any earlier transfer, finished or not.
  Reset();
  // The size is the peer's: it is the one size the client allocates by, so it is capped.
  if (start.TotalSize > kMaxFirmwareImageSize) {
    KVX_LOG_ERROR_CODE(start.TotalSize, "firmware image too large");
    return kInvalidParameter;
  }
  try {
    m_Image.assign(start.TotalSize, 0);
  } catch (const std::bad_alloc&) {
    KVX_LOG_ERROR_CODE(start.TotalSize, "no memory for the firmware image");
    Reset();
    return kFailure;
  }
  m_Start = start;
  m_BytesReceived = 0;
  m_Running = true;
  return RemoteProtocol::kResultSuccess;
}

uint32_t HidManagerRemoteClient::FirmwareUpgrade::AddChunk(
    CHidManagerBase& manager, uint32_t hidDevId,
    const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk& chunk) {
  KVX_TRACE("HidManagerRemoteClient::FirmwareUpgrade::AddChunk");
  KVX_LOG_VALUE("currentChunk.DataSize", "%u", chunk.DataSize);
  KVX_LOG_VALUE("currentChunk.IsLastChunk", "%u", static_cast<unsigned>(chunk.IsLastChunk));
  if (!m_Running) {
    KVX_LOG_ERROR("", "firmware upgrade is NOT running");
    return kInvalidParameter;
  }
  if (chunk.DataSize > RemoteProtocol::kFirmwareChunkCapacity) {
    KVX_LOG_ERROR_CODE(chunk.DataSize, "firmware chunk larger than its record");
    return kInvalidParameter;
  }
  if (chunk.DataSize > m_Start.TotalSize - m_BytesReceived) {
    KVX_LOG_ERROR_CODE(chunk.DataSize, "not enough free space in firmware buffer");
    return kInvalidParameter;
  }
  std::memcpy(m_Image.data() + m_BytesReceived, chunk.Data, chunk.DataSize);
  m_BytesReceived += chunk.DataSize;
  if (!chunk.IsLastChunk) return RemoteProtocol::kResultSuccess;

  if (m_BytesReceived != m_Start.TotalSize) {
    KVX_LOG_ERROR_CODE(m_BytesReceived, "not enough data firmware buffer");
    return kInvalidParameter;
  }
  if (!DigestMatches(m_Image, m_Start.Sha1)) {
    KVX_LOG_ERROR("", "hash match failed");
    return kInvalidParameter;
  }
  // Back to idle before the hand-over, so that the relay is idle however the call ends.
  std::vector<uint8_t> image = std::move(m_Image);
  Reset();
  uint32_t status = manager.UpgradeFirmware(hidDevId, image.data(),
                                            static_cast<uint32_t>(image.size()));
  if (status != 0) KVX_LOG_ERROR_CODE(status, "pHidManager->UpgradeFirmware failed");
  return status;
}
