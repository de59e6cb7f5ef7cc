# Fuzz target over the remote HID-manager server's OS-free core: every response reader, the
# waiters, the event intake, the drive-path rewriting and the readers of the extension's
# answers, on arbitrary pipe messages.
set(KVX_SERVER_REMOTE_SRC ${KVX_SOURCE_ROOT}/ServerLib/Remote/src)
kvx_add_fuzzer(server_response_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_response_fuzzer.cpp
          ${KVX_SERVER_REMOTE_SRC}/RemoteResponseReader.cpp
          ${KVX_SERVER_REMOTE_SRC}/ResponseWaiters.cpp
          ${KVX_SERVER_REMOTE_SRC}/RemoteEventIntake.cpp
          ${KVX_SERVER_REMOTE_SRC}/KrtPathConverter.cpp
          ${KVX_SERVER_REMOTE_SRC}/CommandModeExRecord.cpp
          ${KVX_SERVER_REMOTE_SRC}/RemoteDeviceRecords.cpp
          ${KVX_SERVER_REMOTE_SRC}/RemoteExtensionAnswers.cpp
          ${KVX_SOURCE_ROOT}/DeviceExtensionLib/src/RemoteDeviceInfoExtendedT.cpp
          ${KVX_SOURCE_ROOT}/DeviceExtensionLib/src/RemoteTessalineCombinedInitializationResult.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/ServerLib/Remote/include ${KVX_SOURCE_ROOT}/ServerLib/include
           ${KVX_SOURCE_ROOT}/kvxusblb/include ${KVX_SOURCE_ROOT}/DeviceExtensionLib/include
  DEFINES FMT_HEADER_ONLY
  LOG_TAG "MrvSrv.LIB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/server_response_seeds.cpp
  SECONDS 20)

# Fuzz target over the decoders of the file-operation answers (listings, opens, chunks,
# deletes) that the remote file operations read.
kvx_add_fuzzer(server_file_answer_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_file_answer_fuzzer.cpp
          ${KVX_SERVER_REMOTE_SRC}/FileOperationAnswers.cpp
          ${KVX_SERVER_REMOTE_SRC}/RemoteResponseReader.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/ServerLib/Remote/include ${KVX_SOURCE_ROOT}/ServerLib/include
           ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "MrvSrv.LIB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/server_file_answer_seeds.cpp
  SECONDS 20)
