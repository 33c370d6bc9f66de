# Drive operations: the fake world and the real layer's local parts run on their own; the same
# binary runs again inside the SMB rig (two smbd on 127.0.0.10/11, GVfs in a private session),
# where the real-world cases run too.
orbelin_gtest(drive_ops_test SOURCES DriveOpsTest.cpp LIBS orbelin_core TIMEOUT 60 LABELS drives)
add_test(NAME drive_ops_smb_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.10 127.0.0.11
          $<TARGET_FILE:drive_ops_test>)
set_tests_properties(drive_ops_smb_test PROPERTIES TIMEOUT 180 LABELS "drives;smb")
