// db/schema.sql, db/indexes.sql and the sample archive against the private
// MariaDB server.
#include <algorithm>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/header.h"
#include "model/header_sql.h"
#include "model/tag.h"
#include "support/db/test_db.h"

namespace model {
namespace {

using ::testing::Contains;
using ::testing::Field;

class SchemaTest : public support::db::DatabaseTest {
 protected:
  HeaderRuns runs;

  std::vector<std::string> column(std::string_view sql, std::vector<std::string> args = {}) {
    auto rows = pool().Query(sql, std::move(args));
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<std::string> values;
    std::string value;
    while (rows && rows->Next().value_or(false) && rows->Scan(value)) values.push_back(value);
    return values;
  }

  // Every secondary index column as "table.index#position:column".
  std::vector<std::string> secondaryIndexes() {
    return column(
        "SELECT CONCAT(table_name, '.', index_name, '#', seq_in_index, ':', column_name)"
        " FROM information_schema.statistics WHERE table_schema = ? AND index_name <> 'PRIMARY'"
        " ORDER BY table_name, index_name, seq_in_index",
        {db().Name()});
  }
};

TEST_F(SchemaTest, IndexesFileMatchesTheSchema) {
  const auto fromSchema = secondaryIndexes();
  ASSERT_FALSE(fromSchema.empty());
  for (const auto& table : {"page", "page_tag", "tag", "user"}) {
    for (const auto& index : column("SELECT DISTINCT index_name FROM information_schema.statistics"
                                    " WHERE table_schema = ? AND table_name = ?"
                                    " AND index_name <> 'PRIMARY'",
                                    {db().Name(), table})) {
      Run(std::string("ALTER TABLE `") + table + "` DROP INDEX `" + index + "`");
    }
  }
  ASSERT_TRUE(secondaryIndexes().empty());
  auto indexes = support::db::SourceFile("db/indexes.sql");
  ASSERT_TRUE(indexes.has_value()) << indexes.error().message;
  Run(*indexes);
  EXPECT_EQ(secondaryIndexes(), fromSchema);
  Run(*indexes);  // a second run changes nothing
  EXPECT_EQ(secondaryIndexes(), fromSchema);
}

TEST_F(SchemaTest, IdentifiersAreUnique) {
  Run("INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date)"
      " VALUES ('p', 'n', 'a', 'Story', NOW(), NOW(), NOW());"
      "INSERT INTO tag (id, type, name) VALUES ('t', 'Event', 'Same'), ('u', 'Event', 'Same');"
      "INSERT INTO user (id, role) VALUES ('Bob', NULL), ('bob', 'member')");
  for (const char* sql : {"INSERT INTO page (id, name, author, category, fictional_date,"
                          " publish_date, edit_date) VALUES ('p', 'n', 'a', 'Story', NOW(),"
                          " NOW(), NOW())",
                          "INSERT INTO tag (id, type, name) VALUES ('t', 'Event', 'Other')",
                          "INSERT INTO user (id, role) VALUES ('Bob', 'member')"}) {
    auto inserted = pool().Exec(sql);
    ASSERT_FALSE(inserted.has_value()) << sql;
    EXPECT_THAT(inserted.error().message, ::testing::StartsWith("Duplicate entry"));
  }
}

TEST_F(SchemaTest, UpgradeFileGivesAnOlderArchiveTheSchemasKeys) {
  auto columns = [&] {
    return column(
        "SELECT CONCAT_WS(' ', CONCAT(table_name, '.', column_name), column_type,"
        " IFNULL(collation_name, '-'), is_nullable) FROM information_schema.columns"
        " WHERE table_schema = ? ORDER BY table_name, ordinal_position",
        {db().Name()});
  };
  const auto fromSchema = columns();
  ASSERT_FALSE(fromSchema.empty());
  // The keys as the earlier schema made them: padded binary ids, and the
  // category and type in the tables' case-insensitive collation.
  Run("ALTER TABLE page MODIFY id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,"
      " MODIFY category VARCHAR(32) NOT NULL;"
      "ALTER TABLE page_tag MODIFY page_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,"
      " MODIFY tag_id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL;"
      "ALTER TABLE tag MODIFY id VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,"
      " MODIFY type VARCHAR(32) NOT NULL;"
      "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, published)"
      " VALUES ('p ', 'n', 'a', 'story', NOW(), NOW(), NOW(), 1);"
      "INSERT INTO tag (id, type, name) VALUES ('t', 'event', 'Same')");
  ASSERT_NE(columns(), fromSchema);
  ASSERT_EQ(column("SELECT COUNT(*) FROM page WHERE category = 'Story'"), std::vector<std::string>{"1"});

  auto upgrade = support::db::SourceFile("db/upgrade.sql");
  ASSERT_TRUE(upgrade.has_value()) << upgrade.error().message;
  Run(*upgrade);
  EXPECT_EQ(columns(), fromSchema);
  Run(*upgrade);  // a second run changes nothing
  EXPECT_EQ(columns(), fromSchema);
  // The rows are kept as they were, and now compare exactly.
  EXPECT_EQ(column("SELECT CONCAT('[', id, '] ', category) FROM page"), std::vector<std::string>{"[p ] story"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM page WHERE category = 'Story' OR id = 'p'"), std::vector<std::string>{"0"});
  EXPECT_EQ(column("SELECT type FROM tag WHERE id = 't'"), std::vector<std::string>{"event"});
}

TEST_F(SchemaTest, UpgradeStopsRatherThanCutAnIdentifier) {
  const std::string longID(70, 'x');
  Run("ALTER TABLE page MODIFY id VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL;"
      "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date)"
      " VALUES ('" +
      longID + "', 'n', 'a', 'Story', NOW(), NOW(), NOW())");
  auto upgrade = support::db::SourceFile("db/upgrade.sql");
  ASSERT_TRUE(upgrade.has_value()) << upgrade.error().message;
  // Even on a server whose mode would cut the value short with a warning.
  Run("SET SESSION sql_mode = ''");
  auto done = db().Run(*upgrade);
  ASSERT_FALSE(done.has_value());
  EXPECT_THAT(done.error().message, ::testing::HasSubstr("id"));
  EXPECT_EQ(column("SELECT id FROM page"), std::vector<std::string>{longID});
}

// Keys compare byte for byte, trailing spaces included; names do not.
struct KeyCase {
  std::string name, sql;
  std::vector<std::string> args, want;
};

class SchemaKeys : public SchemaTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    Run("INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, published) VALUES"
        " ('exact', 'Exact', 'ann', 'Story', NOW(), NOW(), NOW(), 1),"
        " ('lower', 'Lower', 'ann', 'story', NOW(), NOW(), NOW(), 1),"
        " ('padded', 'Padded', 'ann', 'Story ', NOW(), NOW(), NOW(), 1),"
        " ('upper', 'Upper', 'ann', 'STORY', NOW(), NOW(), NOW(), 1),"
        " ('red ', 'Red padded', 'Ann', 'Story', NOW(), NOW(), NOW(), 1);"
        "INSERT INTO tag (id, type, name) VALUES ('red', 'Location', 'Red Hall'), ('red ', 'Location ', 'Red Hall '),"
        " ('Red', 'location', 'Other');"
        "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('exact', 'red', 0), ('lower', 'red', 0),"
        " ('padded', 'red ', 0), ('red ', 'Red', 0);"
        "INSERT INTO user (id, role) VALUES ('bob', 'archivist')");
  }
};

TEST_P(SchemaKeys, CompareAsTheColumnsCollationSays) {
  EXPECT_EQ(column(GetParam().sql, GetParam().args), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemaKeys,
    ::testing::Values(
        KeyCase{"category", "SELECT id FROM page WHERE category = ? ORDER BY id", {"Story"}, {"exact", "red "}},
        KeyCase{"page_id", "SELECT name FROM page WHERE id = ?", {"red"}, {}},
        KeyCase{"page_id_padded", "SELECT name FROM page WHERE id = ?", {"red "}, {"Red padded"}},
        KeyCase{"tag_id", "SELECT name FROM tag WHERE id = ?", {"red"}, {"Red Hall"}},
        KeyCase{"tag_id_padded", "SELECT name FROM tag WHERE id = ?", {"red "}, {"Red Hall "}},
        KeyCase{"link_tag_id",
                "SELECT page_id FROM page_tag WHERE tag_id = ? ORDER BY page_id",
                {"red"},
                {"exact", "lower"}},
        KeyCase{"link_page_id", "SELECT tag_id FROM page_tag WHERE page_id = ?", {"red"}, {}},
        KeyCase{"tag_type", "SELECT id FROM tag WHERE type = ?", {"Location"}, {"red"}},
        // Names and authors keep their case- and padding-blind comparison.
        KeyCase{"tag_name", "SELECT id FROM tag WHERE name = ? ORDER BY id", {"red hall"}, {"red", "red "}},
        KeyCase{"author", "SELECT COUNT(*) FROM page WHERE author = ?", {"ANN"}, {"5"}},
        // A login name with a space after it is the same member.
        KeyCase{"user_id_padded", "SELECT role FROM user WHERE id = ?", {"bob "}, {"archivist"}},
        KeyCase{"user_id_case", "SELECT role FROM user WHERE id = ?", {"Bob"}, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SchemaTest, ListsTakeOnlyTheExactCategoryAndTag) {
  Run("INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, published) VALUES"
      " ('exact', 'Exact', 'ann', 'Story', NOW(), NOW(), NOW(), 1),"
      " ('lower', 'Lower', 'ann', 'story', NOW(), NOW(), NOW(), 1),"
      " ('padded', 'Padded', 'ann', 'Story ', NOW(), NOW(), NOW(), 1);"
      "INSERT INTO tag (id, type, name) VALUES ('red', 'Location', 'Red Hall'), ('red ', 'Location', 'Red Hall 2');"
      "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('exact', 'red', 0), ('lower', 'red', 0),"
      " ('padded', 'red ', 1)");
  auto ids = [](const platform::Result<HeaderList>& list) {
    std::vector<std::string> out;
    EXPECT_TRUE(list.has_value()) << list.error().message;
    if (list)
      for (const Header& h : *list) out.push_back(h.ID);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(ListHeadersByCategory(pool(), runs, "Story")), V{"exact"});
  EXPECT_EQ(ids(ListHeaders(pool(), runs)), (V{"exact", "lower", "padded"}));
  Tag red{.ID = "red", .Type = "Location", .Name = "Red Hall"};
  EXPECT_EQ(ids(ListHeadersByTag(pool(), runs, "", &red)), (V{"exact", "lower"}));
  EXPECT_EQ(ids(ListHeadersByTag(pool(), runs, "Story", &red)), V{"exact"});
  auto found = FindTag(pool(), "id", "red");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->Name, "Red Hall");
  // The padded page's primary tag is the padded tag, not "red".
  auto all = ListHeaders(pool(), runs);
  ASSERT_TRUE(all.has_value());
  for (const Header& h : *all)
    if (h.ID == "padded") {
      ASSERT_TRUE(h.PrimaryTag.has_value());
      EXPECT_EQ(h.PrimaryTag->Name, "Red Hall 2");
    }
}

std::string runGenerator() {
  std::string command = std::string("/usr/bin/python3 ") + TALEWELL_SOURCE_DIR + "/db/make_sample.py";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "";
}

TEST_F(SchemaTest, SampleArchiveLoadsAndLists) {
  const std::string sample = runGenerator();
  ASSERT_FALSE(sample.empty()) << "db/make_sample.py failed";
  Run(sample);

  EXPECT_EQ(column("SELECT COUNT(*) FROM page"), std::vector<std::string>{"2000"});
  EXPECT_EQ(column("SELECT CONCAT(type, ' ', COUNT(*) > 20) FROM tag GROUP BY type ORDER BY type"),
            (std::vector<std::string>{"Character 1", "Event 1", "Location 1", "Organization 1", "Source 1"}));
  EXPECT_EQ(column("SELECT COUNT(*) FROM tag"), std::vector<std::string>{"300"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM tag WHERE disabled"), std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM user WHERE role IS NULL"), std::vector<std::string>{"1"});
  // Between one and four links per page, and the oddities a real archive has.
  EXPECT_EQ(column("SELECT MIN(n) >= 1 AND MAX(n) <= 5 FROM"
                   " (SELECT COUNT(*) AS n FROM page_tag GROUP BY page_id) AS links"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT COUNT(*) > 0 FROM page WHERE NOT EXISTS (SELECT 1 FROM page_tag"
                   " WHERE page_id = page.id AND `primary`)"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT COUNT(*) > 0 FROM page_tag WHERE `primary` AND NOT EXISTS"
                   " (SELECT 1 FROM tag WHERE id = tag_id)"),
            std::vector<std::string>{"1"});
  auto hidden = column("SELECT COUNT(*) FROM page WHERE NOT published OR unlisted OR page.specific");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_GT(std::stoi(hidden[0]), 120);
  EXPECT_LT(std::stoi(hidden[0]), 300);
  EXPECT_FALSE(column("SELECT content FROM page WHERE LENGTH(content) >= 2048").empty());

  auto headers = ListHeaders(pool(), runs);
  ASSERT_TRUE(headers.has_value()) << headers.error().message;
  EXPECT_GT(headers->size(), 1700u);
  EXPECT_THAT(*headers, Contains(Field(&Header::Name, "<script>alert(\"page\")</script>")));
  auto town = FindTag(pool(), "name", "Old Town Hall");
  ASSERT_TRUE(town.has_value()) << town.error().message;
  auto tagged = ListHeadersByTag(pool(), runs, "", &*town);
  ASSERT_TRUE(tagged.has_value()) << tagged.error().message;
  EXPECT_FALSE(tagged->empty());
  EXPECT_EQ(FindTag(pool(), "name", "Forgotten Rite").error().message, "not found");
  EXPECT_TRUE(FindTag(pool(), "name", "<script>alert(\"tag\")</script>").has_value());
}

// The part of an EXPLAIN FORMAT=JSON about the table `page`, up to the next
// table.
std::string pagePlan(const std::string& plan) {
  auto at = plan.find("\"table_name\": \"page\"");
  if (at == std::string::npos) return "";
  auto next = plan.find("\"table_name\"", at + 1);
  return plan.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

TEST_F(SchemaTest, TagListsReadAnIndexNotThePagesWithTheirContent) {
  const std::string sample = runGenerator();
  ASSERT_FALSE(sample.empty()) << "db/make_sample.py failed";
  Run(sample);
  Run("ANALYZE TABLE page, page_tag, tag");
  // The tag on most pages and one on few, whose plans differ.
  const std::string order = " FROM page_tag GROUP BY tag_id ORDER BY COUNT(*) %s, tag_id LIMIT 1";
  for (const char* direction : {"DESC", "ASC"}) {
    char sql[160];
    std::snprintf(sql, sizeof sql, ("SELECT tag_id" + order).c_str(), direction);
    auto tag = column(sql);
    ASSERT_EQ(tag.size(), 1u);
    for (auto [statement, args] : {std::pair{kTag, std::vector<std::string>{tag[0]}},
                                   std::pair{kTagAndCategory, std::vector<std::string>{tag[0], "Story"}}}) {
      std::string text(statement);
      if (text.ends_with(';')) text.pop_back();
      auto plan = column("EXPLAIN FORMAT=JSON " + text, args);
      ASSERT_EQ(plan.size(), 1u);
      std::string page = pagePlan(plan[0]);
      SCOPED_TRACE(direction + std::string(" ") + page);
      EXPECT_NE(page.find("\"using_index\": true"), std::string::npos);
      EXPECT_EQ(page.find("\"key\": \"PRIMARY\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace model
