# Fuzz targets over the dictation-header readers (DSS/DS2, WAV, MP3), each over an in-memory
# file, with the flat record built from what they find. The readers' sources are OS-free; the
# Windows-bound ones live in FileInfoLib/src/win and are left out here.
file(GLOB fileinfo_fuzz_library CONFIGURE_DEPENDS
  ${KVX_SOURCE_ROOT}/FileInfoLib/src/*.cpp
  ${KVX_SOURCE_ROOT}/FileInfoLib/testing/*.cpp)

foreach(kind Dss Wav Mp3)
  string(TOLOWER ${kind} lower)
  if(kind STREQUAL "Dss")
    set(extension "L\".dss\"")
  else()
    set(extension "L\".${lower}\"")
  endif()
  kvx_add_fuzzer(fileinfo_${lower}_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileinfo_fuzzer.cpp ${fileinfo_fuzz_library}
    INCLUDES ${KVX_SOURCE_ROOT}/FileInfoLib/include
    DEFINES KVX_FUZZ_EXTENSION=${extension}
    LOG_TAG "FileInfo.LIB"
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/fileinfo_seeds.cpp ${KVX_SOURCE_ROOT}/FileInfoLib/testing/DictationFileBuilder.cpp
    SECONDS 20)
  target_compile_definitions(fileinfo_${lower}_fuzzer_seeds PRIVATE KVX_FUZZ_KIND=${kind})
endforeach()
