#!/usr/bin/env bash
# Builds the screen saver and shows the night: in Chromium when a display exists, otherwise as
# still frames written into build/stills.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
page="$PWD/build/native/page/orvessa-night.html"
echo "screen saver: $PWD/build/windows/OrvessaNight.scr"
echo "night page:   $page"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  browser="${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}"
  flags=(--no-first-run --disable-background-networking --disable-component-update --disable-sync
         --user-data-dir="$PWD/build/chromium-profile" --start-fullscreen)
  [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
  exec "$browser" "${flags[@]}" "file://$page?clock=1&logo=1"
fi
node page/stills.mjs build/stills
