# Package libraries (.Data, .pak), the library factory and image trimming.
foreach(t test_datapkg test_newpkg test_factory test_fit)
  selvane_test(${t} SOURCES ${t}.cpp LIBS selvane_formats ZLIB::ZLIB)
endforeach()
