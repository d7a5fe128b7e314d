/*
 * Finds members of the caller's records by name and turns whole records into JSON values. Both go
 * through a member's read function, which is given the record's address and a buffer for computed
 * text; ToJson recurses into nested records and lists.
 */
#include "platform/tmpl/record.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "platform/tmpl/bytes.h"

namespace platform::tmpl {

bool Datum::RecordEmpty(const RecordType& type) { return type.members.empty(); }

const Member* RecordType::Find(std::string_view name, std::uint32_t& hint) const {
  // The hint is only a guess: past the end or on another name it falls through to the scan, which
  // stores the right position for the next call.
  if (hint < members.size() && SameBytes(members[hint].name, name)) return &members[hint];
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name == name) {
      hint = static_cast<std::uint32_t>(i);
      return &members[i];
    }
  }
  return nullptr;
}

Datum MemberOf(const Datum& record, std::string_view name, std::string& text) {
  std::uint32_t hint = 0;
  const Member* m = record.Type().Find(name, hint);
  return m ? m->read(record.Address(), text) : Datum();
}

boost::json::value ToJson(const Datum& d) {
  switch (d.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return d.BoolValue();
    case Kind::Int: return d.IntValue();
    case Kind::Uint: return d.UintValue();
    case Kind::Double: return d.DoubleValue();
    case Kind::String: return boost::json::string(d.Str());
    case Kind::Array: {
      if (!d.IsRecord()) return d.Array();
      boost::json::array a;
      a.reserve(d.Count());
      for (std::size_t i = 0; i < d.Count(); ++i) a.push_back(ToJson(Element(d, i)));
      return a;
    }
    case Kind::Object: {
      if (!d.IsRecord()) return d.Object();
      boost::json::object o;
      std::string text;
      for (const Member& m : d.Type().members) {
        // One buffer serves all members: read needs it empty, and ToJson has copied the text
        // before the next member overwrites it.
        text.clear();
        o.emplace(m.name, ToJson(m.read(d.Address(), text)));
      }
      return o;
    }
  }
  return nullptr;
}

}  // namespace platform::tmpl
