#!/usr/bin/env bash
# Installs the Debian packages the program needs.
#   install-deps.sh run   what building and running the program and its demo
#                         receiver need (what `make run` installs on a desktop)
#   install-deps.sh test  that and the test peers, benchmark yardsticks and
#                         fuzzing tools (the default)
# Idempotent: nothing is fetched, and sudo is not asked for, when every
# package is already there.
set -euo pipefail

run_packages=(
  cmake g++ ninja-build make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev fonts-dejavu-core fonts-liberation2 fonts-terminus-otb
  libjpeg62-turbo-dev
  qtkeychain-qt6-dev
  libssh-dev
  libsdl2-dev libasound2-dev
  vsftpd libpam-modules busybox-static util-linux uidmap
  dropbear-bin openssh-sftp-server openssl
)
test_packages=(
  libgtest-dev libgmock-dev
  python3-pyftpdlib
  xvfb xauth libxcb1-dev imagemagick desktop-file-utils
  curl libvterm-dev openmpt123 sox openssh-client
  htop dialog whiptail less  # what tests/screen/fixtures/capture_programs.py records
  clang libclang-rt-14-dev llvm
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Debian's vsftpd package starts a system-wide FTP server on every address and
# enables it at boot. The demo receiver and the tests run vsftpd on their own,
# so a packaged service that this install brought is stopped and disabled.
quiet_packaged_vsftpd() {
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now vsftpd.service >/dev/null 2>&1 || true
  else
    $sudo service vsftpd stop >/dev/null 2>&1 || true
    if command -v systemctl >/dev/null; then $sudo systemctl disable vsftpd.service >/dev/null 2>&1 || true; fi
    $sudo update-rc.d vsftpd disable >/dev/null 2>&1 || true
  fi
  echo "vsftpd was installed for the demo receiver, which runs its own; its system FTP service is stopped and disabled."
}

# The demo receiver's SSH side starts no system service either: dropbear-bin
# is dropbear without one (that is the dropbear package, not installed), and
# openssh-sftp-server only recommends openssh-server, which
# --no-install-recommends leaves out.
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
for p in "${missing[@]}"; do
  if [ "$p" = vsftpd ]; then quiet_packaged_vsftpd; fi
done
