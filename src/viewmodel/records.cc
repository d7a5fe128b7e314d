#include "viewmodel/records.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/category.h"
#include "model/datetime.h"
#include "model/header.h"
#include "model/tag.h"
#include "platform/tmpl/bytes.h"
#include "viewmodel/pagelist.h"

namespace viewmodel {

namespace tmpl = platform::tmpl;
using tmpl::As;
using tmpl::Datum;

namespace {

Datum text(const std::string& s) { return Datum::View(s); }

Datum made(std::string& out, std::string_view s) {
  out.assign(s);
  return Datum::Computed(out);
}

// The header's kept text when it is the date's, else one made now.
Datum date(model::Time t, const model::RFC3339Text& kept, std::string& out) {
  if (auto text = kept.For(t)) return Datum::View(*text);
  char buf[model::RFC3339Size];
  return made(out, model::FormatRFC3339(t, buf));
}

// The URL roots of the seven categories, made once: the category of every
// header in a list is one of them.
const std::string* knownRoot(const model::PageCategory& c) {
  static const std::vector<std::string> roots = [] {
    std::vector<std::string> made;
    for (const model::PageCategory& known : model::PageCategories) made.push_back(known.URLRoot());
    return made;
  }();
  const model::PageCategory* first = model::PageCategories.data();
  const std::less<const model::PageCategory*> before;
  if (before(&c, first) || !before(&c, first + model::PageCategories.size())) return nullptr;
  return &roots[static_cast<std::size_t>(&c - first)];
}

// The category of that key, or null. A card asks for its header's
// category up to three times in a row, so the one found last is tried
// first.
const model::PageCategory* categoryOf(const std::string& key) {
  thread_local const model::PageCategory* last = nullptr;
  if (last && tmpl::SameBytes(last->Key, key)) return last;
  auto found = std::find_if(model::PageCategories.begin(), model::PageCategories.end(),
                            [&](const model::PageCategory& c) { return tmpl::SameBytes(c.Key, key); });
  if (found == model::PageCategories.end()) return nullptr;
  last = &*found;
  return last;
}

template <class List>
Datum list(const List& items, const tmpl::RecordType& type) {
  return Datum::Records(type, items.data(), items.size());
}

constexpr tmpl::Member userMembers[] = {
    {"Name", [](const void* r, std::string&) { return text(As<UserView>(r).Name); }},
    {"Role", [](const void* r, std::string&) { return text(As<UserView>(r).Role); }},
    {"LoggedIn", [](const void* r, std::string&) { return Datum::Bool(As<UserView>(r).LoggedIn); }},
};

constexpr tmpl::Member pagerMembers[] = {
    {"Paged", [](const void* r, std::string&) { return Datum::Bool(As<ListPager>(r).Paged); }},
    {"First", [](const void* r, std::string&) { return text(As<ListPager>(r).First); }},
    {"Previous", [](const void* r, std::string&) { return text(As<ListPager>(r).Previous); }},
    {"Next", [](const void* r, std::string&) { return text(As<ListPager>(r).Next); }},
    {"API", [](const void* r, std::string&) { return text(As<ListPager>(r).API); }},
};
const tmpl::RecordType pagerRecord{pagerMembers, sizeof(ListPager)};

constexpr tmpl::Member baseMembers[] = {
    {"User", [](const void* r, std::string&) { return Datum::Record(UserRecord, &As<Base>(r).User); }},
    {"ViewTitle", [](const void* r, std::string&) { return text(As<Base>(r).ViewTitle); }},
    {"SiteTitle", [](const void* r, std::string&) { return text(As<Base>(r).SiteTitle); }},
};

constexpr tmpl::Member tagMembers[] = {
    {"ID", [](const void* r, std::string&) { return text(As<model::Tag>(r).ID); }},
    {"Type", [](const void* r, std::string&) { return text(As<model::Tag>(r).Type); }},
    {"Name", [](const void* r, std::string&) { return text(As<model::Tag>(r).Name); }},
    {"Hook",
     [](const void* r, std::string& out) {
       const std::string& name = As<model::Tag>(r).Name;
       if (name.find(' ') == std::string::npos) return text(name);
       out = name;
       std::replace(out.begin(), out.end(), ' ', '_');
       return Datum::Computed(out);
     }},
};

constexpr tmpl::Member tagLinkMembers[] = {
    {"Linked", [](const void* r, std::string&) { return Datum::Bool(As<TagLink>(r).Linked); }},
};

constexpr tmpl::Member categoryMembers[] = {
    {"Key", [](const void* r, std::string&) { return text(As<model::PageCategory>(r).Key); }},
    {"Plural", [](const void* r, std::string&) { return text(As<model::PageCategory>(r).Plural); }},
    {"Icon", [](const void* r, std::string&) { return text(As<model::PageCategory>(r).Icon); }},
    {"URLRoot",
     [](const void* r, std::string& out) {
       if (const std::string* root = knownRoot(As<model::PageCategory>(r))) return text(*root);
       out = As<model::PageCategory>(r).Plural;
       for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
       return Datum::Computed(out);
     }},
};

// A header also carries its category's record (null for a key outside the
// seven), so that a template can link to the category without searching.
constexpr tmpl::Member headerMembers[] = {
    {"ID", [](const void* r, std::string&) { return text(As<model::Header>(r).ID); }},
    {"Name", [](const void* r, std::string&) { return text(As<model::Header>(r).Name); }},
    {"Author", [](const void* r, std::string&) { return text(As<model::Header>(r).Author); }},
    {"Category", [](const void* r, std::string&) { return text(As<model::Header>(r).Category); }},
    {"FictionalDate",
     [](const void* r, std::string& out) {
       const auto& h = As<model::Header>(r);
       return date(h.FictionalDate, h.FictionalText, out);
     }},
    {"PublishDate",
     [](const void* r, std::string& out) {
       const auto& h = As<model::Header>(r);
       return date(h.PublishDate, h.PublishText, out);
     }},
    {"EditDate",
     [](const void* r, std::string& out) {
       const auto& h = As<model::Header>(r);
       return date(h.EditDate, h.EditText, out);
     }},
    {"Dated", [](const void* r, std::string&) { return Datum::Bool(As<model::Header>(r).Dated); }},
    {"PrimaryTag",
     [](const void* r, std::string&) {
       const auto& tag = As<model::Header>(r).PrimaryTag;
       return tag ? Datum::Record(TagRecord, &*tag) : Datum();
     }},
    {"PageCategory",
     [](const void* r, std::string&) {
       const model::PageCategory* category = categoryOf(As<model::Header>(r).Category);
       return category ? Datum::Record(PageCategoryRecord, category) : Datum();
     }},
};

// "User", "ViewTitle" and "SiteTitle" are reachable on the page directly as well as
// through "Base".
constexpr tmpl::Member pageListMembers[] = {
    {"Base", [](const void* r, std::string&) { return Datum::Record(BaseRecord, &As<PageList>(r).Base); }},
    {"User", [](const void* r, std::string&) { return Datum::Record(UserRecord, &As<PageList>(r).Base.User); }},
    {"ViewTitle", [](const void* r, std::string&) { return text(As<PageList>(r).Base.ViewTitle); }},
    {"SiteTitle", [](const void* r, std::string&) { return text(As<PageList>(r).Base.SiteTitle); }},
    {"Headers", [](const void* r, std::string&) { return list(As<PageList>(r).Headers, HeaderRecord); }},
    {"ActiveCategory",
     [](const void* r, std::string&) { return Datum::Record(PageCategoryRecord, &As<PageList>(r).ActiveCategory); }},
    {"Categories", [](const void* r, std::string&) { return list(As<PageList>(r).Categories, PageCategoryRecord); }},
    {"ActiveTag", [](const void* r, std::string&) { return Datum::Record(TagRecord, &As<PageList>(r).ActiveTag); }},
    {"ListedTag", [](const void* r, std::string&) { return Datum::Record(TagRecord, &As<PageList>(r).ListedTag); }},
    {"FavoriteTags", [](const void* r, std::string&) { return list(As<PageList>(r).FavoriteTags, TagRecord); }},
    {"FeedURL", [](const void* r, std::string&) { return text(As<PageList>(r).FeedURL); }},
    {"Pager", [](const void* r, std::string&) { return Datum::Record(pagerRecord, &As<PageList>(r).Pager); }},
    {"Canonical", [](const void* r, std::string&) { return text(As<PageList>(r).Canonical); }},
    {"LinkPages", [](const void* r, std::string&) { return Datum::Bool(As<PageList>(r).LinkPages); }},
    {"TagLinks", [](const void* r, std::string&) { return list(As<PageList>(r).TagLinks, TagLinkRecord); }},
    {"PageURLBefore", [](const void* r, std::string&) { return text(As<PageList>(r).PageURLBefore); }},
    {"PageURLAfter", [](const void* r, std::string&) { return text(As<PageList>(r).PageURLAfter); }},
};

}  // namespace

const tmpl::RecordType UserRecord{userMembers, sizeof(UserView)};
const tmpl::RecordType BaseRecord{baseMembers, sizeof(Base)};
const tmpl::RecordType TagRecord{tagMembers, sizeof(model::Tag)};
const tmpl::RecordType TagLinkRecord{tagLinkMembers, sizeof(TagLink)};
const tmpl::RecordType PageCategoryRecord{categoryMembers, sizeof(model::PageCategory)};
const tmpl::RecordType HeaderRecord{headerMembers, sizeof(model::Header)};
const tmpl::RecordType PageListRecord{pageListMembers, sizeof(PageList)};

}  // namespace viewmodel
