// What a Rows holds while its result is read. Internal to the pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mysql.h>

#include "platform/mysql/connection.h"
#include "platform/mysql/core.h"
#include "platform/mysql/rows.h"

namespace platform::mysql {

struct Rows::State {
  State(std::shared_ptr<detail::Core> core, std::unique_ptr<detail::Connection> connection, MYSQL_STMT* statement);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Binds every column of the result as text. Fails for a statement whose
  // result cannot be described.
  detail::Outcome<void> Bind();
  // The result is over (last row read, or broken off): hands the connection
  // back, or closes it when it died.
  void Finish(bool lostConnection);
  // Fetches the columns that did not fit their buffers, and grows those
  // buffers for the rows to come.
  detail::Outcome<void> Refetch();

  std::shared_ptr<detail::Core> core;
  std::unique_ptr<detail::Connection> connection;
  MYSQL_STMT* statement;
  MYSQL_RES* metadata = nullptr;
  std::vector<MYSQL_BIND> binds;
  std::vector<std::vector<char>> buffers;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<my_bool> truncated;
  // Date-and-time columns are fetched in the client's binary form and
  // written out as text by the pool, which is much cheaper than the
  // client's own conversion to text.
  std::vector<MYSQL_TIME> times;
  std::vector<enum_field_types> kinds;
  std::vector<unsigned> decimals;
  bool onRow = false;
  bool finished = false;
  std::optional<Error> error;
};

}  // namespace platform::mysql
