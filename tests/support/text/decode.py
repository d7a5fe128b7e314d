#!/usr/bin/python3
"""Reads escaped text back with a real parser.

Usage: decode.py KIND FILE

FILE holds one document of KIND, made of the escaped cases in order:
  xml   <cases><c a="CASE">CASE</c>...</cases>, read by expat (xml.etree)
  json  ["CASE", ...], read by the json module
  html  <p title="CASE">CASE</p>... , read by html.parser
The file must be valid UTF-8. Prints a JSON list on standard output: for
xml and html, [attribute, text] of each case; for json, each string. A
document the parser refuses prints the fault on standard error, exit 1.
"""
import html.parser
import json
import sys
import xml.etree.ElementTree as ET


class Paragraphs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cases = []
        self.open = False

    def handle_starttag(self, tag, attrs):
        if tag != "p" or self.open:
            raise ValueError("unexpected <%s>" % tag)
        self.cases.append([dict(attrs).get("title"), ""])
        self.open = True

    def handle_endtag(self, tag):
        if tag != "p" or not self.open:
            raise ValueError("unexpected </%s>" % tag)
        self.open = False

    def handle_data(self, data):
        if not self.open:
            raise ValueError("text outside a case: %r" % data)
        self.cases[-1][1] += data


def decode(kind, data):
    text = data.decode("utf-8")
    if kind == "xml":
        root = ET.fromstring(data)
        return [[c.get("a"), c.text or ""] for c in root]
    if kind == "json":
        value = json.loads(text)
        if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
            raise ValueError("not a list of strings")
        return value
    if kind == "html":
        parser = Paragraphs()
        parser.feed(text)
        parser.close()
        if parser.open:
            raise ValueError("a case is not closed")
        return parser.cases
    raise ValueError("unknown kind %r" % kind)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    try:
        cases = decode(sys.argv[1], data)
    except (ValueError, ET.ParseError) as e:
        print("%s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    json.dump(cases, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
