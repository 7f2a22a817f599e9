#!/bin/sh
# Makes the movie fixtures of the player tests (beside those of tests/data/movies).
# Usage: make-player-movies.sh <output folder>
set -eu
out=${1:?output folder}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Odd width and height in RGB: drawn through the scaler into the locked texture.
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=1.2" -vf scale=161:121 -c:v png -pix_fmt rgb24 odd-rgb.mkv
# Six channels of sound (5.1), 1.5 s.
ff -f lavfi -i "testsrc2=size=96x64:rate=25:duration=1.5" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1.5" \
   -filter_complex "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" -map 0:v -map "[a]" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1 -c:a aac -b:a 96k -shortest surround.mp4
# A transport stream whose sound turns from one channel to two after a second (as a recording
# does at a programme change): frames the filter graph was not made for.
ff -f lavfi -i "testsrc2=size=96x64:rate=25:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1 -g 25 -c:a aac -ac 1 -b:a 64k -shortest -f mpegts part1.tmp.ts
ff -f lavfi -i "testsrc2=size=96x64:rate=25:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1 -g 25 -c:a aac -ac 2 -b:a 64k -shortest \
   -output_ts_offset 1 -f mpegts part2.tmp.ts
cat part1.tmp.ts part2.tmp.ts > channels-change.ts
rm -f part1.tmp.ts part2.tmp.ts
# Variable frame rate: 25 fps with a half-second gap after the 51st picture (as an edited clip
# or a screen recording that paused), one key frame for all of it.
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=4" -vf "setpts='N/(25*TB)+if(gt(N,50),0.5/TB,0)'" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1 -g 250 -fps_mode vfr vfr-gap.mp4
# Files with a cut: 64 KiB taken out of their middle (a damaged download or copy).
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=6" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
   -threads 1 -g 50 cut.tmp.mkv
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=6" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
   -threads 1 -g 50 -movflags +faststart cut.tmp.mp4
for f in cut.tmp.mkv cut.tmp.mp4; do
    size=$(stat -c %s $f)
    half=$((size / 2))
    { head -c $half $f; tail -c +$((half + 65536 + 1)) $f; } > $(echo $f | sed 's/\.tmp//')
    rm -f $f
done
# A phone's portrait shot: landscape pictures with a rotation in the display matrix.
ff -f lavfi -i "testsrc2=size=160x96:rate=25:duration=1" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
   -threads 1 base.tmp.mp4
ff -i base.tmp.mp4 -c copy -metadata:s:v rotate=90 rotate90.mp4
ff -i base.tmp.mp4 -c copy -metadata:s:v rotate=180 rotate180.mp4
rm -f base.tmp.mp4
# Sound only, as MP3 (its first packet starts after 0).
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:a libmp3lame -b:a 64k tone.mp3
