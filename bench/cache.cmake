# Picture cache: decoding lookups on small and very large libraries.
add_executable(bench_cache ${CMAKE_CURRENT_SOURCE_DIR}/bench_cache.cpp)
target_link_libraries(bench_cache PRIVATE selvane_core benchmark::benchmark)
