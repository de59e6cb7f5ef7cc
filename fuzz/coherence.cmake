# Fuzz target over the coherence-mode walk decisions: any block content (any process may write
# it), any context id, either walk.
kvx_add_fuzzer(coherence_walk_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/coherence_walk_fuzzer.cpp
          ${KVX_SOURCE_ROOT}/CoherenceModeLib/src/CoherenceModeWalk.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/CoherenceModeLib/include
  LOG_TAG "Coherence.LIB"
  SECONDS 15)
