#!/usr/bin/python3
"""Reads the report archive that arrived by mail or upload, with Python's own parsers.

Usage: report_zip.py mail MESSAGE.eml OUT.zip   -- saves the message's "BugReport.zip" attachment
       report_zip.py list ARCHIVE [PASSWORD]     -- tests every entry (CRC, password) and prints
                                                   "name size" lines, then the text of each .elf entry
"""
import email
import email.policy
import os
import sys
import zipfile


def mail(message, out):
    with open(message, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    for part in msg.iter_attachments():
        if part.get_filename() == "BugReport.zip":
            with open(out, "wb") as f:
                f.write(part.get_payload(decode=True))
            return 0
    print("no BugReport.zip attachment")
    return 1


def listing(archive, password):
    with zipfile.ZipFile(archive) as z:
        if password:
            z.setpassword(os.fsencode(password))
        bad = z.testzip()
        if bad is not None:
            print("bad entry", bad)
            return 1
        for info in sorted(z.infolist(), key=lambda i: i.filename):
            print(info.filename, info.file_size)
        for info in z.infolist():
            if info.filename.endswith(".elf"):
                sys.stdout.write(z.read(info).decode("cp1252"))
    return 0


if sys.argv[1] == "mail":
    sys.exit(mail(sys.argv[2], sys.argv[3]))
sys.exit(listing(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""))
