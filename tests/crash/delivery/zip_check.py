#!/usr/bin/python3
"""Checks an archive written by the attachment zip writer with Python's zipfile.

Usage: zip_check.py ARCHIVE SOURCE_DIR [PASSWORD]
Every entry must be deflated, encrypted exactly when PASSWORD is given, carry the local
last-write time of SOURCE_DIR/<name> (DOS resolution) and hold that file's bytes.
Prints "entries N" and exits 0, or prints the first problem and exits 1.
"""
import os
import sys
import time
import zipfile


def main():
    archive, source = sys.argv[1], sys.argv[2]
    password = os.fsencode(sys.argv[3]) if len(sys.argv) > 3 else None
    with zipfile.ZipFile(archive) as z:
        if password:
            z.setpassword(password)
        bad = z.testzip()
        if bad is not None:
            sys.exit(print("bad CRC in", bad) or 1)
        for info in z.infolist():
            path = os.path.join(source, info.filename)
            if info.compress_type != zipfile.ZIP_DEFLATED:
                sys.exit(print(info.filename, "method", info.compress_type) or 1)
            if bool(info.flag_bits & 1) != bool(password):
                sys.exit(print(info.filename, "flag bits", hex(info.flag_bits)) or 1)
            t = time.localtime(os.stat(path).st_mtime)
            want = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)
            if info.date_time != want:
                sys.exit(print(info.filename, "date", info.date_time, "want", want) or 1)
            with open(path, "rb") as f:
                if z.read(info) != f.read():
                    sys.exit(print(info.filename, "content differs") or 1)
        print("entries", len(z.infolist()))


main()
