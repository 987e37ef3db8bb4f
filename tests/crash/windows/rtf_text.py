#!/usr/bin/python3
"""Prints the plain text unrtf reads from an RTF file, without its banner lines, as UTF-8."""
import subprocess
import sys

out = subprocess.run(["unrtf", "--text", sys.argv[1]], check=True, capture_output=True).stdout
# unrtf writes its banner, then a rule line of 17 dashes, then the text (8-bit, Latin-1).
marker = b"-----------------\n"
at = out.find(marker)
if at < 0:
    sys.exit("no text marker in unrtf's output")
sys.stdout.buffer.write(out[at + len(marker):].decode("latin-1").encode("utf-8"))
