// A value while a template executes: either a reference into the caller's
// data (never copied: a JSON value, or a record of the caller's own), a
// literal of the parsed template, or a scalar or text computed by a
// function. Datums are small and trivially copied; computed text lives in
// the executor's storage, which outlasts every Datum that views it.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "platform/tmpl/value.h"

namespace platform::tmpl {

struct RecordType;

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

class Datum {
 public:
  Datum() = default;

  static Datum Ref(const Value& v) {
    Datum d;
    d.src_ = &v;
    switch (v.kind()) {
      case boost::json::kind::null: break;
      case boost::json::kind::bool_:
        d.kind_ = Kind::Bool;
        d.b_ = v.get_bool();
        break;
      case boost::json::kind::int64:
        d.kind_ = Kind::Int;
        d.i_ = v.get_int64();
        break;
      case boost::json::kind::uint64:
        d.kind_ = Kind::Uint;
        d.u_ = v.get_uint64();
        break;
      case boost::json::kind::double_:
        d.kind_ = Kind::Double;
        d.d_ = v.get_double();
        break;
      case boost::json::kind::string: {
        const boost::json::string& s = v.get_string();
        d.kind_ = Kind::String;
        d.p_ = s.data();
        d.n_ = s.size();
        break;
      }
      case boost::json::kind::array: d.kind_ = Kind::Array; break;
      case boost::json::kind::object: d.kind_ = Kind::Object; break;
    }
    return d;
  }
  static Datum Bool(bool b) {
    Datum d;
    d.kind_ = Kind::Bool;
    d.b_ = b;
    return d;
  }
  static Datum Int(std::int64_t i) {
    Datum d;
    d.kind_ = Kind::Int;
    d.i_ = i;
    return d;
  }
  static Datum Uint(std::uint64_t u) {
    Datum d;
    d.kind_ = Kind::Uint;
    d.u_ = u;
    return d;
  }
  static Datum Double(double x) {
    Datum d;
    d.kind_ = Kind::Double;
    d.d_ = x;
    return d;
  }
  // A record of the caller's own, read in place through its type (a map),
  // and a list of count such records laid out like an array (a list).
  static Datum Record(const RecordType& type, const void* record) {
    Datum d;
    d.kind_ = Kind::Object;
    d.src_ = &type;
    d.record_ = true;
    d.p_ = static_cast<const char*>(record);
    return d;
  }
  static Datum Records(const RecordType& type, const void* first, std::size_t count) {
    Datum d;
    d.kind_ = Kind::Array;
    d.src_ = &type;
    d.record_ = true;
    d.p_ = static_cast<const char*>(first);
    d.n_ = count;
    return d;
  }
  // Text that outlives the execution (a literal of the parsed template, or
  // the caller's data).
  static Datum View(std::string_view s) {
    Datum d;
    d.kind_ = Kind::String;
    d.p_ = s.data();
    d.n_ = s.size();
    return d;
  }
  // Text in storage the executor reclaims when the action that made it is
  // done; a variable that keeps it needs a copy.
  static Datum Computed(std::string_view s) {
    Datum d = View(s);
    d.computed_ = true;
    return d;
  }

  // Computed text that has been copied to the same length at p.
  void Move(const char* p) { p_ = p; }

  Kind kind() const { return kind_; }
  bool IsNumber() const { return kind_ == Kind::Int || kind_ == Kind::Uint || kind_ == Kind::Double; }
  bool IsComputed() const { return computed_; }
  bool BoolValue() const { return b_; }
  std::int64_t IntValue() const { return i_; }
  std::uint64_t UintValue() const { return u_; }
  double DoubleValue() const { return d_; }
  std::string_view Str() const { return {p_, n_}; }
  // Records and lists of records: their type, the record (or the first of
  // the list) and the list's length.
  bool IsRecord() const { return record_; }
  const RecordType& Type() const { return *static_cast<const RecordType*>(src_); }
  const void* Address() const { return p_; }
  std::size_t Count() const { return n_; }
  // Array and Object that are not records are references into JSON data.
  const boost::json::array& Array() const { return static_cast<const Value*>(src_)->get_array(); }
  const boost::json::object& Object() const { return static_cast<const Value*>(src_)->get_object(); }
  const Value* Ref() const { return record_ ? nullptr : static_cast<const Value*>(src_); }

  bool Truth() const {
    switch (kind_) {
      case Kind::Null: return false;
      case Kind::Bool: return b_;
      case Kind::Int: return i_ != 0;
      case Kind::Uint: return u_ != 0;
      case Kind::Double: return d_ != 0;
      case Kind::String: return n_ != 0;
      case Kind::Array: return record_ ? n_ != 0 : !Array().empty();
      case Kind::Object: return record_ ? !RecordEmpty(Type()) : !Object().empty();
    }
    return false;
  }

 private:
  static bool RecordEmpty(const RecordType& type);

  // The JSON value referred to, or the type of a record or list of records
  // (record_): one pointer, so that a datum is four words to copy.
  const void* src_ = nullptr;
  union {
    bool b_;
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double d_;
    const char* p_;
  };
  std::size_t n_ = 0;
  Kind kind_ = Kind::Null;
  bool computed_ = false;
  bool record_ = false;
};

const char* KindName(Kind k);

}  // namespace platform::tmpl
