# Fuzz target over the device-operation extension: its two wire readers on bytes a peer sends,
# and the local extension over a HID manager whose statuses and answers come from the input.
set(extension_fuzz_src ${KVX_SOURCE_ROOT}/DeviceExtensionLib/src)
kvx_add_fuzzer(device_extension_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_extension_fuzzer.cpp
          ${extension_fuzz_src}/LocalDeviceOperationExtension.cpp
          ${extension_fuzz_src}/RemoteDeviceInfoExtendedT.cpp
          ${extension_fuzz_src}/RemoteTessalineCombinedInitializationResult.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/DeviceExtensionLib/include ${KVX_SOURCE_ROOT}/kvxusblb/include
  DEFINES FMT_HEADER_ONLY
  LOG_TAG "DeviceExtensionLib"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/device_extension_seeds.cpp
  SECONDS 20)
