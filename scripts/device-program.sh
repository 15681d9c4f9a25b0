# shellcheck shell=bash
# Sourced by the long runs outside CI (soak.sh, churn.sh): builds node_main
# as scripts/run.sh builds it (Release, unity; the build folder configured
# once) and puts it with the panel's fonts into the device's working folder.
#   node_build_device_program <source root> <build folder> <working folder>
# JOBS bounds the build (all processors by default).
node_build_device_program() {
  local root=$1 build=$2 work=$3 launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNODE_BUILD_TESTS=OFF -DNODE_UNITY=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target node_main
  mkdir -p "$work"
  cp -f "$build/app/node_main" "$work/node_main"
  cp -rf "$build/app/resources" "$work/"
}
