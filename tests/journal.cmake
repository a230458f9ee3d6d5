selvane_test(test_journal SOURCES test_journal.cpp LIBS selvane_ops)
