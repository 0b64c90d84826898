#!/usr/bin/env bash
# ssh_parallel_check.sh /absolute/path/to/veldanox - cleans 200 files in place
# through GNU parallel --sshlogin, as across machines that share a file
# system: the "machine" is an sshd of the test's own on 127.0.0.1 (its own
# host and user keys in a temporary directory, a free port, the current user),
# which the test starts and stops. Every run appends to one shared report. The
# missing name and the directory fail with 255 in the job log; every other file
# is cleaned, its record whole. Exit 0 when all holds, 1 when not, 77 (with a
# message) where parallel, ssh or sshd are missing or sshd cannot run here.
set -u

if [ $# -ne 1 ] || [[ $1 != /* ]] || [ ! -x "$1" ]; then
    echo "usage: $0 /absolute/path/to/veldanox" >&2
    exit 2
fi
veldanox=$1
source "$(dirname "$0")/many_files_lib.sh"
skip() { echo "SKIP: $*"; exit 77; }

for tool in parallel ssh ssh-keygen; do
    command -v "$tool" >/dev/null 2>&1 || skip "needs $tool"
done
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "needs sshd (Debian: openssh-server)"

work=$(mktemp -d)
sshd_pid=
stop_sshd() {
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null
        wait "$sshd_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap stop_sshd EXIT

user=$(id -un)
keys=$work/ssh
mkdir -m 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -C veldanox-test-host -f "$keys/host_key" || skip "ssh-keygen cannot make a host key"
ssh-keygen -q -t ed25519 -N '' -C veldanox-test-user -f "$keys/user_key" || skip "ssh-keygen cannot make a user key"
cp "$keys/user_key.pub" "$keys/authorized_keys"

# Run as root, sshd wants its privilege separation directory, which the
# system's own sshd makes at boot. One made here stays: another run of this
# test at the same time may have an sshd that needs it for every login.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd 2>/dev/null
fi

# A port that nothing listens on now; sshd reports a port it cannot bind.
start_sshd() {
    local port=$1
    cat > "$keys/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host_key
PidFile $keys/sshd.pid
AuthorizedKeysFile $keys/authorized_keys
AllowUsers $user
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 64
MaxSessions 64
CONFIG
    rm -f "$keys/sshd.pid" "$keys/sshd.log"
    "$sshd" -D -e -f "$keys/sshd_config" 2>"$keys/sshd.log" &
    sshd_pid=$!
    # sshd writes its pid file once it listens, or ends when it cannot.
    local tries
    for ((tries = 0; tries < 100; ++tries)); do
        [ -s "$keys/sshd.pid" ] && return 0
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
    sshd_pid=
    return 1
}
port=
for candidate in $(shuf -i 20000-60000 -n 10); do
    if start_sshd "$candidate"; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || skip "sshd does not start here: $(tail -2 "$keys/sshd.log" | tr '\n' ' ')"

echo "[127.0.0.1]:$port $(cut -d ' ' -f 1,2 "$keys/host_key.pub")" > "$keys/known_hosts"
cat > "$keys/ssh_config" <<CONFIG
Host veldanox-test
    HostName 127.0.0.1
    Port $port
    User $user
    IdentityFile $keys/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $keys/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
    LogLevel ERROR
CONFIG
ssh_command="ssh -F $keys/ssh_config"
$ssh_command veldanox-test true </dev/null || skip "cannot log in to the test's sshd as $user: $(tail -2 "$keys/sshd.log" | tr '\n' ' ')"

echo "== parallel --sshlogin 4/veldanox-test (127.0.0.1:$port)"
failures=0
make_fixture "$work/remote"
cd "$work/remote" || exit 2
# The names are absolute, and so is the shared report: the remote side sees
# the same file system, and starts in its home directory.
parallel -0 --will-cite --ssh "$ssh_command" --sshlogin 4/veldanox-test --halt never --joblog jobs.log \
    "$veldanox {} /REPLACE /Q -F$work/remote/all.bad </dev/null >/dev/null" < names
parallel_status=$?
[[ $parallel_status == 2 ]] || { echo "FAIL: parallel ended with $parallel_status, not 2"; ((++failures)); }
awk -F '\t' 'NR > 1 { print $7, $9 }' jobs.log | status_and_id > statuses
check_statuses statuses || ((++failures))
awk -F '\t' 'NR > 1 && $2 != "veldanox-test" { print "FAIL: job " $1 " ran on " $2; bad = 1 } END { exit bad }' jobs.log || ((++failures))
check_files "$work/remote" || ((++failures))
check_report all.bad || ((++failures))

if ((failures > 0)); then
    exit 1
fi
echo "PASS: 200 files through parallel --sshlogin, one shared report"
