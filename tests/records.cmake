orbelin_gtest(records_test SOURCES RecordLayoutTest.cpp LIBS orbelin_core)
