#!/usr/bin/env python3
"""The shape of src/, read from the sources (docs/architecture.md).

  srcmap.py layers [ROOT]
      Fails (status 1, one line per fault) when an include runs up a layer or
      sideways between the middle layers, when the product includes something
      from beside it (sim, tools, tests, bench, ...), when an internal header
      is included from another folder, or when the modules of one folder of
      src/ depend on each other in a circle. Prints each folder's module
      graph when all is well.

  srcmap.py names [--check] [--folders app,game,...] [ROOT]
      For each header of src/ (or of the folders named): the names it
      declares and the files that use them (in src, sim, tools, tests, bench,
      fuzz, soak, emu, web and assets). With --check, lists only the names
      that nothing but the header's own module, the tests, the bench, the
      fuzzers, the soak or the page's tests, bench and scene build use, and
      fails when there is one: such a name belongs in the .cpp (file-local)
      or in the module's *_internal.h.

A module is a header and its sources of the same name (physics.h,
physics.cpp, physics_internal.h). A header with no source of its own name
belongs to the sources of its folder that define what it declares
(globals.h: globals.cpp). Module A depends on module B when a file of A
includes a header of B. The reading is textual and made for this code base's
style: top-level declarations start in column 0, comments and strings are not
uses.
"""

import os
import re
import sys

# Layers from the top; the four middle layers share a rank and may not
# include each other. assets/ is data compiled into the product, below all.
LAYER_RANK = {"app": 3, "game": 2, "display": 1, "input": 1, "sound": 1, "modegate": 1, "os": 0}
MIDDLE = {"display", "input", "sound", "modegate"}
# What the product may include besides src/: the compiled-in data.
PRODUCT_MAY_INCLUDE = {"assets"}
# Users of a header that are not callers in the product: a name only they
# use is no part of the module's interface.
TEST_SIDE = ("tests/", "bench/", "fuzz/", "soak/", "web/tests/", "web/bench_", "web/web_scenes.cpp")
# Everything read for uses, besides src/.
USER_TREES = ("src", "sim", "devices", "tools", "tests", "bench", "fuzz", "soak", "emu", "web", "assets")
SOURCE_EXT = (".h", ".cpp", ".c", ".hpp", ".cc")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
IDENT_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def strip_comments_and_strings(text):
    """The text with comments removed and string and character literals
    emptied; line breaks kept, so that line numbers stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            # An include line keeps its path: includes are read separately.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = {}  # relative path -> raw text
        for top in USER_TREES:
            base = os.path.join(root, top)
            for dirpath, dirnames, filenames in os.walk(base):
                dirnames[:] = sorted(d for d in dirnames if d != "build")
                for f in sorted(filenames):
                    if f.endswith(SOURCE_EXT):
                        path = os.path.join(dirpath, f)
                        rel = os.path.relpath(path, root)
                        with open(path, encoding="utf-8", errors="replace") as fh:
                            self.files[rel] = fh.read()
        self.code = {p: strip_comments_and_strings(t) for p, t in self.files.items()}
        self.includes = {p: INCLUDE_RE.findall(t) for p, t in self.files.items()}

    def src_files(self, folder=None):
        pre = "src/" if folder is None else "src/%s/" % folder
        return sorted(p for p in self.files if p.startswith(pre) and p.count("/") == 2)

    def src_folders(self):
        return sorted({p.split("/")[1] for p in self.src_files()})


def stem(path):
    base = os.path.splitext(os.path.basename(path))[0]
    return base[: -len("_internal")] if base.endswith("_internal") else base


# ---- declarations of a header ------------------------------------------------

DECL_PATTERNS = [
    ("macro", re.compile(r"^#\s*define\s+([A-Za-z_]\w*)")),
    ("constant", re.compile(r"^(?:inline\s+)?(?:static\s+)?constexpr\b[^=;(]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?[={;]")),
    ("variable", re.compile(r"^extern\s+[^;(]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?;")),
    ("type", re.compile(r"^(?:struct|union|class)\s+([A-Za-z_]\w*)")),
    ("type", re.compile(r"^enum\s+(?:class\s+)?([A-Za-z_]\w*)")),
    ("type", re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")),
    ("type", re.compile(r"^typedef\b.*?\b([A-Za-z_]\w*)\s*;")),
]
# A function declared (or defined inline) at the top level: a return type,
# the name, an opening parenthesis.
FUNC_RE = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:inline\s+|static\s+|constexpr\s+)*"
                     r"[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\(")
NOT_FUNC = {"if", "for", "while", "switch", "return", "sizeof", "static_assert", "alignof", "decltype"}


def declared_names(code):
    """(name, line, kind, group) for each name a header declares at the top
    level: macros, constants, types, functions and variables; the values of an
    enum are constants whose group is the enum (the name itself otherwise)."""
    names = []
    lines = code.split("\n")
    in_enum = False
    enum_name = None
    depth = 0
    for no, line in enumerate(lines, 1):
        if in_enum:
            for m in re.finditer(r"(?:^|[{,])\s*([A-Za-z_]\w*)\s*(?==|,|$|\})", line):
                names.append((m.group(1), no, "constant", enum_name))
            if "}" in line:
                in_enum = False
            continue
        if depth == 0 and line and not line[0].isspace():
            found, kind = None, None
            for k, pat in DECL_PATTERNS:
                m = pat.match(line)
                if m:
                    found, kind = m.group(1), k
                    break
            if found is None and not line.startswith(("#", "static_assert", "}")):
                m = FUNC_RE.match(line)
                if m and m.group(1) not in NOT_FUNC:
                    found, kind = m.group(1), "function"
            if found and not found.startswith("__"):
                names.append((found, no, kind, found))
            if re.match(r"^enum\b", line) and "{" in line:
                enum_name = found
                in_enum = "}" not in line
                body = line.split("{", 1)[1]
                for m in re.finditer(r"(?:^|,)\s*([A-Za-z_]\w*)\s*(?==|,|$|\})", body):
                    names.append((m.group(1), no, "constant", enum_name))
                continue
        # Only braces of records and inline bodies: nothing inside is top level.
        depth += line.count("{") - line.count("}")
        depth = max(depth, 0)
    seen, out = set(), []
    for n, no, kind, group in names:
        if n not in seen:
            seen.add(n)
            out.append((n, no, kind, group))
    return out


# ---- modules and their dependencies ------------------------------------------

def defines(code, name):
    """Whether a source defines `name` at the top level (column 0, as this
    code base writes definitions, inside an anonymous namespace or not)."""
    pat = re.compile(r"^(?!extern\b)(?!#)(?:[A-Za-z_][\w:<>,\*& ]*?[\s\*&])?%s\s*(?:\(|\[|=|;|\{)" % re.escape(name), re.M)
    return pat.search(code) is not None


def visible_headers(tree, path, folder):
    """The headers of src/<folder> that path includes, directly or through
    one another."""
    seen, todo = set(), [path]
    while todo:
        for inc in tree.includes.get(todo.pop(), ()):
            if inc.startswith("src/%s/" % folder) and inc in tree.files and inc not in seen:
                seen.add(inc)
                todo.append(inc)
    seen.discard(path)
    return seen


def module_names(tree, folder):
    """The module of each file of src/<folder>: its stem, except that a
    header with no source of its name that one source of the folder alone
    includes is that source's inline part (render_scene.h of render.cpp: the
    templates that the bench instantiates too)."""
    files = tree.src_files(folder)
    source_stems = {stem(f) for f in files if not f.endswith(".h")}
    module = {f: stem(f) for f in files}
    for h in files:
        if not h.endswith(".h") or stem(h) in source_stems:
            continue
        includers = [f for f in files if h in tree.includes[f]]
        if len(includers) == 1 and not includers[0].endswith(".h"):
            module[h] = stem(includers[0])
    return module


def folder_graph(tree, folder):
    """Module -> the modules whose functions or variables it uses through an
    include of its folder: module A uses B when a file of A names a function
    or variable that a header it includes (directly or not) declares and that
    B defines (a source of B, or B's header inline). Records, constants and enums are
    shared shapes, not calls, and make no edge; an include circle between
    two files does, whatever they declare."""
    files = tree.src_files(folder)
    sources = [f for f in files if not f.endswith(".h")]
    module = module_names(tree, folder)
    graph = {module[f]: set() for f in files}
    definer = {}
    for h in files:
        if not h.endswith(".h"):
            continue
        for name, _, kind, _ in declared_names(tree.code[h]):
            if kind not in ("function", "variable"):
                continue
            owners = {module[src] for src in sources if defines(tree.code[src], name)}
            definer[(h, name)] = owners or {module[h]}
    for f in files:
        a = module[f]
        for inc in sorted(visible_headers(tree, f, folder)):
            if f in visible_headers(tree, inc, folder) and module[inc] != a:
                graph[a].add(module[inc])  # two files that include each other
            for (h, name), owners in definer.items():
                if h != inc or not re.search(r"\b%s\b" % re.escape(name), tree.code[f]):
                    continue
                graph[a].update(o for o in owners if o != a)
    return graph


def circles(graph):
    """The strongly connected parts of more than one module (Tarjan)."""
    index, low, stack, on, parts = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                parts.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return parts


def layer_faults(tree):
    faults = []
    for f in tree.src_files():
        folder = f.split("/")[1]
        for inc in tree.includes[f]:
            top = inc.split("/")[0]
            if top != "src":
                if top not in PRODUCT_MAY_INCLUDE:
                    faults.append("%s includes %s: the product never uses %s/" % (f, inc, top))
                continue
            parts = inc.split("/")
            if len(parts) != 3:
                faults.append("%s includes %s: not a file of a folder of src/" % (f, inc))
                continue
            to = parts[1]
            if inc not in tree.files:
                faults.append("%s includes %s: no such file" % (f, inc))
                continue
            if to != folder and stem(inc) != os.path.splitext(os.path.basename(inc))[0]:
                faults.append("%s includes %s: an internal header of another folder" % (f, inc))
            if to == folder:
                continue
            if folder not in LAYER_RANK or to not in LAYER_RANK:
                faults.append("%s includes %s: src/%s or src/%s has no layer" % (f, inc, folder, to))
            elif LAYER_RANK[to] > LAYER_RANK[folder]:
                faults.append("%s includes %s: src/%s is above src/%s" % (f, inc, to, folder))
            elif folder in MIDDLE and to in MIDDLE:
                faults.append("%s includes %s: src/%s and src/%s are side by side" % (f, inc, folder, to))
    for folder in tree.src_folders():
        for part in circles(folder_graph(tree, folder)):
            faults.append("src/%s: a circle among %s" % (folder, ", ".join(part)))
    return faults


def cmd_layers(root):
    tree = Tree(root)
    if not tree.src_files():
        print("srcmap: no src/ under %s" % root, file=sys.stderr)
        return 2
    faults = layer_faults(tree)
    for line in faults:
        print(line)
    if faults:
        return 1
    for folder in tree.src_folders():
        graph = folder_graph(tree, folder)
        edges = ["%s -> %s" % (a, ", ".join(sorted(bs))) for a, bs in sorted(graph.items()) if bs]
        print("src/%s: %s" % (folder, "; ".join(edges) if edges else "no module uses another"))
    return 0


# ---- names and their users ---------------------------------------------------

def uses(tree, name):
    pat = re.compile(r"\b%s\b" % re.escape(name))
    return sorted(p for p, code in tree.code.items() if pat.search(code))


def own_module(header, path):
    """Whether path belongs to the header's own module (same folder and
    stem: the header, its source, its internal header)."""
    return os.path.dirname(path) == os.path.dirname(header) and stem(path) == stem(header)


def header_report(tree, header):
    """(name, line, users outside the header, only own or test side) for each
    declared name. A use in the header itself beyond its declaration (an
    array bound, a record's field) counts as a caller's: the header needs it.
    An enum is one name with its values: a caller of any of them keeps all."""
    code = tree.code[header]
    rows, group_called = [], {}
    for name, line, _, group in declared_names(code):
        users = [u for u in uses(tree, name) if u != header]
        in_header = len(re.findall(r"\b%s\b" % re.escape(name), code)) > 1
        callers = [u for u in users if not own_module(header, u) and not u.startswith(TEST_SIDE)]
        called = bool(callers) or in_header
        group_called[group] = group_called.get(group, False) or called
        rows.append((name, line, users, group))
    return [(n, l, u, not group_called[g]) for n, l, u, g in rows]


def cmd_names(root, check, folders):
    tree = Tree(root)
    headers = [h for h in tree.src_files() if h.endswith(".h")]
    if folders:
        headers = [h for h in headers if h.split("/")[1] in folders]
    bad = 0
    for h in headers:
        if check and stem(h) != os.path.splitext(os.path.basename(h))[0]:
            continue  # an internal header holds what the module's tests use
        rows = header_report(tree, h)
        if check:
            for name, line, users, only_own in rows:
                if only_own:
                    bad += 1
                    print("%s:%d: %s: used only by %s" % (h, line, name, ", ".join(users) or "nothing"))
            continue
        print(h)
        for name, line, users, only_own in rows:
            mark = "  (own module and tests only)" if only_own else ""
            print("  %-28s %s%s" % (name, ", ".join(users) or "-", mark))
    return 1 if bad else 0


def main(argv):
    args = argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if args else 2
    cmd, rest = args[0], args[1:]
    check = "--check" in rest
    rest = [a for a in rest if a != "--check"]
    folders = None
    if "--folders" in rest:
        i = rest.index("--folders")
        if i + 1 >= len(rest):
            print("srcmap: --folders needs a list", file=sys.stderr)
            return 2
        folders = set(rest[i + 1].split(","))
        del rest[i : i + 2]
    if len(rest) > 1:
        print("srcmap: one ROOT at most", file=sys.stderr)
        return 2
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    if cmd == "layers":
        return cmd_layers(root)
    if cmd == "names":
        return cmd_names(root, check, folders)
    print("srcmap: unknown command %s (layers or names)" % cmd, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
