# The tray program and its dialogs: QTest binaries on the offscreen platform, and one test of
# the real program in a real tray under Xvfb.

# orbelin_tray_qtest(name SOURCES ... [WRAPPER script] [TIMEOUT s] [RESOURCE_LOCK ...])
function(orbelin_tray_qtest name)
  cmake_parse_arguments(ARG "" "WRAPPER;TIMEOUT" "SOURCES;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE orbelin_app Qt6::Test)
  orbelin_warnings(${name})
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "tray")
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()

orbelin_tray_qtest(StatusDlgTest SOURCES StatusDlgTest.cpp)
orbelin_tray_qtest(DriveOpDlgTest SOURCES DriveOpDlgTest.cpp)
orbelin_tray_qtest(MainFrameTest SOURCES MainFrameTest.cpp)

# The real program in a real tray; its screenshots land in the build folder.
orbelin_tray_qtest(TrayProgramTest SOURCES TrayProgramTest.cpp WRAPPER with-xvfb-tray.sh TIMEOUT 90
  RESOURCE_LOCK orbelin_xvfb_tray)
add_dependencies(TrayProgramTest orbelin)
target_compile_definitions(TrayProgramTest PRIVATE ORBELIN_BINARY="$<TARGET_FILE:orbelin>"
  ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
orbelin_tray_qtest(LinkLabelTest SOURCES LinkLabelTest.cpp)
orbelin_tray_qtest(StallTraceTest SOURCES StallTraceTest.cpp)
# The real program holds GLib/GIO objects for its whole run, which its leak check at exit cannot
# follow (as in the end-to-end runs).
set_property(TEST TrayProgramTest APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# The status dialog on a real X server against the real SMB rig on 127.0.0.26/27, both servers'
# SMB port dropped: the binary skips without them; the registered run is inside both.
orbelin_tray_qtest(StatusRigTest SOURCES StatusRigTest.cpp)
target_compile_definitions(StatusRigTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME StatusRigSmbTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.26 127.0.0.27
          xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" $<TARGET_FILE:StatusRigTest>)
set_tests_properties(StatusRigSmbTest PROPERTIES TIMEOUT 240 LABELS "tray;smb"
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# The tray icon while the status window is open, in a real tray against the real SMB rig on
# 127.0.0.72/73: the menu, the double click that raises the window, a share added while open.
# The binary skips without them; the registered run is inside both.
orbelin_tray_qtest(TrayDialogTest SOURCES TrayDialogTest.cpp)
target_compile_definitions(TrayDialogTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME TrayDialogSmbTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.72 127.0.0.73
          ${CMAKE_CURRENT_SOURCE_DIR}/env/with-xvfb-tray.sh $<TARGET_FILE:TrayDialogTest>)
set_tests_properties(TrayDialogSmbTest PROPERTIES TIMEOUT 240 LABELS "tray;smb"
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
