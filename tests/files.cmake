orbelin_gtest(atomicfile_test SOURCES AtomicFileTest.cpp LIBS orbelin_platform LABELS files
  TIMEOUT 60)
