# Editor window tests (offscreen): the window, its commands; and the
# sample-library writer used by scripts/screenshot.sh.
if(TARGET selvane_app)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  selvane_test(test_window SOURCES test_window.cpp window_support.cpp
               LIBS selvane_app Qt6::Test ZLIB::ZLIB)
  selvane_test(test_window_commands SOURCES test_window_commands.cpp window_support.cpp
               LIBS selvane_app Qt6::Test ZLIB::ZLIB)
  add_executable(make_sample_library make_sample_library.cpp)
  target_link_libraries(make_sample_library PRIVATE selvane_formats)
endif()
