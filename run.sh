#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) in build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if [ -x build/tools/make-demo/make-demo ]; then
  build/tools/make-demo/make-demo
fi
exec build/mainwindow/Plendo "$@"
