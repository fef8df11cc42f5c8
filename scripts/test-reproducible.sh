#!/usr/bin/env bash
# One commit builds one file: OrvessaNight.scr built twice with the mingw-w64 toolchain, once from
# this tree and once from a copy of it in another folder, each into a build folder of its own,
# must be the same bytes. Builds only the screen saver (and the page and icon it embeds).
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

# The copy has no git history: both builds are given this commit's build number.
number="$(git rev-list --count HEAD)"
build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
    -DORVESSA_BUILD_NUMBER="$number" >/dev/null
  cmake --build "$2" -j "$jobs" --target OrvessaNight >/dev/null
}
build "$root" "$work/first"
build "$work/source" "$work/elsewhere/second"

first="$work/first/OrvessaNight.scr"
second="$work/elsewhere/second/OrvessaNight.scr"
if cmp -s "$first" "$second"; then
  echo "reproducible: $(sha256sum "$first" | cut -d' ' -f1) ($(stat -c %s "$first") bytes) from both builds"
  echo "1 passed, 0 failed"
else
  echo "not reproducible: the two builds differ"
  cmp -l "$first" "$second" | head -20 || true
  echo "0 passed, 1 failed"
  exit 1
fi
