// db/schema.sql, db/indexes.sql and the sample archive against the private
// MariaDB server.
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/header.h"
#include "model/tag.h"
#include "support/db/test_db.h"

namespace model {
namespace {

using ::testing::Contains;
using ::testing::Field;

class SchemaTest : public support::db::DatabaseTest {
 protected:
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

std::string runGenerator() {
  std::string command = std::string("/usr/bin/python3 ") + TALEWELL_SOURCE_DIR +
                        "/db/make_sample.py";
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
            (std::vector<std::string>{"Character 1", "Event 1", "Location 1", "Organization 1",
                                      "Source 1"}));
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

  auto headers = ListHeaders(pool());
  ASSERT_TRUE(headers.has_value()) << headers.error().message;
  EXPECT_GT(headers->size(), 1700u);
  EXPECT_THAT(*headers, Contains(Field(&Header::Name, "<script>alert(\"page\")</script>")));
  auto town = FindTag(pool(), "name", "Old Town Hall");
  ASSERT_TRUE(town.has_value()) << town.error().message;
  auto tagged = ListHeadersByTag(pool(), "", &*town);
  ASSERT_TRUE(tagged.has_value()) << tagged.error().message;
  EXPECT_FALSE(tagged->empty());
  EXPECT_EQ(FindTag(pool(), "name", "Forgotten Rite").error().message, "not found");
  EXPECT_TRUE(FindTag(pool(), "name", "<script>alert(\"tag\")</script>").has_value());
}

}  // namespace
}  // namespace model
