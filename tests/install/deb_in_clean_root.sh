#!/usr/bin/env bash
# The Debian package on a clean Debian 12: builds the .deb in the release configuration, makes a
# minimal bookworm root with debootstrap in a temporary folder, installs the package there with
# `apt-get install ./….deb` (its dependencies come from the mirror, as on a user's machine),
# checks it with lintian as Debian checks its packages (no error, no warning), runs
# `clipplay --help`, `rawtodb` on a file and `man clipplay` inside it, and removes the
# package again. Needs root, debootstrap and the Debian mirror: where the machine cannot make
# such a root it says why and skips (status 0). Takes a few minutes, so CI runs it and ctest
# does not.
set -euo pipefail
cd "$(dirname "$0")/../.."
# debootstrap and chroot live in sbin, which a user's PATH under sudo may lack.
PATH=$PATH:/usr/sbin:/sbin

suite=bookworm
mirror=${KIT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
started=$SECONDS

skip() {
  echo "deb_in_clean_root: SKIPPED: $*"
  exit 0
}
fail() {
  echo "deb_in_clean_root: FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "making and entering a Debian root needs root (run as root or with sudo)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps.sh installs it)"
chroot / true 2>/dev/null || skip "this machine does not allow chroot (a container without CAP_SYS_CHROOT?)"
curl -fsS --max-time 30 -o /dev/null "$mirror/dists/$suite/Release" 2>/dev/null ||
  skip "the Debian mirror $mirror cannot be reached (set KIT_DEBIAN_MIRROR to another)"

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}" kestrune-deb.XXXXXX)
root="$work/root"
cleanup() {
  # Nothing is mounted inside the root, so this never reaches outside the temporary folder.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "== building the package"
# The release configuration in a folder of its own, without the tests and benchmarks, which
# the package does not hold (the suites are built and run by the other steps of CI).
build=build/package
packages=$build/packages
rm -f "$packages"/kestrune_*.deb
cmake --preset release -B "$build" -DKIT_BUILD_TESTS=OFF -DKIT_BUILD_BENCH=OFF >/dev/null
# A shared CI machine: four compile jobs unless told otherwise.
cmake --build "$build" --target package --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
  >"$work/package.log" 2>&1 ||
  { tail -20 "$work/package.log"; fail "the package did not build"; }
debs=("$packages"/kestrune_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one .deb in $packages, found: ${debs[*]}"
fi
deb=${debs[0]}
echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"

echo "== making a clean Debian 12 root in $root"
bootstrap_started=$SECONDS
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -5 "$work/debootstrap.log"
  skip "debootstrap could not make a $suite root here (log above)"
fi
echo "   $((SECONDS - bootstrap_started)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"

inside() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

echo "== installing the package with apt-get"
install_started=$SECONDS
cp "$deb" "$root/tmp/"
inside apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
inside sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb") man-db lintian" \
  >"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log"; fail "apt-get install ./$(basename "$deb")"; }
echo "   $((SECONDS - install_started)) s"

echo "== lintian --pedantic on the package"
# As Debian checks its own packages: no error and no warning (information tags are shown).
inside lintian --pedantic --display-info --fail-on error,warning "/tmp/$(basename "$deb")" \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
sed 's/^/   /' "$work/lintian.log"

echo "== running the programs inside the root"
source_dir=$(pwd -P)
for program in "$root"/usr/bin/{kestrune,clipplay,rawtodb,cliprec,hotclip,clipconv}; do
  [ -e "$program" ] || continue
  name=$(basename "$program")
  if inside ldd "/usr/bin/$name" | grep -F 'not found'; then
    fail "$name lacks a shared library: the package's Depends are incomplete"
  fi
  if grep -q -a -F "$source_dir" "$program"; then
    fail "$name names the folder it was built in: $(strings "$program" | grep -F -m3 "$source_dir")"
  fi
done

help=$(inside clipplay --help) || fail "clipplay --help ended with status $?"
grep -q '^Usage: clipplay' <<<"$help" || fail "clipplay --help printed: $help"
echo "   clipplay --help: $(head -1 <<<"$help")"

printf '\001\002\003' >"$root/tmp/three.raw"
converted=$(inside rawtodb /tmp/three.raw /tmp/three.asm) || fail "rawtodb ended with status $?: $converted"
grep -q -F 'File conversion successful.' <<<"$converted" || fail "rawtodb printed: $converted"
[ "$(cat "$root/tmp/three.asm")" = $' DB 1,2,3\r' ] || fail "rawtodb wrote: $(od -c "$root/tmp/three.asm")"
echo "   rawtodb: $(od -An -c "$root/tmp/three.asm" | tr -s ' ')"

page=$(inside env MANPAGER=cat MANWIDTH=80 man clipplay 2>&1) || fail "man clipplay: $page"
grep -q 'clipplay - play a 1-bit voice data file' <<<"$page" || fail "man clipplay showed: $page"
echo "   man clipplay: $(wc -l <<<"$page") lines"

head -c 2072 "$root/usr/share/kestrune/samples/hello.raw" >"$root/tmp/second.raw"
inside env PCSIM_SPEAKER=wav:/tmp/second.wav PCSIM_COM1=none clipplay /tmp/second.raw \
  </dev/null >"$work/clipplay.out" 2>&1 || { tail -3 "$work/clipplay.out"; fail "clipplay on a clip"; }
[ -s "$root/tmp/second.wav" ] || fail "clipplay wrote no sound"
echo "   clipplay: a second of the sample clip played into a WAV file"

echo "== removing the package"
inside apt-get remove -y -q kestrune >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log"; fail "apt-get remove"; }
[ ! -e "$root/usr/bin/clipplay" ] || fail "clipplay is still there after apt-get remove"

echo "deb_in_clean_root: passed in $((SECONDS - started)) s"
