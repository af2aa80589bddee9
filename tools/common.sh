# Shared by the tools: configure a build folder once, then build it quietly.

# build DIR [MESON OPTIONS...]: sets DIR up when it is new (else gives it the options, so that a
# folder from before an option was added gets it too) and builds it; on failure shows the
# compiler's messages.
build() {
  local dir=$1
  shift
  if [[ -f "$dir/build.ninja" ]]; then
    [[ $# -eq 0 ]] || meson configure "$dir" "$@" >/dev/null
  else
    meson setup "$dir" "$@" >/dev/null
  fi
  meson compile -C "$dir" >"$dir/compile.log" 2>&1 || {
    tail -n 60 "$dir/compile.log"
    return 1
  }
}
