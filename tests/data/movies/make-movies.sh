#!/bin/sh
# Makes the small movie fixtures of the player tests with the ffmpeg tool.
# Usage: make-movies.sh <output folder>
# Every clip is short and small so that the tests decode them quickly, even under sanitizers.
set -eu
out=${1:?output folder}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { echo "testsrc2=size=160x120:rate=$1:duration=$2"; }
sound() { echo "sine=frequency=440:sample_rate=44100:duration=$1"; }
x264() { echo "-c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1"; }

# H.264 + AAC in MP4, a key frame every 25 frames; 3 s at 25 fps.
ff -f lavfi -i "$(video 25 3)" -f lavfi -i "$(sound 3)" $(x264) -g 25 -keyint_min 25 -sc_threshold 0 \
   -c:a aac -b:a 64k -shortest gop25.mp4
# The same with one key frame in 250 frames; 11 s, so that a second key frame exists.
ff -f lavfi -i "$(video 25 11)" -f lavfi -i "$(sound 11)" $(x264) -g 250 -keyint_min 250 -sc_threshold 0 \
   -c:a aac -b:a 64k -shortest gop250.mp4
# Matroska at 29.97 fps: time base 1/1000, no frame count, gaps between packets.
ff -f lavfi -i "$(video 30000/1001 3)" -f lavfi -i "$(sound 3)" $(x264) -g 30 -c:a aac -b:a 64k -shortest \
   ntsc.mkv
# MPEG transport stream: starts at 1.4 s, no frame count.
ff -f lavfi -i "$(video 25 3)" -f lavfi -i "$(sound 3)" $(x264) -g 25 -c:a aac -b:a 64k -shortest clip.ts
# A pixel rate no machine decodes in real time (640x360 at 10,000 fps, 2.3 gigapixels a second),
# one key frame: playing it is always behind the clock.
ff -f lavfi -i "testsrc2=size=640x360:rate=10000:duration=0.25" $(x264) -g 2500 -keyint_min 2500 -sc_threshold 0 \
   many-pictures.mp4
# Pictures only and sound only.
ff -f lavfi -i "$(video 25 2)" $(x264) -g 25 video-only.mp4
ff -f lavfi -i "$(sound 2)" -c:a aac -b:a 64k audio-only.m4a

# An MP4 with its index in front, cut to 60 %: opens, plays to where the data ends.
ff -f lavfi -i "$(video 25 4)" -f lavfi -i "$(sound 4)" $(x264) -g 25 -c:a aac -b:a 64k -shortest \
   -movflags +faststart faststart.tmp.mp4
size=$(stat -c %s faststart.tmp.mp4)
head -c $((size * 6 / 10)) faststart.tmp.mp4 > truncated.mp4
rm -f faststart.tmp.mp4
# An MP4 whose index (at its end) is cut away: cannot be opened.
size=$(stat -c %s gop25.mp4)
head -c $((size / 2)) gop25.mp4 > no-index.mp4
