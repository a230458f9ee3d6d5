selvane_test(test_readonly SOURCES test_readonly.cpp LIBS selvane_formats)
