selvane_test(test_picfile SOURCES test_picfile.cpp LIBS selvane_core)
selvane_test(test_drawzoom SOURCES test_drawzoom.cpp LIBS selvane_core)
