orbelin_gtest(eventlog_test SOURCES EventLogTest.cpp LIBS orbelin_reporting LABELS eventlog
  TIMEOUT 60)
