#!/usr/bin/env bash
# Real shares on the loopback, mounted as the program mounts them (gio mount, gvfs), for the
# share tests. Everything lives in namespaces of its own: a private mount table (a share that
# sticks reaches nothing else), a network of its own (the servers' standard ports clash with
# nothing) and a process tree whose first process takes every other with it when it ends, so
# a test that is killed leaves no server, mount or stuck process behind.
#
#   shares.sh run CMD...    start the servers, mount the shares, run CMD with them, clean up.
#                           CMD sees NIMBREL_SHARES (a folder; "shares.sh" inside it) and one
#                           variable per share with its mount path:
#                             NIMBREL_SHARE_SFTP      OpenSSH's sftp
#                             NIMBREL_SHARE_SMB       Samba, default settings (ignores case)
#                             NIMBREL_SHARE_SMB_CASE  Samba, case sensitive = yes
#                             NIMBREL_SHARE_SMB_RO    Samba, a read-only share
#                           Exit 77 with a message where the machine gives no FUSE.
#   shares.sh stop sftp|smb, shares.sh start sftp|smb, shares.sh remount SHARE
#   shares.sh freeze SHARE, shares.sh thaw SHARE
#                           from inside CMD: kill a server, start it again, mount a share
#                           again (sftp, smb, smb-case, smb-ro), make a share's gvfs backend
#                           stop (and go on) answering.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${1:-}" = run ] && [ -z "${NIMBREL_SHARES_INSIDE:-}" ]; then
  [ -c /dev/fuse ] || skip "the kernel gives no FUSE here (/dev/fuse is missing)"
  for tool in unshare dbus-run-session gio sshd smbd ssh-agent ip; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
      { echo "shares.sh: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
  done
  export NIMBREL_SHARES_INSIDE=1
  exec unshare --mount --propagation private --net --pid --fork --kill-child --mount-proc \
    "$0" "$@"
fi

state=${NIMBREL_SHARES:-}
gvfs_mounts() { echo "$XDG_RUNTIME_DIR/gvfs"; }

start_sftp() {
  /usr/sbin/sshd -f "$state/sshd_config" -E "$state/sshd.log"
}

start_smb() {
  /usr/sbin/smbd -s "$state/smb.conf" -D
}

stop_server() {
  local pidfile
  case $1 in
    sftp) pidfile=$state/sshd.pid ;;
    smb) pidfile=$state/run/smbd.pid ;;
  esac
  [ -f "$pidfile" ] || return 0
  # The server and every process it started, for a connection or a task.
  local pids; pids=$(tree_of "$(cat "$pidfile")")
  kill -KILL $pids 2>/dev/null || true
  rm -f "$pidfile"
}

# A process and its descendants, by number.
tree_of() {
  echo "$1"
  local child
  for child in $(ps -o pid= --ppid "$1"); do tree_of "$child"; done
}

share_url() {
  case $1 in
    sftp) echo "sftp://root@127.0.0.1/$state/sftp" ;;
    smb) echo "smb://127.0.0.1/site" ;;
    smb-case) echo "smb://127.0.0.1/casesite" ;;
    smb-ro) echo "smb://127.0.0.1/rosite" ;;
  esac
}

# The share's mount path: gvfs names its folder after the share.
share_path() {
  local name
  case $1 in
    sftp) name="sftp:host=127.0.0.1,user=root"; echo "$(gvfs_mounts)/$name$state/sftp"; return ;;
    smb) name="smb-share:server=127.0.0.1,share=site" ;;
    smb-case) name="smb-share:server=127.0.0.1,share=casesite" ;;
    smb-ro) name="smb-share:server=127.0.0.1,share=rosite" ;;
  esac
  echo "$(gvfs_mounts)/$name"
}

mount_share() {
  local url; url=$(share_url "$1")
  local before; before=$(backends)
  case $1 in
    sftp) gio mount "$url" </dev/null ;;
    # Samba's guest account: the dialog's empty boxes, an anonymous login.
    *) gio mount -a "$url" </dev/null ;;
  esac
  local path; path=$(share_path "$1")
  for _ in $(seq 100); do [ -d "$path" ] && break; sleep 0.1; done
  [ -d "$path" ] || { echo "shares.sh: $url did not appear at $path" >&2; return 1; }
  comm -13 <(echo "$before") <(backends) | head -1 > "$state/backend-$1"
}

# The gvfs backends of this namespace's own session, by number.
backends() { ps -eo pid=,args= | awk '$2 ~ /gvfsd-(sftp|smb)$/ { print $1 }' | sort; }

# The backend that serves a share: the one that its mount started.
backend_pid() { cat "$state/backend-$1"; }

case ${1:-} in
  stop) stop_server "$2"; exit ;;
  start) "start_$2"; exit ;;
  mount) mount_share "$2"; exit ;;
  remount) gio mount -u "$(share_url "$2")" </dev/null 2>/dev/null || true; mount_share "$2"; exit ;;
  freeze) kill -STOP "$(backend_pid "$2")"; exit ;;
  thaw) kill -CONT "$(backend_pid "$2")"; exit ;;
  run) shift ;;
  *) echo "usage: shares.sh run CMD..." >&2; exit 2 ;;
esac

# --- inside the namespaces: the first process of its own process tree ---
ip link set lo up
# Everything of the run lives in a memory file system over /mnt, seen only in this mount
# table: it vanishes with the namespaces, also when the run is killed.
state=/mnt
mount -t tmpfs -o mode=0755 tmpfs "$state"
export NIMBREL_SHARES=$state
mkdir -p "$state/sftp" "$state/site" "$state/casesite" "$state/rosite" "$state/runtime" \
         "$state/run" "$state/lock" "$state/private" "$state/cache" "$state/ssh"
chmod 0700 "$state/runtime"
cp "$here/shares.sh" "$state/shares.sh"
mkdir -p "$state/rosite/www"
echo '<a href="Index.html">This share is read-only.</a>' > "$state/rosite/www/Index.html"

# OpenSSH: a host key and a user key of this run; the key is offered by an agent, so that
# nothing of the account's own ssh settings is read or changed.
ssh-keygen -q -t ed25519 -N '' -f "$state/ssh/host" </dev/null
ssh-keygen -q -t ed25519 -N '' -f "$state/ssh/user" </dev/null
cp "$state/ssh/user.pub" "$state/ssh/authorized_keys"
mkdir -p /run/sshd
cat > "$state/sshd_config" <<CONF
ListenAddress 127.0.0.1
HostKey $state/ssh/host
PidFile $state/sshd.pid
AuthorizedKeysFile $state/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
CONF

# Samba: three shares of the default kind, one that minds case, one read-only; guests map
# to root, so that the files keep this run's owner.
cat > "$state/smb.conf" <<CONF
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  pid directory = $state/run
  lock directory = $state/lock
  state directory = $state/lock
  cache directory = $state/cache
  private dir = $state/private
  ncalrpc dir = $state/run/ncalrpc
  log file = $state/smbd.log
  disable netbios = yes
  server role = standalone server
  map to guest = Bad User
  guest account = root
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[site]
  path = $state/site
  guest ok = yes
  read only = no
  force user = root
[casesite]
  path = $state/casesite
  guest ok = yes
  read only = no
  force user = root
  case sensitive = yes
[rosite]
  path = $state/rosite
  guest ok = yes
  read only = yes
CONF

export XDG_RUNTIME_DIR=$state/runtime GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1
export HOME=$state/home XDG_STATE_HOME=$state/home/state XDG_CONFIG_HOME=$state/home/config
mkdir -p "$HOME"
eval "$(ssh-agent -s)" >/dev/null
ssh-add -q "$state/ssh/user"
start_sftp
start_smb

export NIMBREL_SHARE_SFTP NIMBREL_SHARE_SMB NIMBREL_SHARE_SMB_CASE NIMBREL_SHARE_SMB_RO
NIMBREL_SHARE_SFTP=$(share_path sftp)
NIMBREL_SHARE_SMB=$(share_path smb)
NIMBREL_SHARE_SMB_CASE=$(share_path smb-case)
NIMBREL_SHARE_SMB_RO=$(share_path smb-ro)
# gvfs comes with a session bus of its own; its daemons end with it.
dbus-run-session -- bash -c '
  set -e
  for s in sftp smb smb-case smb-ro; do "$NIMBREL_SHARES/shares.sh" mount "$s"; done
  "$@"' shares "$@"
