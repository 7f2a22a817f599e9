#!/bin/bash
# Thumbnails per second for 300 generated 4000x3000 JPEGs at 160x160: the cache cold and warm,
# beside ImageMagick on the same files. Usage: bench/thumbnails/run.sh [work folder]
set -e
. "$(dirname "$0")/../build.sh"
work=${1:-$build/thumbnails-work}
build_driver bench_thumbnails >/dev/null
driver=$build/bench/thumbnails/bench_thumbnails
export QT_QPA_PLATFORM=offscreen

"$driver" generate "$work/pictures" 300
echo "== Plendo thumbnail cache (one worker thread)"
"$driver" run "$work/pictures" "$work/cache"

# ImageMagick: the real convert, one process per file as a thumbnailer would run it, then one
# mogrify process over all files (no start-up per file).
convert=convert
[ -x /usr/bin/convert ] && convert=/usr/bin/convert
out=$work/magick
rm -rf "$out" && mkdir -p "$out"
count=$(ls "$work/pictures"/*.jpg | wc -l)
TIMEFORMAT="%R %U %S"
report() { # count, then "wall user sys"
  echo "$1 $2" | awk '{ printf "%d thumbnails in %.3f s = %.1f per second (%.3f s cpu)\n", $1, $2, $1 / $2, $3 + $4 }'
}
t=$( { time for f in "$work/pictures"/*.jpg; do
  "$convert" -define jpeg:size=320x320 "$f" -thumbnail 160x160 "$out/$(basename "$f" .jpg).bmp"
done; } 2>&1 )
echo "== ImageMagick convert, one process per file"
report "$count" "$t"
rm -rf "$out" && mkdir -p "$out"
t=$( { time mogrify -path "$out" -format bmp -define jpeg:size=320x320 -thumbnail 160x160 "$work/pictures"/*.jpg; } 2>&1 )
echo "== ImageMagick mogrify, one process for all files"
report "$count" "$t"
