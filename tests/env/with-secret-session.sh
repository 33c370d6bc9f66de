#!/usr/bin/env bash
# with-secret-session.sh TEST [ARGS...]: runs TEST in the SMB rig on 127.0.0.16/17 (real smbd,
# GVfs and an unlocked gnome-keyring in a private session) and, inside that, where /dev/log is a
# socket the test reads (with-devlog.sh). The share password is made up for this run and handed
# over in a file of the rig (mode 0600, ORBELIN_TEST_SECRET_FILE), never in the environment, and
# the rig's own password leaves the environment too: a test looking for the password in every
# process's command line and environment finds only what the program under test put there.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --inside ]; then
  shift
  # The rig's own password is the same in every rig, so other tests' processes may hold it: this
  # session's servers get a password made up for this run, known only to this test.
  pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  for d in "$ORBELIN_SMB_DIR_A" "$ORBELIN_SMB_DIR_B"; do
    printf '%s\n%s\n' "$pw" "$pw" | smbpasswd -c "$d/smb.conf" -s "$ORBELIN_SMB_USER" >/dev/null ||
      exit 1
  done
  secret=$ORBELIN_RIG/test-secret
  (umask 077 && printf '%s' "$pw" > "$secret") || exit 1
  unset pw
  exec env -u ORBELIN_SMB_PASSWORD ORBELIN_TEST_SECRET_FILE="$secret" "$here/with-devlog.sh" "$@"
fi
exec "$here/with-smb.sh" 127.0.0.16 127.0.0.17 "$0" --inside "$@"
