#!/usr/bin/env python3
"""Every call in common/, src/, imago/, srt/ and app/ that opens, creates, removes or
renames a file by its name, held against an allow-list that gives each one a reason.

    check_file_opens.py check <source dir> <allow-list>
        Fails (status 1) when a call found is not in the allow-list, when an entry gives
        a call more or fewer times than its function holds it, or when an entry matches
        no call (a stale entry), naming each with the line to add, change or remove.
    check_file_opens.py list <source dir>
        Prints every call found in the allow-list's layout, with its lines and an empty
        reason, for a new entry to start from.

A file opened by its name in a folder that other users may write can be a link, a FIFO
or a file of theirs by the time it is opened, so every such call is a decision, and the
allow-list is where it is written down with its reason.

The allow-list: one entry a line, "file | function | call | reason"; '#' starts a comment
line, blank lines are skipped. file is the path below the source dir. function is the
enclosing function as its definition names it, with the classes it is defined in
("HostStreamReader::open", "OwnedFd::operator="), or, for a call in the initialiser of a
variable outside any function, that variable. call is the called name as written
("::open", "std::fopen", "ImFileCache::Imread", "in.open" for a member call,
"std::ifstream" for a stream made with a name), followed by " x<n>" where the function
holds it n times (n > 1). Entries are never keyed by line number, so that an edit
elsewhere in a file leaves the list as it is.

The scanner walks the source's braces with comments, string and character literals and
preprocessor lines taken out. Outside functions each '{' is classed by the text before
it (namespace, class, function, initialiser); every call inside a function body counts
for the outermost function around it (a lambda's or a local class's calls are its
function's).

Some opens do not show a call by name where they run, so the whole tree is read first
for what each source may take from the others:
- a macro whose expansion opens a file ("#define OPEN_LOG(p) std::fopen(p, "a")", or one
  that uses such a macro): each use counts as a call of the macro's name;
- a name given to an opening type ("using In = std::ifstream;", "typedef std::fstream
  F;", a macro that stands for one): a stream made with a name through it counts as
  the alias, as written;
- the members of a class whose type opens what it is made with ("std::ifstream in_;"):
  a constructor's initialiser list that makes one with arguments ("in_(path)") counts,
  for that constructor, as the member's type as written, and so does a default member
  initialiser ("std::ifstream in_{"/proc/meminfo"};"), for the member.
"""
import os
import re
import sys

AREAS = ("common", "src", "imago", "srt", "app")
# The sources read: C and C++ sources and headers, and the files that headers include for
# their templates and inline functions.
SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".cxx", ".hh", ".hxx", ".inc", ".inl", ".ipp", ".tpp", ".tcc", ".c")

# The system's calls that open, create, remove or rename a file by name. The *at forms
# are listed too: their folder descriptor may be AT_FDCWD, and their name may hold
# folders and links of its own.
SYSTEM = {
    "open", "open64", "openat", "openat64", "openat2", "creat", "creat64", "fopen", "fopen64",
    "freopen", "freopen64", "opendir", "scandir", "scandir64",
    "mkstemp", "mkstemp64", "mkstemps", "mkstemps64", "mkostemp", "mkostemp64", "mkostemps",
    "mkostemps64", "mkdtemp", "tmpnam", "tempnam",
    "unlink", "unlinkat", "remove", "remove_all", "rename", "renameat", "renameat2",
    "truncate", "truncate64", "mkdir", "mkdirat", "rmdir", "link", "linkat", "symlink", "symlinkat",
    "mkfifo", "mkfifoat", "mknod", "mknodat", "shm_open", "shm_unlink", "dlopen",
    "create_directory", "create_directories", "copy_file", "create_symlink",
    "create_hard_link", "resize_file",
    "nc_open", "nc__open", "nc_create", "nc__create", "nc_open_par", "nc_create_par",
    "H5Fopen", "H5Fcreate",
}
# The project's routines that take a file's name and open, create, remove or lock it.
PROJECT = {
    # the image-file runtime's file cache
    "M0cacheopen", "m0cacheopen_", "Imread", "Imwrite", "lwi", "lwo", "lbi", "lbo",
    "Imtruncate", "lwtrunc", "Imremove", "lwd", "M0lockit", "lockit", "M0lock", "M0rdlock",
    "M0unlock",
    # the runtime's reads of files users provide through IMPATH; the server's table
    "open_input", "open_regular", "opnit", "open_table",
    # common/: files in folders others may write, temporaries, appends, rollback records
    "open_for_append", "open_for_append_in", "open_for_read", "start_walk", "open_own", "read_record_file",
    "create_temporary", "open_judged", "open_record_folder",
    "create_under_temporary_name", "remove_orphaned_temporaries", "append_as_one",
    "settle_record", "look_at_record", "make_record", "remove_record",
    # src/: the netCDF checks that open a file by its path (in this process or a child)
    "file_verdict", "file_header_fault", "file_data_fault", "file_chunk_fault", "open_checked",
    # common/: folders walked under the link rule (made on request), the temporaries of the
    # written files, their renames and removals, the record's folder and temporaries, the
    # inputs read by size, the output channels' files
    "open_folder_walked", "open_folder_of", "open_sized", "rename_written", "remove_written",
    "open_folder", "make_named_temporary", "flush_folder", "remove_dead_temporaries",
    "detailed_ways_out", "make_new", "reopen_made",
    # src/: the products' folders and the earlier products removed in them
    "product_folder", "remove_earlier_file",
    # srt/: the coefficient files and the tables of the radiative-transfer model
    "open_unit", "open_record_unit", "open_binary_file", "check_binary_file", "count_lines_in_file", "read_map",
    # imago/: the file cache's paths, the session's and lock folders and files, the files
    # read at start-up
    "open_path", "open_in_session", "open_own_folder", "open_lock_folder", "open_own_file",
    "remove_lock_file", "remove_tree", "make_lock_file", "remove_stale_sessions", "load_file", "search_file",
}
# Names that are common words elsewhere: counted only under one of these qualifiers (the
# file cache's locks; the file system library's copy, not the algorithm).
QUALIFIED_ONLY = {
    "lock": ("ImFileCache::",), "unlock": ("ImFileCache::",),
    "copy": ("filesystem::", "fs::"),
}
# Member calls that open or rename by name, whatever the object: the project's readers
# and writers, the standard streams, the output channels (units::open is a free
# function); a finished file's rename to the name it was written for (FinishedFile).
MEMBER = {"open", "rename"}
# Types whose construction with arguments opens the file they name (a qualified entry
# matches the name written with its qualifiers, or brought in by a using-declaration).
OPENING_TYPES = {
    "ifstream", "ofstream", "fstream", "basic_ifstream", "basic_ofstream", "basic_fstream",
    "directory_iterator", "recursive_directory_iterator", "DirectAccessReader",
    "freefmt::Reader", "DescriptorFile", "FileImage", "ProductFile", "AreaTemporary", "FileLock",
}
OPENING_BY_LAST = {}
for _t in OPENING_TYPES:
    OPENING_BY_LAST.setdefault(_t.rsplit("::", 1)[-1], []).append(_t)
# The algorithms of these names take more than one argument; the file calls one.
ONE_ARGUMENT = {"std::remove", "std::ranges::remove"}

# Words that are never part of a qualified name, and that may stand before a call.
KEYWORDS = {
    "return", "else", "do", "case", "throw", "co_return", "co_await", "co_yield", "new",
    "delete", "sizeof", "alignof", "typeid", "not", "and", "or", "const", "static",
    "constexpr", "inline", "extern", "virtual", "explicit", "friend", "typedef", "using",
    "goto", "if", "for", "while", "switch", "decltype", "noexcept", "requires",
    "static_assert", "catch", "try", "mutable", "volatile", "operator",
}
CLASS_KEYS = {"class", "struct", "union"}
ACCESS = {"public", "private", "protected"}
# Parentheses that never open a parameter list.
NOT_PARAMETERS = {"__attribute__", "alignas", "decltype", "noexcept", "requires", "__declspec",
                  "throw", "sizeof"}


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind = kind  # "id", "num", "str", "chr" or "p" (punctuation)
        self.text = text
        self.line = line

    def __repr__(self):
        return f"{self.text}@{self.line}"


LEXEME = re.compile(r"""
    (?P<nl>\n)
  | (?P<ws>(?:[ \t\r\f\v]|\\\n)+)
  | (?P<comment>/\*.*?(?:\*/|\Z) | //(?:\\\n|[^\n])*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\ \t\n]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"?)
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*'?)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?[0-9](?:[eEpP][+-]|'(?=\w)|[\w.])*)
  | (?P<p>::|->|.)
""", re.S | re.X)
# A preprocessor line from its '#': continuations and comments in it are part of it.
DIRECTIVE = re.compile(r"#(?:\\\n|/\*.*?(?:\*/|\Z)|//[^\n]*|[^\n])*", re.S)
# The directives that open, divide and close a conditional group, at a line's start.
CONDITIONAL = re.compile(r"^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|else|endif)\b", re.M)


def skip_if_zero(src, i):
    """Index of the line after the group that "#if 0" opened before index i: at its
    "#else" or "#elif", or after its "#endif" (groups inside it counted)."""
    depth = 1
    for m in CONDITIONAL.finditer(src, i):
        word = m.group(1)
        if word in ("if", "ifdef", "ifndef"):
            depth += 1
        elif word == "endif":
            depth -= 1
        elif depth == 1:
            return m.start()  # the #else or #elif is read as a directive of its own
        if depth == 0:
            end = src.find("\n", m.end())
            return len(src) if end < 0 else end
    return len(src)


def tokenize(src, directives=None):
    """The tokens of C++ source: comments and preprocessor lines dropped, each string or
    character literal one token whose contents are never read as code. directives, when
    given, receives the text of each preprocessor line that is compiled."""
    toks = []
    i, n, line = 0, len(src), 1
    line_start = True
    while i < n:
        if line_start and src[i] == "#":
            m = DIRECTIVE.match(src, i)
        else:
            m = LEXEME.match(src, i)
        text = m.group()
        kind = m.lastgroup if m.re is LEXEME else "directive"
        if kind == "delim":
            kind = "raw"
        i = m.end()
        if kind == "nl":
            line += 1
            line_start = True
            continue
        if kind in ("ws", "comment", "directive", "raw"):
            if kind == "raw":
                toks.append(Token("str", '""', line))
                line_start = False
            elif kind == "directive":
                line_start = False  # its newline follows
                if directives is not None:
                    directives.append(text)
                if re.match(r"#\s*if\s+0\b", text):
                    # never compiled: skipped up to its #else, #elif or #endif
                    end = skip_if_zero(src, i)
                    line += src.count("\n", i, end)
                    i = end
                    line_start = True
            line += text.count("\n")
            continue
        line_start = False
        if kind == "str":
            toks.append(Token("str", '""', line))
        elif kind == "chr":
            toks.append(Token("chr", "''", line))
        else:
            toks.append(Token(kind, text, line))
    return toks


def closing(toks, i, open_text, close_text):
    """Index of the token closing the group opened at toks[i]."""
    depth = 0
    while i < len(toks):
        if toks[i].text == open_text:
            depth += 1
        elif toks[i].text == close_text:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(toks) - 1


def template_head_end(toks, i):
    """Index after the '>' closing the '<' at toks[i], counting nested angles outside
    parentheses; a ';', '{' or '}' ends it early (a comparison, not a template)."""
    depth = 0
    paren = 0
    while i < len(toks):
        t = toks[i].text
        if t in "([":
            paren += 1
        elif t in ")]":
            paren -= 1
        elif paren == 0 and t == "<":
            depth += 1
        elif paren == 0 and t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif t in (";", "{", "}"):
            return i
        i += 1
    return i


def qualified_before(toks, end):
    """The qualified name that ends just before index end: "a::b::c", "::c", "~A",
    "A<T>::f" written "A::f"; keywords are never part of it."""
    parts = []
    k = end - 1
    while k >= 0:
        t = toks[k]
        if t.kind != "id" or t.text in KEYWORDS:
            break
        parts.append(t.text)
        k -= 1
        if k >= 0 and toks[k].text == "~":
            parts.append("~")
            k -= 1
        if k >= 0 and toks[k].text == "::":
            parts.append("::")
            k -= 1
            if k >= 0 and toks[k].text == ">":  # a template's arguments: skipped
                depth = 0
                while k >= 0:
                    if toks[k].text == ">":
                        depth += 1
                    elif toks[k].text == "<":
                        depth -= 1
                        if depth == 0:
                            break
                    k -= 1
                k -= 1
            continue
        break
    return "".join(reversed(parts))


def strip_prefix(header):
    """A declaration's tokens without template heads, attributes and access labels."""
    out = []
    i = 0
    while i < len(header):
        t = header[i].text
        if t == "template" and i + 1 < len(header) and header[i + 1].text == "<":
            i = template_head_end(header, i + 1)
        elif t == "[" and i + 1 < len(header) and header[i + 1].text == "[":
            i = closing(header, i, "[", "]") + 1
        elif t in ACCESS and i + 1 < len(header) and header[i + 1].text == ":":
            i += 2
        else:
            out.append(header[i])
            i += 1
    return out


def top_level(header):
    """(index, token) of each token outside parentheses, brackets and template angles,
    an opening parenthesis included; the parentheses of attributes, alignas, decltype
    and their kind are left out."""
    depth = 0
    angle = 0
    for i, t in enumerate(header):
        x = t.text
        prev = header[i - 1] if i > 0 else None
        if x in "([":
            if depth == 0 and angle == 0 and not (prev is not None and prev.text in NOT_PARAMETERS):
                yield i, t
            depth += 1
        elif x in ")]":
            depth -= 1
        elif depth == 0:
            if x == "<" and prev is not None and prev.kind == "id" and prev.text != "operator":
                angle += 1
            elif x == ">" and angle > 0:
                angle -= 1
            elif angle == 0:
                yield i, t


def is_assignment(toks, i):
    """True when the '=' at toks[i] starts an initialiser (not part of an operator
    name or a comparison)."""
    before = toks[i - 1].text if i > 0 else ""
    after = toks[i + 1].text if i + 1 < len(toks) else ""
    return before != "operator" and before not in "=!<>+-*/%&|^" and after != "="


def classify(header):
    """('namespace' | 'class' | 'function' | 'init', name) of the '{' after header, and
    the ':' that starts a constructor's initialiser list in it (None when it has none)."""
    h = strip_prefix(header)
    if not h:
        return "init", "", None
    if h[0].text == "namespace":
        name = "".join(t.text for t in h[1:] if t.kind == "id" or t.text == "::")
        return "namespace", name or "(anonymous)", None
    if len(h) == 2 and h[0].text == "extern" and h[1].kind == "str":
        return "namespace", "", None
    # (an initialiser's '=' never reaches here: scan() reads it from the '=')
    paren = key = colon = None
    for i, t in top_level(h):
        if t.text == "(" and paren is None:
            paren = i
        elif t.text in CLASS_KEYS | {"enum"} and key is None:
            key = i
        elif t.text == ":" and paren is not None and colon is None:
            colon = i
    if paren is not None:
        ops = [i for i in range(paren + 1) if h[i].text == "operator"]
        if ops:
            op = ops[0]
            end = op + 1
            if end + 1 < len(h) and h[end].text == "(" and h[end + 1].text == ")":
                end += 2  # operator()
            while end < len(h) and h[end].text != "(":
                end += 1
            symbol = "".join(t.text for t in h[op + 1:end])
            owner = qualified_before(h, op - 1) + "::" if op > 1 and h[op - 1].text == "::" else ""
            return "function", owner + "operator" + (" " if symbol[:1].isalpha() else "") + symbol, \
                (h[colon] if colon is not None else None)
        return "function", qualified_before(h, paren), (h[colon] if colon is not None else None)
    if key is not None:
        if h[key].text == "enum":
            return "init", "", None
        name = ""
        for t in h[key + 1:]:
            if t.text in (":", "{"):
                break
            if t.kind == "id" and t.text not in ("final", "alignas"):
                name = t.text
        return "class", name, None
    return "init", qualified_before(h, len(h)), None


def member_chain(toks, i):
    """The object chain and name of a member call at toks[i]: "in.open", "a.b->open",
    "files[].open", "reader().open"."""
    parts = [toks[i].text]
    k = i - 1
    while k >= 1 and toks[k].text in (".", "->", "::"):
        parts.append(toks[k].text)
        k -= 1
        if toks[k].text in ("]", ")"):
            pair = {"]": "[", ")": "("}[toks[k].text]
            parts.append(pair + toks[k].text)
            depth = 0
            while k >= 0:
                if toks[k].text == pair:
                    depth -= 1
                    if depth == 0:
                        break
                elif toks[k].text in ("]", ")") and toks[k].text == {"[": "]", "(": ")"}[pair]:
                    depth += 1
                k -= 1
            k -= 1
        if k >= 0 and toks[k].kind == "id" and toks[k].text not in KEYWORDS:
            parts.append(toks[k].text)
            k -= 1
        else:
            break
    return "".join(reversed(parts))


def arguments(toks, i):
    """The number of arguments of the call whose '(' is toks[i]."""
    end = closing(toks, i, "(", ")")
    if end == i + 1:
        return 0
    depth = 0
    count = 1
    for k in range(i + 1, end):
        x = toks[k].text
        if x in "([{":
            depth += 1
        elif x in ")]}":
            depth -= 1
        elif x == "," and depth == 0:
            count += 1
    return count


class Context:
    """What a source may take from the others (the module's docstring): the macros whose
    expansion opens a file (name: True where it takes arguments), the names given to an
    opening type (name: the type as its alias writes it), and the members of each class
    that are of an opening type (class name: {member: its type as written})."""

    def __init__(self):
        self.macros = {}
        self.types = {}
        self.members = {}


def names_opening_type(q, aliases, ctx):
    """True when the qualified name q, as written, names an opening type: one of
    OPENING_TYPES (a qualified entry matched with its qualifiers, or brought in by a
    using-declaration of aliases), or a name ctx gives to one."""
    name = q.rsplit("::", 1)[-1]
    if name in ctx.types:
        return True
    full = aliases.get(name, "") if q == name else ""
    for t in OPENING_BY_LAST.get(name, ()):
        if "::" not in t or ("::" + q).endswith("::" + t) or ("::" + full).endswith("::" + t):
            return True
    return False


def opening_type(toks, i, aliases, ctx):
    """The opening type named by the identifier at toks[i] (its last part), as written;
    None when it names none."""
    q = qualified_before(toks, i + 1)
    return q if names_opening_type(q, aliases, ctx) else None


def type_written(toks):
    """The qualified name of the type the tokens write ("std::ifstream",
    "std::basic_ifstream" for "std::basic_ifstream<char>", cv-qualifiers and "typename"
    left out); None for anything else (a pointer, a reference, a function type)."""
    toks = [t for t in toks if t.text not in ("const", "volatile", "typename", "struct", "class")]
    end = len(toks)
    if end > 1 and toks[-1].text == ">":
        depth = 0
        for k in range(end - 1, -1, -1):
            if toks[k].text == ">":
                depth += 1
            elif toks[k].text == "<":
                depth -= 1
                if depth == 0:
                    end = k
                    break
        else:
            return None
    if end == 0 or toks[end - 1].kind != "id":
        return None
    q = qualified_before(toks, end)
    written = "".join(t.text for t in toks[:end])
    return q if q and written == q else None


def member_type(header, aliases, ctx):
    """(name, type as written) of a declaration "T name" of a variable or member whose
    type T opens what it is made with; None for any other."""
    h = [t for t in strip_prefix(header)
         if t.text not in ("mutable", "inline", "static", "thread_local", "constexpr", "extern")]
    if len(h) < 2 or h[-1].kind != "id" or h[-1].text in KEYWORDS:
        return None
    if h[0].text in ("using", "typedef", "friend"):
        return None
    q = type_written(h[:-1])
    if q is None or not names_opening_type(q, aliases, ctx):
        return None
    return h[-1].text, q


def made_with_arguments(toks, i):
    """True when the type named at toks[i] is made with arguments: "T(a)", "T{a}",
    "T v(a)", "T v{a}", "make_unique<T>(a)"."""
    j = i + 1
    if j < len(toks) and toks[j].text == ">":
        k = i
        while k >= 2 and toks[k - 1].text == "::" and toks[k - 2].kind == "id":
            k -= 2
        if k < 2 or toks[k - 1].text != "<" or toks[k - 2].text not in ("make_unique", "make_shared"):
            return False
        j += 1
    elif j < len(toks) and toks[j].kind == "id":
        j += 1
    return j + 1 < len(toks) and toks[j].text in ("(", "{") and toks[j + 1].text not in (")", "}")


def calls_in(toks, start, end, aliases, ctx):
    """(call key, line) of each call by name among toks[start:end]."""
    found = []
    for i in range(start, end):
        t = toks[i]
        if t.kind != "id":
            continue
        name = t.text
        prev = toks[i - 1] if i > 0 else None
        nxt = toks[i + 1].text if i + 1 < len(toks) else ""
        member = prev is not None and prev.text in (".", "->")
        if not member and name in ctx.macros and (prev is None or prev.text != "::"):
            if not ctx.macros[name] or nxt == "(":
                found.append((name, t.line))  # a macro whose expansion opens a file
            continue
        if not member and (i + 1 >= len(toks) or toks[i + 1].text != "::"):
            kind = opening_type(toks, i, aliases, ctx)
            if kind is not None:
                if made_with_arguments(toks, i):
                    found.append((kind, t.line))
                continue
        if member:
            if name in MEMBER and nxt == "(":
                found.append((member_chain(toks, i), t.line))
            continue
        if name not in SYSTEM and name not in PROJECT and name not in QUALIFIED_ONLY:
            continue
        q = qualified_before(toks, i + 1)
        if name in QUALIFIED_ONLY and not any(("::" + q).endswith("::" + p + name) for p in QUALIFIED_ONLY[name]):
            continue
        if nxt == "(":
            if q in ONE_ARGUMENT and arguments(toks, i + 1) != 1:
                continue
            if prev is not None and prev.kind == "id" and prev.text not in KEYWORDS and q == name:
                continue  # "Type name(": a declaration, not a call
            found.append((q, t.line))
        elif q != name and nxt in (")", ",", ";", "}"):
            # The routine itself handed on by its qualified name (a callback, a
            # pointer: "&::unlink", "ImFileCache::Imread"): counted as a call.
            found.append((q, t.line))
    return found


def using_aliases(toks):
    """{name: qualified name} of the using-declarations of a file ("using a::b::C;")."""
    aliases = {}
    for i, t in enumerate(toks):
        if t.text != "using" or i + 1 >= len(toks) or toks[i + 1].text == "namespace":
            continue
        j = i + 1
        while j < len(toks) and (toks[j].kind == "id" or toks[j].text == "::"):
            j += 1
        if j < len(toks) and toks[j].text == ";" and j > i + 2:
            full = "".join(x.text for x in toks[i + 1:j])
            aliases[toks[j - 1].text] = full
    return aliases


def type_aliases(toks):
    """(alias, type as written) of each "using A = T;" and "typedef T A;" of a source."""
    found = []
    for i, t in enumerate(toks):
        if t.text not in ("using", "typedef"):
            continue
        end = i + 1
        while end < len(toks) and toks[end].text not in (";", "{", "}"):
            end += 1
        if end >= len(toks) or toks[end].text != ";":
            continue
        if t.text == "using" and end - i > 3 and toks[i + 1].kind == "id" and toks[i + 2].text == "=":
            q = type_written(toks[i + 3:end])
            if q is not None:
                found.append((toks[i + 1].text, q))
        elif t.text == "typedef" and end - i > 2 and toks[end - 1].kind == "id":
            q = type_written(toks[i + 1:end - 1])
            if q is not None:
                found.append((toks[end - 1].text, q))
    return found


DEFINE = re.compile(r"#\s*define\s+([A-Za-z_]\w*)(\(?)(.*)", re.S)


def macro_definitions(directives):
    """(name, takes arguments, the tokens it expands to) of each "#define" among the
    preprocessor lines."""
    found = []
    for text in directives:
        m = DEFINE.match(text.replace("\\\n", " "))
        if not m:
            continue
        body = m.group(3)
        if m.group(2):
            close = body.find(")")
            body = body[close + 1:] if close >= 0 else ""
        found.append((m.group(1), bool(m.group(2)), tokenize(";" + body)[1:]))
    return found


class Source:
    """One source file as the scan reads it: its tokens, its using-declarations, its type
    aliases and its macros."""

    def __init__(self, text):
        directives = []
        self.toks = tokenize(text, directives)
        self.aliases = using_aliases(self.toks)
        self.types = type_aliases(self.toks)
        self.macros = macro_definitions(directives)


def learn(sources):
    """The Context of the sources together: the names of opening types and the macros
    that open, taken in turns until none is added (an alias of an alias, a macro using
    another), then the members of each class."""
    ctx = Context()
    changed = True
    while changed:
        changed = False
        for src in sources:
            for alias, q in src.types:
                if alias not in ctx.types and names_opening_type(q, src.aliases, ctx):
                    ctx.types[alias] = q
                    changed = True
            for name, takes_arguments, body in src.macros:
                if name in ctx.macros or name in ctx.types:
                    continue
                q = type_written(body)
                if not takes_arguments and q is not None and names_opening_type(q, src.aliases, ctx):
                    ctx.types[name] = q  # a macro that stands for an opening type
                    changed = True
                elif calls_in(body, 0, len(body), src.aliases, ctx):
                    ctx.macros[name] = takes_arguments
                    changed = True
    for src in sources:
        scan(src, ctx, ctx.members)  # the calls found are the next scan's
    return ctx


def scan(src, ctx, members=None):
    """(function, call key, line) of every call by name in one source; members, when
    given, receives the members of opening types of the classes the source defines, and
    nothing else is looked for."""
    if isinstance(src, str):
        src = Source(src)
        ctx = learn([src])
    toks = src.toks
    aliases = src.aliases
    results = []
    classes = []  # the names of the class scopes open (None for a namespace)
    start = 0     # the first token of the declaration being read
    paren = 0
    i = 0
    n = len(toks)

    def owner(name):
        outer = [c for c in classes if c]
        return "::".join(outer + ([name] if name else []))

    def take(name, first, last):
        if members is not None:
            return
        for key, line in calls_in(toks, first, last, aliases, ctx):
            results.append((owner(name), key, line))

    def member(first, last):
        """Notes the declaration toks[first:last] where it is a class member of an
        opening type; its (name, type) or None."""
        if not classes or classes[-1] is None or any(t.text == "static" for t in toks[first:last]):
            return None
        found = member_type(toks[first:last], aliases, ctx)
        if found is not None and members is not None:
            members.setdefault(classes[-1], {})[found[0]] = found[1]
        return found

    def constructed_members(name, first, last):
        """The members of opening types that the constructor name's initialiser list,
        toks[first:last], makes with arguments ("in_(path)", "in_{path}")."""
        parts = owner(name).split("::")
        if members is not None or len(parts) < 2 or parts[-1] != parts[-2]:
            return
        typed = ctx.members.get(parts[-2], {})
        depth = 0
        for k in range(first, last):
            x = toks[k].text
            if x in "([{":
                depth += 1
            elif x in ")]}":
                depth -= 1
            elif (depth == 0 and toks[k].kind == "id" and toks[k].text in typed and k + 2 < len(toks)
                  and toks[k - 1].text in (":", ",") and toks[k + 1].text in ("(", "{")
                  and toks[k + 2].text not in (")", "}")):
                results.append((owner(name), typed[toks[k].text], toks[k].line))

    while i < n:
        t = toks[i].text
        if t in ("(", "["):
            paren += 1
        elif t in (")", "]"):
            paren -= 1
        elif t == "template" and i + 1 < n and toks[i + 1].text == "<":
            i = template_head_end(toks, i + 1)
            continue
        elif t == ";" and paren <= 0:
            member(start, i)
            start, paren = i + 1, 0
        elif t == "}":
            if classes:
                classes.pop()
            start, paren = i + 1, 0
        elif t == "=" and paren <= 0 and is_assignment(toks, i):
            # An initialiser outside a function: up to its ';', or the '}' or ',' that
            # ends the enclosing list.
            end = i + 1
            depth = 0
            while end < n:
                x = toks[end].text
                if x in "({[":
                    depth += 1
                elif x in ")}]":
                    if depth == 0:
                        break
                    depth -= 1
                elif x in (";", ",") and depth == 0:
                    break
                end += 1
            member(start, i)
            header = strip_prefix(toks[start:i])
            k = len(header)
            while k > 0 and header[k - 1].kind != "id":
                k -= 1
            take(qualified_before(header, k), i + 1, end)
            i = end
            continue
        elif t == "{":
            kind, name, init_list = classify(toks[start:i])
            if paren > 0 or (init_list and (toks[i - 1].kind == "id" or toks[i - 1].text == ">")):
                # A braced value inside a declaration (a default argument, a member of a
                # constructor's initialiser list): part of the text before the body.
                i = closing(toks, i, "{", "}") + 1
                continue
            if kind in ("function", "init"):
                end = closing(toks, i, "{", "}")
                if init_list is not None:
                    # the calls of a constructor's initialiser list are its own, and so
                    # are the members it makes
                    colon = next(k for k in range(start, i) if toks[k] is init_list)
                    take(name, colon + 1, i)
                    constructed_members(name, colon + 1, i)
                if kind == "init":
                    # a variable or member of an opening type made with what the braces hold
                    made = member_type(toks[start:i], aliases, ctx)
                    if made is not None and end > i + 1:
                        results.append((owner(name), made[1], toks[i].line))
                    member(start, i)
                take(name, i + 1, end)
                i = end + 1
                start, paren = i, 0
                continue
            classes.append(name if kind == "class" else None)
            start, paren = i + 1, 0
        i += 1
    return results


def scan_tree(root):
    """{(file, function, call): [lines]} over the areas below root."""
    sources = {}
    for area in AREAS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, area)):
            dirnames.sort()
            for fn in sorted(filenames):
                if not fn.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, fn)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[os.path.relpath(path, root)] = Source(f.read())
    ctx = learn(list(sources.values()))
    found = {}
    for rel, src in sources.items():
        for func, key, line in scan(src, ctx):
            found.setdefault((rel, func, key), []).append(line)
    return found


def entry_text(rel, func, key, count):
    return f"{rel} | {func} | {key}{f' x{count}' if count > 1 else ''} |"


def read_allowlist(path):
    """{(file, function, call): (count, line number)}, and the errors of its layout."""
    entries = {}
    errors = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|", 3)]
            if len(fields) != 4 or not all(fields[:3]) or not fields[3]:
                errors.append(f"{path}:{number}: not \"file | function | call | reason\" with a reason: {line}")
                continue
            rel, func, call, _ = fields
            count = 1
            m = re.fullmatch(r"(.*\S)\s+x([0-9]+)", call)
            if m:
                call, count = m.group(1), int(m.group(2))
                if count < 2:
                    errors.append(f"{path}:{number}: a count below 2 is written without 'x': {line}")
            key = (rel, func, call)
            if key in entries:
                errors.append(f"{path}:{number}: a second entry for {rel} | {func} | {call}")
                continue
            entries[key] = (count, number)
    return entries, errors


def check(root, allowlist):
    found = scan_tree(root)
    entries, errors = read_allowlist(allowlist)
    for key in sorted(found):
        lines = found[key]
        where = f"(line {', '.join(map(str, lines))})"
        if key not in entries:
            errors.append(f"not in the allow-list: {entry_text(*key, len(lines))} {where}")
        elif entries[key][0] != len(lines):
            errors.append(f"{allowlist}:{entries[key][1]}: the function holds the call {len(lines)} "
                          f"time(s), the entry says {entries[key][0]}: {entry_text(*key, len(lines))} {where}")
    for key, (count, number) in sorted(entries.items(), key=lambda e: e[1][1]):
        if key not in found:
            errors.append(f"{allowlist}:{number}: stale entry, no such call: {' | '.join(key)}")
    if errors:
        print("File opens by name (tools/check_file_opens.py): every call that opens, creates, removes or "
              "renames a file by its name needs an entry in tools/file_opens_allowlist.txt with the reason "
              "it is safe where another user may write the folder.", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    print(f"file opens: {sum(len(v) for v in found.values())} calls, {len(entries)} entries, all listed")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "list":
        for (rel, func, key), lines in sorted(scan_tree(argv[2]).items()):
            print(f"{entry_text(rel, func, key, len(lines))}   # line {', '.join(map(str, lines))}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
