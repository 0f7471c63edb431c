#!/usr/bin/env python3
"""Every number a public library function takes meets the ends of its range in
a call the sweep makes, or the left-out list says why not.

The library's public functions, for this check, are the functions of
namespace VoDov that a caller links against: declared, without a body, in a
header of Source/Library/Main or Source/Library/Main/Windows that stands on its
own (it has `#pragma once`; fragments that a source includes several times have
none) and whose name does not end in "Internal.h". Inline and constexpr
helpers, templates, members of classes and functions in unnamed or `detail`
namespaces are left to the tests of their own area: they are compiled into the
caller and are not entry points. The declarations are read with clang's parser
(its JSON syntax tree), not by pattern.

The numbers a function takes (its arguments, for this check; types after
typedefs are resolved):
- a parameter of an integer type other than bool and the character types, or
  of a floating-point type, passed by value (DWORD, LONGLONG and size_t are
  numbers; enumerations are choices and are not);
- each number field of a plain record that reaches the function by value, by
  reference or through a pointer, named by its path ("rect.left",
  "info.bmiHeader.biWidth"). A record is plain when it holds only numbers,
  enumerations, bools, characters, plain records and arrays of them: a record
  with a pointer or a reference in it is an object of the library (an image, a
  handle's data), whose numbers describe memory it owns, and is not taken
  apart. The elements of an array field are one argument ("m[][]"): an end
  counts when any element had it. A union's members are not counted (which
  one the function reads depends on another field). Through a pointer the
  record it points at is read (the first, where it points into an array),
  each field where the program may read it; a null pointer gives nothing. A pointer or reference to a record the
  function may change counts the same way, with the values it held when the
  function was called: where the function only writes it, the left-out list
  says so for that argument;
- the parameters of a graph filter or blend (`GraphFilterArgs`): each
  parameter the code reads, by the code the call names, "args.Gauss[0]" or
  "args.blend.RGBAMix[3]" (see FILTER_PARAMETERS below);
- the fixed arguments of a function with a variable list of arguments (a
  formatted print); the list's own values are what the format names;
- not: a pointer to plain numbers (a buffer, whose length is the caller's),
  a pointer to a pointer, a function pointer.

The ends of each type's range (END_CLASSES below, exactly):
- int (32 bits): INT_MIN, -1, 0, INT_MAX;
- 64-bit integers: INT64_MIN, INT_MIN, -1, 0, INT_MAX, INT64_MAX;
- 16 and 8 bits: the type's min, -1, 0 and max;
- unsigned 32 bits: 0, INT_MAX, 2^31 (the bits of INT_MIN), UINT_MAX;
- unsigned 64 bits: 0, INT_MAX, INT64_MAX, 2^63, UINT64_MAX;
- unsigned 16 and 8 bits: 0 and the max;
- float and double: NaN, +inf, -inf, "+1e30" (a finite value of 1e30 or
  more), "-1e30" (-1e30 or less), "2^31" (2^31 up to, not including, 2^32:
  just past the int range) and "-2^31-1" (-2^31 - 1 down to, not including,
  -2^32; for a float, whose nearest value below -2^31 is -2147483904).

How the check learns what the calls passed: the test build (shared
libraries) links test_limits with a recorder this script writes (--write-
recorder): one wrapper per public function that takes a number, put in front
of the library's function by the linker (--wrap), so every call from the
sweep's own code, whatever row or helper makes it, passes through it before
it reaches the library; calls the library makes inside itself do not. The
wrapper sets a bit per end class of each argument in a table, and at the end
of the run the program writes the table to the file named by the environment
variable VODOV_SWEEP_ARGUMENTS (removed at the start of a run, so a run that
did not finish leaves none). A call made some other way (a pointer the
library hands out, a static build) records nothing and counts for nothing.

The check fails when an argument of a public function never met one of its
ends, unless left-out.txt gives the reason: for the whole function ("Name:
reason"), for one argument ("Name argument: reason"; an argument names a
parameter or a field path, and covers the fields below it), or for some ends
of one argument ("Name argument [INT_MAX, UINT64_MAX]: reason", for a count
that sizes a buffer the caller passes: 0 and the negative ends can still be
given). It also fails when the list names something that is no such function,
argument or end, so the list stays true as the headers change, and when a
table is missing, comes from another build of the sweep or from a run of part
of it. Listed arguments that meet their ends now are reported, to be taken off
the list. With --report the arguments that miss ends are listed and the check
passes (the rest still fails); with --report-source <source> only the gaps of
the functions whose rows that sweep source holds are so listed, and the gaps
of every other source fail.

Usage: sweep_coverage.py --root <source root> [--clang clang++]
           --binary <test_limits> --table <file>=<gtest filter> ... [--report]
           [--report-source <sweep source>] ... [--show] [--gaps-by-file <out>]
       sweep_coverage.py --root <source root> [--clang clang++] --write-recorder <cpp> <link options>
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HEADER_DIRS = ["Source/Library/Main", "Source/Library/Main/Windows"]

# The integer and floating types by name after typedefs, and their kind.
NUMBER_KINDS = {
    "signed char": "i8", "unsigned char": "u8", "short": "i16", "unsigned short": "u16", "int": "i32",
    "unsigned int": "u32", "long": "i64", "unsigned long": "u64", "long long": "i64", "unsigned long long": "u64",
    "float": "f32", "double": "f64", "long double": "f64",
}
NOT_NUMBERS = {"bool", "char", "wchar_t", "char8_t", "char16_t", "char32_t", "void"}

_REAL = [
    ("NaN", "v != v"),
    ("+inf", "v > 0 && !__builtin_isfinite(v)"),
    ("-inf", "v < 0 && !__builtin_isfinite(v)"),
    ("+1e30", "v >= 1e30 && __builtin_isfinite(v)"),
    ("-1e30", "v <= -1e30 && __builtin_isfinite(v)"),
    ("2^31", "v >= 2147483648.0 && v < 4294967296.0"),
    ("-2^31-1", "v <= -2147483649.0 && v > -4294967296.0"),
]
# kind: (C++ type, [(label, C++ test of v)]), in the order of the bits.
END_CLASSES = {
    "i8": ("int8_t", [("-128", "v == -128"), ("-1", "v == -1"), ("0", "v == 0"), ("127", "v == 127")]),
    "i16": ("int16_t", [("-32768", "v == -32768"), ("-1", "v == -1"), ("0", "v == 0"), ("32767", "v == 32767")]),
    "i32": ("int32_t", [("INT_MIN", "v == INT32_MIN"), ("-1", "v == -1"), ("0", "v == 0"),
                        ("INT_MAX", "v == INT32_MAX")]),
    "i64": ("int64_t", [("INT64_MIN", "v == INT64_MIN"), ("INT_MIN", "v == INT32_MIN"), ("-1", "v == -1"),
                        ("0", "v == 0"), ("INT_MAX", "v == INT32_MAX"), ("INT64_MAX", "v == INT64_MAX")]),
    "u8": ("uint8_t", [("0", "v == 0"), ("255", "v == 255")]),
    "u16": ("uint16_t", [("0", "v == 0"), ("65535", "v == 65535")]),
    "u32": ("uint32_t", [("0", "v == 0"), ("INT_MAX", "v == 0x7FFFFFFFu"), ("2^31", "v == 0x80000000u"),
                         ("UINT_MAX", "v == 0xFFFFFFFFu")]),
    "u64": ("uint64_t", [("0", "v == 0"), ("INT_MAX", "v == 0x7FFFFFFFu"),
                         ("INT64_MAX", "v == 0x7FFFFFFFFFFFFFFFu"), ("2^63", "v == 0x8000000000000000u"),
                         ("UINT64_MAX", "v == 0xFFFFFFFFFFFFFFFFu")]),
    "f32": ("float", _REAL),
    "f64": ("double", _REAL),
}

# The parameters each filter code reads (the dispatcher's parser, in order):
# "i" an integer, read from a parameter's int reading, "r" a real, read from
# its double reading. Every code of the enumeration has its entry, so that a
# new code cannot go unswept; the premultiplied forms read what their plain
# forms read.
FILTER_PARAMETERS = {
    "Mono": "ii", "Gauss": "ii", "DownScale": "i", "BrightClip": "iiiii", "BrightnessScale": "ii", "Hsb": "iiii",
    "Invert": "", "Level": "iiiii", "TwoColor": "iiiii", "GradientMap": "ii", "Replacement": "iiiiiiii",
    "PremultipliedAlpha": "", "InterpolatedAlpha": "", "Y2uv2ToRgb": "", "Y2uv1ToRgb": "i", "Y2uv2ToRgb_RRA": "",
    "Y2uv1ToRgb_RRA": "i", "Bicubic": "ii", "Lanczos3": "ii", "SSAO": "irrrrir", "FloatColorScale": "rrrrrrrr",
    "BrightClip_PMA": "iiiii", "BrightnessScale_PMA": "ii", "Hsb_PMA": "iiii", "Invert_PMA": "", "Level_PMA": "iiiii",
    "TwoColor_PMA": "iiiii", "GradientMap_PMA": "ii", "Replacement_PMA": "iiiiiiii",
}
# The blend codes: only the channel mix reads parameters (its four selectors);
# codes from the offset on are the same blends with premultiplied alpha.
BLEND_PARAMETERS = {
    "Normal": "", "RGBAMix": "iiii", "Multiple": "", "Difference": "", "Add": "", "Screen": "", "Overlay": "",
    "Dodge": "", "Burn": "", "Darken": "", "Lighten": "", "SoftLight": "", "HardLight": "", "Exclusion": "",
    "Normal_AlphaCh": "", "Add_AlphaCh": "", "Multiple_AOnly": "",
}
FILTER_KIND = {"i": "i32", "r": "f64"}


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


def decode_all(text):
    decoder, at, trees = json.JSONDecoder(), 0, []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return trees
        tree, at = decoder.raw_decode(text, at)
        trees.append(tree)


def syntax_trees(root, clang, headers):
    """The JSON trees of the declarations the headers make in namespaces VoDov
    and Platform (the library's own, and the records of the stand-ins it
    takes), each parse in a process of its own, side by side."""
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        for h in headers:
            tu.write('#include "%s"\n' % h)
        name = tu.name
    runs = {}
    try:
        for space in ("VoDov", "Platform"):
            out = tempfile.TemporaryFile("w+")
            err = tempfile.TemporaryFile("w+")
            process = subprocess.Popen(
                [clang, "-x", "c++", "-std=c++20", "-fsyntax-only", "-I", root, "-Xclang", "-ast-dump=json",
                 "-Xclang", "-ast-dump-filter=" + space, name], stdout=out, stderr=err, text=True)
            runs[space] = (process, out, err)
        trees = {}
        for space, (process, out, err) in runs.items():
            process.wait()
            out.seek(0)
            err.seek(0)
            if process.returncode != 0:
                sys.exit("the public headers do not compile alone:\n" + err.read())
            trees[space] = decode_all(out.read())
    finally:
        os.unlink(name)
    return trees


def plain_type(t):
    """A type's name without qualifiers and tag words."""
    t = re.sub(r"\b(const|volatile|struct|class|enum)\b", " ", t)
    return " ".join(t.split())


def type_of(entry):
    return entry.get("desugaredQualType", entry["qualType"])


class Records:
    """The record definitions and typedefs of the parsed namespaces."""

    def __init__(self, trees):
        self.records, self.typedefs, self.enums = {}, {}, {}
        for tree in trees:
            self._walk(tree, [])
        self._plain = {}

    def _walk(self, node, scope):
        if not isinstance(node, dict):
            return
        kind = node.get("kind")
        if kind == "NamespaceDecl":
            for child in node.get("inner", []):
                self._walk(child, scope + [node.get("name", "")])
            return
        if kind in ("CXXRecordDecl", "RecordDecl") and node.get("name"):
            name = "::".join(scope + [node["name"]])
            if node.get("completeDefinition"):
                self.records[name] = node
            for child in node.get("inner", []):
                self._walk(child, scope + [node["name"]])
            return
        if kind in ("TypedefDecl", "TypeAliasDecl"):
            self.typedefs["::".join(scope + [node["name"]])] = node["type"]
        if kind == "EnumDecl" and node.get("name"):
            self.enums["::".join(scope + [node["name"]])] = node
        for child in node.get("inner", []):
            self._walk(child, scope)

    def resolve(self, name, depth=0):
        """The qualified name of the record a type names, or None."""
        name = plain_type(name)
        if name.startswith("union "):
            return None
        for candidate in (name, "VoDov::" + name, "Platform::" + name):
            if candidate in self.records:
                return candidate
            if candidate in self.typedefs and depth < 8:
                return self.resolve(type_of(self.typedefs[candidate]), depth + 1)
        return None

    def is_union(self, name):
        return self.records[name].get("tagUsed") == "union"

    def fields(self, name):
        return [c for c in self.records[name].get("inner", []) if c.get("kind") == "FieldDecl"]

    def plain(self, name):
        """A record of numbers, enumerations, bools, characters, plain records
        and arrays of them, with no base."""
        if name in self._plain:
            return self._plain[name]
        self._plain[name] = False
        node = self.records[name]
        ok = not node.get("bases")
        for field in self.fields(name):
            if not ok:
                break
            t = re.sub(r"\[\d*\]", "", type_of(field["type"])).strip()
            if re.search(r"[*&(<]", t):
                ok = False
                continue
            base = plain_type(t)
            if base in NUMBER_KINDS or base in NOT_NUMBERS:
                continue
            record = self.resolve(base)
            if record is not None:
                ok = self.plain(record)
        self._plain[name] = ok
        return ok


class Argument:
    """One number a function takes: its path, its kind, and whether it lies in
    a record the function may change."""

    def __init__(self, path, kind, mutable=False):
        self.path, self.kind, self.mutable = path, kind, mutable


class Function:
    def __init__(self, name, mangled, node, header):
        self.name, self.mangled, self.node, self.headers = name, mangled, node, {header}
        self.key = name  # made unique below where a name is overloaded
        self.params = [c for c in node.get("inner", []) if c.get("kind") == "ParmVarDecl"]
        self.variadic = bool(node.get("variadic"))
        self.arguments = []   # Argument, in slot order
        # The recorder's statements; SLOT(i) stands for the table slot of the
        # function's argument i until the slots are numbered.
        self.code = []


def public_functions(root, trees):
    """{mangled name: Function} of the public functions the headers declare."""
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
                mangled = node.get("mangledName") or node["name"]
                if mangled in found:
                    found[mangled].headers.add(path)
                else:
                    found[mangled] = Function("::".join(scope[1:] + [node["name"]]), mangled, node, path)
        # Templates, records and functions' own insides hold no entry points,
        # but their locations still advance the dump's file.
        deeper = skip or kind != "LinkageSpecDecl"
        for child in inner:
            walk(child, scope, deeper)

    for tree in trees:
        state["file"] = None
        if tree.get("kind") == "NamespaceDecl" and tree.get("name") == "VoDov":
            walk(tree, [], False)
    by_name = {}
    for function in found.values():
        by_name.setdefault(function.name, []).append(function)
    for same in by_name.values():
        if len(same) > 1:
            for function in same:
                function.key = "%s(%s)" % (function.name, ", ".join(
                    p["type"]["qualType"].replace("VoDov::", "") for p in function.params))
    return found


def enumerators(records, name):
    node = records.enums.get(name)
    if node is None:
        sys.exit("no enumeration %s in the public headers" % name)
    out, value = [], -1
    for c in node.get("inner", []):
        if c.get("kind") != "EnumConstantDecl":
            continue
        constant = None
        for e in c.get("inner", []):
            if e.get("kind") == "ConstantExpr" and "value" in e:
                constant = int(e["value"])
        value = constant if constant is not None else value + 1
        out.append((c["name"], value))
    return out


def filter_codes(records):
    """[(path part, code, blend, kinds)] of the filter and blend codes."""
    codes = []
    filters = [(n, v) for n, v in enumerators(records, "VoDov::GraphFilterType") if n != "Count"]
    for n, v in filters:
        if n not in FILTER_PARAMETERS:
            sys.exit("filter code %s has no entry in FILTER_PARAMETERS (sweep_coverage.py): list the "
                     "parameters it reads" % n)
        codes.append((n, v, False, FILTER_PARAMETERS[n]))
    blends = dict(enumerators(records, "VoDov::GraphBlendType"))
    offset = blends.pop("PmaOffset")
    blends.pop("Count")
    for n, v in sorted(blends.items(), key=lambda x: x[1]):
        if n not in BLEND_PARAMETERS:
            sys.exit("blend code %s has no entry in BLEND_PARAMETERS (sweep_coverage.py)" % n)
        codes.append(("blend." + n, v, True, BLEND_PARAMETERS[n]))
        codes.append(("blend." + n + "_PMA", v + offset, True, BLEND_PARAMETERS[n]))
    for listed in set(FILTER_PARAMETERS) - {n for n, _ in filters}:
        sys.exit("FILTER_PARAMETERS names %s, which is no filter code" % listed)
    for listed in set(BLEND_PARAMETERS) - set(blends):
        sys.exit("BLEND_PARAMETERS names %s, which is no blend code" % listed)
    return codes


class Layout:
    """Gives each function its arguments and the recorder's statements."""

    def __init__(self, records):
        self.records = records
        self.loop = 0
        self.codes = None

    def number_kind(self, t):
        base = plain_type(t)
        if base in NUMBER_KINDS:
            return NUMBER_KINDS[base]
        if base in ("__int128", "unsigned __int128"):
            sys.exit("no end classes for %s" % base)
        return None

    def record_fields(self, function, record, expr, path, mutable, code, indent):
        """Arguments and statements for the number fields of a record that
        `expr` names; each field is read where the program may read it (a
        pointer may name a block shorter than the record)."""
        for field in self.records.fields(record):
            name = field.get("name")
            if not name:
                continue
            t = type_of(field["type"])
            dims = re.findall(r"\[(\d+)\]", t)
            base = re.sub(r"\[\d*\]", "", t).strip()
            kind = self.number_kind(base)
            member = "%s.%s" % (expr, name)
            sub = path + "." + name + "[]" * len(dims)
            if kind is not None:
                slot = len(function.arguments)
                function.arguments.append(Argument(sub, kind, mutable))
                if dims:
                    code.append("%sEachNumber(%s, [&](const auto& v) { if (Readable(&v)) Mark(SLOT(%d), Ends_%s(v)); });"
                                % (indent, member, slot, kind))
                else:
                    # A bit-field has no address of its own: its record's is read.
                    at = "&(%s)" % (expr if field.get("isBitfield") else member)
                    code.append("%sif (Readable(%s)) Mark(SLOT(%d), Ends_%s(%s));" % (indent, at, slot, kind, member))
                continue
            inner = self.records.resolve(base)
            if inner is None or self.records.is_union(inner) or not self.records.plain(inner):
                continue
            lines, at = [], indent
            for _ in dims:
                self.loop += 1
                lines.append("%sfor (const auto& e%d : %s) {" % (at, self.loop, member))
                member = "e%d" % self.loop
                at += "    "
            body = []
            self.record_fields(function, inner, member, sub, mutable, body, at)
            if body:
                code.extend(lines)
                code.extend(body)
                code.extend("%s}" % (indent + "    " * i) for i in reversed(range(len(dims))))

    def lay_out(self, function):
        code = function.code
        for index, param in enumerate(function.params):
            name = param.get("name") or "#%d" % index
            var = "a%d" % index
            t = " ".join(re.sub(r"\b(struct|class|union|enum)\b", " ", type_of(param["type"])).split())
            if "GraphFilterArgs" in plain_type(t) and not t.endswith("*"):
                self.filter_arguments(function, index, name, var)
                continue
            kind = self.number_kind(t)
            if kind is not None:
                slot = len(function.arguments)
                function.arguments.append(Argument(name, kind))
                code.append("    Mark(SLOT(%d), Ends_%s(%s));" % (slot, kind, var))
                continue
            m = re.match(r"^(const\s+)?(?:volatile\s+)?([\w:]+(?:\s+const)?)\s*(\*|&|&&)?$", t)
            if not m:
                continue
            target = m.group(2)
            const = bool(m.group(1)) or target.endswith(" const")
            target = target.replace(" const", "")
            by = m.group(3)
            kind = self.number_kind(target)
            if kind is not None and by in ("&", "&&"):
                # A number by reference is read as one by value.
                slot = len(function.arguments)
                function.arguments.append(Argument(name, kind, by == "&" and not const))
                code.append("    Mark(SLOT(%d), Ends_%s(%s));" % (slot, kind, var))
                continue
            record = self.records.resolve(target)
            if record is None or self.records.is_union(record) or not self.records.plain(record):
                continue
            mutable = by in ("*", "&") and not const
            body = []
            if by == "*":
                self.record_fields(function, record, "(*%s)" % var, name, mutable, body, "        ")
                if body:
                    code.append("    if (%s != nullptr) {" % var)
                    code.extend(body)
                    code.append("    }")
            else:
                self.record_fields(function, record, var, name, mutable, body, "    ")
                code.extend(body)

    def filter_arguments(self, function, index, name, var):
        params = {p.get("name"): i for i, p in enumerate(function.params)}
        if "code" not in params:
            sys.exit("%s takes filter parameters but no code" % function.name)
        code_var = "a%d" % params["code"]
        blend_var = "a%d" % params["blendFlag"] if "blendFlag" in params else None
        if self.codes is None:
            self.codes = filter_codes(self.records)
        lines = ["    {", "        const VoDov::GraphFilterArg* items = %s.items();" % var,
                 "        const int count = %s.count();" % var]
        for part, value, blend, kinds in self.codes:
            if not kinds or (blend and blend_var is None):
                continue
            test = "%s == %d" % (code_var, value)
            if blend_var is not None:
                test = "%s %s 0 && %s" % (blend_var, "!=" if blend else "==", test)
            lines.append("        if (%s) {" % test)
            for i, k in enumerate(kinds):
                slot = len(function.arguments)
                kind = FILTER_KIND[k]
                function.arguments.append(Argument("%s.%s[%d]" % (name, part, i), kind))
                reading = "intValue" if k == "i" else "realValue"
                lines.append("            if (count > %d) Mark(SLOT(%d), Ends_%s(items[%d].%s));"
                             % (i, slot, kind, i, reading))
            lines.append("        }")
        lines.append("    }")
        function.code.extend(lines)


def parse(root, clang):
    """The public functions that take a number, each with its arguments."""
    cwd = os.getcwd()
    os.chdir(root)
    try:
        trees = syntax_trees(".", clang, sorted(public_headers(root)))
    finally:
        os.chdir(cwd)
    records = Records(trees["VoDov"] + trees["Platform"])
    functions = public_functions(root, trees["VoDov"])
    layout = Layout(records)
    taking = {}
    for mangled in sorted(functions, key=lambda m: (functions[m].key, m)):
        function = functions[mangled]
        layout.lay_out(function)
        if function.arguments:
            taking[function.key] = function
    return taking


# ---- the recorder

def parameter_list(function):
    return ["ParamOf<Fn{n}, %d> a%d" % (i, i) for i in range(len(function.params))]


def write_recorder(functions, headers, cpp_path, options_path):
    slots = []
    body = []
    wraps = []
    trampolines = []
    for n, key in enumerate(sorted(functions)):
        f = functions[key]
        base = len(slots)
        slots.extend((f.key, a.path, a.kind) for a in f.arguments)
        marks = [re.sub(r"SLOT\((\d+)\)", lambda m: str(base + int(m.group(1))), line) for line in f.code]
        wraps.append(f.mangled)
        qualified = "VoDov::" + f.name
        if f.key != f.name:
            # One of several of that name: its type as the header spells it.
            body.append("using Fn%d = %s;" % (n, f.node["type"]["qualType"]))
        else:
            body.append("using Fn%d = decltype(%s);" % (n, qualified))
        real, wrap = "__real_" + f.mangled, "__wrap_" + f.mangled
        if not f.variadic:
            params = ", ".join(p.replace("{n}", str(n)) for p in parameter_list(f))
            forward = ", ".join("static_cast<ParamOf<Fn%d, %d>&&>(a%d)" % (n, i, i) for i in range(len(f.params)))
            body.append('extern "C" Fn%d %s;' % (n, real))
            body.append('extern "C" ResultOf<Fn%d> %s(%s) {' % (n, wrap, params))
            body.extend(marks)
            body.append("    return %s(%s);" % (real, forward))
            body.append("}")
            continue
        # A call with a variable list of arguments cannot be passed on from
        # C++: a few instructions keep every register the call came with,
        # hand the fixed arguments to the recorder and jump on to the
        # library's function with the stack as the caller left it.
        # The recorder takes the fixed arguments up to the last it reads; in
        # registers, each an integer or a pointer, they reach it as they
        # reached the wrapper.
        used = [int(i) for line in marks for i in re.findall(r"\ba(\d+)\b", line)]
        registers = max(used) + 1
        for p in f.params[:registers]:
            t = type_of(p["type"]).strip()
            if not (t.endswith("*") or NUMBER_KINDS.get(plain_type(t), "f")[0] in "iu"):
                sys.exit("%s: the fixed argument %s is no integer or pointer" % (f.name, p.get("name")))
        if registers > 6:
            sys.exit("%s: a fixed argument it reads is past the registers" % f.name)
        params = ", ".join(p.replace("{n}", str(n)) for p in parameter_list(f)[:registers])
        body.append('extern "C" __attribute__((visibility("hidden"), used)) void SweepFixed%d(%s) {' % (n, params))
        body.extend(marks)
        body.extend("    (void)a%d;" % i for i in range(registers))
        body.append("}")
        trampolines.append(TRAMPOLINE.format(wrap=wrap, real=real, record="SweepFixed%d" % n))

    with open(cpp_path + ".new", "w", encoding="utf-8") as out:
        out.write(RECORDER_HEAD)
        for h in headers:
            out.write('#include "%s"\n' % h)
        out.write(RECORDER_TYPES)
        for kind, (ctype, classes) in END_CLASSES.items():
            tests = " |\n           ".join("unsigned(%s) << %d" % (test, bit) for bit, (_, test) in enumerate(classes))
            out.write("inline unsigned Ends_%s(%s v) {\n    return %s;\n}\n" % (kind, ctype, tests))
        out.write("constexpr int kSlots = %d;\n" % len(slots))
        out.write("uint16_t seen[kSlots];\n")
        out.write(RECORDER_MARK)
        out.write("const Slot slots[kSlots] = {\n")
        for key, path, kind in slots:
            out.write('    {"%s", "%s", "%s"},\n' % (key, path, kind))
        out.write("};\n\n")
        out.write("\n".join(body))
        out.write("\n\n")
        if trampolines:
            out.write('asm(R"(\n%s)");\n' % "".join(trampolines))
        out.write(RECORDER_TAIL)
    with open(options_path + ".new", "w", encoding="utf-8") as out:
        for mangled in wraps:
            out.write("-Wl,--wrap=%s\n" % mangled)
    # Written only where they changed, so that a header change that leaves
    # the functions as they were rebuilds nothing.
    for path in (cpp_path, options_path):
        with open(path + ".new", encoding="utf-8") as f:
            new = f.read()
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != new:
            os.replace(path + ".new", path)
        else:
            os.unlink(path + ".new")


RECORDER_HEAD = """\
// Written by tests/limits/sweep_coverage.py from the public headers: the
// recorder of the ends each number argument of the library's public
// functions meets in the sweep. Not to be edited; see the script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

"""

RECORDER_TYPES = """
namespace {

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R(A...) noexcept> : Signature<R(A...)> {};
template <class R, class... A>
struct Signature<R(A..., ...)> : Signature<R(A...)> {};
template <class R, class... A>
struct Signature<R(A..., ...) noexcept> : Signature<R(A...)> {};
template <class F>
using ResultOf = typename Signature<F>::Result;
template <class F, size_t I>
using ParamOf = std::tuple_element_t<I, typename Signature<F>::Params>;

// A field of a record the caller passes is read where the program may read
// it: a pointer may name a block shorter than the record, or one freed; the
// address check knows of both.
template <class T>
bool Readable(const T* p) {
#if defined(__SANITIZE_ADDRESS__)
    return __asan_region_is_poisoned(const_cast<T*>(p), sizeof(T)) == nullptr;
#else
    return p != nullptr;
#endif
}

template <class T, class F>
void EachNumber(const T& value, F&& f) {
    if constexpr (std::is_array_v<T>) {
        for (const auto& e : value) EachNumber(e, f);
    } else {
        f(value);
    }
}

"""

RECORDER_MARK = """
// Rows may call from threads of their own.
inline void Mark(int slot, unsigned bits) {
    if (bits != 0) __atomic_fetch_or(&seen[slot], static_cast<uint16_t>(bits), __ATOMIC_RELAXED);
}

struct Slot {
    const char* function;
    const char* path;
    const char* kind;
};
"""

RECORDER_TAIL = """
// The table goes to the file the environment names, written once every test
// of the run has finished; a run that stops before leaves no file.
class TableWriter : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* path = std::getenv("VODOV_SWEEP_ARGUMENTS")) std::remove(path);
    }
    void TearDown() override {
        const char* path = std::getenv("VODOV_SWEEP_ARGUMENTS");
        if (path == nullptr) return;
        FILE* out = std::fopen(path, "w");
        if (out == nullptr) return;
        std::fprintf(out, "# the ends the arguments of the library's public functions met in one run of the sweep\\n");
        std::fprintf(out, "filter\\t%s\\n", GTEST_FLAG_GET(filter).c_str());
        for (int i = 0; i < kSlots; ++i)
            std::fprintf(out, "%s\\t%s\\t%s\\t%x\\n", slots[i].function, slots[i].path, slots[i].kind, seen[i]);
        std::fclose(out);
    }
};
const ::testing::Environment* const writer = ::testing::AddGlobalTestEnvironment(new TableWriter);

}  // namespace
"""

TRAMPOLINE = """\
    .text
    .p2align 4
    .globl {wrap}
    .type {wrap}, @function
{wrap}:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movaps %xmm0, 64(%rsp)
    movaps %xmm1, 80(%rsp)
    movaps %xmm2, 96(%rsp)
    movaps %xmm3, 112(%rsp)
    movaps %xmm4, 128(%rsp)
    movaps %xmm5, 144(%rsp)
    movaps %xmm6, 160(%rsp)
    movaps %xmm7, 176(%rsp)
    call {record}
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movaps 64(%rsp), %xmm0
    movaps 80(%rsp), %xmm1
    movaps 96(%rsp), %xmm2
    movaps 112(%rsp), %xmm3
    movaps 128(%rsp), %xmm4
    movaps 144(%rsp), %xmm5
    movaps 160(%rsp), %xmm6
    movaps 176(%rsp), %xmm7
    leave
    .cfi_def_cfa %rsp, 8
    jmp {real}@PLT
    .cfi_endproc
    .size {wrap}, .-{wrap}
"""


# ---- the check

STRING_OR_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def row_files(root, functions):
    """{function key: [sweep sources]}: the sources that hold a row of each
    function (a string literal that is its name, or the name followed by "_"
    and a variant, in a source that also calls it or hands it on by name)."""
    folder = os.path.join(root, "tests/limits")
    held = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            source = f.read()
        literals, code = set(), []
        last = 0
        for m in STRING_OR_COMMENT.finditer(source):
            code.append(source[last:m.start()])
            code.append(" ")
            last = m.end()
            if m.group().startswith('"'):
                literals.add(m.group()[1:-1])
        code.append(source[last:])
        code = "".join(code)
        for key, function in functions.items():
            plain = function.name.split("::")[-1]
            named = any(text == plain or text.startswith(plain + "_") for text in literals)
            if named and re.search(r"\b%s\b" % re.escape(plain), code):
                held.setdefault(key, []).append(name)
    return held


LIST_LINE = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\([^)]*\))?)"
                       r"(?:\s+([A-Za-z_#][A-Za-z0-9_.\[\]#]*))?(?:\s+\[([^\]]*)\])?\s*:(?!:)\s*(.*)$")


def read_list(path):
    """{(function, argument or None): (ends or None, reason, line)} of the
    left-out list."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = LIST_LINE.match(line)
            if not m:
                sys.exit("%s:%d: not a name and a reason: %s" % (path, number, line))
            name, argument, ends, reason = m.group(1), m.group(2), m.group(3), m.group(4).strip()
            if not reason:
                sys.exit("%s:%d: %s has no reason" % (path, number, name))
            if ends is not None and argument is None:
                sys.exit("%s:%d: ends are named for an argument, not a whole function" % (path, number))
            if (name, argument) in entries:
                sys.exit("%s:%d: %s is listed twice" % (path, number, line.split(":")[0]))
            ends = None if ends is None else [e.strip() for e in ends.split(",") if e.strip()]
            entries[(name, argument)] = (ends, reason, number)
    return entries


def labels(kind):
    return [label for label, _ in END_CLASSES[kind][1]]


def missing_ends(bits, kind, among):
    """The ends of a kind's table (or of `among`) the bits do not hold."""
    return [label for bit, label in enumerate(labels(kind)) if not bits >> bit & 1 and (among is None or label in among)]


def full(bits, kind):
    return not missing_ends(bits, kind, None)


def covers(listed, path):
    return path == listed or path.startswith(listed + ".") or path.startswith(listed + "[")


def read_table(path, binary, want_filter, expected):
    """{(function, path): bits} of one run's table, or an error."""
    if not os.path.exists(path):
        return None, ("%s is missing: the sweep's run (entry with filter %s) did not finish, or its program "
                      "records nothing (the recorder is built into the shared-library test build)" % (path, want_filter))
    if binary and os.path.getmtime(path) < os.path.getmtime(binary):
        return None, "%s is older than %s: run the sweep again" % (path, binary)
    seen, run_filter = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if parts[0] == "filter":
                run_filter = parts[1] if len(parts) > 1 else ""
                continue
            if len(parts) != 4:
                return None, "%s: not a line of the table: %s" % (path, line)
            seen[(parts[0], parts[1])] = (parts[2], int(parts[3], 16))
    if run_filter != want_filter:
        return None, "%s comes from a run of %r, not of the whole entry (%r)" % (path, run_filter, want_filter)
    if {k: v[0] for k, v in seen.items()} != expected:
        return None, ("%s lists other functions or arguments than the headers declare: rebuild test_limits and "
                      "run the sweep again" % path)
    return {k: v[1] for k, v in seen.items()}, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--write-recorder", nargs=2, metavar=("CPP", "OPTIONS"))
    parser.add_argument("--binary", help="the sweep's program; a table older than it is stale")
    parser.add_argument("--table", action="append", default=[], metavar="FILE=FILTER")
    parser.add_argument("--report", action="store_true", help="list the arguments that miss ends, and pass")
    parser.add_argument("--report-source", action="append", metavar="SOURCE",
                        help="list, and pass, the arguments that miss ends among the functions whose rows this "
                             "sweep source holds (or would hold: see --gaps-by-file); the gaps of every other "
                             "source fail the check")
    parser.add_argument("--show", action="store_true", help="print every argument and where it stands")
    parser.add_argument("--gaps-by-file", metavar="OUT", help="write the gaps grouped by the source of their row")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    functions = parse(root, args.clang)
    if args.write_recorder:
        write_recorder(functions, sorted(public_headers(root)), *args.write_recorder)
        return 0

    left_out = read_list(os.path.join(root, "tests/limits/left-out.txt"))
    failures, notes = [], []
    expected = {(f.key, a.path): a.kind for f in functions.values() for a in f.arguments}
    seen = {k: 0 for k in expected}
    if not args.table:
        failures.append("no table of the sweep's calls was given (--table)")
    for spec in args.table:
        path, _, want = spec.partition("=")
        table, error = read_table(path, args.binary, want, expected)
        if error:
            failures.append(error)
            continue
        for k, bits in table.items():
            seen[k] |= bits

    for (name, argument), (ends, reason, number) in sorted(left_out.items(), key=lambda x: x[1][2]):
        where = "left-out.txt:%d" % number
        function = functions.get(name)
        if function is None:
            failures.append("%s names %s, which is no public function that takes a number" % (where, name))
            continue
        if argument is None:
            if all(full(seen[(name, a.path)], a.kind) for a in function.arguments):
                notes.append("%s meets every end now; take it off left-out.txt" % name)
            continue
        if (name, None) in left_out:
            failures.append("%s: %s is left out whole already" % (where, name))
            continue
        matched = [a for a in function.arguments if covers(argument, a.path)]
        if not matched:
            failures.append("%s names %s %s, which is no number argument of it (its arguments: %s)"
                            % (where, name, argument, ", ".join(a.path for a in function.arguments)))
            continue
        if ends is not None:
            unknown = [e for e in ends if any(e not in labels(a.kind) for a in matched)]
            if unknown:
                failures.append("%s: %s is no end of %s %s (its ends: %s)" % (
                    where, ", ".join(unknown), name, argument, ", ".join(labels(matched[0].kind))))
                continue
        if all(not missing_ends(seen[(name, a.path)], a.kind, ends) for a in matched):
            notes.append("%s %s meets %s now; take it off left-out.txt"
                         % (name, argument, "every end" if ends is None else ", ".join(ends)))

    gaps = {}
    arguments = 0
    for key in sorted(functions):
        function = functions[key]
        if (key, None) in left_out:
            arguments += len(function.arguments)
            continue
        lines = [(arg, ends) for (n, arg), (ends, _, _) in left_out.items() if n == key and arg is not None]
        for a in function.arguments:
            arguments += 1
            excused = set()
            for arg, ends in lines:
                if covers(arg, a.path):
                    excused |= set(labels(a.kind) if ends is None else ends)
            missing = [m for m in missing_ends(seen[(key, a.path)], a.kind, None) if m not in excused]
            if missing:
                gaps.setdefault(key, []).append((a, missing))

    if args.show:
        for key in sorted(functions):
            for a in functions[key].arguments:
                met = [m for m in labels(a.kind) if m not in missing_ends(seen[(key, a.path)], a.kind, None)]
                print("%-48s %-32s %-4s %s" % (key, a.path, a.kind, ", ".join(met) or "-"))
    gap_ends = sum(len(m) for g in gaps.values() for _, m in g)
    gap_arguments = sum(len(g) for g in gaps.values())
    by_file = sources_of(root, functions, gaps) if gaps and (args.gaps_by_file or args.report_source) else {}
    if args.gaps_by_file:
        write_gaps(args.gaps_by_file, by_file, functions, gaps, arguments, gap_arguments, gap_ends)
    for note in notes:
        print("note: " + note)
    reported = set(args.report_source or [])
    unknown = sorted(n for n in reported
                     if n != "(no source)" and not os.path.isfile(os.path.join(root, "tests/limits", n)))
    if unknown:
        failures.append("--report-source names no sweep source: " + ", ".join(unknown))
    source = {key: name for name, entries in by_file.items() for key, _ in entries}
    for key in sorted(gaps):
        function = functions[key]
        listed = args.report or source.get(key) in reported
        for a, missing in gaps[key]:
            line = "%s (%s) %s: never %s" % (key, ", ".join(sorted(function.headers)), a.path, ", ".join(missing))
            (print if listed else failures.append)(("gap: " if listed else "") + line)
    print("public functions that take a number: %d; their number arguments: %d; arguments that miss an end: "
          "%d in %d functions (%d ends); left out: %d functions whole, %d arguments"
          % (len(functions), arguments, gap_arguments, len(gaps), gap_ends,
             sum(1 for (n, a) in left_out if a is None and n in functions),
             sum(1 for (n, a) in left_out if a is not None and n in functions)))
    for failure in failures:
        print("error: " + failure)
    return 1 if failures else 0


def sources_of(root, functions, keys):
    """{sweep source: [(function key, whether it has a row)]} for the given
    functions: the source that holds each one's row (the first, where
    several do); a function with no row goes with the source that holds the
    most rows of its header's functions."""
    held = row_files(root, functions)
    by_header = {}
    for key, files in held.items():
        for header in functions[key].headers:
            for name in files:
                by_header.setdefault(header, {}).setdefault(name, 0)
                by_header[header][name] += 1
    by_file = {}
    for key in keys:
        if key in held:
            by_file.setdefault(held[key][0], []).append((key, True))
            continue
        counts = {}
        for header in functions[key].headers:
            for name, n in by_header.get(header, {}).items():
                counts[name] = counts.get(name, 0) + n
        home = max(sorted(counts), key=lambda n: counts[n]) if counts else "(no source)"
        by_file.setdefault(home, []).append((key, False))
    return by_file


def write_gaps(out_path, by_file, functions, gaps, arguments, gap_arguments, gap_ends):
    """The gaps by the sweep source that holds each function's row."""
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("# The number arguments of the library's public functions that never met every end of their range\n"
                  "# in a call of the sweep, by the sweep source that holds the function's row (the first, where\n"
                  "# several do); a function with no row yet goes with the source that holds most rows of its\n"
                  "# header's functions, marked \"no row\". One line a function: its name, then each argument with\n"
                  "# the ends it missed; \"(may change)\" marks a record the function takes through a pointer or\n"
                  "# reference it may write (an output where it only writes it: a left-out line).\n")
        out.write("# Public functions that take a number: %d; number arguments: %d; arguments that miss an end: %d\n"
                  "# in %d functions (%d ends in all).\n" % (len(functions), arguments, gap_arguments, len(gaps),
                                                             gap_ends))
        for name in sorted(by_file):
            entries = sorted(by_file[name])
            count = sum(len(gaps[k]) for k, _ in entries)
            rowless = sum(1 for _, has in entries if not has)
            out.write("\n## %s: %d functions (%d with no row yet), %d arguments\n" % (name, len(entries), rowless,
                                                                                     count))
            for key, has in entries:
                parts = ["%s%s [%s]" % (a.path, " (may change)" if a.mutable else "", ", ".join(missing))
                         for a, missing in gaps[key]]
                out.write("%s%s: %s\n" % (key, "" if has else " (no row)", "; ".join(parts)))


if __name__ == "__main__":
    sys.exit(main())
