# Package libraries (.Data, .pak), the library factory and image trimming.
selvane_test(test_datapkg SOURCES test_datapkg.cpp LIBS selvane_formats ZLIB::ZLIB)
