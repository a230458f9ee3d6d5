selvane_test(test_dialogs SOURCES test_dialogs.cpp LIBS selvane_app)
