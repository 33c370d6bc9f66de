# The editing dialogs: the share sheet, the preferences sheet and the action wizard, as QTest
# binaries on the offscreen platform; the share sheet once more against the real SMB rig.

# orbelin_editors_qtest(name SOURCES ... [TIMEOUT s])
function(orbelin_editors_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE orbelin_ui Qt6::Test)
  orbelin_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "editors"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

orbelin_editors_qtest(ActionWizardTest SOURCES ActionWizardTest.cpp)
orbelin_editors_qtest(ShareTest SOURCES ShareTest.cpp)
orbelin_editors_qtest(SetupTest SOURCES SetupTest.cpp)
orbelin_editors_qtest(ShareSmbTest SOURCES ShareSmbTest.cpp)
target_compile_definitions(ShareSmbTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
# The same binary inside the SMB rig on the addresses kept for the editing dialogs.
add_test(NAME ShareSmbRigTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.14 127.0.0.15
          $<TARGET_FILE:ShareSmbTest>)
# GLib keeps per-thread records of the drive layer's mount workers, still running at exit, which
# the leak check cannot follow (as in the drive and end-to-end tests).
set_tests_properties(ShareSmbRigTest PROPERTIES TIMEOUT 180 LABELS "editors;smb"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
orbelin_editors_qtest(EditorsScreenshotTest SOURCES EditorsScreenshotTest.cpp)
