-- The secondary indexes of db/schema.sql, for an archive database whose
-- tables were made without them. Safe to apply more than once.

ALTER TABLE page
  ADD KEY IF NOT EXISTS page_listing (published, unlisted, `specific`, category, name, author,
                                      fictional_date, publish_date, edit_date, dated),
  ADD KEY IF NOT EXISTS page_header (id, name, author, category, fictional_date, publish_date,
                                     edit_date, dated, published, unlisted, `specific`),
  ADD KEY IF NOT EXISTS page_by_id (published, unlisted, `specific`, id),
  ADD KEY IF NOT EXISTS page_by_category_id (published, unlisted, `specific`, category, id),
  ADD KEY IF NOT EXISTS page_newest (published, unlisted, `specific`, publish_date DESC, id, category);

ALTER TABLE page_tag
  ADD KEY IF NOT EXISTS page_tag_page (page_id, `primary`, tag_id),
  ADD KEY IF NOT EXISTS page_tag_tag (tag_id, page_id);

ALTER TABLE tag
  ADD KEY IF NOT EXISTS tag_name (name, disabled, type);
