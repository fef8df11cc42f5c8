# Sourced: what the scripts need of Node.js.
#   check_node                        fails, saying why, unless node is on PATH within package.json's
#                                     "engines" range
#   run_node_tests LABEL DIR [OPTION ...]
#                                     runs DIR/*.test.mjs with Node's test runner (OPTIONs go to node
#                                     before --test); fails when there is no such file, when the run
#                                     reports no test or a file ran none, as well as on any failure
orv_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Whether version $1 (X.Y.Z) is at least $2 (X[.Y[.Z]]).
version_at_least() {
  local a1 a2 a3 b1 b2 b3
  IFS=. read -r a1 a2 a3 <<<"$1"
  IFS=. read -r b1 b2 b3 <<<"$2"
  (( ${a1:-0} * 1000000 + ${a2:-0} * 1000 + ${a3:-0} >= ${b1:-0} * 1000000 + ${b2:-0} * 1000 + ${b3:-0} ))
}

# Whether version $1 is in the range $2: terms "^X.Y.Z" (major X, at least X.Y.Z) or ">=X[.Y[.Z]]"
# joined by "||", as npm writes them.
version_in_range() {
  local version="$1" term want terms
  IFS='|' read -ra terms <<<"${2//||/|}"
  for term in "${terms[@]}"; do
    term="${term// /}"
    case "$term" in
      '^'[0-9]*) want="${term#^}"
        [ "${version%%.*}" = "${want%%.*}" ] && version_at_least "$version" "$want" && return 0 ;;
      '>='[0-9]*) want="${term#>=}"
        version_at_least "$version" "$want" && return 0 ;;
      *) echo "node: cannot read '$term' in the range '$2'" >&2; return 2 ;;
    esac
  done
  return 1
}

check_node() {
  local node range version
  node="$(command -v node || true)"
  if [ -z "$node" ]; then
    echo "node: Node.js is not installed (bash scripts/setup.sh installs it on Debian)" >&2
    return 1
  fi
  range="$(cd "$orv_root" && node -e 'console.log((require("./package.json").engines || {}).node || "")')" || return 1
  [ -n "$range" ] || { echo "node: package.json names no Node.js range in \"engines\"" >&2; return 1; }
  range="${range%$'\r'}"
  version="$(node --version)"
  version="${version%$'\r'}"  # as a Windows node may end its lines
  version="${version#v}"
  version="${version%%-*}"
  if ! version_in_range "$version" "$range"; then
    echo "node: Node.js $range is needed (package.json's \"engines\"), but $node is $version:" \
      "install a Node.js in that range and put it first on PATH" >&2
    return 1
  fi
}

run_node_tests() {
  local label="$1" dir="$2" files f tap status=0 count passed
  shift 2
  files=()
  for f in "$dir"/*.test.mjs; do [ -f "$f" ] && files+=("$f"); done
  if [ ${#files[@]} -eq 0 ]; then
    echo "$label: no test file (*.test.mjs) in $dir" >&2
    return 1
  fi
  # Node's readable report on the terminal, a TAP copy for the count of tests run.
  tap="$(mktemp)"
  node "$@" --test --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$tap" "${files[@]}" || status=$?
  count="$(sed -n 's/^# tests \([0-9][0-9]*\)$/\1/p' "$tap" | tail -n 1)"
  # A file that ran no test of its own is reported as one passing test named by its path.
  passed="$(sed -n 's/^ok [0-9][0-9]* - //p' "$tap")"
  rm -f "$tap"
  if [ "${count:-0}" -eq 0 ]; then
    echo "$label: Node's test runner ran no test in ${#files[@]} file(s) of $dir" >&2
    return 1
  fi
  for f in "${files[@]}"; do
    if grep -qxF "$(cd "$(dirname "$f")" && pwd -P)/$(basename "$f")" <<<"$passed"; then
      echo "$label: $f ran no test" >&2
      status=1
    fi
  done
  return "$status"
}
