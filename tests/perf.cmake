# The bounded calls' shared workers (no services needed).
orbelin_gtest(bounded_call_test SOURCES BoundedCallTest.cpp LIBS orbelin_platform TIMEOUT 60
  LABELS drives)
# The drive operations around a call stuck on a dead server (fake world).
orbelin_gtest(drive_ops_stuck_test SOURCES DriveOpsStuckTest.cpp LIBS orbelin_core TIMEOUT 60
  LABELS drives)
