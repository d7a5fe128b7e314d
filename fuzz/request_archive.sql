-- The small archive the request target lists: a few pages and tags with
-- markup in their names, and the member whose session it signs in with.
INSERT INTO tag (id, type, name, disabled) VALUES
  ('t1', 'Location', 'Dark Forest', 0),
  ('t2', 'Character', '<script>alert("tag")</script>', 0),
  ('t3', 'Location', 'Old Town', 1);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, published, unlisted) VALUES
  ('p1', 'Into the Dark Forest', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0),
  ('p2', 'Forest News', '"><img src=x onerror=alert(1)>', 'News', '1203-07-01 00:00:00', '2017-05-01 10:00:00', '2017-05-01 10:00:00', 0, 0, 1, 0),
  ('p3', 'Old Town Ledger', 'cid', 'Item', '9999-12-31 23:59:59', '2017-06-01 10:00:00', '2017-06-01 10:00:00', 0, 0, 1, 0);
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES
  ('p1', 't1', 1), ('p2', 't1', 1), ('p2', 't2', 0), ('p3', 't3', 1);
INSERT INTO user (id, role) VALUES ('alice', 'archivist');
