-- Converts an archive database made with an earlier schema (or by other
-- means) to the key comparison of db/schema.sql: page and tag ids, the links
-- between them, page.category and tag.type compare byte for byte, trailing
-- spaces included. Names, authors and members are left as they are. Safe to
-- apply more than once. The column types are those of db/schema.sql: strict
-- mode makes a value that does not fit stop the conversion instead of being
-- cut short.
--
-- On MySQL 8, write utf8mb4_0900_bin for utf8mb4_nopad_bin.

SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES');

ALTER TABLE page
  MODIFY id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  MODIFY category VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL;

ALTER TABLE page_tag
  MODIFY page_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  MODIFY tag_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL;

ALTER TABLE tag
  MODIFY id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  MODIFY type VARCHAR(32) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL;
