#!/usr/bin/env python3
"""Writes a statistics file as the usage collector writes it: a preset code, a named command, a
name that is no XML name (an "x-" attribute holding name=count) and one that holds "=" itself.

Usage: make-stats.py OUTPUT
"""
import os
import sys

LINES = [
    '<?xml version="1.0"?>',
    '<STATS MARKER="Val-" BASE="100">',
    '<DATES DATESTART="2026/11/02 08:15:00" DATEOFRECORD="2026/12/01 17:40:12"/>',
    '<DATA Val-7="3" aViewAnimations="12" x-2="Menu: Edict Notes=4" x-3="Search[a=b]=2"/>',
    '</STATS>',
]

os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
with open(sys.argv[1], "wb") as f:
    f.write("".join(line + "\r\n" for line in LINES).encode("ascii"))
