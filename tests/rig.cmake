# The test wrappers themselves: several SMB rigs started at once serve their user share (the
# first one on a machine makes the rig's system user), and a rig whose wrapper is killed leaves no
# process, address or nftables table behind.
add_test(NAME rig_cleanup_test COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/env/rig-cleanup-test.sh)
set_tests_properties(rig_cleanup_test PROPERTIES TIMEOUT 180 LABELS "smb;env")
