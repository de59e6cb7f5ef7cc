# Copying a 100 MB file from a recorder drive through the protocol (the engine host draining
# the channel), beside reading the same file and hashing it with SHA-256.
kvx_add_bench(file_copy_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_copy_bench.cpp
  LIBS CitrixClient EngineHostCore kvxusblb)

# The file-operation tests generate dictation files with the FileInfoLib test builder. Their
# folders' lists name only the libraries of the other tests, so the builder is added here, once
# those test targets exist (this file is read after ClientLib and CitrixClient).
file(GLOB kvx_file_operation_tests CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ClientLib/tests/file_operation*_test.cpp
  ${CMAKE_SOURCE_DIR}/CitrixClient/tests/file_operation_e2e*_test.cpp)
foreach(t ${kvx_file_operation_tests})
  get_filename_component(n ${t} NAME_WE)
  if(TARGET ${n})
    target_link_libraries(${n} PRIVATE FileInfoLib_testing)
    # The end-to-end tests also run against the simulated-bus build of the plug-in.
    if(TARGET XKVXNC2SIM AND n MATCHES "^file_operation_e2e")
      add_dependencies(${n} XKVXNC2SIM)
      target_link_libraries(${n} PRIVATE SimBusControl)
    endif()
  endif()
endforeach()
