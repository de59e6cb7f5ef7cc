# Fuzz target over the wrapper's mode decision: any block content (other processes write it),
# any notification, history, flags and session answers.
kvx_add_fuzzer(wrapper_detection_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wrapper_detection_fuzzer.cpp
          ${KVX_SOURCE_ROOT}/ServerLib/src/SessionModeDetection.cpp
          ${KVX_SOURCE_ROOT}/ServerLib/src/SessionTypeDetectionTelemetry.cpp
          ${KVX_SOURCE_ROOT}/ServerLib/src/HidManagerWrapperState.cpp
          ${KVX_SOURCE_ROOT}/ServerLib/src/HidManagerModeHelper.cpp
  INCLUDES ${KVX_SOURCE_ROOT}/ServerLib/include
  LOG_TAG "MrvSrv.LIB"
  SECONDS 15)
