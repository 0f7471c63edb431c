#!/usr/bin/env python3
"""Every public library function that takes a number is swept, or says why not.

The library's public functions, for this check, are the functions of
namespace VoDov that a caller links against: declared, without a body, in a
header of Source/Library/Main or Source/Library/Main/Windows that stands on its
own (it has `#pragma once`; fragments that a source includes several times have
none) and whose name does not end in "Internal.h". Inline and constexpr
helpers, templates, members of classes and functions in unnamed or `detail`
namespaces are left to the tests of their own area: they are compiled into the
caller and are not entry points.

A function takes a number when one of its parameters, passed by value, is of an
integer type other than bool and the character types, or of a floating-point
type (after typedefs are resolved: DWORD, LONGLONG and size_t are numbers;
enumerations are choices and are not).

The declarations are read with clang's parser (its JSON syntax tree), not by
pattern. The sweep's rows are read from tests/limits/*.cpp: a row is named by a
string literal that is the function's name, or the name followed by "_" and a
variant ("DrawGraphFlipped_10"), in a source that also calls the function
or hands it on by name.

The check fails when a function that takes a number has neither a row in
the sweep nor a line with its reason in the left-out list. It also fails
when the list names something that is not such a function, so the list
stays true as the headers change. A listed function that has gained a row
is reported, to be taken off the list.

Usage: sweep_coverage.py --root <source root> [--clang clang++] [--show]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HEADER_DIRS = ["Source/Library/Main", "Source/Library/Main/Windows"]

NUMBER_TYPES = {
    "signed char", "unsigned char", "short", "unsigned short", "int", "unsigned int", "long",
    "unsigned long", "long long", "unsigned long long", "__int128", "unsigned __int128",
    "float", "double", "long double",
}


def public_headers(root):
    headers = []
    for folder in HEADER_DIRS:
        path = os.path.join(root, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith(".h") or name.endswith("Internal.h"):
                continue
            full = os.path.join(path, name)
            with open(full, encoding="utf-8") as f:
                if "#pragma once" not in f.read():
                    continue
            headers.append(os.path.join(folder, name))
    return headers


def syntax_trees(root, clang, headers):
    """The JSON trees of every top-level VoDov namespace block the headers open."""
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        for h in headers:
            tu.write('#include "%s"\n' % h)
        name = tu.name
    try:
        run = subprocess.run(
            [clang, "-x", "c++", "-std=c++20", "-fsyntax-only", "-I", root, "-Xclang", "-ast-dump=json",
             "-Xclang", "-ast-dump-filter=VoDov", name],
            capture_output=True, text=True)
    finally:
        os.unlink(name)
    if run.returncode != 0:
        sys.exit("the public headers do not compile alone:\n" + run.stderr)
    text, decoder, at, trees = run.stdout, json.JSONDecoder(), 0, []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return trees
        tree, at = decoder.raw_decode(text, at)
        trees.append(tree)


def canonical(type_entry):
    t = type_entry.get("desugaredQualType", type_entry["qualType"])
    return re.sub(r"^(const |volatile )+", "", t).strip()


def number_functions(root, clang):
    """{qualified name: set of header paths} of the public functions that take a number."""
    headers = set(public_headers(root))
    found = {}
    # The dump names a location's file only where it differs from the file of
    # the location written before it, so the walk follows the dump's order.
    state = {"file": None}

    def see(loc):
        if not isinstance(loc, dict):
            return
        if "spellingLoc" in loc or "expansionLoc" in loc:
            see(loc.get("spellingLoc"))
            see(loc.get("expansionLoc"))
        elif "file" in loc:
            state["file"] = loc["file"]

    def walk(node, scope, skip):
        if not isinstance(node, dict):
            return
        see(node.get("loc"))
        where = state["file"]
        rng = node.get("range")
        if isinstance(rng, dict):
            see(rng.get("begin"))
            see(rng.get("end"))
        kind = node.get("kind")
        inner = node.get("inner", [])
        if kind == "NamespaceDecl":
            name = node.get("name", "")
            for child in inner:
                walk(child, scope + [name], skip or name in ("", "detail"))
            return
        if kind == "FunctionDecl" and not skip and not node.get("isImplicit"):
            body = any(c.get("kind") == "CompoundStmt" for c in inner)
            helper = node.get("inline") or node.get("constexpr") or node.get("storageClass") == "static"
            path = os.path.normpath(where or "")
            if not body and not helper and path in headers:
                params = [c for c in inner if c.get("kind") == "ParmVarDecl"]
                if any(canonical(p["type"]) in NUMBER_TYPES for p in params):
                    qualified = "::".join(scope[1:] + [node["name"]])
                    found.setdefault(qualified, set()).add(path)
        # Templates, records and functions' own insides hold no entry points,
        # but their locations still advance the dump's file.
        deeper = skip or kind != "LinkageSpecDecl"
        for child in inner:
            walk(child, scope, deeper)

    for tree in trees_of(root, clang, headers):
        state["file"] = None
        if tree.get("kind") == "NamespaceDecl" and tree.get("name") == "VoDov":
            walk(tree, [], False)
    return found


def trees_of(root, clang, headers):
    cwd = os.getcwd()
    os.chdir(root)
    try:
        return syntax_trees(".", clang, sorted(headers))
    finally:
        os.chdir(cwd)


STRING_OR_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def swept_names(root, functions):
    """The functions that have a row in the sweep's sources."""
    folder = os.path.join(root, "tests/limits")
    covered = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            source = f.read()
        literals, code = [], []
        last = 0
        for m in STRING_OR_COMMENT.finditer(source):
            code.append(source[last:m.start()])
            code.append(" ")
            last = m.end()
            if m.group().startswith('"'):
                literals.append(m.group()[1:-1])
        code.append(source[last:])
        code = "".join(code)
        for function in functions:
            plain = function.split("::")[-1]
            named = any(text == plain or text.startswith(plain + "_") for text in literals)
            if named and re.search(r"\b%s\b" % re.escape(plain), code):
                covered.setdefault(function, []).append(name)
    return covered


def read_list(path, with_reason):
    """Lines "Name" (or "Name: reason"); '#' starts a comment line."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = re.match(r"\s*([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)\s*(?::(?!:)\s*(.*))?$", line)
            if not m:
                sys.exit("%s:%d: not a name: %s" % (path, number, line))
            name, reason = m.group(1), (m.group(2) or "").strip()
            if with_reason and not reason:
                sys.exit("%s:%d: %s has no reason" % (path, number, name))
            if name in entries:
                sys.exit("%s:%d: %s is listed twice" % (path, number, name))
            entries[name] = reason
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--show", action="store_true", help="print every function and where it stands")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    here = os.path.join(root, "tests/limits")
    left_out = read_list(os.path.join(here, "left-out.txt"), True)

    functions = number_functions(root, args.clang)
    covered = swept_names(root, functions)
    failures = []
    for listed, what in ((left_out, "left-out.txt"),):
        for name in sorted(listed):
            if name not in functions:
                failures.append("%s names %s, which is no public function that takes a number" % (what, name))
            elif name in covered:
                print("note: %s has a row in %s now; take it off %s" % (name, ", ".join(covered[name]), what))
    for name in sorted(functions):
        if name not in covered and name not in left_out:
            failures.append("%s (%s) takes a number and has no row in the sweep (tests/limits) and no reason "
                            "in left-out.txt" % (name, ", ".join(sorted(functions[name]))))
    if args.show:
        for name in sorted(functions):
            stand = "swept" if name in covered else "left out" if name in left_out else \
                "MISSING"
            print("%-48s %-14s %s" % (name, stand, ", ".join(sorted(functions[name]))))
    swept = sum(1 for n in functions if n in covered)
    out = sum(1 for n in functions if n in left_out and n not in covered)
    print("public functions that take a number: %d; swept: %d; left out with a reason: %d"
          % (len(functions), swept, out))
    for failure in failures:
        print("error: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
