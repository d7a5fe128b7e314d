#!/usr/bin/python3
"""Writes SQL that fills the archive tables of db/schema.sql with a sample
archive: about 2,000 pages over the seven categories, 300 tags, their links
and a few members. The output is the same on every run.

    /usr/bin/python3 db/make_sample.py | mariadb ... DATABASE
    /usr/bin/python3 db/make_sample.py --pages 200000 --large | mariadb ...

With --large the archive has the shape of a big, long-lived one: a tag for
every 20 pages (300 at least), 1 to 8 tags a page, and tags used the way
real ones are, a few on many pages and most on few (Zipf-like: the tag of
rank k is drawn with weight 1/k).

The archive is realistic where the site's speed and escaping are concerned:
every page row carries a few KiB of content, names hold spaces, accents,
quotes, angle brackets and emoji, and a handful of names are hostile markup.
It also holds the oddities a real archive collects: unpublished, unlisted
and specific pages, pages without a primary tag or whose primary tag was
deleted, a page with two primary links, a disabled tag, two tags sharing a
name, a page outside the seven categories and a member without a role.
"""

import argparse
import datetime
import itertools
import random
import sys

CATEGORIES = [  # key, share of the pages in percent
    ("Story", 38), ("Background", 12), ("Document", 12), ("Item", 10),
    ("News", 10), ("Info", 9), ("OoC", 9),
]
TAG_TYPES = ["Location", "Character", "Event", "Organization", "Source"]
TAG_COUNTS = {"Location": 70, "Character": 100, "Event": 50, "Organization": 45, "Source": 35}

# Names that must show up as text on every page, never as markup or links.
HOSTILE_TAGS = [
    ("Character", '<script>alert("tag")</script>'),
    ("Location", '"><img src=x onerror=alert(1)>'),
    ("Source", "javascript:alert('tag')"),
    ("Event", "Tom & Jerry's <b>Feud</b>"),
]
HOSTILE_PAGES = [
    '<script>alert("page")</script>',
    "javascript:alert(document.cookie)",
    '</title><h1 onmouseover="alert(1)">Big</h1>',
    "A 'quoted' and \"double quoted\" & <em>marked</em> title",
]
AUTHORS = [
    "Aldric", "Brennan", "Cassia", "Dorian", "Elowen", "Fenwick", "Garrick",
    "Hestia", "Isolde", "Jareth", "Kestrel", "Lysander", "Morwenna", "Nerys",
    "Osric", "Perrin", "Quillon", "Rowena", "Soren", "Talia", "Ulric",
    "Vesper", "Wren", "Xanthe", "Yorick", "Zephyra", "Élodie Brûlé",
    "Søren Ægir", "Zoë 🌙", "Mårten Öström", "O'Connor", "\"Quill\" Mason",
    "<b>Mallory</b>", "javascript:alert('author')",
]
LOCATION_PARTS = (
    ["Old", "North", "Silver", "Hollow", "Crimson", "Misty", "High", "Sunken",
     "Café", "Zürich", "Ærø", "Château", "Île", "São"],
    ["Town Hall", "Harbour", "Gate", "Keep", "Market", "Bridge", "Lantern",
     "Woods", "Lumière", "Quay", "Abbey", "Crossing", "Spire", "Mill"],
)
CHARACTER_PARTS = (
    ["Sir", "Lady", "Captain", "Old", "Brother", "Mistress", "Young", "Doctor"],
    ["Aldous", "Brann", "Céleste", "Dagny", "Eamon", "Fiora", "Gwyn", "Hákon",
     "Ines", "Jörg", "Kaede", "Léa", "Maeve", "Niamh", "Oona", "Piet"],
    ["Blackwood", "O'Hara", "von Strauß", "the Bold", "Ashdown", "Dubois",
     "Nakamura", "Ferreira"],
)
EVENT_PARTS = (
    ["The Siege of", "The Fall of", "The Burning of", "The Night at",
     "The Treaty of", "The Flood at", "Festival of"],
    ["Hollowmere", "the Red Keep", "Port Avel", "Saint-Étienne", "the Quay",
     "Kharaz", "Lake Vœ", "Greymarch"],
)
ORGANIZATION_PARTS = (
    ["Guild of", "Order of", "House", "Brotherhood of", "Company of", "Circle of"],
    ["the Lantern", "Ashes", "Merchants", "the Tide", "Silent Bells",
     "Mages", "the \"Red\" Hand", "Cartographers"],
)
SOURCE_NAMES = [
    "Chronicle", "Ledger", "Letters", "Diary", "Almanac", "Codex", "Gazette",
    "Annals", "Broadsheet", "Journal",
]
EMOJI = ["🐉", "🌙", "🔥", "🗝️", "⚓", "🦄", "🏰", "📜", "⚔️", "🌊"]
BRACKETED = ["<Unknown>", "<North>", "<Redacted>", "<Sealed>"]
WORDS = (
    "the of and a to in is was that for on with as by at from his her their "
    "night river keep lantern storm oath crown blade harbour merchant letter "
    "road winter ember shadow council whisper tide stone market bell ash "
    "captain guild siege treaty forest tower ledger rumour coin banner"
).split()

SALT = "twsample"


def sql_text(value):
    if value is None:
        return "NULL"
    escaped = (value.replace("\\", "\\\\").replace("'", "\\'")
               .replace("\0", "\\0").replace("\x1a", "\\Z"))
    return "'" + escaped + "'"


def sql_bool(value):
    return "1" if value else "0"


def sql_time(value):
    return "'" + value.strftime("%Y-%m-%d %H:%M:%S") + "'"


class Sample:
    def __init__(self, pages, large=False):
        self.rng = random.Random(20170309)
        self.page_count = pages
        self.large = large
        self.ids = set()
        self.sentences = None

    def new_id(self):
        while True:
            value = "%024x" % self.rng.getrandbits(96)
            if value not in self.ids:
                self.ids.add(value)
                return value

    def pick(self, options):
        return options[self.rng.randrange(len(options))]

    def tag_name(self, tag_type, serial):
        r = self.rng
        if tag_type == "Location":
            name = self.pick(LOCATION_PARTS[0]) + " " + self.pick(LOCATION_PARTS[1])
        elif tag_type == "Character":
            name = " ".join(self.pick(part) for part in CHARACTER_PARTS)
        elif tag_type == "Event":
            name = self.pick(EVENT_PARTS[0]) + " " + self.pick(EVENT_PARTS[1])
        elif tag_type == "Organization":
            name = self.pick(ORGANIZATION_PARTS[0]) + " " + self.pick(ORGANIZATION_PARTS[1])
        else:
            name = "The %s of %s" % (self.pick(SOURCE_NAMES), self.pick(AUTHORS[:26]))
        roll = r.random()
        if roll < 0.08:
            name = self.pick(EMOJI) + " " + name
        elif roll < 0.12:
            name = name + " " + self.pick(BRACKETED)
        # The serial keeps names apart; a few tags share it on purpose below.
        name = "%s %d" % (name, serial)
        assert 1 <= len(name.encode()) <= 64, name
        return name

    def tags(self):
        result = []
        serial = 1
        scale = max(1, self.page_count // 20 // 300) if self.large else 1
        for tag_type in TAG_TYPES:
            for _ in range(TAG_COUNTS[tag_type] * scale):
                result.append({"id": self.new_id(), "type": tag_type,
                               "name": self.tag_name(tag_type, serial), "disabled": False})
                serial += 1
        # Replace a few generated tags by hand-made ones, keeping 300 in all.
        for index, (tag_type, name) in enumerate(HOSTILE_TAGS):
            result[index * 60 + 7].update(type=tag_type, name=name)
        result[3].update(type="Location", name="Old Town Hall")
        result[4].update(type="Location", name="Market_Square")  # cannot be reached by its URL form
        result[150].update(type="Event", name="Old Town Hall")  # shares a name with another tag
        result[200].update(name="Forgotten Rite", disabled=True)
        return result

    def content(self, title):
        r = self.rng
        target = r.randrange(2048, 6144)
        if self.large:
            return self.large_content(title, target)
        parts = ["== %s ==\n" % title]
        size = len(parts[0])
        while size < target:
            sentence = " ".join(self.pick(WORDS) for _ in range(r.randrange(6, 18)))
            line = sentence.capitalize() + ". "
            if r.random() < 0.1:
                line += "\n\n"
            parts.append(line)
            size += len(line)
        return "".join(parts)

    def large_content(self, title, target):
        # Sentences drawn from a fixed stock: a word at a time is too slow
        # for hundreds of thousands of pages.
        r = self.rng
        if self.sentences is None:
            self.sentences = []
            for _ in range(4000):
                sentence = " ".join(self.pick(WORDS) for _ in range(r.randrange(6, 18)))
                self.sentences.append(sentence.capitalize() + ". ")
        parts = ["== %s ==\n" % title]
        size = len(parts[0])
        while size < target:
            line = self.pick(self.sentences)
            if r.random() < 0.1:
                line += "\n\n"
            parts.append(line)
            size += len(line)
        return "".join(parts)

    def page_tags(self, enabled, cumulative):
        """1 to 4 distinct tags, any equally likely; with --large 1 to 8,
        the tag of rank k drawn with weight 1/k."""
        r = self.rng
        if not self.large:
            return r.sample(enabled, r.randrange(1, 5))
        want = r.randrange(1, 9)
        chosen, seen = [], set()
        while len(chosen) < want:
            for tag in r.choices(enabled, cum_weights=cumulative, k=want - len(chosen)):
                if tag["id"] not in seen:
                    seen.add(tag["id"])
                    chosen.append(tag)
        return chosen

    def pages(self, tags):
        r = self.rng
        keys = [key for key, _ in CATEGORIES]
        weights = [weight for _, weight in CATEGORIES]
        enabled = [t for t in tags if not t["disabled"]]
        disabled = [t for t in tags if t["disabled"]]
        deleted_tag_ids = [self.new_id() for _ in range(3)]
        cumulative = list(itertools.accumulate(1 / rank for rank in range(1, len(enabled) + 1)))
        pages, links = [], []
        base = datetime.datetime(2012, 1, 1)
        for n in range(self.page_count):
            page_id = self.new_id()
            category = r.choices(keys, weights)[0]
            if n in (500, 1500):
                category = "Archive"  # outside the seven categories
            if n % 400 == 17:
                name = HOSTILE_PAGES[(n // 400) % len(HOSTILE_PAGES)]
            else:
                name = "%s %s %d" % (self.pick(WORDS).capitalize(), self.pick(WORDS), n)
                if r.random() < 0.05:
                    name = self.pick(EMOJI) + " " + name
            fictional = datetime.datetime(1200, 1, 1) + datetime.timedelta(
                seconds=r.randrange(150 * 365 * 86400))
            published_at = base + datetime.timedelta(seconds=r.randrange(12 * 365 * 86400))
            edited_at = published_at + datetime.timedelta(seconds=r.randrange(400 * 86400))
            flag = r.random()
            pages.append({
                "id": page_id, "name": name, "author": self.pick(AUTHORS), "category": category,
                "fictional_date": fictional, "publish_date": published_at, "edit_date": edited_at,
                "dated": r.random() < 0.6,
                "published": not (flag < 0.04), "unlisted": 0.04 <= flag < 0.07,
                "specific": 0.07 <= flag < 0.10, "content": self.content(name),
            })
            chosen = self.page_tags(enabled, cumulative)
            if n % 97 == 5:
                primary = None  # links, but none of them primary
            elif n % 211 == 9:
                primary = self.pick(deleted_tag_ids)
            elif n % 151 == 3:
                primary = disabled[0]["id"]
            else:
                primary = chosen[0]["id"]
            if primary is not None and primary != chosen[0]["id"]:
                links.append((page_id, primary, True))
                chosen = chosen[1:] or chosen
            for index, tag in enumerate(chosen):
                links.append((page_id, tag["id"], index == 0 and primary == tag["id"]))
            if n in (42, 1042):
                links.append((page_id, self.pick(enabled)["id"], True))  # a second primary link
            if n == 77:
                links.append((page_id, chosen[-1]["id"], False))  # the same tag twice
        return pages, links

    def write(self, out):
        tags = self.tags()
        pages, links = self.pages(tags)
        users = [("Alice", "admin"), ("Bob", "member"), ("Élodie", "member"),
                 ("Zoë 🌙", "member"), ("Carol", None)]
        out.write("-- Generated by db/make_sample.py; do not edit.\n")
        out.write("SET NAMES utf8mb4;\nSTART TRANSACTION;\n")
        self.insert(out, "tag", "id,type,name,disabled",
                    ["(%s,%s,%s,%s)" % (sql_text(t["id"]), sql_text(t["type"]),
                                        sql_text(t["name"]), sql_bool(t["disabled"]))
                     for t in tags])
        self.insert(out, "page",
                    "id,name,author,category,fictional_date,publish_date,edit_date,"
                    "dated,`specific`,published,unlisted,content",
                    ["(%s)" % ",".join([
                        sql_text(p["id"]), sql_text(p["name"]), sql_text(p["author"]),
                        sql_text(p["category"]), sql_time(p["fictional_date"]),
                        sql_time(p["publish_date"]), sql_time(p["edit_date"]),
                        sql_bool(p["dated"]), sql_bool(p["specific"]),
                        sql_bool(p["published"]), sql_bool(p["unlisted"]),
                        sql_text(p["content"])]) for p in pages], batch=50)
        self.insert(out, "page_tag", "page_id,tag_id,`primary`",
                    ["(%s,%s,%s)" % (sql_text(p), sql_text(t), sql_bool(primary))
                     for p, t, primary in links])
        self.insert(out, "user", "id,role",
                    ["(%s,%s)" % (sql_text(i), sql_text(role)) for i, role in users])
        out.write("COMMIT;\n")

    @staticmethod
    def insert(out, table, columns, rows, batch=500):
        for start in range(0, len(rows), batch):
            out.write("INSERT INTO `%s` (%s) VALUES\n" % (table, columns))
            out.write(",\n".join(rows[start:start + batch]))
            out.write(";\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", type=int, default=2000, help="number of pages (default 2000)")
    parser.add_argument("--large", action="store_true",
                        help="the shape of a big archive: more tags, 1-8 a page, Zipf-like use")
    args = parser.parse_args()
    out = open(sys.stdout.fileno(), "w", encoding="utf-8", newline="\n", closefd=False)
    Sample(args.pages, args.large).write(out)
    out.flush()


if __name__ == "__main__":
    main()
