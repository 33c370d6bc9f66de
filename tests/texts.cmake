# Share and action files made on Windows (texts in code page 1252): the dialogs over a fake
# network on the offscreen platform, and the same files against the real SMB rig and keyring.
add_executable(WindowsTextsTest WindowsTextsTest.cpp)
set_target_properties(WindowsTextsTest PROPERTIES AUTOMOC ON)
target_include_directories(WindowsTextsTest PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(WindowsTextsTest PRIVATE orbelin_ui Qt6::Test)
target_compile_definitions(WindowsTextsTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
orbelin_warnings(WindowsTextsTest)
add_test(NAME WindowsTextsTest COMMAND WindowsTextsTest)
set_tests_properties(WindowsTextsTest PROPERTIES TIMEOUT 120 LABELS "editors;texts"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(WindowsTextsSmbTest WindowsTextsSmbTest.cpp)
set_target_properties(WindowsTextsSmbTest PROPERTIES AUTOMOC ON)
target_include_directories(WindowsTextsSmbTest PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(WindowsTextsSmbTest PRIVATE orbelin_ui Qt6::Test)
target_compile_definitions(WindowsTextsSmbTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
orbelin_warnings(WindowsTextsSmbTest)
# Only inside the rig, on addresses of its own. GLib keeps per-thread records of the drive
# layer's mount workers, still running at exit, which the leak check cannot follow.
add_test(NAME WindowsTextsSmbTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.40 127.0.0.41
          $<TARGET_FILE:WindowsTextsSmbTest>)
set_tests_properties(WindowsTextsSmbTest PROPERTIES TIMEOUT 180 LABELS "editors;texts;smb"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
