#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above or beside its own.

Each folder of the program is one layer. LAYERS names, for every folder, the folders right below
it; a file may include its own folder's headers and those of every folder reachable downwards.
A file in a subfolder belongs to the layer of the nearest folder above it that is one. The map of
the layers is docs/architecture.md. Tests, benchmarks and the fuzz targets sit above everything
and are not checked.

Every form the compiler takes is seen: quotes or angle brackets (the source root is on every
include path), `# include`, `%:include`, `#include_next`, a comment or a spliced line inside the
directive, any C or C++ file name. An include inside a comment or a string is not one.

  check-layers.py [ROOT]   checks ROOT, by default the tree this script lies in.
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

# Folders of the tree that hold no program code of a layer.
UNCHECKED = ("tests", "bench", "docs")

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tcc",
                   ".c", ".cc", ".cpp", ".cxx", ".c++"}

INCLUDE = re.compile(r'^[ \t\f\v]*(?:#|%:)[ \t\f\v]*include(?:_next)?[ \t\f\v]*([<"])([^>"\n]*)[>"]')

RAW_PREFIXES = ("R", "u8R", "uR", "UR", "LR")


def below(folder, seen=None):
    """Every folder reachable downwards from folder, itself included."""
    seen = set() if seen is None else seen
    if folder not in seen:
        seen.add(folder)
        for lower in LAYERS[folder]:
            below(lower, seen)
    return seen


def layer_of(path):
    """The layer a repository path (file or folder) lies in: its nearest enclosing layer folder."""
    parts = pathlib.PurePosixPath(path).parts
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in LAYERS:
            return folder
    return None


def without_comments(text):
    """The text with its comments blanked and its spliced lines joined; strings, characters and
    the line count stay, so a directive keeps the number of its first line."""
    out = []
    pending = 0  # newlines of spliced lines, given back at the end of the logical line
    i, n = 0, len(text)
    word = ""  # the identifier just read, to know a raw string's prefix
    number = False  # inside a number, where ' separates digits

    def after_splices(at):
        """The position after any backslash-newline splices at `at`."""
        while text.startswith("\\\n", at):
            at += 2
        return at

    def splice(at):
        """after_splices, counting the newlines it steps over."""
        nonlocal pending
        end = after_splices(at)
        pending += (end - at) // 2
        return end

    while i < n:
        i = splice(i)
        if i >= n:
            break
        c = text[i]
        nxt = text[after_splices(i + 1)] if after_splices(i + 1) < n else ""
        if c == "\n":
            out.append("\n" * (pending + 1))
            pending = 0
            word, number = "", False
            i += 1
        elif c == "/" and nxt == "/":
            # A line comment runs to the end of the line; a splice carries it on to the next.
            i = splice(i + 1) + 1
            while True:
                i = splice(i)
                if i >= n or text[i] == "\n":
                    break
                i += 1
            out.append(" ")
            word, number = "", False
        elif c == "/" and nxt == "*":
            end = text.find("*/", after_splices(i + 1) + 1)
            end = n if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", i, end))
            i = end
            word, number = "", False
        elif c == '"' and word in RAW_PREFIXES:
            match = re.compile(r'"([^ ()\\\t\v\f\n]{0,16})\(').match(text, i)
            if match:
                end = text.find(")" + match.group(1) + '"', match.end())
                end = n if end < 0 else end + len(match.group(1)) + 2
                body = text[i:end]
                out.append(re.sub(r"[^\n]", " ", body))  # no directive lives in a raw string
                i = end
            else:
                out.append(c)
                i += 1
            word, number = "", False
        elif c in "\"'" and not (c == "'" and number):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            # The closing quote; one never closed (an apostrophe in #error) ends with its line.
            if j < n and text[j] == c:
                j += 1
            out.append(text[i:j])
            i = j
            word, number = "", False
        else:
            if number:
                number = c.isalnum() or c in "_.'" or (c in "+-" and word[-1:] != "" and word[-1] in "eEpP")
            elif c.isdigit() and not word:
                number = True
            word = word + c if (c.isalnum() or c == "_") else ""
            out.append(c)
            i += 1
    return "".join(out)


def includes(text):
    """(line number, quoted?, path) of every include directive of a source text."""
    for number, line in enumerate(without_comments(text).split("\n"), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1) == '"', match.group(2).strip()


def resolve(top, source, quoted, name):
    """The repository path an include names, or None when it lies outside the tree: a quoted name
    is looked for beside the file first, then, as an angle one, from the source root."""
    beside = source.parent / name
    candidate = beside if quoted and (name.startswith(("./", "../")) or beside.exists()) else top / name
    try:
        return candidate.resolve().relative_to(top).as_posix()
    except ValueError:
        return None


def sources(top):
    """Every C or C++ file of the program's folders, as (folder of its layer or None, path)."""
    for first in sorted(top.iterdir()):
        if first.name.startswith((".", "build")) or first.name in UNCHECKED:
            continue
        for path in sorted([first] if first.is_file() else first.rglob("*")):
            if path.is_file() and path.suffix.lower() in SOURCE_SUFFIXES:
                yield layer_of(path.relative_to(top).as_posix()), path


def faults_of(top):
    top = top.resolve()
    faults = []
    for folder in LAYERS:
        for lower in LAYERS[folder]:
            if folder in below(lower):
                faults.append(f"{folder} and {lower} lie below each other")
    outside = set()
    for folder, source in sources(top):
        name = source.relative_to(top).as_posix()
        if folder is None:
            outside.add(str(source.parent.relative_to(top).as_posix()))
            continue
        allowed = below(folder)
        for number, quoted, included in includes(source.read_text(errors="replace")):
            path = resolve(top, source, quoted, included)
            if path is None:
                continue
            target = layer_of(path)
            if target is None:
                # An angle include outside the tree's folders is the system's.
                first = pathlib.PurePosixPath(path).parts[0]
                if (quoted and "/" in included) or (top / first).is_dir():
                    faults.append(f"{name}:{number}: {included} lies in no layer")
                continue
            if target not in allowed:
                faults.append(f"{name}:{number}: includes {included}, but {target} is not below {folder}")
    for folder in sorted(outside):
        faults.append(f"{folder} holds sources but is in no layer")
    return faults


def main():
    top = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    faults = faults_of(top)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layers (see docs/architecture.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
