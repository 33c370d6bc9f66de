# The German user interface, the install and the default action's notifier.

# The translation file, the compiled translation and the dialogs under a German locale. The
# locale comes from the environment alone, as for a user: nothing else may override LANG.
orbelin_gtest(translation_test SOURCES TranslationTest.cpp LIBS orbelin_ui Qt6::Test
  TIMEOUT 120 LABELS i18n)
target_compile_definitions(translation_test PRIVATE ORBELIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ORBELIN_LUPDATE="$<TARGET_FILE:Qt6::lupdate>")
set_tests_properties(translation_test PROPERTIES ENVIRONMENT_MODIFICATION
  "LANG=set:de_DE.UTF-8;LC_ALL=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:;QT_QPA_PLATFORM=set:offscreen")
