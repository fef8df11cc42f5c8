#!/usr/bin/env bash
# Builds the screen saver and shows the night: full screen in Chromium when a display exists,
# otherwise as still frames written into build/stills.
#   bash scripts/show.sh [name=value ...]
#       the page's options, e.g. renderer=2d t=3600 preview=1 clock=0 (clock=1 and logo=1 unless given)
#   bash scripts/show.sh --print-command [name=value ...]
#       builds nothing: prints the browser command for this display, one argument a line
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/show.sh [--print-command] [name=value ...]   e.g. renderer=2d t=3600" >&2
  exit 2
}

# The page's address: clock=1&logo=1, then each name=value given, a later one replacing an earlier.
page_address() {
  local page="$1" names=(clock logo) values=(1 1) option name i found query=""
  shift
  for option in "$@"; do
    [[ "$option" =~ ^[a-z0-9]+=[A-Za-z0-9._-]*$ ]] || {
      echo "show: '$option' is no page option (name=value, the value of letters, digits, '.', '_' or '-')" >&2
      usage
    }
    name="${option%%=*}"
    found=0
    for i in "${!names[@]}"; do
      if [ "${names[$i]}" = "$name" ]; then values[$i]="${option#*=}"; found=1; fi
    done
    [ "$found" -eq 1 ] || { names+=("$name"); values+=("${option#*=}"); }
  done
  for i in "${!names[@]}"; do query+="${query:+&}${names[$i]}=${values[$i]}"; done
  echo "file://$page?$query"
}

# Whether an EWMH window manager runs on the X display: the root names its check window, and that
# window names itself (a manager that died leaves the root's property behind).
window_manager_runs() {
  local id
  command -v xprop >/dev/null || return 0  # cannot tell: leave full screen to the manager
  id="$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/^.*window id # \(0x[0-9a-fA-F]*\).*$/\1/p')"
  [ -n "$id" ] || return 1
  xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -qi "window id # $id"
}

# Chromium with the night page, one argument a line.
browser_command() {
  local page="$1" browser size
  shift
  browser="${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
  [ -n "$browser" ] || { echo "show: no Chromium found: install chromium or set CHROMIUM" >&2; return 1; }
  local flags=(--no-first-run --no-default-browser-check --hide-crash-restore-bubble
               --disable-background-networking --disable-component-update --disable-sync
               --user-data-dir="$PWD/build/chromium-profile" --start-fullscreen)
  # Full screen is the window manager's to grant. With none (an X server alone) the window takes
  # the screen itself: a pixel larger each way, as Chromium shrinks a window of exactly the
  # screen's size by one pixel.
  if [ -n "${DISPLAY:-}" ] && ! window_manager_runs; then
    size="$(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { if (w && h) print w + 1 "," h + 1 }' || true)"
    [ -n "$size" ] || { echo "show: cannot read the size of the screen on $DISPLAY" >&2; return 1; }
    flags+=(--window-position=0,0 --window-size="$size")
  fi
  # As root Chromium runs only without its sandbox, and then lays a notice of that flag over the
  # top of the page; --test-type leaves the notice out.
  [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox --test-type)
  printf '%s\n' "$browser" "${flags[@]}" "$(page_address "$page" "$@")"
}

print_only=0
if [ "${1:-}" = --print-command ]; then print_only=1; shift; fi
for option in "$@"; do
  case "$option" in -h | --help) usage ;; esac
done
page="$PWD/build/native/page/orvessa-night.html"
if [ "$print_only" -eq 1 ]; then
  page_address "$page" "$@" >/dev/null
  browser_command "${ORVESSA_PAGE:-$page}" "$@"
  exit
fi
page_address "$page" "$@" >/dev/null  # a wrong option stops before the build

bash scripts/setup.sh
bash scripts/build.sh
scr="$PWD/build/windows/OrvessaNight.scr"
echo "screen saver: $scr"
echo "SHA-256:      $(sha256sum "$scr" | cut -d ' ' -f 1)"
echo "night page:   $page"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  mapfile -t command < <(browser_command "$page" "$@")
  [ ${#command[@]} -gt 0 ] || exit 1
  echo "leave it with Alt+F4 or Ctrl+W (F11 leaves full screen)"
  exec "${command[@]}"
fi
[ $# -eq 0 ] || echo "show: no display, so the still frames are drawn and '$*' is not used"
node page/stills.mjs build/stills
