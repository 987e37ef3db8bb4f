#!/usr/bin/python3
"""Writes a VELDORIN.INI from LABEL=VALUE lines: the label padded with dots to 47 characters,
a colon, a blank, the value; Windows-1252 with CRLF, as the pharmacy's settings tool writes it.
Usage: write-settings.py SOURCE.txt OUT.INI"""
import sys

src, out = sys.argv[1], sys.argv[2]
lines = []
for raw in open(src, encoding="utf-8").read().splitlines():
    if not raw.strip() or raw.startswith("#"):
        continue
    label, value = raw.split("=", 1)
    lines.append(label.ljust(47, ".") + ": " + value)
with open(out, "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
