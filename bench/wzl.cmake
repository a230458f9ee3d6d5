# Compressed library: decoding every image of a library of 2000 small
# sprites, and appending them.
add_executable(bench_wzl ${CMAKE_CURRENT_SOURCE_DIR}/bench_wzl.cpp)
target_include_directories(bench_wzl PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_wzl PRIVATE selvane_formats ZLIB::ZLIB benchmark::benchmark)
