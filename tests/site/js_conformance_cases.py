# Makes js_conformance_cases.inc from the esprima test fixtures (test/fixtures: each
# NAME.js or NAME.module.js with the tokens of NAME.tree.json or NAME.tokens.json); run it
# in the suite's fixtures folder:
#   python3 js_conformance_cases.py > js_conformance_cases.inc
import json, os, sys
KINDS = {"Boolean": "N", "Identifier": "N", "Keyword": "N", "Null": "N", "Numeric": "0",
         "Punctuator": "P", "String": "S", "RegularExpression": "R", "Template": "T"}
def lit(b):
    out = []
    for x in b:
        if 32 <= x < 127 and x not in (34, 92, 63):
            out.append(chr(x))
        else:
            out.append('\\%03o' % x)
    return '"' + ''.join(out) + '"sv'
# Cases esprima reads only by recovering from an error (a regular expression that does not
# end, read as division): such text is no script, and site mode lists its strings rather
# than read them.
RECOVERED = {"tokenize/migrated_0005.js", "tokenize/migrated_0006.js",
             "tokenize/migrated_0007.js", "tokenize/migrated_0011.js",
             "tokenize/migrated_0014.js", "tokenize/migrated_0015.js",
             "tokenize/single_slash.js"}
rows = []
for folder, dirs, files in sorted(os.walk(".")):
    dirs.sort()
    if "JSX" in folder or "tolerant-parse" in folder:
        continue
    for f in sorted(files):
        if not f.endswith(".js") or f.endswith(".source.js"):
            continue
        if os.path.join(folder, f)[2:] in RECOVERED:
            continue
        stem = f[:-3]
        module = stem.endswith(".module")
        tokens = None
        for suffix in (".tree.json", ".tokens.json"):
            path = os.path.join(folder, stem + suffix)
            if os.path.exists(path):
                data = json.load(open(path, encoding="utf-8"))
                tokens = data if isinstance(data, list) else data.get("tokens")
                break
        if not tokens or any("range" not in t or t["type"] not in KINDS for t in tokens):
            continue
        src = open(os.path.join(folder, f), encoding="utf-8", newline="").read()
        if any(ord(c) > 0xFFFF for c in src):
            continue  # ranges count UTF-16 units
        def at(i):
            return len(src[:i].encode("utf-8"))
        expected = " ".join("%s%d,%d" % (KINDS[t["type"]], at(t["range"][0]), at(t["range"][1]))
                            for t in tokens)
        rows.append('    {%s, %s, %s, %s},' % (lit(os.path.join(folder, f)[2:].encode()),
                                              "true" if module else "false",
                                              lit(src.encode("utf-8")), lit(expected.encode())))
print(len(rows), file=sys.stderr)
HEADER = """// Tokenizer cases from the esprima test fixtures (test/fixtures, BSD licence, copyright
// JS Foundation and other contributors): each fixture's name, whether it is a module, its
// source, and the tokens it must give, as kind and byte range: N name, 0 number,
// P punctuator, S string, R regular expression, T template piece. Made by
// js_conformance_cases.py.
"""
sys.stdout.write(HEADER + "\n".join(rows) + "\n")
