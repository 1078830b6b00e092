#!/usr/bin/env bash
# Runs the web edition's tests in headless Chromium against build/web/ (scripts/web-build.sh
# makes it) and the native programs of build/debug (KIT_NATIVE_BUILD chooses another build),
# one file at a time: the sound tests need the audio threads unhurried. A test whose tools are
# missing is reported as skipped, with the reason.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0
for test in tests/screens.test.mjs tests/sound.test.mjs tests/files.test.mjs tests/static_host.test.mjs \
  tests/microphone.test.mjs tests/work.test.mjs tests/page.test.mjs; do
  node --test "$test" || failed=1
done
exit "$failed"
