#!/usr/bin/env bash
# Runs `tessaloom --smoke-test` as a user would, with a home, data directory and library folder
# that already hold a user's recovery copy, session, preferences and saved canvas and pattern,
# and checks the verdict, the screenshot and that the user's files and the temporary folder are
# left exactly as they were.
#   smoke_test.sh MODE TESSALOOM [BUILD_DIR PREFIX BINDIR DATADIR]
# MODE: plain, extra-argument, screenshot, missing-folder, interrupted, second-argument,
# broken-step (TESSALOOM the tests' build whose script steps can be broken), installed.
set -euo pipefail
mode=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($mode): $*" >&2
  [[ -f $work/stdout ]] && { echo "-- stdout:" >&2; cat "$work/stdout" >&2; }
  [[ -f $work/stderr ]] && { echo "-- stderr:" >&2; tail -n 40 "$work/stderr" >&2; }
  exit 1
}

# A user who has worked before: every file the program keeps, with content of their own.
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$work/cache
export LIFE_DATA_DIR=$HOME/canvases
export TMPDIR=$work/tmp
unset LIFE_SCREENSHOT
mkdir -p "$XDG_DATA_HOME/quorvane" "$LIFE_DATA_DIR" "$TMPDIR" "$XDG_CONFIG_HOME"
user_canvas='{"name":"My work","cols":5,"rows":5,"generation":7,"cells":[[1,1],[2,1],[3,1]]}'
printf '%s' "$user_canvas" >"$XDG_DATA_HOME/quorvane/canvas.life.json"
printf '{"saved":"","file":"%s/My work.life.json"}' "$LIFE_DATA_DIR" \
  >"$XDG_DATA_HOME/quorvane/session.json"
printf '{"theme":"Sepia","tour_seen":false}' >"$LIFE_DATA_DIR/preferences.json"
printf '%s' "$user_canvas" >"$LIFE_DATA_DIR/My work.life.json"
printf '{"name":"Blinker","grid":[[1,1,1]]}' >"$LIFE_DATA_DIR/Blinker.pattern.json"

# Every path under the home and the temporary folder, with the content of each file.
manifest() {
  (cd "$work" && find home tmp -printf '%y %m %p\n' | LC_ALL=C sort &&
    find home -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}
manifest >"$work/before"

expect_user_files_kept() {
  manifest >"$work/after"
  diff -u "$work/before" "$work/after" >&2 || fail "the user's files or the temporary folder changed"
}

verdict='^GTK smoke passed: native window, playback, JSON roundtrip; generation=[12] population=5$'
expect_verdict() {
  [[ $(wc -l <"$work/stdout") -eq 1 ]] || fail "expected exactly one line on standard output"
  grep -Eq "$verdict" "$work/stdout" || fail "no verdict line"
}

# run [ENV=VALUE...] -- ARGS...: runs the program, leaving its status in $status.
run() {
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  status=0
  env "${env[@]}" "$program" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
}

case "$mode" in
  plain)
    run -- --smoke-test
    [[ $status -eq 0 ]] || fail "exit status $status"
    expect_verdict
    ;;
  extra-argument)
    # Only the first argument counts: a file name after the switch changes nothing.
    run -- --smoke-test "$LIFE_DATA_DIR/My work.life.json"
    [[ $status -eq 0 ]] || fail "exit status $status"
    expect_verdict
    ;;
  screenshot)
    run LIFE_SCREENSHOT="$work/shot.png" -- --smoke-test
    [[ $status -eq 0 ]] || fail "exit status $status"
    expect_verdict
    [[ -f $work/shot.png ]] || fail "no screenshot"
    size=$(python3 "$here/png_info.py" size "$work/shot.png")
    [[ $size == 1400x900 ]] || fail "screenshot is $size, the window 1400x900"
    ;;
  missing-folder)
    run LIFE_SCREENSHOT="$work/missing/shot.png" -- --smoke-test
    [[ $status -ne 0 ]] || fail "a failed check ended with status 0"
    grep -Eq "$verdict" "$work/stdout" && fail "verdict line after a failed check"
    grep -q 'smoke_finish.*assertion failed (error == NULL)' "$work/stderr" ||
      fail "no report of the failed \"error\" check"
    [[ ! -e $work/missing ]] || fail "the missing folder was made"
    ;;
  broken-step)
    # One cell more at generation zero than the script stamped: the check that counts them
    # must end the run.
    run TESSALOOM_SMOKE_BREAK=generation-zero -- --smoke-test
    [[ $status -ne 0 ]] || fail "a broken step ended with status 0"
    grep -Eq "$verdict" "$work/stdout" && fail "verdict line after a failed check"
    grep -q 'smoke_finish.*assertion failed (life_population(&copy) == 5)' "$work/stderr" ||
      fail "no report of the failed generation-zero check"
    ;;
  interrupted)
    # Stopped from outside during its second of playback (the script's first half has saved
    # its canvas into the private folder by then): an orderly end with a failing status, and
    # the private folder still goes.
    status=0
    "$program" --smoke-test >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    shopt -s nullglob
    for _ in $(seq 200); do
      saved=("$TMPDIR"/tessaloom-smoke-*/data/canvas.life.json)
      [[ ${#saved[@]} -gt 0 ]] && break
      sleep 0.02
    done
    [[ ${#saved[@]} -gt 0 ]] || fail "the script never saved into its private folder"
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [[ $status -eq 143 ]] || fail "exit status $status, expected 143 (128 + SIGTERM)"
    grep -Eq "$verdict" "$work/stdout" && fail "verdict line after an interruption"
    ;;
  second-argument)
    # The switch in second place starts the program normally: it is still running after four
    # seconds (it writes the user's files as any normal start does, so they are not compared).
    status=0
    timeout 4 "$program" --other --smoke-test >"$work/stdout" 2>"$work/stderr" || status=$?
    [[ $status -eq 124 ]] || fail "exit status $status, expected the program still running"
    grep -Eq "$verdict" "$work/stdout" && fail "the self-test ran"
    exit 0
    ;;
  installed)
    # The staged installation runs and finds its icon among the system data directories: its
    # brand row differs from a run that finds no icon. Neither run may see an icon installed
    # elsewhere on this machine, so the data directories hold only a link to the MIME database
    # besides the staged one.
    build=$3 prefix=$4 bindir=$5 datadir=$6
    [[ $bindir = /* ]] || bindir=$prefix/$bindir
    [[ $datadir = /* ]] || datadir=$prefix/$datadir
    stage=$work/stage
    meson install -C "$build" --no-rebuild --quiet --destdir "$stage" >"$work/install.log" 2>&1 ||
      fail "meson install: $(cat "$work/install.log")"
    bare=$work/bare-data
    mkdir -p "$bare"
    IFS=: read -ra system_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    for dir in "${system_dirs[@]}"; do
      if [[ -d $dir/mime ]]; then ln -s "$dir/mime" "$bare/mime"; break; fi
    done
    program=$stage$bindir/tessaloom
    run XDG_DATA_DIRS="$stage$datadir:$bare" LIFE_SCREENSHOT="$work/with-icon.png" -- --smoke-test
    [[ $status -eq 0 ]] || fail "installed program: exit status $status"
    expect_verdict
    run XDG_DATA_DIRS="$bare" LIFE_SCREENSHOT="$work/without-icon.png" -- --smoke-test
    [[ $status -eq 0 ]] || fail "installed program without icons: exit status $status"
    python3 "$here/png_info.py" differ "$work/with-icon.png" "$work/without-icon.png" 0 0 80 80 ||
      fail "the brand row looks the same with and without the installed icon"
    rm -f "$work/with-icon.png" "$work/without-icon.png"
    ;;
  *)
    fail "unknown mode"
    ;;
esac
expect_user_files_kept
echo "ok ($mode)"
