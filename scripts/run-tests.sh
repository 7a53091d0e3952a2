#!/usr/bin/env bash
# Installs what the build and the tests need, builds Release (with the VST3 bundle that the host
# test loads, and the benchmarks so that they keep compiling), runs every test, then builds the
# voices' bit-for-bit tests once more for x86-64-v3 and runs them where the processor can, then
# builds the tests again with ThreadSanitizer and runs them once more. Every build fails on any
# compiler warning in our own code.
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

# The voices give the bits of their per-sample rules whatever instruction set a packager builds
# for: their tests once more, built for x86-64-v3 (AVX2 and FMA throughout, where GCC would fuse
# multiplies and adds), with nothing but the voices and the two JUCE modules they use.
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
    cmake -S . -B build-v3 -DCMAKE_BUILD_TYPE=Release -DDRISK_VOICE_TESTS_ONLY=ON \
          -DCMAKE_CXX_FLAGS="-march=x86-64-v3" -DDRISK_WARNINGS_AS_ERRORS=ON
    cmake --build build-v3 --target drisk_voice_tests -j"$jobs"
    build-v3/tests/drisk_voice_tests --gtest_brief=1
else
    echo "Skipping the voice tests built for x86-64-v3: this processor lacks AVX2 or FMA."
fi

# ThreadSanitizer build of the tests (engine and tests only, no plug-in: the VST3 host test skips
# itself there), kept apart in build-tsan. Any report fails the run. scripts/tsan.supp may list
# reports from inside JUCE or the system libraries, never from our own code.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRISK_TSAN=ON -DDRISK_BUILD_PLUGIN=OFF \
      -DDRISK_BUILD_TESTS=ON -DDRISK_BUILD_BENCHMARKS=OFF -DDRISK_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan --target drisk_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    run_headless ctest --test-dir build-tsan --output-on-failure -j"$jobs"
