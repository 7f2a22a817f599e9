#!/usr/bin/env python3
"""Makes a content set with a catalogue of many items from the demo set, for the start-up bench.

    make_catalogue.py DEMO_PRODUCT_FOLDER OUT_PRODUCT_FOLDER [ITEMS|demo]

DEMO_PRODUCT_FOLDER is the demo's "PlendoV<major>" folder (with Run/ and updates/). OUT gets the
same layout: Run/ links the demo's media and containers and holds a new Plendo.zav of ITEMS items
(default 5000: four fifths movies, one fifth pictures, reusing the demo's media files), grouped
by 50, with a presentation of 20 per 100 items; updates/ holds the demo's initial content list
with its destinations moved to OUT and the catalogue's size and digest replaced, so that the
start-up check passes as it does on the demo. The destinations are moved from the folder the
content list names (where the demo was made, which is not the demo's own folder in a copied build).
"demo" instead of ITEMS makes a set of the demo's own catalogue with its content list moved to OUT:
the demo as it is, for a build folder copied elsewhere.
"""
import hashlib
import os
import re
import sys
from xml.sax.saxutils import quoteattr


def demo_run_folder(text):
    """The Run folder the content list's destinations name: the folder of its catalogue. The demo is
    made with absolute destinations, so in a copied build folder they still name the original."""
    m = re.search(r'DESTINATION="([^"]*)[/\\\\]Plendo\.zav"', text, re.I)
    return m.group(1) if m else None


def relocate(text, out_run):
    """The content list with every destination under its Run folder moved under out_run."""
    old_run = demo_run_folder(text)
    if not old_run:
        sys.exit("the content list names no catalogue")
    return re.sub(r'DESTINATION="' + re.escape(old_run) + r'(?=[/\\"])', lambda m: 'DESTINATION="' + out_run, text)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    demo, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    items = sys.argv[3] if len(sys.argv) == 4 else "5000"
    demo_run, out_run = os.path.join(demo, "Run"), os.path.join(out, "Run")
    os.makedirs(out_run, exist_ok=True)
    os.makedirs(os.path.join(out, "updates"), exist_ok=True)
    for name in os.listdir(demo_run):
        if name.lower() == "plendo.zav" and items != "demo":
            continue
        # A set made in another build folder (this one copied) links to that folder's demo.
        link = os.path.join(out_run, name)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(demo_run, name), link)
    if items == "demo":
        with open(os.path.join(demo_run, "Plendo.zav"), "rb") as f:
            data = f.read()
    else:
        data = make_catalogue(demo_run, out_run, int(items))
    rewrite_content_lists(demo, out, out_run, data)


def make_catalogue(demo_run, out_run, items):
    movies = sorted(f[:-4] for f in os.listdir(os.path.join(demo_run, "Movies")) if f.endswith(".mp4"))
    pictures = sorted(os.listdir(os.path.join(demo_run, "Pictures")))
    if not movies or not pictures:
        sys.exit("the demo set has no movies or pictures")
    n_movies = items * 4 // 5
    n_pictures = items - n_movies
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<PLENDO>",
             '<MOVIES CONTENT-LEVEL="bench" THUMBNAIL="Thumbs\\%Name%.jpg" SEARCH="%SHORTDISPLAYNAME%;%KEYWORDS%">']
    for i in range(n_movies):
        src = movies[i % len(movies)]
        lines.append('<MOVIE Name="M%05d" MOVIE=%s DISPLAYNAME="Movie %d (%s)" SHORTDISPLAYNAME="Movie %d" KEYWORDS="k%d;%s"/>'
                     % (i, quoteattr("Movies\\" + src + ".mp4"), i, src, i, i % 97, src.lower()))
    lines.append("</MOVIES>")
    lines.append('<IMAGES SEARCH="%SHORTDISPLAYNAME%;%KEYWORDS%">')
    for i in range(n_pictures):
        src = pictures[i % len(pictures)]
        lines.append('<Image Name="P%05d" FILENAME=%s DISPLAYNAME="Picture %d" SHORTDISPLAYNAME="Picture %d" KEYWORDS="p%d"/>'
                     % (i, quoteattr("Pictures\\" + src), i, i, i % 89))
    lines.append("</IMAGES>")
    lines.append("<MOVIEGROUPS>")
    for g in range(0, n_movies, 50):
        lines.append('<MOVIEGROUP Name="MG%04d" DISPLAYNAME="Movies %d">' % (g // 50, g))
        lines.extend('<MOVIE Name="M%05d"/>' % i for i in range(g, min(g + 50, n_movies)))
        lines.append("</MOVIEGROUP>")
    lines.append("</MOVIEGROUPS>")
    lines.append("<IMAGEGROUPS>")
    for g in range(0, n_pictures, 50):
        lines.append('<IMAGEGROUP Name="IG%04d" DISPLAYNAME="Pictures %d">' % (g // 50, g))
        lines.extend('<Image Name="P%05d"/>' % i for i in range(g, min(g + 50, n_pictures)))
        lines.append("</IMAGEGROUP>")
    lines.append("</IMAGEGROUPS>")
    lines.append("<PRESENTATIONS>")
    for p in range(0, n_movies, 100):
        lines.append('<PRESENTATION Name="PR%04d" DISPLAYNAME="Presentation %d">' % (p // 100, p // 100))
        lines.extend('<MOVIE Name="M%05d"/>' % i for i in range(p, min(p + 20, n_movies)))
        lines.append("</PRESENTATION>")
    lines.append("</PRESENTATIONS>")
    lines.append("</PLENDO>")
    data = ("\r\n".join(lines) + "\r\n").encode("utf-8")
    catalogue = os.path.join(out_run, "Plendo.zav")
    if os.path.lexists(catalogue):
        os.remove(catalogue)
    with open(catalogue, "wb") as f:
        f.write(data)
    print("%s: %d movies, %d pictures, %d bytes" % (catalogue, n_movies, n_pictures, len(data)))
    return data


def rewrite_content_lists(demo, out, out_run, data):
    for spec in os.listdir(os.path.join(demo, "updates")):
        if not spec.endswith(".upd"):
            continue
        with open(os.path.join(demo, "updates", spec), encoding="utf-8") as f:
            text = f.read()
        text = relocate(text, out_run)

        def fix(m):
            entry = m.group(0)
            if not re.search(r'DESTINATION="[^"]*[/\\]Plendo\.zav"', entry, re.I):
                return entry
            entry = re.sub(r'FILESIZE="\d+"', 'FILESIZE="%d"' % len(data), entry)
            return re.sub(r'MD5="[0-9a-fA-F]*"', 'MD5="%s"' % hashlib.md5(data).hexdigest(), entry)

        text = re.sub(r"<FILE\b[^>]*>", fix, text)
        with open(os.path.join(out, "updates", spec), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
