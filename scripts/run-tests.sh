#!/usr/bin/env bash
# Installs what the build and the tests need, builds Release (with the VST3 bundle that the host
# test loads, and the benchmarks so that they keep compiling), runs every test, then builds the
# tests again with ThreadSanitizer and runs them once more. Both builds fail on any compiler
# warning in our own code.
# Exits non-zero when any test fails.
# Usage (as root, or with sudo): bash scripts/run-tests.sh
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/packages.sh

drisk_ensure_packages "${DRISK_BUILD_PACKAGES[@]}" "${DRISK_TEST_PACKAGES[@]}"

jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDRISK_BUILD_PLUGIN=ON -DDRISK_BUILD_TESTS=ON \
      -DDRISK_BUILD_BENCHMARKS=ON -DDRISK_WARNINGS_AS_ERRORS=ON
cmake --build build -j"$jobs"

# The tests create JUCE's message manager and host the plug-in; give them an X display of their
# own so that nothing depends on the caller's session.
run_headless()
{
    if command -v xvfb-run > /dev/null; then
        xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "$@"
    else
        "$@"
    fi
}

run_headless ctest --test-dir build --output-on-failure -j"$jobs"

# ThreadSanitizer build of the tests (engine and tests only, no plug-in: the VST3 host test skips
# itself there), kept apart in build-tsan. Any report fails the run. scripts/tsan.supp may list
# reports from inside JUCE or the system libraries, never from our own code.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRISK_TSAN=ON -DDRISK_BUILD_PLUGIN=OFF \
      -DDRISK_BUILD_TESTS=ON -DDRISK_BUILD_BENCHMARKS=OFF -DDRISK_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan --target drisk_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    run_headless ctest --test-dir build-tsan --output-on-failure -j"$jobs"
