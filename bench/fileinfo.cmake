# Reading the dictation headers of 1,000 generated files, beside merely opening each file and
# reading its first 4 KiB.
kvx_add_bench(fileinfo_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileinfo_bench.cpp
  LIBS FileInfoLib FileInfoLib_testing)
