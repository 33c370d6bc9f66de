# The German user interface, the install and the default action's notifier.

# The translation file, the compiled translation and the dialogs under a German locale. The
# locale comes from the environment alone, as for a user: nothing else may override LANG.
orbelin_gtest(translation_test SOURCES TranslationTest.cpp LIBS orbelin_app Qt6::Test
  TIMEOUT 120 LABELS i18n)
target_compile_definitions(translation_test PRIVATE ORBELIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ORBELIN_LUPDATE="$<TARGET_FILE:Qt6::lupdate>" ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
set_tests_properties(translation_test PROPERTIES ENVIRONMENT_MODIFICATION
  "LANG=set:de_DE.UTF-8;LC_ALL=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:;QT_QPA_PLATFORM=set:offscreen")

# popnote on a private session bus, and where there is no session bus at all.
orbelin_gtest(popnote_test SOURCES PopnoteTest.cpp LIBS PkgConfig::GIO
  WRAPPER with-session-bus.sh TIMEOUT 60 LABELS i18n)
target_compile_definitions(popnote_test PRIVATE ORBELIN_POPNOTE="$<TARGET_FILE:popnote>")
add_dependencies(popnote_test popnote)
add_test(NAME popnote_nobus_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/without-session-bus.sh
  $<TARGET_FILE:popnote_test> --gtest_filter=PopnoteNoBus.*:Popnote.NoArguments*)
set_tests_properties(popnote_nobus_test PROPERTIES TIMEOUT 60 LABELS i18n)

# The install into temporary prefixes, the installed program started from there, and the Debian
# package. They install what this build folder holds, so the program and popnote come first.
orbelin_gtest(install_test SOURCES InstallTest.cpp LIBS orbelin_platform PkgConfig::GIO_UNIX
  TIMEOUT 180 LABELS i18n install)
target_compile_definitions(install_test PRIVATE ORBELIN_CMAKE="${CMAKE_COMMAND}"
  ORBELIN_CPACK="${CMAKE_CPACK_COMMAND}" ORBELIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(install_test orbelin popnote)
# The installed program started by install_test holds GLib/GIO objects for its whole run, which
# its leak check at exit cannot follow (as in the end-to-end runs).
set_property(TEST install_test APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# Every text of every window fits its control, in both languages, at the user's font and a larger
# one; the German windows land in the build folder as orbelin-de-fit-*.png and
# orbelin-de-large-*.png.
add_executable(TextFitTest TextFitTest.cpp)
set_target_properties(TextFitTest PROPERTIES AUTOMOC ON)
target_include_directories(TextFitTest PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(TextFitTest PRIVATE orbelin_ui Qt6::Test)
target_compile_definitions(TextFitTest PRIVATE ORBELIN_SHOT_DIR="${CMAKE_BINARY_DIR}")
orbelin_warnings(TextFitTest)
add_test(NAME TextFitTest COMMAND TextFitTest)
set_tests_properties(TextFitTest PROPERTIES TIMEOUT 240 LABELS "i18n;editors"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
