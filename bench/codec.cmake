# zlib codec on sprite-like pixel buffers, next to plain zlib for reference.
add_executable(bench_codec ${CMAKE_CURRENT_SOURCE_DIR}/bench_codec.cpp)
target_link_libraries(bench_codec PRIVATE selvane_core ZLIB::ZLIB benchmark::benchmark)
