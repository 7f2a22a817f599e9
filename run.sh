#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) in build/, makes the demo content set in
# build/demo when it is missing and starts the program on it. Settings, user data, logs and caches
# go to build/demo-home, so nothing of the user's own is read or written.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if ! ls build/demo/PlendoV*/Run/Plendo.zav >/dev/null 2>&1; then
  rm -f build/tools/make-demo/demo.stamp
  cmake --build build --target plendo_demo
fi
home="$PWD/build/demo-home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/public"
export PLENDO_COMMON_DATA="$PWD/build/demo"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export PLENDO_PUBLIC_DIR="$home/public"
exec build/mainwindow/Plendo "$@"
