#!/bin/sh
# Kills a workstation in the middle of its invoice edits many times (SIGKILL)
# and checks after each kill that every invoice equals its positions and that
# every element has exactly one active row, on both engines. The CTest run
# does a handful of rounds; this runs as many as asked (default 200).
#   scripts/killloop.sh [rounds] [build folder]
set -e
rounds=${1:-200}
build=${2:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Run on its own, the test starts its own PostgreSQL below FELVARO_TEST_TMP.
FV_KILL_ROUNDS=$rounds FELVARO_TEST_TMP=$tmp QT_QPA_PLATFORM=offscreen \
  "$build/bin/test_model_concurrency" killedWhileStoring
