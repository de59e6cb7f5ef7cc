// Fuzz entry over what a command-collection recorder or the remote side hands the recorder
// protocol: any answer, report or text. The input is split into a mode byte, the two remote
// blocks (64 and 20 bytes, no NUL promised) and an answer. Decoders must read within their
// input, write within the blocks, and leave every text they give back terminated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "families/recorders/Krt3FileCommands.h"
#include "families/recorders/Krt3Protocol.h"
#include "families/recorders/RecorderClockSequence.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckIdentity(const uint8_t* data, size_t size) {
  const auto identity = krt3::DecodeIdentity(data, size);
  if (!identity) return;
  Check(identity->product[krt3::kProductStringChars] == '\0');
  const krt3::Frame frame = krt3::EncodeIdentity(*identity);
  const auto again = krt3::DecodeIdentity(frame.data(), frame.size());
  Check(!again);  // a write frame is not an answer
  const std::string text = krt3::FirmwareText(identity->firmwareMajor, identity->firmwareMinor);
  Check(text.size() <= krt3::kFirmwareTextChars);
  Check(krt3::FirmwareTextVersion(text.c_str(), text.size() + 1).has_value());
  const auto serial = krt3::ParseSerialText(krt3::SerialText(identity->serial).c_str());
  Check(serial && *serial == identity->serial);
}

void CheckTexts(const uint8_t* data, size_t size) {
  // Texts without a terminator, of every length up to the input's.
  const std::vector<char> text(data, data + size);
  krt3::FirmwareTextVersion(text.data(), text.size());
  std::vector<char> terminated(text);
  terminated.push_back('\0');
  krt3::ParseSerialText(terminated.data());
  const auto product = krt3::ProductString(terminated.data());
  if (product) Check((*product)[krt3::kProductStringChars] == '\0');
}

void CheckReports(const uint8_t* data, size_t size) {
  krt3::HeldButtons(data, size);
  const auto barcode = krt3::BarcodeText(data, size);
  if (barcode) Check(barcode->size() <= krt3::kBarcodeChars);
}

void CheckFileCommand(uint32_t mode, const uint8_t* data, size_t size) {
  // Blocks exactly as large as the remote side's, heap-allocated so a read past them shows.
  std::vector<uint8_t> block1(krt3::kBlock1Size, 0);
  std::vector<uint8_t> block2(krt3::kBlock2Size, 0);
  std::memcpy(block1.data(), data, std::min(size, block1.size()));
  if (size > block1.size()) {
    std::memcpy(block2.data(), data + block1.size(), std::min(size - block1.size(), block2.size()));
  }
  const auto command = krt3::EncodeFileCommand(mode, block1.data(), block2.data());
  if (mode < krt3::kFirstFileMode || mode > krt3::kLastFileMode) Check(!command);
  const size_t answerAt = std::min(size, block1.size() + block2.size());
  const std::vector<uint8_t> answer(data + answerAt, data + size);
  if (command) {
    const HidManagerError status =
        krt3::FileAnswerStatus(command->answer, answer.data(), answer.size());
    Check(status == ERR_NONE || status == ERR_INVALID_PARAMETER || status == ERR_READ_REPORT ||
          status == krt3::kDeleteRefused);
  }
  krt3::DecodeFileAnswer(mode, answer.data(), answer.size(), block1.data(), block2.data());
}

void CheckClock(const uint8_t* data, size_t size) {
  RecorderClockSequence sequence;
  krt3::ClockFrame frame;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t mode = data[i] == 0xD6 ? RecorderClockSequence::kStartMode : data[i];
    const auto step = sequence.Take(mode, (i % 3 == 0) ? 0 : i / 3 + 1);
    if (step.kind == RecorderClockSequence::StepKind::Start) frame.Start();
    if (step.kind == RecorderClockSequence::StepKind::Value) Check(frame.Put(step.position, mode));
    Check(sequence.NextPosition() >= 0 && sequence.NextPosition() <= 6);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t mode = krt3::kFirstFileMode - 2 + data[0] % 12;
  ++data;
  --size;
  CheckIdentity(data, size);
  CheckTexts(data, size);
  CheckReports(data, size);
  CheckFileCommand(mode, data, size);
  CheckClock(data, size);
  return 0;
}
