# Whether a long session (1,000,000 requests, 100,000 device events) through the simulated-bus
# build of the plug-in, hosted in this process, leaves the working set, the private memory and
# the handle count flat from the first tenth to the last.
kvx_add_bench(session_memory_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_memory_bench.cpp
  LIBS EngineHostCore SimBusControl FileInfoLib_testing kvxusblb_testing psapi)
target_include_directories(session_memory_bench PRIVATE ${CMAKE_SOURCE_DIR}/CommonLib/include
  ${CMAKE_SOURCE_DIR}/ClientLib/include)
add_dependencies(session_memory_bench XKVXNC2SIM)
