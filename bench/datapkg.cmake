# Data package: decoding a password-protected package of 3000 sprites, and
# its image-info blocks with and without the cached envelope key.
add_executable(bench_datapkg ${CMAKE_CURRENT_SOURCE_DIR}/bench_datapkg.cpp)
target_link_libraries(bench_datapkg PRIVATE selvane_formats benchmark::benchmark)
