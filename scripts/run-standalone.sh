#!/usr/bin/env bash
# Installs what the build needs, builds Release, and starts the standalone application.
# Usage (as root, or with sudo): bash scripts/run-standalone.sh
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/packages.sh

drisk_ensure_packages "${DRISK_BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDRISK_BUILD_PLUGIN=ON -DDRISK_BUILD_TESTS=OFF \
      -DDRISK_BUILD_BENCHMARKS=OFF
cmake --build build --target DRISK_Standalone -j"$(nproc)"

exec build/DRISK_artefacts/Release/Standalone/DRISK "$@"
