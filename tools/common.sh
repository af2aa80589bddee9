# Shared by the tools: configure a build folder once, then build it quietly.

# build DIR [MESON OPTIONS...]: sets DIR up when it is new and builds it; on failure shows the
# compiler's messages.
build() {
  local dir=$1
  shift
  [[ -f "$dir/build.ninja" ]] || meson setup "$dir" "$@" >/dev/null
  meson compile -C "$dir" >"$dir/compile.log" 2>&1 || {
    tail -n 60 "$dir/compile.log"
    return 1
  }
}
