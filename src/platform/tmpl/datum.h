// A value while a template executes: either a reference into the caller's
// data (never copied) or a scalar computed by a literal or a function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "platform/tmpl/value.h"

namespace platform::tmpl {

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

class Datum {
 public:
  Datum() = default;

  static Datum Ref(const Value& v) {
    Datum d;
    d.ref_ = &v;
    switch (v.kind()) {
      case boost::json::kind::null: d.kind_ = Kind::Null; break;
      case boost::json::kind::bool_: d.kind_ = Kind::Bool; d.b_ = v.get_bool(); break;
      case boost::json::kind::int64: d.kind_ = Kind::Int; d.i_ = v.get_int64(); break;
      case boost::json::kind::uint64: d.kind_ = Kind::Uint; d.u_ = v.get_uint64(); break;
      case boost::json::kind::double_: d.kind_ = Kind::Double; d.d_ = v.get_double(); break;
      case boost::json::kind::string: d.kind_ = Kind::String; d.view_ = v.get_string(); break;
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
  // Text that outlives the execution (a literal of the parsed template).
  static Datum View(std::string_view s) {
    Datum d;
    d.kind_ = Kind::String;
    d.view_ = s;
    return d;
  }
  static Datum Owned(std::string s) {
    Datum d;
    d.kind_ = Kind::String;
    d.owned_ = true;
    d.own_ = std::move(s);
    return d;
  }

  Kind kind() const { return kind_; }
  bool IsNumber() const { return kind_ == Kind::Int || kind_ == Kind::Uint || kind_ == Kind::Double; }
  bool BoolValue() const { return b_; }
  std::int64_t IntValue() const { return i_; }
  std::uint64_t UintValue() const { return u_; }
  double DoubleValue() const { return d_; }
  std::string_view Str() const { return owned_ ? std::string_view(own_) : view_; }
  // Only for Array and Object, which are always references into the data.
  const boost::json::array& Array() const { return ref_->get_array(); }
  const boost::json::object& Object() const { return ref_->get_object(); }
  const Value* Ref() const { return ref_; }

  bool Truth() const {
    switch (kind_) {
      case Kind::Null: return false;
      case Kind::Bool: return b_;
      case Kind::Int: return i_ != 0;
      case Kind::Uint: return u_ != 0;
      case Kind::Double: return d_ != 0;
      case Kind::String: return !Str().empty();
      case Kind::Array: return !Array().empty();
      case Kind::Object: return !Object().empty();
    }
    return false;
  }

 private:
  const Value* ref_ = nullptr;
  Kind kind_ = Kind::Null;
  bool b_ = false;
  bool owned_ = false;
  union {
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double d_;
  };
  std::string_view view_;
  std::string own_;
};

const char* KindName(Kind k);

}  // namespace platform::tmpl
