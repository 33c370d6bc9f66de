# Control from outside the windows: a new share checked as the share sheet checks it and the share
# file edited without monitors; the program's commands against its files and, through a private
# session bus, against the running program; the whole story against the real Samba rig.
orbelin_gtest(share_spec_test SOURCES ShareSpecTest.cpp LIBS orbelin_core LABELS control files
  TIMEOUT 60)

# The commands of the real program, with and without a running program, on a private session bus
# with a keyring of its own. The program's bus calls work on the share list from worker threads,
# so the ThreadSanitizer build runs it too (label engine).
orbelin_gtest(command_line_test SOURCES CommandLineTest.cpp LIBS orbelin_core
  WRAPPER with-keyring.sh LABELS control engine TIMEOUT 300)
target_compile_definitions(command_line_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(command_line_test orbelin)
set_tests_properties(command_line_test PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# The headless user's whole story against two real Samba servers on 127.0.0.44/45 with GVfs, a
# keyring and a journal of its own, the password looked for wherever it must never be.
orbelin_gtest(control_smb_test SOURCES ControlSmbTest.cpp LIBS orbelin_core LABELS control smb
  TIMEOUT 300)
target_compile_definitions(control_smb_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(control_smb_test orbelin)
# Without the rig the binary skips; the registered run is the one inside it.
add_test(NAME control_smb_rig_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-journald.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.44 127.0.0.45
          $<TARGET_FILE:control_smb_test>)
set_tests_properties(control_smb_rig_test PROPERTIES TIMEOUT 300 LABELS "control;smb"
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# The real program on a desktop without a notification area (Xvfb with no tray, a private session
# bus with a notification service and a notification-item watcher of the test's own); its
# screenshots land in the build folder.
add_executable(NoTrayProgramTest NoTrayProgramTest.cpp)
set_target_properties(NoTrayProgramTest PROPERTIES AUTOMOC ON)
target_include_directories(NoTrayProgramTest PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(NoTrayProgramTest PRIVATE orbelin_app Qt6::Test Qt6::DBus)
orbelin_warnings(NoTrayProgramTest)
add_dependencies(NoTrayProgramTest orbelin)
target_compile_definitions(NoTrayProgramTest PRIVATE ORBELIN_BINARY="$<TARGET_FILE:orbelin>"
  ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME NoTrayProgramTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-xvfb-tray.sh --no-tray
          $<TARGET_FILE:NoTrayProgramTest>)
set_tests_properties(NoTrayProgramTest PROPERTIES TIMEOUT 150 LABELS "tray;control"
  RESOURCE_LOCK orbelin_xvfb_tray
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# The single-instance lock between a starting program and commands, in one process (threads).
orbelin_gtest(instance_lock_test SOURCES InstanceLockTest.cpp LIBS orbelin_app LABELS control
  TIMEOUT 120)
