selvane_test(test_wil SOURCES test_wil.cpp LIBS selvane_formats ZLIB::ZLIB)
selvane_test(test_wzl SOURCES test_wzl.cpp LIBS selvane_formats ZLIB::ZLIB)
