-- The archive's four tables. The site never changes the schema itself: load
-- this file into an empty database (see db/README.md) before the site starts.
-- It needs MariaDB 10.10 or later (utf8mb4_uca1400_as_ci); for MySQL 8 use
-- db/schema-mysql8.sql.
--
-- Keys compare byte for byte, trailing spaces included (utf8mb4_nopad_bin;
-- on MySQL 8 utf8mb4_0900_bin): page and tag ids, the links between them, a
-- page's category and a tag's type, so that "story" or "Story " is no
-- category and "red " is another tag than "red". Names and authors compare
-- without regard to letter case but with regard to accents, and tell every
-- emoji apart (utf8mb4_uca1400_as_ci; the older general and unicode
-- collations treat all emoji as one character). Members' login names compare
-- by case but ignore trailing spaces (utf8mb4_bin), as a phone keyboard may
-- add one after the name.

CREATE TABLE page (
  id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  name VARCHAR(255) NOT NULL,
  author VARCHAR(255) NOT NULL,
  category VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  fictional_date DATETIME NOT NULL,
  publish_date DATETIME NOT NULL,
  edit_date DATETIME NOT NULL,
  dated BOOLEAN NOT NULL DEFAULT FALSE,
  `specific` BOOLEAN NOT NULL DEFAULT FALSE,
  published BOOLEAN NOT NULL DEFAULT FALSE,
  unlisted BOOLEAN NOT NULL DEFAULT FALSE,
  -- The page text. The site lists headers only and never reads it.
  content MEDIUMTEXT NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  -- The all-pages and category lists: the three flags and the category are
  -- equality filters, and every listed column is in the index, so listing
  -- reads this index alone and never the rows with their content.
  KEY page_listing (published, unlisted, `specific`, category, name, author,
                    fictional_date, publish_date, edit_date, dated),
  -- The tag lists reach each of their pages by id through this index, which
  -- holds every listed column, so that a tag's list never reads the rows
  -- with their content (their statements keep the primary key out of it);
  -- a search of a list reads it whole, in id order.
  KEY page_header (id, name, author, category, fictional_date, publish_date, edit_date, dated,
                   published, unlisted, `specific`),
  -- Lists read a slice at a time (the API, long lists): the listed pages
  -- in id order from a cursor, and the newest first for the feeds, each
  -- found without reading the pages before the slice.
  KEY page_by_id (published, unlisted, `specific`, id),
  KEY page_by_category_id (published, unlisted, `specific`, category, id),
  KEY page_newest (published, unlisted, `specific`, publish_date DESC, id, category)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;

-- A page may link to a tag more than once, and may (wrongly) have several
-- primary links: both are listed as they are, so no unique key forbids them.
CREATE TABLE page_tag (
  page_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  tag_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  `primary` BOOLEAN NOT NULL DEFAULT FALSE,
  -- Each page's primary link, joined into every list.
  KEY page_tag_page (page_id, `primary`, tag_id),
  -- The pages that carry a tag.
  KEY page_tag_tag (tag_id, page_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;

-- Tag names are not unique: two tags may share a name.
CREATE TABLE tag (
  id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  type VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  name VARCHAR(255) NOT NULL,
  disabled BOOLEAN NOT NULL DEFAULT FALSE,
  PRIMARY KEY (id),
  -- The lookup by name.
  KEY tag_name (name, disabled, type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;

-- Members known to the site, by their wiki login name.
CREATE TABLE user (
  id VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  role VARCHAR(64) NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;
