# Listing 1,000 generated dictation files with their headers through the protocol (the engine
# host draining the channel), beside merely opening each file and reading its first 4 KiB.
kvx_add_bench(listing_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_bench.cpp
  LIBS CitrixClient EngineHostCore kvxusblb kvxusblb_testing FileInfoLib_testing)
