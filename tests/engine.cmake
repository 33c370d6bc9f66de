# The monitor loop and the share list on the fake drive world and the virtual clock; the real
# program end to end against real Samba and GVfs.
orbelin_gtest(share_monitor_test SOURCES ShareMonitorTest.cpp LIBS orbelin_core TIMEOUT 120
  LABELS engine)
orbelin_gtest(share_list_test SOURCES ShareListTest.cpp LIBS orbelin_core TIMEOUT 120
  LABELS engine)
# The share list with the real keyring, locked at the start and unlocked later (a keyring of its
# own, which it may lock).
orbelin_gtest(share_list_keyring_test SOURCES ShareListKeyringTest.cpp
  LIBS orbelin_core PkgConfig::GIO LABELS engine keyring TIMEOUT 120)
add_test(NAME share_list_keyring_locked_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-keyring.sh env ORBELIN_TEST_MAY_LOCK=1
  $<TARGET_FILE:share_list_keyring_test>)
set_tests_properties(share_list_keyring_locked_test PROPERTIES TIMEOUT 120
  LABELS "engine;keyring")

# The real `orbelin --headless` against two real Samba servers on 127.0.0.12/13 with GVfs.
orbelin_gtest(headless_e2e_test SOURCES HeadlessE2ETest.cpp LIBS orbelin_platform TIMEOUT 240
  LABELS "engine;smb")
target_compile_definitions(headless_e2e_test PRIVATE ORBELIN_BINARY="$<TARGET_FILE:orbelin>")
add_dependencies(headless_e2e_test orbelin)
# Without the rig the binary skips; the registered run is the one inside it.
set_tests_properties(headless_e2e_test PROPERTIES LABELS "engine;smb")
add_test(NAME headless_e2e_smb_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.12 127.0.0.13
          $<TARGET_FILE:headless_e2e_test>)
set_tests_properties(headless_e2e_smb_test PROPERTIES TIMEOUT 240 LABELS "engine;smb")
set_tests_properties(headless_e2e_smb_test PROPERTIES
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
