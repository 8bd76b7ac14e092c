#!/usr/bin/env bash
# The launcher that `make run` uses, with Norvik replaced by a stub that notes
# which demo receiver ports listen while it runs. Also checks the desktop entry.
#   launcher_test.sh SOURCE_DIR RECEIVER_LOGIN
set -uo pipefail
source_dir=$1
login=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

listening() {
  awk -v local="$(printf '0100007F:%04X' "$1")" '$2 == local && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}

# Ports from 20000 to 28999: below the kernel's ephemeral ports and the
# passive ranges of the receiver doubles (30000 and up) that tests beside this
# one keep busy, with room for the demo's own passive range above each.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 9000))
    listening "$port" || { echo "$port"; return; }
  done
}

# A program folder as `make install` lays it out, with a stub for Norvik that
# ends as told: "exit" with status 7, or "crash" by a segmentation fault.
program_folder() {
  local folder=$work/$1 ending=$2
  mkdir -p "$folder"
  cp "$source_dir/demo/norvik-control-panel" "$source_dir/demo/norvik-demo-receiver" \
    "$source_dir/demo/norvik-ssh-receiver" "$login" "$folder/"
  cp -r "$source_dir/demo/sample" "$folder/demo-sample"
  cat >"$folder/Norvik" <<STUB
#!/usr/bin/env bash
for port in \$(sed -n '4,6p' "$folder/Norvik.ini" | tr -d '\r'); do
  awk -v local="\$(printf '0100007F:%04X' "\$port")" '\$2 == local && \$4 == "0A" { f = 1 } END { exit !f }' /proc/net/tcp \
    && echo "\$port listening" || echo "\$port closed"
done >"$folder/seen"
[ "$ending" = crash ] && kill -SEGV \$\$
exit 7
STUB
  chmod +x "$folder/Norvik"
  echo "$folder"
}

processes_in() {
  ps -eo args | grep -F "$1" | grep -v -e grep -e launcher_test || true
}

# The demo's SSH port is not in Norvik.ini: a free one, and one of its own
# for each demo that runs beside another.
export NORVIK_DEMO_SSH_PORT
NORVIK_DEMO_SSH_PORT=$(free_port)

# OpenSSH's clients with the demo's password, each demo's host key kept apart.
printf '#!/bin/sh\necho demo\n' >"$work/askpass"
chmod +x "$work/askpass"
openssh() {
  local program=$1 known_hosts=$2
  shift 2
  SSH_ASKPASS=$work/askpass SSH_ASKPASS_REQUIRE=force "$program" -o BatchMode=no -o LogLevel=ERROR \
    -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$known_hosts" "$@" </dev/null
}

# A real receiver's address: only Norvik starts.
folder=$(program_folder real exit)
printf '192.0.2.10\r\nroot\r\npw\r\n%s\r\n%s\r\n%s\r\n' "$(free_port)" "$(free_port)" "$(free_port)" >"$folder/Norvik.ini"
"$folder/norvik-control-panel" >/dev/null 2>&1
status=$?
[ $status -eq 7 ] || fail "Norvik's exit status passes through (got $status)"
grep -q listening "$folder/seen" && fail "no demo receiver with a real address: $(cat "$folder/seen")"
[ -e "$folder/demo-receiver" ] && fail "no demo tree made with a real address"

# The demo receiver's address: all three ports listen while Norvik runs, and
# nothing is left behind however Norvik ends.
for ending in exit crash; do
  folder=$(program_folder "demo-$ending" "$ending")
  NORVIK_DEMO_SSH_PORT=$(free_port)
  ports=("$(free_port)" "$(free_port)" "$(free_port)")
  printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "${ports[@]}" >"$folder/Norvik.ini"
  "$folder/norvik-control-panel" >"$work/$ending.out" 2>&1
  [ "$(grep -c listening "$folder/seen")" -eq 3 ] ||
    fail "$ending: demo ports listen while Norvik runs: $(cat "$folder/seen" "$work/$ending.out")"
  for _ in $(seq 100); do [ -z "$(processes_in "$folder")" ] && break; sleep 0.05; done
  [ -z "$(processes_in "$folder")" ] || fail "$ending: processes left: $(processes_in "$folder")"
  for port in "${ports[@]}" "$NORVIK_DEMO_SSH_PORT"; do listening "$port" && fail "$ending: port $port still listens"; done
  [ -f "$folder/demo-receiver/etc/enigma2/lamedb" ] || fail "$ending: the demo tree holds the channel list"
done

# Starts the demo receiver of a folder in the background, its output in
# $work/NAME.out; true once it said it is ready. Its output goes to a file and
# its process is kept by number: a loaded machine may take its time, and a demo
# that ends early is a failure to report, not a variable that disappears.
start_demo() {
  local folder=$1 name=$2
  shift 2
  : >"$work/$name.out"
  "$folder/norvik-demo-receiver" "$@" "$folder" >"$work/$name.out" 2>&1 &
  demo=$!
  until grep -q '^Demo receiver on' "$work/$name.out"; do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.05
  done
  grep -q '^Demo receiver on' "$work/$name.out"
}

# Waits until the file has a line matching the pattern, or 30 seconds.
await_line() {
  for _ in $(seq 600); do grep -q "$2" "$1" && return 0; sleep 0.05; done
  return 1
}

# The one process whose command line names the file.
process_with() {
  for each in /proc/[0-9]*; do
    tr '\0' ' ' <"$each/cmdline" 2>/dev/null | grep -qF "$1" && { basename "$each"; return; }
  done
}

# The web interface's list reload: answered and recorded for the demo login,
# refused without it.
folder=$(program_folder web exit)
ftp=$(free_port)
web=$(free_port)
ssh=$(free_port)
NORVIK_DEMO_SSH_PORT=$ssh
printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "$ftp" "$(free_port)" "$web" >"$folder/Norvik.ini"
start_demo "$folder" demo || fail "the demo receiver starts: $(cat "$work/demo.out")"
ready=$SECONDS
refused=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$web/web/servicelistreload?mode=0")
answer=$(curl -s -L -u root:demo "http://127.0.0.1:$web/web/servicelistreload?mode=3")
[ "$refused" = 401 ] || fail "a reload without the login is refused (got $refused)"
grep -q '<e2state>True</e2state>' <<<"$answer" || fail "the reload answers True: $answer"
recorded=$(cut -f2- "$folder/demo-state/web-requests.log")
[ "$recorded" = "$(printf '/web/servicelistreload\tmode=3\tBasic root')" ] || fail "one reload recorded: $recorded"

# The launcher uses the demo receiver already running for its folder and
# leaves it running.
"$folder/norvik-control-panel" >"$work/reused.out" 2>&1
[ "$(grep -c listening "$folder/seen")" -eq 3 ] || fail "a running demo is used: $(cat "$folder/seen" "$work/reused.out")"
kill -0 "$demo" 2>/dev/null || fail "the launcher leaves the running demo running: $(cat "$work/demo.out")"

# A server that dies is started again, with a line naming it. Servers that die
# right after their start stop the demo instead, so these have run a while.
# The SSH server comes back with the host key its clients know.
[ "$(openssh ssh "$work/web.known_hosts" -p "$ssh" root@127.0.0.1 cat /etc/hostname)" = receiver ] ||
  fail "the SSH shell answers over the tree"
while [ $((SECONDS - ready)) -le 10 ]; do sleep 0.2; done
kill -KILL "$(process_with "$folder/demo-state/vsftpd.conf")"
await_line "$work/demo.out" "the FTP server (vsftpd) stopped (killed by SIGKILL); starting it again" ||
  fail "the dead FTP server is named: $(cat "$work/demo.out")"
kill -KILL "$(pgrep -o -f "^/usr/sbin/dropbear .*$folder/demo-state/ssh/host-key")"
await_line "$work/demo.out" "the SSH server (dropbear) stopped (killed by SIGKILL); starting it again" ||
  fail "the dead SSH server is named: $(cat "$work/demo.out")"
for _ in $(seq 400); do listening "$ftp" && listening "$ssh" && break; sleep 0.05; done
listening "$ftp" || fail "the FTP server listens again: $(cat "$work/demo.out")"
[ "$(curl -s -u root:demo "ftp://127.0.0.1:$ftp/etc/hostname")" = receiver ] || fail "the new FTP server serves the tree"
listening "$ssh" || fail "the SSH server listens again: $(cat "$work/demo.out")"
[ "$(openssh ssh "$work/web.known_hosts" -o StrictHostKeyChecking=yes -p "$ssh" root@127.0.0.1 cat /etc/hostname)" = receiver ] ||
  fail "the new SSH server has the same host key"

# A second demo receiver of the same folder replaces the first.
first=$demo
start_demo "$folder" replacing || fail "the second demo receiver starts: $(cat "$work/replacing.out")"
kill -0 "$first" 2>/dev/null && fail "the first demo receiver ended"
grep -q "replaced the one already running for $folder" "$work/replacing.out" || fail "the replacement says so: $(cat "$work/replacing.out")"
kill -TERM "$demo"
wait "$demo"

# SSH alone: FTP and Telnet stay off, and the receiver's files come over SFTP.
folder=$(program_folder ssh-only exit)
ports=("$(free_port)" "$(free_port)" "$(free_port)")
printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "${ports[@]}" >"$folder/Norvik.ini"
NORVIK_DEMO_SSH_PORT=$(free_port)
# With a desktop user's PATH, which has no sbin folder, where dropbear is.
PATH=/usr/local/bin:/usr/bin:/bin start_demo "$folder" ssh-only --ssh-only || fail "the SSH-only demo receiver starts: $(cat "$work/ssh-only.out")"
[ "$(cat "$work/ssh-only.out")" = "Demo receiver on 127.0.0.1: SSH $NORVIK_DEMO_SSH_PORT, web ${ports[2]}; log in as root / demo." ] ||
  fail "the SSH-only demo says what it offers: $(cat "$work/ssh-only.out")"
listening "${ports[0]}" && fail "no FTP server with SSH alone"
listening "${ports[1]}" && fail "no Telnet server with SSH alone"
echo "get /etc/enigma2/lamedb $work/lamedb" >"$work/batch"
openssh sftp "$work/ssh-only.known_hosts" -P "$NORVIK_DEMO_SSH_PORT" -b "$work/batch" root@127.0.0.1 \
  >/dev/null 2>"$work/sftp.err" ||
  fail "sftp logs in as root / demo: $(cat "$work/sftp.err")"
cmp -s "$work/lamedb" "$folder/demo-sample/etc/enigma2/lamedb" || fail "sftp brings the demo's channel list"
kill -TERM "$demo"
wait "$demo"

# A port that another program holds: one line naming it, nothing started.
folder=$(program_folder taken exit)
python3 -c 'import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
signal.pause()' >"$work/holder.out" &
holder=$!
await_line "$work/holder.out" '^[0-9]' || fail "a port is held"
taken=$(head -n 1 "$work/holder.out")
printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "$(free_port)" "$taken" "$(free_port)" >"$folder/Norvik.ini"
said=$("$folder/norvik-demo-receiver" "$folder" 2>&1)
[ "$said" = "demo receiver: the Telnet port $taken is taken by another program" ] || fail "the taken port is named: $said"
printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "$(free_port)" "$(free_port)" "$(free_port)" >"$folder/Norvik.ini"
said=$(NORVIK_DEMO_SSH_PORT=$taken "$folder/norvik-demo-receiver" "$folder" 2>&1)
[ "$said" = "demo receiver: the SSH port $taken is taken by another program" ] || fail "the taken SSH port is named: $said"
kill "$holder"

# A server that cannot start: its own words, here busybox httpd's.
folder=$(program_folder refusing exit)
printf '127.0.0.1\r\nroot\r\ndemo\r\n%s\r\n%s\r\n%s\r\n' "$(free_port)" "$(free_port)" "$(free_port)" >"$folder/Norvik.ini"
mkdir "$work/bin"
printf '#!/bin/sh\n[ "$1" = httpd ] && { echo "httpd: cannot read the configuration" >&2; exit 1; }\nexec %s "$@"\n' \
  "$(command -v busybox)" >"$work/bin/busybox"
chmod +x "$work/bin/busybox"
said=$(PATH=$work/bin:$PATH "$folder/norvik-demo-receiver" "$folder" 2>&1)
[ "$said" = "demo receiver: the web server (busybox httpd) stopped at start: httpd: cannot read the configuration" ] ||
  fail "the server's own reason is given: $said"

entry=$work/norvik-control-panel.desktop
sed "s|@FOLDER@|$work/Norvik|g" "$source_dir/demo/norvik-control-panel.desktop.in" >"$entry"
desktop-file-validate "$entry" || fail "desktop entry validates"

echo "launcher tests: $failures failed"
[ $failures -eq 0 ]
