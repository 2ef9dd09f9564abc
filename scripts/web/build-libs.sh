#!/usr/bin/env bash
# Builds SDL2, Bullet and SQLite for the browser from their Debian sources, once per variant:
# `mt` with threads (-pthread), `st` without; a threaded program cannot link libraries built
# without -pthread. Compiles the sources straight with emcc (SDL2's own CMake spends minutes in
# configure checks under emscripten; its emscripten config header already says what to build).
# Usage: build-libs.sh SRC_DIR OUT_DIR mt|st JOBS
set -euo pipefail
src=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
variant=$3
jobs=${4:-2}

case "$variant" in
  mt) flags=(-O2 -pthread) ;;
  st) flags=(-O2) ;;
  *) echo "build-libs.sh: variant must be mt or st" >&2; exit 2 ;;
esac
lib="$out/$variant"
mkdir -p "$lib/obj"

# Compiles every listed source into obj/NAME/ and archives them; a finished archive is kept.
archive() {
  local name=$1 list=$2
  shift 2
  [[ -f "$lib/lib$name.a" ]] && return 0
  local objdir="$lib/obj/$name"
  rm -rf "$objdir"
  mkdir -p "$objdir"
  # Object names keep the source's path, so two files of one name in different folders stay apart.
  export objdir
  sed 's/$/\x00/' "$list" | tr -d '\n' | xargs -0 -P "$jobs" -I{} sh -c \
    'f=$1; shift; o="$objdir/$(echo "$f" | tr / _).o"; emcc "$@" -c "$f" -o "$o" || exit 255' \
    sh {} "$@"
  emar rcs "$lib/lib$name.a" "$objdir"/*.o
}

# SDL2
sdl="$src/libsdl2-src"
if [[ ! -f "$lib/libSDL2.a" ]]; then
  (
    cd "$sdl"
    {
      ls src/*.c src/atomic/*.c src/audio/*.c src/audio/dummy/*.c src/audio/disk/*.c src/audio/emscripten/*.c \
        src/cpuinfo/*.c src/dynapi/*.c src/events/*.c src/file/*.c src/filesystem/emscripten/*.c \
        src/haptic/*.c src/haptic/dummy/*.c src/hidapi/*.c src/joystick/*.c src/joystick/emscripten/*.c \
        src/joystick/virtual/*.c src/loadso/dlopen/*.c src/locale/*.c src/locale/emscripten/*.c \
        src/misc/*.c src/misc/emscripten/*.c src/power/*.c src/power/emscripten/*.c \
        src/render/*.c src/render/software/*.c src/render/opengles2/*.c src/sensor/*.c src/sensor/dummy/*.c \
        src/stdlib/*.c src/timer/*.c src/timer/unix/*.c src/video/*.c src/video/emscripten/*.c \
        src/video/yuv2rgb/*.c src/thread/*.c
      if [[ $variant == mt ]]; then ls src/thread/pthread/*.c; else ls src/thread/generic/*.c; fi
    } | sed "s|^|$sdl/|" >"$lib/sdl2.list"
  )
  archive SDL2 "$lib/sdl2.list" "${flags[@]}" -I"$sdl/include" -Wno-everything
fi
mkdir -p "$lib/include/SDL2"
cp -p "$sdl"/include/*.h "$lib/include/SDL2/"

# Bullet: the dynamics, collision and maths libraries the game links.
bullet="$src/bullet-src/src"
if [[ ! -f "$lib/libBullet.a" ]]; then
  find "$bullet/BulletCollision" "$bullet/BulletDynamics" "$bullet/LinearMath" -name '*.cpp' | sort >"$lib/bullet.list"
  archive Bullet "$lib/bullet.list" "${flags[@]}" -I"$bullet" -Wno-everything
fi

# SQLite: the source package has no amalgamation; its own makefile writes one, natively, once.
sqlite="$src/sqlite3-src"
if [[ ! -f "$out/sqlite3/sqlite3.c" ]]; then
  mkdir -p "$out/sqlite3/build"
  (cd "$out/sqlite3/build" && "$sqlite/configure" >configure.log 2>&1 && make sqlite3.c >make.log 2>&1)
  cp "$out/sqlite3/build/sqlite3.c" "$out/sqlite3/build/sqlite3.h" "$out/sqlite3/"
fi
if [[ ! -f "$lib/libsqlite3.a" ]]; then
  threadsafe=0
  [[ $variant == mt ]] && threadsafe=1
  echo "$out/sqlite3/sqlite3.c" >"$lib/sqlite3.list"
  archive sqlite3 "$lib/sqlite3.list" "${flags[@]}" -DSQLITE_THREADSAFE=$threadsafe -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_DEFAULT_MEMSTATUS=0 -Wno-everything
fi
cp -p "$out/sqlite3/sqlite3.h" "$lib/include/"
ln -sfn "$bullet" "$lib/include/bullet"
