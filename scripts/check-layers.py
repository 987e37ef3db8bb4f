#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above or beside its own.

Each folder of the program is one layer. LAYERS names, for every folder, the folders right below
it; a file may include its own folder's headers and those of every folder reachable downwards.
The map of the layers is docs/architecture.md. Tests, benchmarks and the fuzz targets sit above
everything and are not checked.
"""
import pathlib
import re
import sys

LAYERS = {
    "platform/win": [],
    "platform/db": ["platform/win"],
    "platform/vcl": ["platform/db"],
    "crash/core": ["platform/win"],
    "crash/report": ["crash/core"],
    "crash/leaks": ["crash/report"],
    "crash/delivery": ["crash/report"],
    "crash/windows": ["crash/delivery"],
    "crash/engine": ["crash/delivery", "crash/leaks"],
    "crash/sending": ["crash/engine"],
    "crash/component": ["crash/sending", "platform/vcl"],
    "tools": ["crash/report"],
    "startup": ["platform/vcl"],
    "data": ["startup"],
    "screens": ["data", "crash/component"],
    "app": ["screens", "crash/windows"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def below(folder, seen=None):
    """Every folder reachable downwards from folder, itself included."""
    seen = set() if seen is None else seen
    if folder not in seen:
        seen.add(folder)
        for lower in LAYERS[folder]:
            below(lower, seen)
    return seen


def folder_of(path):
    """The layer folder a repository path belongs to, or None."""
    parent = str(pathlib.PurePosixPath(path).parent)
    return parent if parent in LAYERS else None


def main():
    top = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for folder in LAYERS:
        for lower in LAYERS[folder]:
            if folder in below(lower):
                faults.append(f"{folder} and {lower} lie below each other")
    for folder in LAYERS:
        allowed = below(folder)
        for source in sorted((top / folder).glob("*")):
            if source.suffix not in (".h", ".cpp", ".c"):
                continue
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = folder_of(match.group(1))
                if target is None:
                    if "/" in match.group(1):
                        faults.append(f"{folder}/{source.name}:{number}: {match.group(1)} lies in no layer")
                    continue
                if target not in allowed:
                    faults.append(f"{folder}/{source.name}:{number}: includes {match.group(1)}, "
                                  f"but {target} is not below {folder}")
    for first in sorted(top.iterdir()):
        if not first.is_dir() or first.name.startswith((".", "build")) or first.name in ("tests", "bench", "docs"):
            continue
        for folder in sorted({str(p.parent.relative_to(top)) for p in first.glob("**/*.cpp")}):
            if folder not in LAYERS:
                faults.append(f"{folder} holds sources but is in no layer")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layers (see docs/architecture.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
