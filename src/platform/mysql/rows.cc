#include "platform/mysql/rows.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "platform/mysql/rows_state.h"

namespace platform::mysql {
namespace {

// First buffer size of a column: its declared width, within bounds. Wider
// values are fetched again into a grown buffer (Refetch); MYSQL_FIELD's
// length is no guide for long text, which reports tens of megabytes.
unsigned long firstBufferSize(const MYSQL_FIELD& field) {
  return std::clamp<unsigned long>(field.length + 1, 32, 1024);
}

bool temporal(enum_field_types type) {
  return type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP || type == MYSQL_TYPE_DATE ||
         type == MYSQL_TYPE_TIME;
}

char* putDigits(char* out, unsigned long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// The server's text form of a date-and-time value: "2017-03-09 18:30:00",
// with as many fraction digits as the column declares ("18:30:00.5" for
// DATETIME(1)); "2017-03-09" for DATE and "-838:59:59" for TIME.
std::string_view formatTime(const MYSQL_TIME& t, enum_field_types type, unsigned decimals,
                            std::span<char, 48> scratch) {
  char* out = scratch.data();
  if (type != MYSQL_TYPE_TIME) {
    out = putDigits(out, t.year, 4);
    *out++ = '-';
    out = putDigits(out, t.month, 2);
    *out++ = '-';
    out = putDigits(out, t.day, 2);
    if (type == MYSQL_TYPE_DATE) {
      return {scratch.data(), static_cast<std::size_t>(out - scratch.data())};
    }
    *out++ = ' ';
    out = putDigits(out, t.hour, 2);
  } else {
    if (t.neg) *out++ = '-';
    out = putDigits(out, t.hour, t.hour >= 100 ? 3 : 2);
  }
  *out++ = ':';
  out = putDigits(out, t.minute, 2);
  *out++ = ':';
  out = putDigits(out, t.second, 2);
  // Up to six digits; a column of unknown precision shows what is there.
  int digits = static_cast<int>(decimals);
  if (decimals > 6) {
    digits = 0;
    if (t.second_part != 0) {
      digits = 6;
      for (unsigned long part = t.second_part; part % 10 == 0; part /= 10) --digits;
    }
  }
  if (digits > 0) {
    char fraction[6];
    putDigits(fraction, t.second_part, 6);
    *out++ = '.';
    for (int i = 0; i < digits; ++i) *out++ = fraction[i];
  }
  return {scratch.data(), static_cast<std::size_t>(out - scratch.data())};
}

}  // namespace

Rows::State::State(std::shared_ptr<detail::Core> core, std::unique_ptr<detail::Connection> connection,
                   MYSQL_STMT* statement)
    : core(std::move(core)), connection(std::move(connection)), statement(statement) {}

Rows::State::~State() {
  if (!finished) Finish(false);
  if (metadata != nullptr) mysql_free_result(metadata);
}

detail::Outcome<void> Rows::State::Bind() {
  metadata = mysql_stmt_result_metadata(statement);
  if (metadata == nullptr) {
    // A statement without a result set: no columns and no rows.
    if (mysql_stmt_errno(statement) != 0) {
      return std::unexpected(detail::FailureOf(statement));
    }
    return {};
  }
  const unsigned columns = mysql_num_fields(metadata);
  binds.assign(columns, MYSQL_BIND{});
  buffers.resize(columns);
  lengths.assign(columns, 0);
  nulls.assign(columns, 0);
  truncated.assign(columns, 0);
  times.assign(columns, MYSQL_TIME{});
  kinds.assign(columns, MYSQL_TYPE_STRING);
  decimals.assign(columns, 0);
  for (unsigned i = 0; i < columns; ++i) {
    const MYSQL_FIELD& field = *mysql_fetch_field_direct(metadata, i);
    MYSQL_BIND& bind = binds[i];
    if (temporal(field.type)) {
      kinds[i] = field.type;
      decimals[i] = field.decimals;
      bind.buffer_type = field.type;
      bind.buffer = &times[i];
      bind.buffer_length = sizeof(MYSQL_TIME);
    } else {
      // Every other column as text: numbers arrive as digits, booleans as
      // "0" and "1".
      buffers[i].resize(firstBufferSize(field));
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = buffers[i].data();
      bind.buffer_length = buffers[i].size();
    }
    bind.length = &lengths[i];
    bind.is_null = &nulls[i];
    bind.error = &truncated[i];
  }
  if (mysql_stmt_bind_result(statement, binds.data()) != 0) {
    return std::unexpected(detail::FailureOf(statement));
  }
  return {};
}

void Rows::State::Finish(bool lostConnection) {
  // Reads and drops what is left of the result, so that the connection can
  // run its next statement.
  if (!lostConnection && !connection->FreeResult(statement)) {
    lostConnection = detail::ConnectionLost(mysql_stmt_errno(statement));
  }
  finished = true;
  onRow = false;
  core->Release(std::move(connection), !lostConnection);
}

detail::Outcome<void> Rows::State::Refetch() {
  bool grown = false;
  for (unsigned i = 0; i < binds.size(); ++i) {
    if (truncated[i] == 0 || nulls[i] != 0 || kinds[i] != MYSQL_TYPE_STRING) continue;
    buffers[i].resize(lengths[i]);
    binds[i].buffer = buffers[i].data();
    binds[i].buffer_length = buffers[i].size();
    if (mysql_stmt_fetch_column(statement, &binds[i], i, 0) != 0) {
      return std::unexpected(detail::FailureOf(statement));
    }
    grown = true;
  }
  if (grown && mysql_stmt_bind_result(statement, binds.data()) != 0) {
    return std::unexpected(detail::FailureOf(statement));
  }
  return {};
}

Rows::Rows(std::unique_ptr<State> state) : state_(std::move(state)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

std::size_t Rows::Columns() const { return state_->binds.size(); }

Result<bool> Rows::Next() {
  State& s = *state_;
  if (s.error) return std::unexpected(*s.error);
  if (s.finished) return false;
  if (s.binds.empty()) {
    s.Finish(false);
    return false;
  }
  int status = s.connection->Fetch(s.statement);
  if (status == 0) {
    s.onRow = true;
    return true;
  }
  if (status == MYSQL_NO_DATA) {
    s.Finish(false);
    return false;
  }
  detail::Outcome<void> fetched;
  if (status == MYSQL_DATA_TRUNCATED) {
    fetched = s.Refetch();
    if (fetched) {
      s.onRow = true;
      return true;
    }
  } else if (mysql_stmt_errno(s.statement) != 0) {
    fetched = std::unexpected(detail::FailureOf(s.statement));
  } else {
    // An error packet in the middle of a streamed result is recorded on the
    // connection, not on the statement.
    fetched = std::unexpected(detail::FailureOf(s.connection->Handle()));
  }
  // The result broke off: the caller must not take what it read so far for
  // the whole result.
  s.error = Error{fetched.error().message};
  s.Finish(detail::ConnectionLost(fetched.error().code));
  return std::unexpected(*s.error);
}

Result<void> Rows::scan(std::span<const Target> targets) {
  const State& s = *state_;
  if (!s.onRow) return Fail("mysql: Scan called without a current row");
  if (targets.size() != s.binds.size()) {
    return Fail(
        fmt::format("mysql: the result has {} columns but Scan was given {} targets", s.binds.size(), targets.size()));
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto name = [&] { return std::string_view(mysql_fetch_field_direct(s.metadata, i)->name); };
    if (s.nulls[i] != 0) {
      return Fail(fmt::format("mysql: column {} ({}) is NULL", i + 1, name()));
    }
    std::array<char, 48> scratch;
    std::string_view value = s.kinds[i] == MYSQL_TYPE_STRING
                                 ? std::string_view(s.buffers[i].data(), s.lengths[i])
                                 : formatTime(s.times[i], s.kinds[i], s.decimals[i], scratch);
    if (std::string* text = targets[i].Text()) {
      text->assign(value);
    } else if (bool* flag = targets[i].Flag()) {
      if (value != "0" && value != "1") {
        return Fail(fmt::format("mysql: column {} ({}) holds \"{}\", not a boolean 0 or 1", i + 1, name(),
                                value.substr(0, 32)));
      }
      *flag = value == "1";
    }
  }
  return {};
}

}  // namespace platform::mysql
