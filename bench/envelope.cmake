# Password envelope: decoding one 14-byte image record with and without the
# cached key schedule.
add_executable(bench_envelope ${CMAKE_CURRENT_SOURCE_DIR}/bench_envelope.cpp)
target_link_libraries(bench_envelope PRIVATE selvane_crypto benchmark::benchmark)
