orbelin_gtest(atomicfile_test SOURCES AtomicFileTest.cpp LIBS orbelin_platform LABELS files
  TIMEOUT 60)
orbelin_gtest(actionlist_test SOURCES ActionListTest.cpp LIBS orbelin_reporting LABELS files
  TIMEOUT 60)
