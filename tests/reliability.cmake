# Reliability: the fuzz corpus replayed through the fuzz bodies (every build, sanitizers too).
orbelin_gtest(fuzz_corpus_test SOURCES FuzzCorpusTest.cpp ../fuzz/FuzzTargets.cpp
  LIBS orbelin_shell LABELS reliability TIMEOUT 120)
target_compile_definitions(fuzz_corpus_test PRIVATE
  ORBELIN_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")

# Interrupted saves: a helper saving both data files through the real code, killed at random.
add_executable(save_loop helpers/SaveLoop.cpp)
target_include_directories(save_loop PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(save_loop PRIVATE orbelin_core)
orbelin_warnings(save_loop)
orbelin_gtest(interrupted_save_test SOURCES InterruptedSaveTest.cpp LIBS orbelin_core
  LABELS reliability TIMEOUT 240)
target_compile_definitions(interrupted_save_test PRIVATE ORBELIN_SAVE_LOOP="$<TARGET_FILE:save_loop>")
add_dependencies(interrupted_save_test save_loop)

# Secrets: a full session of the real program, then the password searched for everywhere.
orbelin_gtest(secrets_test SOURCES SecretsTest.cpp LIBS orbelin_core
  WRAPPER with-secret-session.sh LABELS reliability smb keyring TIMEOUT 180)
target_compile_definitions(secrets_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(secrets_test orbelin)

# Faults of the machine end to end with the real program and a keyring of its own: a read-only
# data folder, a full log disk, garbage over the share file (private mount namespace, root).
orbelin_gtest(local_faults_test SOURCES LocalFaultsTest.cpp LIBS orbelin_core
  WRAPPER with-keyring.sh LABELS reliability TIMEOUT 120)
target_compile_definitions(local_faults_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(local_faults_test orbelin)

# Faults of the network end to end with the real program: real Samba and GVfs on 127.0.0.18/19.
orbelin_gtest(smb_faults_test SOURCES SmbFaultsTest.cpp LIBS orbelin_core
  WRAPPER with-smb-faults.sh LABELS reliability smb TIMEOUT 400)
target_compile_definitions(smb_faults_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(smb_faults_test orbelin)

# The real program holds GLib/GIO objects for its whole run, which its leak check at exit cannot
# follow (the same suppressions as the engine's end-to-end run).
set_tests_properties(secrets_test local_faults_test smb_faults_test PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")

# A short soak: the real program, eight drives on one real Samba server (127.0.0.46/47) whose
# packets are dropped and let through round after round; afterwards nothing has grown. Not one of
# the ThreadSanitizer build's labels: the normal and the AddressSanitizer builds run it.
orbelin_gtest(soak_test SOURCES SoakTest.cpp LIBS orbelin_core LABELS "reliability;smb;soak"
  TIMEOUT 600)
set_tests_properties(soak_test PROPERTIES LABELS "reliability;smb;soak")
target_compile_definitions(soak_test PRIVATE ORBELIN_PROGRAM="$<TARGET_FILE:orbelin>")
add_dependencies(soak_test orbelin)
add_test(NAME soak_smb_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/with-smb.sh 127.0.0.46 127.0.0.47
          $<TARGET_FILE:soak_test>)
set_tests_properties(soak_smb_test PROPERTIES TIMEOUT 600 LABELS "reliability;smb;soak"
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/env/lsan-orbelin-gio.supp")
