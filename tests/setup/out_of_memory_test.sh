#!/usr/bin/env bash
# Every program under an address-space limit (ulimit -v) from too little to load its libraries to
# enough to run: where memory or the clock thread cannot be had, it ends with one line on
# standard error and status 1, leaves no temporary file and gives the terminal back as it was;
# never an abort or a crash. clipconv import converts in bounded memory whatever the declared
# rate or channel count, and refuses a rate it cannot use.
#   out_of_memory_test.sh BUILD_DIR [--sanitized]
set -uo pipefail
build=$(cd "$1" && pwd) || exit 1
if [ "${2:-}" = --sanitized ]; then
  # The sanitizers reserve terabytes of address space at start: no limit can be tested there.
  echo "skipped: the sanitizers' shadow memory does not run under an address-space limit"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export PCSIM_SPEAKER=null PCSIM_COM1=none
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# 0.25 s of voice data, 2 s of audio.
head -c 520 /dev/urandom >clip.raw
sox -n -r 16000 -c 1 -b 16 voice.wav synth 2 sine 300 || exit 1

# One run under `limit` KB: status 0 or 1 with one line "NAME: ..." (the loader's refusal,
# 127, comes before any of the kit's code runs); the folder holds what it held before.
check_run() {
  local limit=$1 name=$2
  shift 2
  local before after status
  before=$(ls -A | sort)
  (ulimit -v "$limit"; exec timeout 20 "$@" </dev/null >/dev/null 2>err.txt)
  status=$?
  after=$(ls -A | grep -v '^err.txt$' | sort)
  case $status in
    0) ;;
    127) grep -q 'error while loading shared libraries' err.txt || fail "$name: $(cat err.txt)" ;;
    1)
      [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^$name: " err.txt ||
        fail "$name under $limit KB: $(head -c 300 err.txt)"
      ;;
    *) fail "$name under $limit KB ended with status $status: $(head -c 300 err.txt)" ;;
  esac
  if [ "$status" != 0 ]; then
    [ "$after" = "$(echo "$before" | grep -v '^err.txt$')" ] ||
      fail "$name under $limit KB left files: $after"
  fi
  rm -f out.raw out.wav out.ogg out.asm rec.raw
}

for limit in $(seq 8000 1000 40000); do
  check_run "$limit" clipplay "$build/tools/clipplay/clipplay" clip.raw
  check_run "$limit" cliprec "$build/tools/cliprec/cliprec" rec.raw 1
  check_run "$limit" clipconv "$build/tools/clipconv/clipconv" import voice.wav out.raw
  check_run "$limit" clipconv "$build/tools/clipconv/clipconv" export clip.raw out.wav
  check_run "$limit" clipconv "$build/tools/clipconv/clipconv" export clip.raw out.ogg
  check_run "$limit" rawtodb "$build/tools/rawtodb/rawtodb" clip.raw out.asm
done

# The resident player: its start-up failures are reported before it goes to the background; a
# copy that started is ended again through its pid file.
mkdir -p runtime
for limit in $(seq 18000 2000 40000); do
  XDG_RUNTIME_DIR=$work/runtime PCSIM_SHIFT=file:/dev/null \
    check_run "$limit" hotclip "$build/tools/hotclip/hotclip"
  if [ -s runtime/hotclip.pid ]; then
    resident=$(cat runtime/hotclip.pid)
    kill "$resident" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$resident" 2>/dev/null || break; sleep 0.1; done
    rm -f runtime/hotclip.pid
  fi
done

# The editor and the player on an 80 x 25 pseudo-terminal: once one ends (by itself, or by
# SIGTERM after two seconds when it started), the terminal's modes are those it had before.
# The program starts only once those modes are read, so that a program quicker than this
# script is not taken for one that left the terminal changed.
#   on_terminal LIMIT PROGRAM [ARG...]     prints the exit status and "same" or "changed"
on_terminal() {
  python3 - "$@" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
limit, command = sys.argv[1], sys.argv[2:]
go_read, go_write = os.pipe()
pid, master = pty.fork()
if pid == 0:
    os.close(go_write)
    os.read(go_read, 1)
    os.close(go_read)
    os.execvp('sh', ['sh', '-c', 'ulimit -v %s; exec "$0" "$@" 2>err.txt' % limit] + command)
os.close(go_read)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
before = termios.tcgetattr(master)
os.write(go_write, b'g')
os.close(go_write)
deadline = time.time() + 10
terminated = False
while True:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if time.time() > deadline:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print('hung')
        sys.exit(0)
    if not terminated and time.time() > deadline - 8:
        os.kill(pid, 15)
        terminated = True
    if select.select([master], [], [], 0.1)[0]:
        try:
            os.read(master, 65536)
        except OSError:
            pass
after = termios.tcgetattr(master)
print(os.waitstatus_to_exitcode(status), 'same' if after == before else 'changed')
PY
}
check_on_terminal() {
  local limit=$1 name=$2 status modes
  shift 2
  read -r status modes < <(on_terminal "$limit" "$@")
  [ "$modes" = same ] || fail "$name under $limit KB: terminal $modes, status $status"
  case $status in
    0 | -15) ;;
    1)
      [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^$name: " err.txt ||
        fail "$name under $limit KB: $(head -c 300 err.txt)"
      ;;
    127) grep -q 'error while loading shared libraries' err.txt || fail "$name: $(cat err.txt)" ;;
    *) fail "$name under $limit KB ended with status $status: $(head -c 300 err.txt)" ;;
  esac
}
for limit in $(seq 20000 1000 40000); do
  check_on_terminal "$limit" kestrune "$build/editor/kestrune"
  check_on_terminal "$limit" clipplay "$build/tools/clipplay/clipplay" clip.raw
done

# clipconv import in bounded memory: a file that declares 1 Hz is refused at once; a low rate
# (each sample becomes 33 of the front end's) and many channels convert within 64 MB.
python3 - <<'PY'
import struct
def wav(path, rate, channels, frames):
    data = bytes(frames * channels * 2)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wav('one-hertz.wav', 1, 1, 400)
wav('low-rate.wav', 1000, 1, 60 * 1000)
wav('many-channels.wav', 48000, 1024, 4800)
PY
(ulimit -v 65536; timeout 20 "$build/tools/clipconv/clipconv" import one-hertz.wav out.raw 2>err.txt)
status=$?
[ "$status" = 1 ] && grep -q 'declares a rate of 1 Hz' err.txt ||
  fail "the 1 Hz file gave status $status: $(cat err.txt)"
[ ! -e out.raw ] && [ -z "$(ls -A | grep clipconv-)" ] || fail "the 1 Hz file left files behind"
for file in low-rate.wav many-channels.wav; do
  (ulimit -v 65536; timeout 60 "$build/tools/clipconv/clipconv" import "$file" out.raw 2>err.txt) ||
    fail "$file under 64 MB: $(cat err.txt)"
done

[ "$failures" = 0 ] || exit 1
echo "every program ended cleanly under every limit"
