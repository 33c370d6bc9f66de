orbelin_gtest(atomicfile_test SOURCES AtomicFileTest.cpp LIBS orbelin_platform LABELS files
  TIMEOUT 60)
orbelin_gtest(actionlist_test SOURCES ActionListTest.cpp LIBS orbelin_reporting LABELS files
  TIMEOUT 60)
orbelin_gtest(credentialstore_test SOURCES CredentialStoreTest.cpp LIBS orbelin_platform PkgConfig::GIO
  WRAPPER with-keyring.sh LABELS files keyring TIMEOUT 120)
# The same binary where no session bus exists, and in a keyring of its own that it may lock.
add_test(NAME credentialstore_nobus_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/without-session-bus.sh
  $<TARGET_FILE:credentialstore_test> --gtest_filter=NoSessionBus.*)
add_test(NAME credentialstore_locked_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-keyring.sh env ORBELIN_TEST_MAY_LOCK=1
  $<TARGET_FILE:credentialstore_test> --gtest_filter=LockedKeyring.*)
set_tests_properties(credentialstore_nobus_test credentialstore_locked_test PROPERTIES
  TIMEOUT 60 LABELS "files;keyring")
orbelin_gtest(sharefile_test SOURCES ShareFileTest.cpp LIBS orbelin_core LABELS files TIMEOUT 60)
# The share file's passwords against the in-memory store and the real keyring; then without a
# session bus, and in a keyring of its own that it locks and unlocks again.
orbelin_gtest(sharepasswords_test SOURCES SharePasswordsTest.cpp LIBS orbelin_core PkgConfig::GIO
  WRAPPER with-keyring.sh LABELS files keyring TIMEOUT 120)
add_test(NAME sharepasswords_nobus_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/without-session-bus.sh
  $<TARGET_FILE:sharepasswords_test> --gtest_filter=SharePasswordsNoSessionBus.*)
add_test(NAME sharepasswords_locked_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-keyring.sh env ORBELIN_TEST_MAY_LOCK=1
  $<TARGET_FILE:sharepasswords_test> --gtest_filter=LockedKeyringPasswords.*)
set_tests_properties(sharepasswords_nobus_test sharepasswords_locked_test PROPERTIES
  TIMEOUT 120 LABELS "files;keyring")
