#!/usr/bin/env bash
# One commit builds one file: OrvessaNight.scr built twice with the mingw-w64 toolchain, once from
# this tree and once from a copy of it in another folder, each into a build folder of its own,
# must be the same bytes, and so must the debug information kept beside it. Builds only the
# screen saver (and the page and icon it embeds).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvessa-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
jobs="${ORVESSA_REPRODUCIBLE_JOBS:-4}"

# The copy: every file git knows or would add, with the installed packages beside it.
mkdir -p "$work/source"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | xargs -0 cp --parents -t "$work/source"
ln -s "$root/node_modules" "$work/source/node_modules"

# The copy has no git history: it is given the build number (the commit's time) that the first
# build takes from git itself, so the two agree only if that number is the commit's.
number="$(git log -1 --format=%ct HEAD)"
build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
    "${@:3}" >/dev/null
  cmake --build "$2" -j "$jobs" --target OrvessaNight >/dev/null
}
build "$root" "$work/first"
build "$work/source" "$work/elsewhere/second" -DORVESSA_BUILD_NUMBER="$number"

# The shipped file and the debug information kept beside it (which its debug link names by CRC).
failed=0
for name in OrvessaNight.scr OrvessaNight.scr.debug; do
  first="$work/first/$name"
  second="$work/elsewhere/second/$name"
  if cmp -s "$first" "$second"; then
    echo "reproducible: $name $(sha256sum "$first" | cut -d' ' -f1) ($(stat -c %s "$first") bytes) from both builds"
  else
    echo "not reproducible: the two builds' $name differ"
    cmp -l "$first" "$second" | head -20 || true
    failed=$((failed + 1))
  fi
done
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
