# Fuzz target over the firmware images a remote side may send: the metadata rules, the slicer
# for every kind, device type and flag combination, the image selection of the third microphone
# generation and the chunk plan of what it selects.
set(device_fuzz_src ${KVX_SOURCE_ROOT}/kvxusblb/src)
kvx_add_fuzzer(device_firmware_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_firmware_fuzzer.cpp
          ${device_fuzz_src}/device/firmware/FirmwareImage.cpp
          ${device_fuzz_src}/device/firmware/FirmwareMetadata.cpp
          ${device_fuzz_src}/device/firmware/FirmwareSlicer.cpp
          ${device_fuzz_src}/device/firmware/FirmwareChunkPlan.cpp
          ${device_fuzz_src}/device/command/CommandPayload.cpp
          ${device_fuzz_src}/device/command/CommandRequests.cpp
          ${device_fuzz_src}/families/handmicrophones/Tessaline3Upgrade.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/device_firmware_seeds.cpp
  SECONDS 20)

# Fuzz target over what a nine-byte command microphone may send: every answer decoder, the
# identity, version and configuration rules, LED changes and the exchange rules (statuses and
# read-over time) over any stream of answers.
kvx_add_fuzzer(command_protocol_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_protocol_fuzzer.cpp
          ${device_fuzz_src}/device/command/CommandAnswer.cpp
          ${device_fuzz_src}/device/command/CommandAnswers.cpp
          ${device_fuzz_src}/device/command/CommandExchange.cpp
          ${device_fuzz_src}/device/command/CommandPayload.cpp
          ${device_fuzz_src}/device/command/CommandRequests.cpp
          ${device_fuzz_src}/device/command/ConfigurationRecord.cpp
          ${device_fuzz_src}/device/command/DeviceIdentity.cpp
          ${device_fuzz_src}/device/command/LedStates.cpp
          ${device_fuzz_src}/device/command/SerialText.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/command_protocol_seeds.cpp
  SECONDS 20)

# Fuzz target over what a desk microphone may send: its answer and report decoders, the
# exchange rules over any answers, and the chunk plan of any image.
kvx_add_fuzzer(desk_microphone_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_microphone_fuzzer.cpp
          ${device_fuzz_src}/families/deskmicrophones/QuenmarkFrames.cpp
          ${device_fuzz_src}/families/deskmicrophones/QuenmarkExchange.cpp
          ${device_fuzz_src}/families/deskmicrophones/QuenmarkUpgradePlan.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SECONDS 20)

# Fuzz target over the RM microphones' answers: length and echo check, name and serial texts.
kvx_add_fuzzer(device_rm_frame_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_rm_frame_fuzzer.cpp
          ${device_fuzz_src}/families/othermakers/OlympusRMFrame.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SECONDS 10)

# Fuzz target over the recorder protocol of the command-collection recorders: identity answers,
# firmware and serial texts, button and barcode reports, the file commands built from the
# remote side's blocks and their answers, and the clock sequence.
kvx_add_fuzzer(device_recorder_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_recorder_fuzzer.cpp
          ${device_fuzz_src}/families/recorders/Krt3Protocol.cpp
          ${device_fuzz_src}/families/recorders/Krt3FileCommands.cpp
          ${device_fuzz_src}/families/recorders/RecorderClockSequence.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SECONDS 20)

# Fuzz target over the wireless microphone: its answer and report decoders, the status-report
# rule, the configuration mapping of any record, LED changes, the exchange rules over any
# answers and the chunk plan of any image.
kvx_add_fuzzer(wireless_microphone_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wireless_microphone_fuzzer.cpp
          ${device_fuzz_src}/families/handmicrophones/TlaFrames.cpp
          ${device_fuzz_src}/families/handmicrophones/TlaExchange.cpp
          ${device_fuzz_src}/families/handmicrophones/TlaLedStates.cpp
          ${device_fuzz_src}/families/handmicrophones/TlaUpgradePlan.cpp
  INCLUDES ${device_fuzz_src} ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "KVXUSBLB"
  SECONDS 20)
