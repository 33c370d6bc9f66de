orbelin_gtest(eventlog_test SOURCES EventLogTest.cpp LIBS orbelin_reporting LABELS eventlog
  TIMEOUT 60)

# One binary, three runs: the socket checks anywhere, then the same binary against a real syslog
# receiver and against a journald of its own (each receiver test skips outside its wrapper).
orbelin_gtest(systemlog_test SOURCES SystemLogTest.cpp LIBS orbelin_reporting LABELS eventlog
  TIMEOUT 60)
add_test(NAME systemlog_syslog_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-devlog.sh $<TARGET_FILE:systemlog_test>)
add_test(NAME systemlog_journal_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-journald.sh $<TARGET_FILE:systemlog_test>)
set_tests_properties(systemlog_syslog_test systemlog_journal_test PROPERTIES TIMEOUT 60
  LABELS eventlog)

# Refused things said once: the rule in-process anywhere, and against a journald of its own with
# the real program's damaged data files and read-only data folder.
orbelin_gtest(notices_test SOURCES NoticesTest.cpp LIBS orbelin_platform LABELS eventlog
  TIMEOUT 120)
target_compile_definitions(notices_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(notices_test orbelin)
add_test(NAME notices_journal_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-journald.sh $<TARGET_FILE:notices_test>)
set_tests_properties(notices_journal_test PROPERTIES TIMEOUT 120 LABELS eventlog
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
