# The drive checks against real Samba and GVfs: the drive layer in the rig on 127.0.0.30/31, the
# real program's failover and return in the rig on 127.0.0.32/33. Without a rig the binary skips.
orbelin_gtest(liveness_test SOURCES LivenessSmbTest.cpp LIBS orbelin_core TIMEOUT 60
  LABELS "drives;smb")
target_compile_definitions(liveness_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(liveness_test orbelin)
add_test(NAME liveness_drive_smb_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.30 127.0.0.31
          $<TARGET_FILE:liveness_test> --gtest_filter=LivenessDrive.*)
set_tests_properties(liveness_drive_smb_test PROPERTIES TIMEOUT 180 LABELS "drives;smb")
add_test(NAME liveness_program_smb_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.32 127.0.0.33
          $<TARGET_FILE:liveness_test> --gtest_filter=LivenessProgram.*)
set_tests_properties(liveness_program_smb_test PROPERTIES TIMEOUT 180 LABELS "engine;smb"
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
# The machine's change watcher: real netlink in a network namespace of its own, a private system
# bus on which the test plays logind.
orbelin_gtest(change_watcher_test SOURCES ChangeWatcherTest.cpp LIBS orbelin_platform PkgConfig::GIO
  WRAPPER with-change-net.sh LABELS engine TIMEOUT 60)
# A stand-in for logind on a private system bus, for the engine benchmark's resume.
add_executable(fake_logind helpers/FakeLogind.cpp)
target_link_libraries(fake_logind PRIVATE PkgConfig::GIO)
orbelin_warnings(fake_logind)
