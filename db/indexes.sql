-- The secondary indexes of db/schema.sql, for an archive database whose
-- tables were made without them. Safe to apply more than once.

ALTER TABLE page
  ADD KEY IF NOT EXISTS page_listing (published, unlisted, `specific`, category, name, author,
                                      fictional_date, publish_date, edit_date, dated),
  ADD KEY IF NOT EXISTS page_header (id, name, author, category, fictional_date, publish_date,
                                     edit_date, dated);

ALTER TABLE page_tag
  ADD KEY IF NOT EXISTS page_tag_page (page_id, `primary`, tag_id),
  ADD KEY IF NOT EXISTS page_tag_tag (tag_id, page_id);

ALTER TABLE tag
  ADD KEY IF NOT EXISTS tag_name (name, disabled, type);
