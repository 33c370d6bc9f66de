# The bounded calls' shared workers (no services needed).
orbelin_gtest(bounded_call_test SOURCES BoundedCallTest.cpp LIBS orbelin_platform TIMEOUT 60
  LABELS drives)
