#!/usr/bin/env python3
"""Checks that no file of the runtime includes a floor above its own.

The runtime's folders are floors, each including only floors below it:

    base -> texts -> data -> interpreter, map, screen -> save -> shell

(interpreter, map and screen share one floor: the world; the save manager
and its snapshots gather the whole world, so they sit above it). Files directly in game/ (the
program's entry) sit on top. A lower floor reaches a higher one through a hook
that the higher floor sets, never through an include.

    check_floors.py <game folder>   lists every climbing include; exit 1 if any,
                                    or if the folder cannot be read
    check_floors.py --self-test     plants climbs in a temporary tree and
                                    checks that each is caught
"""
import os
import re
import sys
import tempfile

FLOORS = {
    "base": 0,
    "texts": 1,
    "data": 2,
    "interpreter": 3,
    "map": 3,
    "screen": 3,
    "save": 4,
    "shell": 5,
}
TOP = len(set(FLOORS.values()))  # files directly in game/
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def floor_of(parts):
    """Floor of a path given as its components below game/; None for a folder
    that has no floor yet."""
    if len(parts) == 1:
        return TOP
    return FLOORS.get(parts[0])


def included_parts(game_dir, source_dir, target):
    """Components below game/ of an include target, or None when it lies
    outside the runtime."""
    if target.startswith("game/"):
        return target.split("/")[1:]
    # A path from the project's root into another of its parts (the library,
    # the platform layer, the tools) lies outside the runtime wherever the
    # including file stands.
    first = target.split("/")[0]
    if "/" in target and first not in (".", ".."):
        if os.path.isdir(os.path.join(os.path.dirname(game_dir), first)):
            return None
    # A path relative to the including file (the only other form that can
    # reach into the runtime).
    resolved = os.path.normpath(os.path.join(source_dir, target))
    rel = os.path.relpath(resolved, game_dir)
    if rel.startswith(".."):
        return None
    return rel.split(os.sep)


def check(game_dir):
    """Returns the list of problems found below game_dir."""
    game_dir = os.path.abspath(game_dir)
    problems = []
    def unreadable(error):
        raise error

    for root, dirs, files in os.walk(game_dir, onerror=unreadable):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            parts = os.path.relpath(path, game_dir).split(os.sep)
            own = floor_of(parts)
            shown = os.path.relpath(path, os.path.dirname(game_dir))
            if own is None:
                problems.append(f"{shown}: folder game/{parts[0]}/ has no floor")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = included_parts(game_dir, root, m.group(1))
                    if target is None:
                        continue
                    other = floor_of(target)
                    if other is None:
                        problems.append(f"{shown}:{number}: includes {m.group(1)}, a folder with no floor")
                    elif other > own:
                        problems.append(f"{shown}:{number}: includes {m.group(1)}, a floor above its own")
    return problems


def write(root, relpath, text):
    path = os.path.join(root, relpath)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def self_test():
    """Each case plants files in a fresh tree; the check must find exactly the
    expected number of problems."""
    base_tree = {
        "game/base/State.h": "#pragma once\n",
        "game/texts/Texts.h": '#include "game/base/State.h"\n',
        "game/data/Reader.cpp": '#include "game/texts/Texts.h"\n#include <vector>\n#include "Source/Platform/File.h"\n',
        "game/interpreter/Run.cpp": '#include "game/map/Map.h"\n#include "game/screen/Screen.h"\n',
        "game/map/Map.cpp": '#include "game/interpreter/Run.h"\n',
        "game/screen/Screen.cpp": '#include "game/data/Reader.h"\n',
        "game/save/Save.cpp": '#include "game/screen/Screen.h"\n#include "game/data/Reader.h"\n',
        "game/shell/Start.cpp": '#include "game/save/Save.h"\n#include "Local.h"\n',
        "game/GameMain.cpp": '#include "game/shell/Start.h"\n',
    }
    cases = [
        ("clean tree", {}, 0),
        ("data includes the shell", {"game/data/Bad.cpp": '#include "game/shell/Start.h"\n'}, 1),
        ("base includes texts", {"game/base/Bad.h": '  #  include "game/texts/Texts.h"\n'}, 1),
        ("data includes save", {"game/data/Bad.h": "#include <game/save/Save.h>\n"}, 1),
        ("interpreter includes save", {"game/interpreter/Bad.cpp": '#include "game/save/Save.h"\n'}, 1),
        ("save includes the shell", {"game/save/Bad.cpp": '#include "game/shell/Start.h"\n'}, 1),
        ("relative climb", {"game/data/Bad.cpp": '#include "../interpreter/Run.h"\n'}, 1),
        ("screen includes the shell", {"game/screen/Bad.cpp": '#include "game/shell/Start.h"\n'}, 1),
        ("interpreter includes the entry", {"game/interpreter/Bad.cpp": '#include "game/GameMain.h"\n'}, 1),
        ("folder without a floor", {"game/extra/New.cpp": "\n"}, 1),
        ("include of a folder without a floor", {"game/shell/Bad.cpp": '#include "game/extra/New.h"\n'}, 1),
        ("commented-out include", {"game/data/Note.cpp": '// #include "game/shell/Start.h"\n'}, 0),
        ("the entry includes the platform layer",
         {"Source/Platform/Window.h": "#pragma once\n", "game/Entry.cpp": '#include "Source/Platform/Window.h"\n'}, 0),
        ("two climbs in one file",
         {"game/texts/Bad.cpp": '#include "game/data/Reader.h"\n#include "game/shell/Start.h"\n'}, 2),
    ]
    failures = 0
    for name, planted, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for relpath, text in {**base_tree, **planted}.items():
                write(root, relpath, text)
            found = check(os.path.join(root, "game"))
        if len(found) != expected:
            failures += 1
            print(f"FAIL {name}: expected {expected} problem(s), found {len(found)}: {found}")
    if failures:
        return 1
    print(f"self-test: {len(cases)} cases passed")
    return 0


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__)
        return 0
    if argv == ["--self-test"]:
        return self_test()
    # A mistyped option is named as one wherever it stands, in one line.
    for word in argv:
        if word.startswith("-") and word != "--self-test":
            print(f"check_floors.py: unknown option {word} (check_floors.py --help shows the usage)", file=sys.stderr)
            return 2
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    if len(argv) > 1 and "--self-test" in argv:
        print("check_floors.py: --self-test takes no folder (check_floors.py --help shows the usage)", file=sys.stderr)
        return 2
    if len(argv) > 1:
        print(f"check_floors.py: one game folder at a time: {argv[1]} (check_floors.py --help shows the usage)",
              file=sys.stderr)
        return 2
    # A folder that cannot be read, as the other tools say it.
    if not os.path.exists(argv[0]):
        print(f"check_floors.py: no such folder: {argv[0]}", file=sys.stderr)
        return 1
    if not os.path.isdir(argv[0]):
        print(f"check_floors.py: not a folder: {argv[0]}", file=sys.stderr)
        return 1
    try:
        problems = check(argv[0])
    except OSError as error:
        print(f"check_floors.py: cannot read {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) climb a floor", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
