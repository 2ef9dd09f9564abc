#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries the web build compiles itself (emscripten's
# own ports would download from the internet) into DIR, unpacked, once. The machine's package
# sources are left as they are: a private list of the same archives' source entries is handed to
# apt-get source.
# Usage: fetch-sources.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
packages=(libsdl2 bullet sqlite3)

have_all=1
for p in "${packages[@]}"; do
  [[ -f "$dir/$p.unpacked" ]] || have_all=0
done
[[ $have_all -eq 1 ]] && exit 0

apt_dir="$dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
# The same archives as the machine's binary packages, as source entries.
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
if [[ -f /etc/apt/sources.list ]]; then
  sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
fi
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update -qq >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
cd "$dir"
for p in "${packages[@]}"; do
  [[ -f "$p.unpacked" ]] && continue
  apt-get "${apt_opts[@]}" source --download-only -qq "$p" >"$apt_dir/$p.log" 2>&1 || { cat "$apt_dir/$p.log" >&2; exit 1; }
  dsc=$(ls -t "$p"_*.dsc | head -1)
  rm -rf "$p-src"
  dpkg-source --no-check -x "$dsc" "$p-src" >/dev/null
  touch "$p.unpacked"
done
