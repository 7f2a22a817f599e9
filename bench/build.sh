# Sourced by the benchmarks' run.sh scripts: root is the source tree and build the Release tree
# the drivers are built in (build-bench, without the tests); build_driver TARGET builds one there.
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
build_driver() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
    cmake --build "$build" -j3 --target "$1"
}
