# Every stored fuzz input (seed corpora and the inputs of past findings) run
# through its target, built with the normal compiler, without libFuzzer.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
selvane_test(fuzz_replay
  SOURCES ${PROJECT_SOURCE_DIR}/fuzz/replay_test.cpp ${SELVANE_FUZZ_COMMON_SOURCES}
          ${SELVANE_FUZZ_TARGET_SOURCES}
  LIBS selvane_ops)
if(TARGET fuzz_replay)
  target_compile_definitions(fuzz_replay PRIVATE SELVANE_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
endif()
