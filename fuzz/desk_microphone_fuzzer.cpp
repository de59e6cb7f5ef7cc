// Fuzz entry over what a desk microphone may send: any bytes as answers and input reports
// through every decoder, the exchange rules over answers cut from the input (with a clock that
// advances per read), and the chunk plan of the input as an image. Any crash, sanitizer report
// or broken invariant is a fault.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "families/deskmicrophones/QuenmarkExchange.h"
#include "families/deskmicrophones/QuenmarkFrames.h"
#include "families/deskmicrophones/QuenmarkUpgradePlan.h"

namespace quenmark = kvxusb::quenmark;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckDecoders(const uint8_t* data, size_t size) {
  quenmark::ModelNumberOf(data, size);
  quenmark::SerialNumberOf(data, size);
  quenmark::FirmwareVersionOf(data, size);
  quenmark::ConfigurationOf(data, size);
  quenmark::ChunkResultOf(data, size);
  quenmark::MicrophoneStatusOf(data, size);
  quenmark::IsEvent(data, size);
  const HidManagerError status = quenmark::StatusOf(data, size);
  Check(status == ERR_NONE || status == ERR_NOT_SUPPORTED || status == ERR_DEVICE_BUSY ||
        status == ERR_READ_REPORT);
  const HidManagerError refined = quenmark::RefineUpgradeRefusal(status, data, size);
  Check(refined == status || (status == ERR_DEVICE_BUSY && refined >= ERR_UPGRADE_RUNNING &&
                              refined <= ERR_UPGRADE_REFUSED_8));
  if (const auto serial = quenmark::SerialNumberOf(data, size)) Check((*serial)[8] == '\0');
}

// Answers cut from the input: each one's length is its first byte (mod 65).
class InputChannel : public quenmark::QuenmarkTransport {
 public:
  InputChannel(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool WriteFrame(const quenmark::Frame&) override { return true; }
  bool ReadAnswer(std::vector<uint8_t>& answer) override {
    m_now += 37;
    if (m_at >= m_size) return false;
    size_t length = m_data[m_at++] % 65;
    if (length > m_size - m_at) length = m_size - m_at;
    answer.assign(m_data + m_at, m_data + m_at + length);
    m_at += length;
    return true;
  }
  uint32_t TickCount() override { return m_now; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  uint32_t m_now = 0xFFFFF000u;
};

void CheckExchange(const uint8_t* data, size_t size) {
  InputChannel channel(data, size);
  quenmark::QuenmarkExchange exchange(channel);
  const HidManagerError status = exchange.Transfer(quenmark::Request(quenmark::kReadSerialNumber));
  Check(status == ERR_NONE || status == ERR_NOT_SUPPORTED || status == ERR_DEVICE_BUSY ||
        status == ERR_READ_REPORT);
  const uint32_t chunk =
      exchange.SendFirmwareChunk(quenmark::Request(quenmark::kFirmwareData), true);
  Check(chunk == 0 || chunk == 1 || chunk == 2 || chunk == 3 || chunk == 100);
}

void CheckPlan(const uint8_t* data, size_t size) {
  const quenmark::QuenmarkUpgradePlan plan(data, size);
  Check(plan.ChunkCount() == size / 60);
  uint32_t expected = 0;
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    const auto step = plan.StepAt(i);
    Check(step.request[0] == 0x03 && step.request[1] == 0x02);
    Check(step.wait == ((i + 1) % 16 == 0 || i + 1 == plan.ChunkCount()));
    if (step.progress) Check(*step.progress == expected++ && *step.progress < 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecoders(data, size);
  CheckExchange(data, size);
  CheckPlan(data, size);
  return 0;
}
