# Pixels and palette, the zlib codec (checked against zlib itself) and file
# access.
selvane_test(test_pixels SOURCES test_pixels.cpp LIBS selvane_core)
selvane_test(test_codec SOURCES test_codec.cpp LIBS selvane_core ZLIB::ZLIB)
selvane_test(test_fileio SOURCES test_fileio.cpp LIBS selvane_core)
