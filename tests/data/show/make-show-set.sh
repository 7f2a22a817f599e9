#!/bin/sh
# Makes the content set of the showing tests and benchmark: a container holding a 1 s movie (with
# sound) and a picture, and a catalogue with one group of each.
# Usage: make-show-set.sh <qcftool> <output folder>   (the output folder is the base folder, Run)
set -eu
qcftool=${1:?qcftool}
out=${2:?output folder}
box="$out.box"
rm -rf "$box"
mkdir -p "$out" "$box/Movies" "$box/Pictures" "$box/Thumbs"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1 -g 25 -c:a aac -b:a 64k -shortest "$box/Movies/clip.mp4"
ff -f lavfi -i "testsrc2=size=320x240:rate=1:duration=1" -frames:v 1 "$box/Thumbs/clip.png"
ff -f lavfi -i "color=c=0x2080E0:size=640x480:duration=1,drawbox=x=160:y=120:w=320:h=240:color=yellow:t=fill" \
   -frames:v 1 "$box/Pictures/pic.png"
cp "$box/Pictures/pic.png" "$box/Thumbs/pic.png"
"$qcftool" pack "$out/Show.qcf" "$box" >/dev/null
rm -rf "$box"
cat > "$out/Plendo.zav" <<'XML'
<PLENDO>
  <MOVIES MOVIE="Movies\%Name%.mp4" THUMBNAIL="Thumbs\%Name%.png">
    <MOVIE Name="clip" DISPLAYNAME="Test clip" SHORTDISPLAYNAME="Clip"/>
  </MOVIES>
  <MOVIEGROUPS>
    <MOVIEGROUP Name="g" DISPLAYNAME="Group"><MOVIE Name="clip"/></MOVIEGROUP>
  </MOVIEGROUPS>
  <IMAGES THUMBNAIL="Thumbs\%Name%.png">
    <Image Name="pic" DISPLAYNAME="Test picture" SHORTDISPLAYNAME="Picture" FILENAME="Pictures\pic.png"/>
  </IMAGES>
  <IMAGEGROUPS>
    <IMAGEGROUP Name="i" DISPLAYNAME="Pictures"><Image Name="pic"/></IMAGEGROUP>
  </IMAGEGROUPS>
</PLENDO>
XML
