orbelin_gtest(process_test SOURCES ProcessTest.cpp LIBS orbelin_platform TIMEOUT 60 LABELS launch)
