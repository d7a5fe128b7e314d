#include "controllers/atom.h"

#include <algorithm>

#include "controllers/list_links.h"
#include "controllers/site_url.h"
#include "model/category.h"
#include "model/datetime.h"
#include "platform/text/escape.h"

namespace controllers {

using platform::text::AppendXML;

std::vector<FeedEntry> NewestEntries(std::span<const model::Header> headers, std::size_t limit) {
  std::vector<const model::Header*> order;
  order.reserve(headers.size());
  for (const auto& h : headers) order.push_back(&h);
  // Stable, so that a page listed twice keeps its tags in list order.
  std::stable_sort(order.begin(), order.end(), [](const model::Header* a, const model::Header* b) {
    if (a->PublishDate != b->PublishDate) return a->PublishDate > b->PublishDate;
    return a->ID < b->ID;
  });
  std::vector<FeedEntry> entries;
  for (const model::Header* h : order) {
    // The same page sorts next to itself: same date, same id.
    if (!entries.empty() && entries.back().header->ID == h->ID) {
      auto& tags = entries.back().tags;
      if (h->PrimaryTag &&
          std::none_of(tags.begin(), tags.end(), [&](const model::Tag* t) { return t->ID == h->PrimaryTag->ID; }))
        tags.push_back(&*h->PrimaryTag);
      continue;
    }
    if (entries.size() == limit) break;
    FeedEntry entry{h, {}};
    if (h->PrimaryTag) entry.tags.push_back(&*h->PrimaryTag);
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

void element(std::string& out, std::string_view name, std::string_view text) {
  out += "<";
  out += name;
  out += ">";
  AppendXML(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

void dateElement(std::string& out, std::string_view name, model::Time time) {
  char buf[model::RFC3339Size];
  element(out, name, model::FormatRFC3339(time, buf));
}

void link(std::string& out, std::string_view rel, std::string_view type, std::string_view href) {
  out += "<link rel=\"";
  out += rel;
  out += "\" type=\"";
  out += type;
  out += "\" href=\"";
  AppendXML(out, href);
  out += "\"/>\n";
}

void category(std::string& out, std::string_view scheme, std::string_view term, std::string_view label) {
  out += "<category scheme=\"";
  AppendXML(out, scheme);
  out += "\" term=\"";
  AppendXML(out, term);
  if (!label.empty()) {
    out += "\" label=\"";
    AppendXML(out, label);
  }
  out += "\"/>\n";
}

void entry(std::string& out, const FeedEntry& e, const FeedInfo& feed) {
  const model::Header& h = *e.header;
  out += "<entry>\n";
  element(out, "id", "urn:talewell:page:" + PathSegment(h.ID));
  element(out, "title", h.Name);
  out += "<author><name>";
  AppendXML(out, h.Author);
  out += "</name></author>\n";
  dateElement(out, "updated", h.EditDate);
  dateElement(out, "published", h.PublishDate);
  auto known = std::find_if(model::PageCategories.begin(), model::PageCategories.end(),
                            [&](const model::PageCategory& c) { return c.Key == h.Category; });
  category(out, "urn:talewell:category", h.Category,
           known == model::PageCategories.end() ? std::string_view{} : std::string_view(known->Plural));
  for (const model::Tag* tag : e.tags) category(out, "urn:talewell:tag:" + PathSegment(tag->Type), tag->Name, "");
  link(out, "alternate", "text/html", feed.pageURL.empty() ? feed.listHref : PageAddress(feed.pageURL, h.ID));
  out += "</entry>\n";
}

}  // namespace

std::string WriteAtom(const FeedInfo& feed, const std::vector<FeedEntry>& entries) {
  model::Time updated{};
  if (!entries.empty()) updated = entries.front().header->EditDate;
  for (const FeedEntry& e : entries) updated = std::max(updated, e.header->EditDate);

  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"";
  AppendXML(out, feed.base);
  out += "\">\n";
  element(out, "id", feed.id);
  element(out, "title", feed.title);
  dateElement(out, "updated", updated);
  link(out, "self", "application/atom+xml", feed.selfHref);
  link(out, "alternate", "text/html", feed.listHref);
  for (const FeedEntry& e : entries) entry(out, e, feed);
  out += "</feed>\n";
  return out;
}

}  // namespace controllers
