#!/usr/bin/env python3
"""Python's strict UTF-8 decoder as the reference for the program's decoder.

decode: stdin holds records (one length byte, then that many bytes); for each, whether a valid
character starts the record: its length (1 byte) and code point (3 bytes, little-endian), or four
zero bytes when none does. surrogateescape only names the bytes strict decoding rejects.
scalars: the UTF-8 of every Unicode scalar value, U+0000 to U+10FFFF without the surrogates.
cp1252bytes: the same records, each decoded whole with every byte strict decoding rejects read
alone as Windows-1252 (its five undefined bytes as the C1 controls of the same number): the count
of code points (4 bytes, little-endian), then each as UTF-32LE.
"""
import codecs
import sys


def cp1252_byte(error):
    b = error.object[error.start]
    char = chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode('cp1252')
    return char, error.start + 1


codecs.register_error('cp1252byte', cp1252_byte)


def records():
    data = sys.stdin.buffer.read()
    i = 0
    while i < len(data):
        n = data[i]
        yield data[i + 1:i + 1 + n]
        i += 1 + n


def decode():
    out = bytearray()
    for record in records():
        first = record.decode('utf-8', 'surrogateescape')[0]
        cp = ord(first)
        if 0xDC80 <= cp <= 0xDCFF:
            out += b'\0\0\0\0'
        else:
            out += bytes([len(first.encode('utf-8'))]) + cp.to_bytes(3, 'little')
    sys.stdout.buffer.write(bytes(out))


def scalars():
    text = ''.join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)
    sys.stdout.buffer.write(text.encode('utf-8', 'strict'))


def cp1252bytes():
    out = bytearray()
    for record in records():
        text = record.decode('utf-8', 'cp1252byte')
        out += len(text).to_bytes(4, 'little') + text.encode('utf-32-le')
    sys.stdout.buffer.write(bytes(out))


{'decode': decode, 'scalars': scalars, 'cp1252bytes': cp1252bytes}[sys.argv[1]]()
