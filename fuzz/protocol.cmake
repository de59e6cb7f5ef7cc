# Fuzz targets over the remote protocol: the client's packet reader and the method table.
kvx_add_fuzzer(protocol_framing_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_framing_fuzzer.cpp
  LOG_TAG "MrvCln.LIB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/protocol_seeds.cpp
  SECONDS 20)

# The method table over a HID manager and a client that fill every record they are given.
kvx_add_fuzzer(protocol_methods_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_methods_fuzzer.cpp
          ${KVX_SOURCE_ROOT}/ClientLib/src/RemoteMethodDispatch.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/ClientLib/include ${KVX_SOURCE_ROOT}/kvxusblb/include
  LOG_TAG "MrvCln.LIB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/protocol_seeds.cpp
  DEFINES KVX_FUZZ_SEED_SETTINGS_BYTE=1
  SECONDS 40)
