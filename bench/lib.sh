# shellcheck shell=bash
# Helpers shared by the benchmark scripts: statistics over repeated runs, wall-clock timing,
# instruction counts with callgrind, and the bench-only crates copied to a work directory.
# Sourced, not run.

# Wall-clock seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# Seconds that a command takes, its output discarded; the command's failure stops the script.
seconds_of() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@" >&2 || true; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }

# "median M  min A  max B" of the values, each printed with FORMAT (default %.3f).
stats() {
  local format=${STATS_FORMAT:-%.3f}
  printf "median $format  min $format  max $format" "$(median "$@")" "$(minimum "$@")" "$(maximum "$@")"
}

# "M [A-B]": the median, min and max of the values, each printed with FORMAT (default %.3f).
range() {
  local format=${STATS_FORMAT:-%.3f}
  printf "$format [$format-$format]" "$(median "$@")" "$(minimum "$@")" "$(maximum "$@")"
}

# Floating-point arithmetic on shell words: calc 'EXPR' with $1.. as a b c ...
calc() { local expr=$1; shift; awk -v CONVFMT=%.12g -v OFMT=%.12g -v a="${1:-0}" -v b="${2:-0}" -v c="${3:-0}" -v d="${4:-0}" "BEGIN { printf \"%s\", $expr }"; }

# Total instructions (Ir) that callgrind counts for one command line (a shell word list, as
# `cargo -v` prints it), run in directory DIR. Usage: callgrind_ir DIR COMMAND
callgrind_ir() {
  local out
  out=$(mktemp)
  (cd "$1" && eval "valgrind --tool=callgrind --callgrind-out-file='$out' $2") >/dev/null 2>"$out.log" || {
    echo "callgrind run failed: $2" >&2
    tail -20 "$out.log" >&2
    rm -f "$out" "$out.log"
    return 1
  }
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
  rm -f "$out" "$out.log"
}

# Writes the .cargo/config.toml by which DIR and every crate below it build syn, quote and
# proc-macro2 from Debian's packaged sources, offline.
write_cargo_config() {
  mkdir -p "$1/.cargo"
  cp "$BENCH_DIR/crates/.cargo/config.toml" "$1/.cargo/config.toml"
}

# The packaged crate sources that the syn-based anchors need.
need_debian_crates() {
  local missing=()
  for pkg in syn quote proc-macro2; do
    ls -d /usr/share/cargo/registry/"$pkg"-[0-9]* >/dev/null 2>&1 || missing+=("librust-$pkg-dev")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]} (the syn-based anchors build from Debian's crate sources)" >&2
    if [ "$(id -u)" = 0 ]; then
      apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
        { apt-get update -qq >/dev/null && apt-get install -y -qq "${missing[@]}" >/dev/null; }
    else
      echo "run: sudo apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
}

# tokio's packaged crate sources, for the benchmarks that compare with its macros.
need_debian_tokio() {
  ls -d /usr/share/cargo/registry/tokio-1.* /usr/share/cargo/registry/tokio-macros-* >/dev/null 2>&1 &&
    return
  echo "installing librust-tokio-dev (the tokio peer builds from Debian's crate sources)" >&2
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -qq librust-tokio-dev >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null && apt-get install -y -qq librust-tokio-dev >/dev/null; }
  else
    echo "run: sudo apt-get install -y librust-tokio-dev" >&2
    exit 1
  fi
}

need_valgrind() {
  command -v valgrind >/dev/null 2>&1 && return
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -qq valgrind >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null && apt-get install -y -qq valgrind >/dev/null; }
  else
    echo "valgrind is needed: sudo apt-get install -y valgrind" >&2
    exit 1
  fi
}

# The `rustc` command line that cargo runs for the named package, taken from `cargo -v` after
# touching its source so that cargo runs it. Usage: rustc_command DIR CRATE_NAME CARGO_ARGS...
rustc_command() {
  local dir=$1 name=$2
  shift 2
  touch "$dir/src/lib.rs"
  (cd "$dir" && cargo "$@" -v 2>&1) |
    sed -n "s/^ *Running \`\(.*--crate-name $name .*\)\`\$/\1/p" | tail -1
}

# The units of a `cargo build --timings` report, one a line: name, target, duration in seconds.
timing_units() {
  python3 - "$1" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
start = text.index("UNIT_DATA = ") + len("UNIT_DATA = ")
end = text.index("];", start) + 1
for unit in json.loads(text[start:end]):
    target = unit.get("target", "").strip().replace(" ", "-") or "lib"
    print(unit["name"], target, unit["duration"])
PY
}

# The C++ compiler that a tree's build.rs compiles the engine with, and its level there, as
# "COMPILER LEVEL": CXX when set; otherwise clang++ when it runs and that build.rs prefers it
# (PREFERRED_CXX), else c++. The level is CLANG_OPT_LEVEL for clang, OPT_LEVEL for any other.
# Usage: engine_compiler [BUILD_RS] (default: this tree's)
engine_compiler() {
  local rs=${1:-build.rs} cxx=${CXX:-} name=OPT_LEVEL level
  if [ -z "$cxx" ]; then
    cxx=c++
    if grep -q '^const PREFERRED_CXX: &str = "clang++";' "$rs" &&
      clang++ --version 2>/dev/null | grep -q clang; then
      cxx=clang++
    fi
  fi
  if "$cxx" --version 2>/dev/null | grep -q clang && grep -q '^const CLANG_OPT_LEVEL' "$rs"; then
    name=CLANG_OPT_LEVEL
  fi
  level=$(sed -n "s/^const $name: &str = \"\\(.*\\)\";/\\1/p" "$rs")
  echo "$cxx ${level:-?}"
}
