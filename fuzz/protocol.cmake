# Fuzz targets over the remote protocol: the client's packet reader and the method table.
kvx_add_fuzzer(protocol_framing_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_framing_fuzzer.cpp
  LOG_TAG "MrvCln.LIB"
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/protocol_seeds.cpp
  SECONDS 20)
