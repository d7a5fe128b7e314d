#include "site_data.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace tmplbench {
namespace {

namespace json = boost::json;

struct Category {
  const char* key;
  const char* plural;
  const char* icon;
};

constexpr Category kCategories[] = {
    {"OoC", "OoC", "ooc"},
    {"Info", "Info", "info"},
    {"News", "News", "news"},
    {"Item", "Items", "item"},
    {"Document", "Documents", "document"},
    {"Background", "Background", "background"},
    {"Story", "Stories", "story"},
};
constexpr const char* kTypes[] = {"Location", "Character", "Event", "Organization", "Source"};
constexpr const char* kAuthors[] = {"Aldric", "Cassia",   "Élodie Brûlé",    "Søren Ægir",
                                    "Zoë 🌙",  "O'Connor", "\"Quill\" Mason", "<b>Mallory</b>",
                                    "Wren",   "Isolde",   "Kestrel"};
constexpr const char* kFirst[] = {"The Siege of", "Letters from",  "A Night at", "The Ledger of",
                                  "Rumours of",   "The Treaty of", "Notes on"};
constexpr const char* kSecond[] = {"Hollowmere", "the Red Keep",     "Saint-Étienne",        "Port Avel",
                                   "Lake Vœ",    "the \"Red\" Hand", "Tom & Jerry's <Feud>", "Château 🏰"};
constexpr const char* kTagNames[] = {"Old Harbour",          "Sir Aldous Blackwood",   "The Fall of Kharaz",
                                     "Guild of the Lantern", "Café Lumière",           "Lady Céleste O'Hara",
                                     "🐉 Silver Gate",        "Order of Ashes <Sealed>"};

// A small deterministic generator so that every run sees the same page.
struct Rng {
  std::uint64_t state = 20170309;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&options)[N]) {
    return options[next() % N];
  }
};

std::string rfc3339(Rng& r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", 2005 + r.next() % 15, 1 + r.next() % 12,
                1 + r.next() % 28, r.next() % 24, r.next() % 60, r.next() % 60);
  return buf;
}

json::object categoryValue(const Category& c) {
  std::string root = c.plural;
  for (char& ch : root) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return json::object{{"Key", c.key}, {"Plural", c.plural}, {"Icon", c.icon}, {"URLRoot", root}};
}

json::object tagValue(Rng& r, int serial) {
  std::string name = std::string(r.pick(kTagNames)) + " " + std::to_string(serial);
  std::string hook = name;
  for (char& ch : hook) ch = ch == ' ' ? '_' : ch;
  if (serial % 97 == 0) hook = "/" + hook;  // the odd hook that must not become a link to another host
  return json::object{{"ID", std::to_string(1000 + serial)}, {"Type", r.pick(kTypes)}, {"Name", name}, {"Hook", hook}};
}

json::object header(Rng& r, int i) {
  char id[32];
  std::snprintf(id, sizeof id, "%08x%08x%08x", r.next(), r.next(), r.next());
  const bool outside = i % 211 == 0;  // a page outside the seven categories
  const Category& category = r.pick(kCategories);
  json::object h;
  h.reserve(10);
  h["ID"] = id;
  h["Name"] = std::string(r.pick(kFirst)) + " " + r.pick(kSecond) + " " + std::to_string(i);
  h["Author"] = r.pick(kAuthors);
  h["Category"] = outside ? "Archive" : category.key;
  h["FictionalDate"] = rfc3339(r);
  const std::string published = rfc3339(r);
  h["PublishDate"] = published;
  h["EditDate"] = r.next() % 3 == 0 ? published : rfc3339(r);
  h["Dated"] = r.next() % 2 == 0;
  if (r.next() % 8 == 0) {
    h["PrimaryTag"] = nullptr;
  } else {
    h["PrimaryTag"] = tagValue(r, static_cast<int>(r.next() % 300));
  }
  if (outside) {
    h["PageCategory"] = nullptr;
  } else {
    h["PageCategory"] = categoryValue(category);
  }
  return h;
}

}  // namespace

json::value SiteIndexData(int headers) {
  Rng r;
  json::object user{{"Name", "Kestrel"}, {"Role", "Archivist"}, {"LoggedIn", true}};
  json::object page;
  page["Base"] = json::object{{"User", user}, {"ViewTitle", "Index - The Archive"}, {"SiteTitle", "The Archive"}};
  page["User"] = user;
  page["ViewTitle"] = "Index - The Archive";
  page["SiteTitle"] = "The Archive";
  json::array list;
  list.reserve(static_cast<std::size_t>(headers));
  for (int i = 0; i < headers; ++i) list.emplace_back(header(r, i));
  page["Headers"] = std::move(list);
  page["ActiveCategory"] = json::object{{"Key", ""}, {"Plural", ""}, {"Icon", ""}, {"URLRoot", ""}};
  json::array categories;
  for (const Category& c : kCategories) categories.emplace_back(categoryValue(c));
  page["Categories"] = std::move(categories);
  page["ActiveTag"] = json::object{{"ID", ""}, {"Type", ""}, {"Name", ""}, {"Hook", ""}};
  page["FavoriteTags"] = json::array{};
  return page;
}

}  // namespace tmplbench
