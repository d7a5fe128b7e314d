// Records of the caller's own that templates read where they are, beside
// JSON values: a type names each member and says how to read it from a
// record, so that a page's data needs no copy into a value tree. A record
// is a map to templates, a list of records a list.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "platform/tmpl/datum.h"

namespace platform::tmpl {

struct Member {
  std::string_view name;
  // Reads the member of record. Text that lives as long as the data comes
  // back as Datum::View; text made on the spot is written to text (empty on
  // entry) and comes back as Datum::Computed over it.
  Datum (*read)(const void* record, std::string& text);
};

struct RecordType {
  std::span<const Member> members;
  std::size_t size;  // of one record: the distance between two in a list

  // The member of that name, trying the position `hint` first; null when
  // there is none. Sets hint to where the member was found.
  const Member* Find(std::string_view name, std::uint32_t& hint) const;
};

// The n-th record of a list.
inline Datum Element(const Datum& list, std::size_t n) {
  return Datum::Record(list.Type(), static_cast<const char*>(list.Address()) + n * list.Type().size);
}

// A record's member by name, or null when it has none; computed text is
// written to text.
Datum MemberOf(const Datum& record, std::string_view name, std::string& text);

// The same data as a JSON value: records become objects with their members
// in declared order, lists of records arrays. For the rare uses that need
// the whole value at once (printing a map, a value inside a script).
boost::json::value ToJson(const Datum& d);

// A typed view of the record a reader is given.
template <class T>
const T& As(const void* record) {
  return *static_cast<const T*>(record);
}

}  // namespace platform::tmpl
