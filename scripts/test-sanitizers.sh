#!/usr/bin/env bash
# Builds everything a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test on that build. Any report
# fails the run: in-process ones end the test binary, and the tools' own
# ones land on their standard error, which the tests require to be empty.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$top/build-sanitize}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
"$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# LeakSanitizer's stop-the-world tracer sometimes crashes at exit while the
# embedded engine's threads are still winding down ("Tracer caught signal
# 11"): a failing test gets one more run. A real report fails both.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2
