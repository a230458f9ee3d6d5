selvane_test(test_damage SOURCES test_damage.cpp LIBS selvane_formats ZLIB::ZLIB)
