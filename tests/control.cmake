# Control from outside the windows: a new share checked as the share sheet checks it and the share
# file edited without monitors; the program's commands against its files and, through a private
# session bus, against the running program; the whole story against the real Samba rig.
orbelin_gtest(share_spec_test SOURCES ShareSpecTest.cpp LIBS orbelin_core LABELS control files
  TIMEOUT 60)

# The commands of the real program, with and without a running program, on a private session bus
# with a keyring of its own.
orbelin_gtest(command_line_test SOURCES CommandLineTest.cpp LIBS orbelin_core
  WRAPPER with-keyring.sh LABELS control TIMEOUT 300)
target_compile_definitions(command_line_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(command_line_test orbelin)
set_tests_properties(command_line_test PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
