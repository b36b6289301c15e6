#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet; every build and test script
# installs what it needs through this one script.  Fails when a package cannot be installed.
# Usage: scripts/install_packages.sh PACKAGE...
set -euo pipefail
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
missing=()
for p in "$@"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "error: root (or sudo) needed to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg run on the machine instead of failing on its lock.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -q
"${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
for p in "${missing[@]}"; do
  installed "$p" || { echo "error: package $p is not installed" >&2; exit 1; }
done
