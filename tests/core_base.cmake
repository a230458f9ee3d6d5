selvane_test(test_wmimages SOURCES test_wmimages.cpp LIBS selvane_core)
