#!/usr/bin/python3
"""Checks an Atom 1.0 document (RFC 4287) with a real XML parser.

Usage: atom_check.py FILE

Parses FILE with expat (xml.etree), which refuses anything that is not
well-formed XML 1.0, then checks the rules of RFC 4287 that a feed of page
headers can break. On success prints the feed as JSON on standard output and
exits 0; otherwise prints the faults on standard error and exits 1.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2005/Atom}"
XML_BASE = "{http://www.w3.org/XML/1998/namespace}base"
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
ABSOLUTE = re.compile(r"^https?://[^/?#@\s]+(/|$)")


def check(path):
    faults = []
    with open(path, "rb") as f:
        data = f.read()
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        return None, ["not well-formed XML: %s" % e]
    if root.tag != NS + "feed":
        return None, ["the root element is %s, not atom:feed" % root.tag]

    def one(parent, name, where):
        found = parent.findall(NS + name)
        if len(found) != 1:
            faults.append("%s has %d atom:%s elements, not one" % (where, len(found), name))
            return None
        return found[0]

    def text(parent, name, where):
        e = one(parent, name, where)
        return None if e is None else (e.text or "")

    def date(parent, name, where, required=True):
        found = parent.findall(NS + name)
        if not found and not required:
            return None
        value = text(parent, name, where)
        if value is not None and not RFC3339.match(value):
            faults.append("%s: atom:%s %r is not an RFC 3339 date" % (where, name, value))
        return value

    def links(parent):
        return [(l.get("rel", "alternate"), l.get("type"), l.get("href")) for l in parent.findall(NS + "link")]

    # A link is relative to the site's root, or an absolute http(s) URL
    # with a host; no other scheme, and no scheme-relative "//host".
    def relative(href, where):
        if href is None:
            faults.append("%s: a link without href" % where)
        elif href.startswith("//"):
            faults.append("%s: %r is scheme-relative" % (where, href))
        elif SCHEME.match(href) and not ABSOLUTE.match(href):
            faults.append("%s: %r is neither relative nor http(s) with a host" % (where, href))

    base = root.get(XML_BASE)
    if base is not None:
        relative(base, "xml:base")
    feed = {
        "base": base,
        "id": text(root, "id", "the feed"),
        "title": text(root, "title", "the feed"),
        "updated": date(root, "updated", "the feed"),
        "links": links(root),
        "entries": [],
    }
    for rel, _, href in feed["links"]:
        relative(href, "the feed's %s link" % rel)
    if not any(rel == "self" for rel, _, _ in feed["links"]):
        faults.append("the feed has no self link")
    feed_author = root.findall(NS + "author")

    seen = set()
    for i, entry in enumerate(root.findall(NS + "entry")):
        where = "entry %d" % i
        e = {
            "id": text(entry, "id", where),
            "title": text(entry, "title", where),
            "updated": date(entry, "updated", where),
            "published": date(entry, "published", where, required=False),
            "authors": [a.findtext(NS + "name") for a in entry.findall(NS + "author")],
            "categories": [[c.get("scheme"), c.get("term"), c.get("label")] for c in entry.findall(NS + "category")],
            "links": links(entry),
        }
        if e["id"] in seen:
            faults.append("%s repeats the id %r" % (where, e["id"]))
        seen.add(e["id"])
        if not e["authors"] and not feed_author:
            faults.append("%s has no author" % where)
        if any(name is None for name in e["authors"]):
            faults.append("%s has an author without a name" % where)
        if any(c[1] is None for c in e["categories"]):
            faults.append("%s has a category without a term" % where)
        if entry.find(NS + "content") is None and not any(rel == "alternate" for rel, _, _ in e["links"]):
            faults.append("%s has neither content nor an alternate link" % where)
        alternates = [(t, h) for rel, t, h in e["links"] if rel == "alternate"]
        if len(alternates) != len(set(t for t, _ in alternates)):
            faults.append("%s has two alternate links of one type" % where)
        for rel, _, href in e["links"]:
            relative(href, "%s's %s link" % (where, rel))
        feed["entries"].append(e)
    return feed, faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    feed, faults = check(sys.argv[1])
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    json.dump(feed, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
