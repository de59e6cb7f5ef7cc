# Fuzz target over the dispatcher stand-in's chunk joiner: any chunk sizes, any bytes.
kvx_add_fuzzer(dispatcher_chunk_joiner_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatcher_chunk_joiner_fuzzer.cpp
          ${KVX_SOURCE_ROOT}/tools/DispatcherStandIn/src/ChunkJoiner.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/tools/DispatcherStandIn/src ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "Dispatcher"
  SECONDS 15)
