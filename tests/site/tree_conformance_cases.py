# Makes tree_conformance_cases.inc from the html5lib-tests tree-construction cases; run it
# in the suite's tree-construction folder:
#   python3 tree_conformance_cases.py > tree_conformance_cases.inc
# Keeps the documents (not fragments, scripting on or either) that hold raw text, RCDATA,
# script data, plaintext or SVG and MathML, and some attribute: what decides whether a tag
# with attributes is a tag or text. Each row: the input, and the elements with attributes
# of the tree, one a line, as "name attr,attr" (names lower-cased, attributes sorted).
import glob, re, sys

KEYS = ("<script", "<style", "<textarea", "<title", "<xmp", "<iframe", "<noembed",
        "<noframes", "<noscript", "<plaintext", "<svg", "<math", "<![cdata[")
def tests(path):
    text = open(path, encoding="utf-8").read()
    for block in ("\n" + text).split("\n\n#data\n"):
        if not block.strip():
            continue
        block = block[len("#data\n"):] if block.startswith("#data\n") else block
        data, _, rest = block.partition("\n#errors\n")
        yield data, rest

def elements(rest):
    rest = "\n" + rest
    lines = rest.split("\n#document\n", 1)[1].split("\n") if "\n#document\n" in rest else []
    out, current, depth = [], None, -1
    for line in lines:
        if not line.startswith("| "):
            continue
        body = line[2:]
        indent = len(body) - len(body.lstrip(" "))
        body = body.lstrip(" ")
        m = re.match(r'<(?:svg |math )?([^>\s]+)>$', body)
        if m:
            if current and current[1]:
                out.append(current)
            current, depth = (m.group(1).lower(), []), indent
            continue
        m = re.match(r'([^=\s"<]+(?: [^=\s]+)?)="', body)
        if current and m and indent == depth + 2:
            current[1].append(m.group(1).lower().replace(" ", ":"))
            continue
        if current and current[1]:
            out.append(current)
        current = None
    if current and current[1]:
        out.append(current)
    return sorted(set(name + " " + ",".join(sorted(attrs)) for name, attrs in out))

def lit(s):
    b = s.encode("utf-8")
    return '"' + ''.join(chr(x) if 32 <= x < 127 and x not in (34, 92, 63) else '\\%03o' % x
                         for x in b) + '"sv'

rows, seen = [], set()
for path in sorted(glob.glob("*.dat")):
    for data, rest in tests(path):
        low = data.lower()
        if "#document-fragment" in rest or "#script-off" in rest:
            continue
        if not any(k in low for k in KEYS) or "=" not in data:
            continue
        if data in seen:
            continue
        seen.add(data)
        rows.append("    {%s, %s}," % (lit(data), lit("\n".join(elements(rest)))))
print(len(rows), file=sys.stderr)
sys.stdout.write("""// Tree-construction cases from the html5lib-tests suite (tree-construction/*.dat, MIT
// licence, copyright James Graham, Geoffrey Sneddon and other contributors), reduced to
// what decides which tags are read as tags: documents with raw text, RCDATA, script data,
// plaintext or SVG and MathML, each with the elements of its tree that have attributes,
// one a line ("name attr,attr", lower-cased, sorted). Made by tree_conformance_cases.py.
""" + "\n".join(rows) + "\n")
