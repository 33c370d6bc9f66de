# The monitor loop and the share list on the fake drive world and the virtual clock; the real
# program end to end against real Samba and GVfs.
orbelin_gtest(share_monitor_test SOURCES ShareMonitorTest.cpp LIBS orbelin_core TIMEOUT 120
  LABELS engine)
orbelin_gtest(share_list_test SOURCES ShareListTest.cpp LIBS orbelin_core TIMEOUT 120
  LABELS engine)
