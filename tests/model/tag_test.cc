// Tag maintenance and lookup against the private MariaDB server.
#include "model/tag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/db/test_db.h"

namespace model {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

class TagTest : public support::db::DatabaseTest {
 protected:
  // The tag rows as "id type name disabled", ordered by id.
  std::vector<std::string> rows() {
    auto result = pool().Query("SELECT id, type, name, disabled FROM tag ORDER BY id");
    EXPECT_TRUE(result.has_value()) << result.error().message;
    std::vector<std::string> lines;
    std::string id, type, name, disabled;
    while (result && result->Next().value_or(false) && result->Scan(id, type, name, disabled)) {
      lines.push_back(id + " " + type + " " + name + " " + disabled);
    }
    return lines;
  }
};

TEST_F(TagTest, InsertGivesANewIDAndInsertsEnabled) {
  Tag tag{"", "Location", "Old Town Hall"};
  auto inserted = tag.Insert(pool());
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  EXPECT_THAT(tag.ID, MatchesRegex("[0-9a-f]{24}"));
  EXPECT_EQ(rows(), std::vector<std::string>{tag.ID + " Location Old Town Hall 0"});

  Tag preset{"preset-id", "Source", "The Ledger"};
  ASSERT_TRUE(preset.Insert(pool()).has_value());
  EXPECT_EQ(preset.ID, "preset-id");
  auto found = FindTag(pool(), "id", "preset-id");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->Name, "The Ledger");
}

TEST_F(TagTest, InvalidTagsAreNotWritten) {
  Tag badType{"", "location", "x"};
  auto inserted = badType.Insert(pool());
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message, "invalid tag type");
  EXPECT_EQ(badType.ID, "") << "a rejected tag must keep its empty ID";

  Run("INSERT INTO tag (id, type, name) VALUES ('t1', 'Event', 'Before')");
  auto updated = Tag{"t1", "Event", std::string(65, 'x')}.Update(pool());
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().message, "invalid length");
  EXPECT_EQ(rows(), std::vector<std::string>{"t1 Event Before 0"});
}

TEST_F(TagTest, DuplicateIDFailsWithTheDatabaseMessage) {
  ASSERT_TRUE((Tag{"same", "Event", "One"}.Insert(pool())).has_value());
  Tag second{"same", "Event", "Two"};
  auto inserted = second.Insert(pool());
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message, "Duplicate entry 'same' for key 'PRIMARY'");
}

TEST_F(TagTest, UpdateChangesTypeAndNameOnly) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Event', 'Before', true),"
      " ('t2', 'Event', 'Other', false)");
  ASSERT_TRUE((Tag{"t1", "Character", "After 🐉"}.Update(pool())).has_value());
  // An ID that no row has: nothing changes, and that is no error.
  ASSERT_TRUE((Tag{"nobody", "Character", "Ghost"}.Update(pool())).has_value());
  EXPECT_EQ(rows(), (std::vector<std::string>{"t1 Character After 🐉 1", "t2 Event Other 0"}));
}

TEST_F(TagTest, DeleteRemovesTheRowOnceAndKeepsLinks) {
  Run("INSERT INTO tag (id, type, name) VALUES ('t1', 'Event', 'Gone'), ('t2', 'Event', 'Stays');"
      "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 't1', true)");
  Tag tag{"t1", "not looked at", ""};
  ASSERT_TRUE(tag.Delete(pool()).has_value());
  auto again = tag.Delete(pool());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "tag not found");
  EXPECT_EQ(rows(), std::vector<std::string>{"t2 Event Stays 0"});
  auto links = pool().Query("SELECT tag_id FROM page_tag");
  ASSERT_TRUE(links.has_value());
  ASSERT_TRUE(links->Next().value_or(false));
}

TEST_F(TagTest, FindTagByNameOrIDSkipsDisabledTags) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES"
      " ('t1', 'Location', 'Old Town Hall', false),"
      " ('t2', 'Event', 'Forgotten Rite', true),"
      " ('t3', 'Character', '🐉 Dragon', false),"
      " ('t4', 'Character', '🦄 Dragon', false)");
  struct Case {
    std::string key, value, id, error;
  };
  for (const Case& c : std::vector<Case>{
           {"name", "Old Town Hall", "t1", ""},
           {"id", "t1", "t1", ""},
           {"name", "🦄 Dragon", "t4", ""},
           {"name", "🐉 Dragon", "t3", ""},
           {"name", "Forgotten Rite", "", "not found"},
           {"id", "t2", "", "not found"},
           {"name", "Nowhere", "", "not found"},
           {"name", "x' OR '1'='1", "", "not found"},
           {"Name", "Old Town Hall", "", "invalid key"},
           {"ID", "t1", "", "invalid key"},
           {"type", "Location", "", "invalid key"},
           {"name=? OR 1=1 OR name", "x", "", "invalid key"},
       }) {
    SCOPED_TRACE(c.key + "=" + c.value);
    auto found = FindTag(pool(), c.key, c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(found.has_value()) << found.error().message;
      EXPECT_EQ(found->ID, c.id);
    } else {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().message, c.error);
    }
  }
  auto tag = FindTag(pool(), "id", "t1");
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->Type, "Location");
  EXPECT_EQ(tag->Name, "Old Town Hall");
}

TEST_F(TagTest, FindTagWithTwoMatchesReturnsOne) {
  Run("INSERT INTO tag (id, type, name) VALUES ('a', 'Location', 'Twin'), ('b', 'Event', 'Twin')");
  auto found = FindTag(pool(), "name", "Twin");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(found->ID == "a" || found->ID == "b") << found->ID;
  EXPECT_EQ(found->Name, "Twin");
  // The other rows of the result are dropped: the pool goes on working.
  EXPECT_TRUE(FindTag(pool(), "name", "Twin").has_value());
}

TEST_F(TagTest, InsertedEmojiNameIsFoundByItsName) {
  Tag tag{"", "Organization", "Guild of the \"Red\" Hand 🔥 <Sealed>"};
  ASSERT_TRUE(tag.Insert(pool()).has_value());
  auto found = FindTag(pool(), "name", tag.Name);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->ID, tag.ID);
  EXPECT_EQ(found->Name, tag.Name);
}

TEST_F(TagTest, DatabaseFailuresPassThrough) {
  Run("DROP TABLE tag");
  auto found = FindTag(pool(), "name", "x");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message, "Table '" + db().Name() + ".tag' doesn't exist");
  auto deleted = Tag{"x", "Event", "x"}.Delete(pool());
  ASSERT_FALSE(deleted.has_value());
  EXPECT_THAT(deleted.error().message, StartsWith("Table '"));
}

}  // namespace
}  // namespace model
