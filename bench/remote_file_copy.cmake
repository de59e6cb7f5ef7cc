# Copying a 100 MiB file from a recorder at the next hop through the remote file operations
# (the server, the dispatcher stand-in and the simulated-bus plug-in in an engine host's far
# end), beside the single-hop protocol copy of file_copy_bench run in the same run.
kvx_add_bench(remote_file_copy_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_file_copy_bench.cpp
          ${CMAKE_CURRENT_LIST_DIR}/remote_file_copy_transit.cpp
  LIBS ServerLib EngineHostCore DispatcherStandInTesting CommonLib_testing kvx_standin_control
       kvxusblb_testing gtest)
target_include_directories(remote_file_copy_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/ServerLib/Remote/tests)
add_dependencies(remote_file_copy_bench file_copy_bench DispatcherStandIn kvx_standins EngineHost
  XKVXNC2SIM)
