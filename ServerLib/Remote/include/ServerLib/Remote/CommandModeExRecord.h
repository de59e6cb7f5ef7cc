// The record of SetCommandModeEx: which bytes of the caller's two blocks travel for a mode, and
// which come back. The caller's blocks are sized for the mode, so an answer never writes more
// back than was sent, nor more than the record's fields hold (64 and 20 bytes), whatever sizes
// the peer returns.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstdint>
#include <optional>

#include "RemoteProtocol/HidManagerRemoteRecords.h"

namespace ServerRemote {

struct CommandModeExSizes {
  uint32_t data1Size;
  uint32_t data2Size;
};

// The sizes a mode sends; none for a mode the protocol does not know.
std::optional<CommandModeExSizes> CommandModeExSizesFor(uint32_t mode);

// The request's record: the mode's bytes of each block (a null block counts as zeros), the rest
// zero. An unknown mode is logged and sent with both sizes 0.
RemoteProtocol::HidManagerRemote_SetCommandModeEx BuildCommandModeExRecord(uint32_t mode,
                                                                           const uint8_t* block1,
                                                                           const uint8_t* block2);

// Copies the answer's data back into the caller's blocks: per block the least of the size sent,
// the size answered and the field. Null blocks are skipped.
void CopyCommandModeExBack(const RemoteProtocol::HidManagerRemote_SetCommandModeEx& sent,
                           const RemoteProtocol::HidManagerRemote_SetCommandModeEx& answered,
                           uint8_t* block1, uint8_t* block2);

}  // namespace ServerRemote
