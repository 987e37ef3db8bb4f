# Prints a JSON file as NUL-separated pairs of path ("a.b.0") and value, for the C++ tests.
import json, sys

def walk(prefix, value, out):
    if isinstance(value, dict):
        for k, v in value.items():
            walk(f"{prefix}.{k}" if prefix else str(k), v, out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            walk(f"{prefix}.{i}" if prefix else str(i), v, out)
    else:
        out.append((prefix, "" if value is None else str(value) if not isinstance(value, bool) else str(value).lower()))

out = []
with open(sys.argv[1], encoding="utf-8") as f:
    walk("", json.load(f), out)
sys.stdout.write("".join(f"{k}\0{v}\0" for k, v in out))
