-- The archive's four tables for MySQL 8.0.17 or later: db/schema.sql with
-- MySQL's collations of the same meaning. NOT TESTED HERE: Debian 12 packages
-- no MySQL server, so the site's tests run on MariaDB only.
--
--   utf8mb4_nopad_bin      -> utf8mb4_0900_bin    keys, byte for byte
--   utf8mb4_uca1400_as_ci  -> utf8mb4_0900_as_ci  names and authors: case-blind,
--                                                 accent-aware
--   utf8mb4_bin            -> utf8mb4_bin         members' login names
--
-- One difference remains: MySQL's 0900 collations ignore no trailing
-- spaces, so two names that differ only in trailing spaces are two names
-- here and one on MariaDB. A text column's default must be an expression in
-- MySQL, hence DEFAULT ('').

CREATE TABLE page (
  id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  name VARCHAR(255) NOT NULL,
  author VARCHAR(255) NOT NULL,
  category VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  fictional_date DATETIME NOT NULL,
  publish_date DATETIME NOT NULL,
  edit_date DATETIME NOT NULL,
  dated BOOLEAN NOT NULL DEFAULT FALSE,
  `specific` BOOLEAN NOT NULL DEFAULT FALSE,
  published BOOLEAN NOT NULL DEFAULT FALSE,
  unlisted BOOLEAN NOT NULL DEFAULT FALSE,
  -- The page text. The site lists headers only and never reads it.
  content MEDIUMTEXT NOT NULL DEFAULT (''),
  -- The tag lists reach each of their pages through this key: one lookup
  -- per listed page.
  PRIMARY KEY (id),
  -- The all-pages and category lists: the three flags and the category are
  -- equality filters, and every listed column is in the index, so listing
  -- reads this index alone and never the rows with their content.
  KEY page_listing (published, unlisted, `specific`, category, name, author,
                    fictional_date, publish_date, edit_date, dated)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_as_ci;

-- A page may link to a tag more than once, and may (wrongly) have several
-- primary links: both are listed as they are, so no unique key forbids them.
CREATE TABLE page_tag (
  page_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  tag_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  `primary` BOOLEAN NOT NULL DEFAULT FALSE,
  -- Each page's primary link, joined into every list.
  KEY page_tag_page (page_id, `primary`, tag_id),
  -- The pages that carry a tag.
  KEY page_tag_tag (tag_id, page_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_as_ci;

-- Tag names are not unique: two tags may share a name.
CREATE TABLE tag (
  id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  type VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_bin NOT NULL,
  name VARCHAR(255) NOT NULL,
  disabled BOOLEAN NOT NULL DEFAULT FALSE,
  PRIMARY KEY (id),
  -- The lookup by name.
  KEY tag_name (name, disabled, type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_as_ci;

-- Members known to the site, by their wiki login name.
CREATE TABLE user (
  id VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  role VARCHAR(64) NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_as_ci;
