# Sourced: starts a two-monitor Xvfb (unless ORVESSA_DISPLAY is given) and a fresh Wine prefix.
# Exports DISPLAY, WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES; stops Xvfb on exit of the caller.
orv_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$orv_root/build/wineprefix}"
if [ -z "${ORVESSA_DISPLAY:-}" ]; then
  for n in $(seq 91 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { orv_display=":$n"; break; }
  done
  Xvfb "$orv_display" -screen 0 1280x1024x24 -screen 1 1024x768x24 +xinerama -extension RANDR -nolisten tcp \
    >/dev/null 2>&1 &
  orv_xvfb_pid=$!
  trap 'kill $orv_xvfb_pid 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo -display "$orv_display" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY="$orv_display"
else
  export DISPLAY="$ORVESSA_DISPLAY"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
# One Wine server for the whole session, started without the caller's pipes: a server started
# inside a test would inherit that test's output pipe and keep CTest waiting. Ended by the trap.
if [ -n "${orv_xvfb_pid:-}" ]; then
  wineserver -p </dev/null >/dev/null 2>&1 || true
fi
