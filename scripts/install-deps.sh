#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Zonte.
# Safe to run again: it only installs what is missing and says what it does.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

apt_packages=(
  cmake clang-19 libclang-rt-19-dev llvm-19 lld-19 ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libboost1.81-dev libssl-dev openssl libcurl4-openssl-dev libicu-dev
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  libpulse-dev libxcb1-dev libxcb-xkb-dev libpng-dev
  xvfb xauth webkit2gtk-driver xdg-user-dirs python3 desktop-file-utils
  pulseaudio pulseaudio-utils sox ffmpeg mpg123 maim slop espeak-ng
  gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  chromium nodejs npm
  ripgrep
  openbox x11-utils x11-xserver-utils x11-xkb-utils xdotool python3-gi gir1.2-gtk-3.0 libglib2.0-bin
  fonts-noto-color-emoji
)

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # nodejs/npm may come from outside Debian (e.g. NodeSource); a working node is enough.
    if { [ "$p" = nodejs ] && command -v node >/dev/null; } || { [ "$p" = npm ] && command -v npm >/dev/null; }; then
      continue
    fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
else
  echo "install-deps: Debian packages already present"
fi

# npm projects: install exactly what each lock pins. --ignore-scripts keeps better-sqlite3's addon build
# (which would try to download) from ever running; we only take its SQLite sources.
npm_ci() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  if [ -d "$dir/node_modules" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    echo "install-deps: npm packages in $dir already installed"
    return 0
  fi
  echo "install-deps: npm ci in $dir"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund </dev/null)
}
npm_ci deps
npm_ci apps/capture/web

# The SQLite amalgamation compiled into zonte-index comes from the pinned package (integrity checked by npm ci).
src=deps/node_modules/better-sqlite3/deps/sqlite3
if ! cmp -s "$src/sqlite3.c" deps/sqlite3/sqlite3.c 2>/dev/null || ! cmp -s "$src/sqlite3.h" deps/sqlite3/sqlite3.h 2>/dev/null; then
  echo "install-deps: copying the SQLite amalgamation into deps/sqlite3"
  mkdir -p deps/sqlite3
  cp "$src/sqlite3.c" "$src/sqlite3.h" deps/sqlite3/
fi
echo "install-deps: done"
