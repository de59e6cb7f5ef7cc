#include "CitrixClient/ChannelWriter.h"

#include <algorithm>

#include "CommonLib/Log.h"

bool ChannelWriter::Enqueue(const uint8_t* data, uint32_t size) {
  std::lock_guard<std::mutex> guard(m_messageLock);
  const uint32_t chunkLimit = m_maximumChunkSize.load();
  if (chunkLimit == 0) {
    KVX_LOG_ERROR_CODE(size, "no usable channel to write to; message dropped");
    return false;
  }
  if (size > 0 && !data) {
    KVX_LOG_ERROR_CODE(size, "message without data");
    return false;
  }
  if (size == 0) return true;
  std::shared_ptr<Buffer> message = CopyOfMessage(data, size);
  uint32_t offset = 0;
  while (offset < size) {
    uint32_t chunkSize = std::min(size - offset, chunkLimit);
    m_queue.Push(Chunk{message, offset, chunkSize});
    offset += chunkSize;
  }
  return true;
}

std::shared_ptr<Buffer> ChannelWriter::CopyOfMessage(const uint8_t* data, uint32_t size) {
  std::shared_ptr<Buffer> spare;
  {
    std::lock_guard<std::mutex> guard(m_spareLock);
    if (m_spare && m_spare->Capacity() >= size) spare.swap(m_spare);
  }
  if (!spare) return std::make_shared<Buffer>(data, size);
  spare->Assign(data, size);
  return spare;
}

void ChannelWriter::KeepAsSpare(std::shared_ptr<Buffer> message) {
  // Only storage that no queued chunk still refers to may be reused.
  if (!message || message.use_count() != 1 || message->Capacity() > kLargestSpare) return;
  std::lock_guard<std::mutex> guard(m_spareLock);
  if (!m_spare || m_spare->Capacity() < message->Capacity()) m_spare = std::move(message);
}

bool ChannelWriter::Attach(uint16_t channelNumber, const OutputProcedures& procedures,
                           uint16_t maximumWriteSize) {
  if (!IsUsableMaximumWriteSize(maximumWriteSize) || !procedures.IsComplete()) {
    Detach();
    return false;
  }
  m_channelNumber = channelNumber;
  m_output = procedures;
  m_maximumChunkSize.store(static_cast<uint16_t>(maximumWriteSize - 1));
  return true;
}

void ChannelWriter::Detach() {
  m_maximumChunkSize.store(0);
  m_output = OutputProcedures{};
}

void ChannelWriter::DropAll() {
  std::lock_guard<std::mutex> guard(m_messageLock);
  m_queue.Clear();
  m_pending = Chunk{};
  m_dropPendingChunk.store(false);
}

void ChannelWriter::RequestDrop() {
  std::lock_guard<std::mutex> guard(m_messageLock);
  m_queue.Clear();
  m_dropPendingChunk.store(true);
}

int ChannelWriter::Poll() {
  if (m_dropPendingChunk.exchange(false)) m_pending = Chunk{};
  if (!m_output.IsComplete()) return VD_STATUS_NO_DATA;
  if (!m_pending.message && !m_queue.TryPop(m_pending)) return VD_STATUS_NO_DATA;

  // Enqueue cut the chunk to the write size in force then; a session change drops every chunk,
  // so a chunk never meets a smaller limit. Should one do so anyway, it cannot be written.
  if (m_pending.size > m_maximumChunkSize.load()) {
    KVX_LOG_ERROR_CODE(m_pending.size, "chunk larger than the channel allows; dropped");
    m_pending = Chunk{};
    return VD_STATUS_NO_DATA;
  }
  const uint16_t size = static_cast<uint16_t>(m_pending.size);
  KVX_LOG_VALUE("messageSize", "%hu", size);

  int status = m_output.outBufReserve(m_output.context,
                                      static_cast<uint16_t>(size + VD_CHANNEL_HEADER_SIZE));
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_INFO("CLIENT_STATUS_ERROR_RETRY after OutBufReserve");
    return VD_STATUS_ERROR_RETRY;
  }
  status = m_output.appendVdHeader(m_output.context, m_channelNumber, size);
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "AppendVdHeader failed in CitrixClientImpl::DriverPoll");
    return status;
  }
  status = m_output.outBufAppend(m_output.context, m_pending.Data(), size);
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "OutBufAppend failed in CitrixClientImpl::DriverPoll");
    return status;
  }
  status = m_output.outBufWrite(m_output.context);
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "OutBufWrite failed in CitrixClientImpl::DriverPoll");
    return status;
  }
  Chunk written = std::move(m_pending);
  m_pending = Chunk{};
  if (written.EndsMessage()) KeepAsSpare(std::move(written.message));
  return VD_STATUS_SUCCESS;
}
