#!/usr/bin/python3
"""Independent model of the reporter's block cipher, for the C++ tests.

Usage: cipher_reference.py PASSWORD < lines of hex
For each input line (hex bytes, possibly empty) prints "ENC DEC": the bytes encrypted and the
same bytes decrypted with the key of PASSWORD (CBC, initial block 0xFF * 8, stream tail).
"""
import hashlib
import os
import struct
import sys

M = 0xFFFFFFFF
DELTA = 0x9E3779B9


def key_of(password):
    return struct.unpack(">4I", hashlib.md5(password).digest())


def enc_block(k, block):
    y, z = struct.unpack(">2I", block)
    s = 0
    for _ in range(32):
        s = (s + DELTA) & M
        y = (y + (((z << 4) & M) + (z ^ k[0]) + ((z >> 5) ^ s) + k[1])) & M
        z = (z + (((y << 4) & M) + (y ^ k[2]) + ((y >> 5) ^ s) + k[3])) & M
    return struct.pack(">2I", y, z)


def dec_block(k, block):
    y, z = struct.unpack(">2I", block)
    s = (DELTA * 32) & M
    for _ in range(32):
        z = (z - (((y << 4) & M) + (y ^ k[2]) + ((y >> 5) ^ s) + k[3])) & M
        y = (y - (((z << 4) & M) + (z ^ k[0]) + ((z >> 5) ^ s) + k[1])) & M
        s = (s - DELTA) & M
    return struct.pack(">2I", y, z)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def run(k, data, decrypt):
    chain, out = b"\xff" * 8, b""
    full = len(data) // 8 * 8
    for i in range(0, full, 8):
        block = data[i:i + 8]
        if decrypt:
            out += xor(dec_block(k, block), chain)
            chain = block
        else:
            chain = enc_block(k, xor(block, chain))
            out += chain
    if full < len(data):
        out += xor(data[full:], enc_block(k, chain))
    return out


def main():
    k = key_of(os.fsencode(sys.argv[1]))
    for line in sys.stdin.read().split("\n")[:-1]:
        data = bytes.fromhex(line)
        print(run(k, data, False).hex(), run(k, data, True).hex())


main()
