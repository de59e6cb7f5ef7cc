# Copying a 100 MB file from and to a recorder drive through the protocol (the engine host
# draining the channel), beside reading, or writing, the same bytes and hashing them with SHA-256.
kvx_add_bench(file_copy_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_copy_bench.cpp
  LIBS CitrixClient EngineHostCore kvxusblb kvxusblb_testing)
