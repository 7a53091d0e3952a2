#!/usr/bin/env bash
# Writes PNG pictures of the editor (900 x 700, one per scene: each tab, and the scenes the
# pages add in tests/pictures/) into the folder named, rendered headless under Xvfb with the
# embedded fonts. Opens no audio device: nothing is audible.
# Usage (as root, or with sudo, when packages are missing): bash scripts/pictures.sh <folder> [scene ...]
set -euo pipefail

if [ "$#" -lt 1 ]; then
    echo "usage: bash scripts/pictures.sh <folder> [scene ...]" >&2
    exit 2
fi

output="$(realpath -m "$1")"
shift

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/packages.sh

drisk_ensure_packages "${DRISK_BUILD_PACKAGES[@]}" "${DRISK_TEST_PACKAGES[@]}"

# The same configuration as scripts/run-tests.sh, so that both share one build folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDRISK_BUILD_PLUGIN=ON -DDRISK_BUILD_TESTS=ON \
      -DDRISK_BUILD_BENCHMARKS=ON
cmake --build build --target drisk_pictures -j"$(nproc)"

xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" build/tests/drisk_pictures "$output" "$@"
