#!/bin/sh
# Makes the format matrix of the player's picture test: one short movie per container, codec and
# colour tagging that the player must show as the ffmpeg tool decodes it. Each shows its frame
# number (testsrc2) and has a key frame every GOP frames.
# Usage: make-format-matrix.sh <output folder>
set -eu
out=${1:?output folder}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src() { echo "testsrc2=size=$1:rate=$2:duration=$3"; }
x264() { echo "-c:v libx264 -preset veryfast -threads 1 -g $1 -keyint_min $1 -sc_threshold 0"; }

# H.264 in MP4, Matroska (29.97 fps, no frame count) and a transport stream (starts at 1.4 s).
ff -f lavfi -i "$(src 320x180 25 3)" $(x264 25) -pix_fmt yuv420p h264.mp4
ff -f lavfi -i "$(src 320x180 30000/1001 3)" $(x264 30) -pix_fmt yuv420p h264-ntsc.mkv
ff -f lavfi -i "$(src 320x180 25 3)" $(x264 25) -pix_fmt yuv420p h264.ts
# MPEG-4 Part 2: AVI (no B-frames, the first packet is the only one with a time of 0) and MP4
# with an odd width.
ff -f lavfi -i "$(src 320x180 25 3)" -c:v mpeg4 -q:v 3 -g 25 -pix_fmt yuv420p mpeg4.avi
ff -f lavfi -i "$(src 320x180 25 3)" -vf scale=321:180 -c:v mpeg4 -q:v 3 -g 25 -pix_fmt yuv420p mpeg4-odd.mp4
# HEVC (B-frames, open GOPs) and VP9 (hidden alternate reference frames).
ff -f lavfi -i "$(src 320x180 25 3)" -c:v libx265 -preset ultrafast -x265-params \
   log-level=error:keyint=25:min-keyint=25:scenecut=0:pools=1:frame-threads=1 -pix_fmt yuv420p hevc.mp4
ff -f lavfi -i "$(src 320x180 25 3)" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -threads 1 -b:v 400k \
   -g 25 -keyint_min 25 -pix_fmt yuv420p vp9.webm
# Motion JPEG: full range (yuvj420p).
ff -f lavfi -i "$(src 320x180 25 3)" -c:v mjpeg -q:v 3 -pix_fmt yuvj420p mjpeg.avi
# Full-range BT.709, a case the renderer's own conversions do not cover.
ff -f lavfi -i "$(src 320x180 25 3)" -vf scale=out_color_matrix=bt709:out_range=pc $(x264 25) -pix_fmt yuvj420p \
   -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc h264-full709.mp4
# HD tagged BT.601, tagged BT.709, and untagged (BT.709 by its size); the BT.709 ones are made
# with that matrix, as a camera makes them.
ff -f lavfi -i "$(src 1280x720 25 2)" $(x264 20) -pix_fmt yuv420p \
   -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv hd-601.mp4
ff -f lavfi -i "$(src 1280x720 25 2)" -vf scale=out_color_matrix=bt709 $(x264 20) -pix_fmt yuv420p \
   -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv hd-709.mp4
ff -f lavfi -i "$(src 1280x720 25 2)" -vf scale=out_color_matrix=bt709 $(x264 20) -pix_fmt yuv420p hd-untagged.mp4
