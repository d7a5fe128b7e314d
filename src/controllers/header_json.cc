#include "controllers/header_json.h"

#include "controllers/site_url.h"
#include "platform/text/escape.h"

namespace controllers {

using platform::text::AppendJSONString;

namespace {

void appendMember(std::string& out, std::string_view key, std::string_view value) {
  AppendJSONString(out, key);
  out.push_back(':');
  AppendJSONString(out, value);
}

void appendDate(std::string& out, std::string_view key, model::Time time) {
  char buf[model::RFC3339Size];
  appendMember(out, key, model::FormatRFC3339(time, buf));
}

}  // namespace

void AppendHeadersJSON(std::string& out, std::span<const model::Header> headers, std::string_view pageURL) {
  out.push_back('[');
  bool first = true;
  for (const model::Header& h : headers) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    appendMember(out, "id", h.ID);
    out.push_back(',');
    appendMember(out, "name", h.Name);
    out.push_back(',');
    appendMember(out, "author", h.Author);
    out.push_back(',');
    appendMember(out, "category", h.Category);
    out.push_back(',');
    appendDate(out, "fictionalDate", h.FictionalDate);
    out.push_back(',');
    appendDate(out, "publishDate", h.PublishDate);
    out.push_back(',');
    appendDate(out, "editDate", h.EditDate);
    out += h.Dated ? ",\"dated\":true," : ",\"dated\":false,";
    out += "\"primaryTag\":";
    if (h.PrimaryTag) {
      out.push_back('{');
      appendMember(out, "ID", h.PrimaryTag->ID);
      out.push_back(',');
      appendMember(out, "Type", h.PrimaryTag->Type);
      out.push_back(',');
      appendMember(out, "Name", h.PrimaryTag->Name);
      out.push_back('}');
    } else {
      out += "null";
    }
    if (!pageURL.empty()) {
      out.push_back(',');
      appendMember(out, "url", PageAddress(pageURL, h.ID));
    }
    out.push_back('}');
  }
  out.push_back(']');
}

std::string ErrorJSON(std::string_view message) {
  std::string out = "{\"error\":";
  AppendJSONString(out, message);
  out.push_back('}');
  return out;
}

}  // namespace controllers
