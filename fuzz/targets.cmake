# The fuzz targets and their sources, shared by the fuzzers
# (fuzz/CMakeLists.txt) and the replay test (tests/fuzz_replay.cmake).
# Target "xyz" lives in fuzz/fuzz_xyz.cpp as the function FuzzXyz.
set(SELVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SELVANE_FUZZ_TARGETS wil wzl data pak envelope picture placement edit)
set(SELVANE_FUZZ_COMMON_SOURCES ${SELVANE_FUZZ_DIR}/fuzz_common.cpp)
set(SELVANE_FUZZ_TARGET_SOURCES)
foreach(t ${SELVANE_FUZZ_TARGETS})
  list(APPEND SELVANE_FUZZ_TARGET_SOURCES ${SELVANE_FUZZ_DIR}/fuzz_${t}.cpp)
endforeach()

# FuzzXyz for xyz.
function(selvane_fuzz_function_name target out)
  string(SUBSTRING ${target} 0 1 first)
  string(SUBSTRING ${target} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(${out} Fuzz${first}${rest} PARENT_SCOPE)
endfunction()
