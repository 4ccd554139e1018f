# Sourced by the screenshot scripts: picks the build (BUILD_DIR, default build/default) and the output
# folder (first argument), configures when nothing is built yet, and builds the one screenshot tool.
#   screenshot_setup <target> [output folder]   sets $build, $out and $tool
#   shoot <name> <command...>                   runs the command under Xvfb, writing $out/<name>.png
screenshot_setup() {
  build="${BUILD_DIR:-build/default}"
  out="${2:-$build/screenshots}"
  mkdir -p "$out"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset default >/dev/null
  fi
  cmake --build "$build" --target "$1" -j "$(nproc)" >/dev/null
  tool="$build/tools/$1"
}

shoot() {
  local name="$1"; shift
  xvfb-run -a -s "-screen 0 1920x1200x24" env -u QT_QPA_PLATFORM "$@" "$out/$name.png"
  echo "$out/$name.png"
}
