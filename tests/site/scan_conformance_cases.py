# Makes scan_conformance_cases.inc from the html5lib-tests tokenizer cases; run it in the
# suite's tokenizer folder: python3 scan_conformance_cases.py > scan_conformance_cases.inc
import json, sys
files = ["test1","test2","test3","test4","contentModelFlags","escapeFlag","entities","domjs","pendingSpecChanges","unicodeChars"]
states = {"Data state":"D","PLAINTEXT state":"P","RCDATA state":"C","RAWTEXT state":"R","Script data state":"S"}
def lit(b):
    out=[]
    for x in b:
        if 32 <= x < 127 and x not in (34, 92, 63):
            out.append(chr(x))
        else:
            out.append('\\%03o' % x)
    return '"' + ''.join(out) + '"sv'
seen=set(); rows=[]
for f in files:
    for t in json.load(open(f+".test")).get("tests", []):
        if t.get("doubleEscaped"): continue
        inp = t["input"]
        if '<' not in inp: continue
        # Doctypes end at their first '>' whatever they hold: keep only the cases that show it.
        if inp[:9].lower() == "<!doctype" and '>' not in inp[:-1]: continue
        try: bi = inp.encode('utf-8')
        except UnicodeEncodeError: continue
        toks=[]
        for tok in t["output"]:
            if tok[0]=="StartTag":
                s = "<" + tok[1]
                for k,v in tok[2].items(): s += "\x1f" + k + "=" + v
                if len(tok)>3 and tok[3]: s += "\x1f/"
                toks.append(s)
            elif tok[0]=="EndTag":
                toks.append("</"+tok[1])
        exp = "\n".join(toks)
        try: be = exp.encode('utf-8')
        except UnicodeEncodeError: continue
        for st in t.get("initialStates", ["Data state"]):
            if st not in states: continue
            key=(bi, st, t.get("lastStartTag",""))
            if key in seen: continue
            seen.add(key)
            rows.append('    {%s, \'%s\', %s, %s},' % (lit(bi), states[st], lit(t.get("lastStartTag","").encode()), lit(be)))
print(len(rows), file=sys.stderr)
HEADER = """// Tokenizer cases from the html5lib-tests suite (tokenizer/*.test, MIT licence, copyright
// James Graham, Geoffrey Sneddon and other contributors), reduced to what decides where
// tags and attributes lie: each case's input, initial state (D data, P plaintext,
// C RCDATA, R RAWTEXT, S script data), last start tag, and the start and end tags it
// must give, one a line ("<name" + "\\x1f" name=value per attribute + "\\x1f/" when
// self-closing, or "</name"). Made by scan_conformance_cases.py.
"""
sys.stdout.write(HEADER + "\n".join(rows)+"\n")
