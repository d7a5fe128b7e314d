// Records of the caller's own read in place: every template gives the same
// output (or the same error) over the records as over the JSON value they
// stand for, including where the value is printed whole, put in a script,
// ranged over or indexed.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tmpl/record.h"
#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

struct Place {
  std::string name;
};

struct Item {
  std::string name;
  bool flag = false;
  std::optional<Place> place;
};

struct Page {
  std::string title;
  std::vector<Item> items;
  std::vector<Item> none;
  Place home;
};

extern const RecordType placeType, itemType, pageType;

constexpr Member placeMembers[] = {
    {"Name", [](const void* r, std::string&) { return Datum::View(As<Place>(r).name); }},
    // Made on the spot, as a record's derived values are.
    {"Shout",
     [](const void* r, std::string& text) {
       text = As<Place>(r).name + "!";
       return Datum::Computed(text);
     }},
};
constexpr Member itemMembers[] = {
    {"Name", [](const void* r, std::string&) { return Datum::View(As<Item>(r).name); }},
    {"Flag", [](const void* r, std::string&) { return Datum::Bool(As<Item>(r).flag); }},
    {"Place",
     [](const void* r, std::string&) {
       const auto& p = As<Item>(r).place;
       return p ? Datum::Record(placeType, &*p) : Datum();
     }},
};
constexpr Member pageMembers[] = {
    {"Title", [](const void* r, std::string&) { return Datum::View(As<Page>(r).title); }},
    {"Items",
     [](const void* r, std::string&) {
       const auto& v = As<Page>(r).items;
       return Datum::Records(itemType, v.data(), v.size());
     }},
    {"None",
     [](const void* r, std::string&) {
       const auto& v = As<Page>(r).none;
       return Datum::Records(itemType, v.data(), v.size());
     }},
    {"Home", [](const void* r, std::string&) { return Datum::Record(placeType, &As<Page>(r).home); }},
};
const RecordType placeType{placeMembers, sizeof(Place)};
const RecordType itemType{itemMembers, sizeof(Item)};
const RecordType pageType{pageMembers, sizeof(Page)};

const Page page{"A & B",
                {{"one", true, Place{"Old Town"}}, {"<two>", false, std::nullopt}, {"three", true, Place{"\"Quay\""}}},
                {},
                {"Home"}};

struct Case {
  const char* name;
  const char* tmpl;
  const char* want;  // over the records; the JSON value must give the same
};

class Records : public ::testing::TestWithParam<Case> {};

TEST_P(Records, SameAsTheirJson) {
  const Case& c = GetParam();
  auto set = Parse("test", std::vector<Source>{{"t.tmpl", c.tmpl}});
  ASSERT_TRUE(set.has_value()) << set.error().message;
  const Datum records = Datum::Record(pageType, &page);
  StringSink overRecords, overJson;
  auto a = (*set)->Execute("t.tmpl", records, overRecords);
  auto b = (*set)->Execute("t.tmpl", ToJson(records), overJson);
  EXPECT_EQ(overRecords.Text(), c.want);
  EXPECT_EQ(overRecords.Text(), overJson.Text());
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) {
    EXPECT_EQ(a.error().message, b.error().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Template, Records,
    ::testing::Values(
        Case{"members_escaped", "<p title={{.Title}}>{{.Title}}</p>", "<p title=A&#32;&amp;&#32;B>A &amp; B</p>"},
        Case{"range_with_index_and_nested_record",
             "{{range $i, $e := .Items}}{{$i}}:{{$e.Name}}{{with $e.Place}}@{{.Name}}{{end}};{{end}}",
             "0:one@Old Town;1:&lt;two&gt;;2:three@&#34;Quay&#34;;"},
        Case{"empty_list_takes_else", "{{range .None}}x{{else}}empty{{end}}{{if .None}}y{{end}}{{len .None}}",
             "empty0"},
        Case{"computed_member_outlives_later_actions",
             "{{$s := .Home.Shout}}{{range .Items}}{{with .Place}}{{.Shout}}{{end}}{{end}}|{{$s}}",
             "Old Town!&#34;Quay&#34;!|Home!"},
        Case{"two_computed_members_in_one_action", "{{if ne .Home.Shout (index .Items 0).Place.Shout}}differ{{end}}",
             "differ"},
        Case{"null_member_reads_as_nothing", "[{{(index .Items 1).Place}}][{{(index .Items 1).Place.Name}}]", "[][]"},
        Case{"index_and_len",
             "{{index .Items 2 | len}} {{(index .Items 2).Name}} {{index .Home \"Name\"}} {{index .Home \"Gone\"}} "
             "{{len .Items}}",
             "3 three Home  3"},
        Case{"range_over_a_record_in_key_order", "{{range $k, $v := .Home}}{{$k}}={{$v}};{{end}}",
             "Name=Home;Shout=Home!;"},
        Case{"printed_whole", "{{printf \"%v\" .Home}} {{(index .Items 1)}}",
             "map[Name:Home Shout:Home!] map[Flag:false Name:&lt;two&gt; Place:&lt;nil&gt;]"},
        Case{"in_a_script_as_json", "<script>var h = {{.Home}}; var n = {{len .Items}};</script>",
             "<script>var h = {\"Name\":\"Home\",\"Shout\":\"Home!\"}; var n =  3 ;</script>"},
        Case{"in_a_url", "<a href=\"/{{(index .Items 2).Place.Name}}?q={{.Title}}\">",
             "<a href=\"/%22Quay%22?q=A%20%26%20B\">"},
        Case{"missing_member_fails_the_same", "before {{.Home.Nothing}} after", "before "},
        Case{"member_of_text_fails_the_same", "{{.Title.Name}}", ""},
        Case{"comparison_of_a_record_fails_the_same", "{{eq .Home .Home}}", ""}),
    testing::CaseName<Case>);

}  // namespace
}  // namespace platform::tmpl
