// In-memory sessions: a session expires after 72 hours without use; use
// refreshes it at most once an hour; an hourly background clean-up, started
// by logins, removes the expired ones.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "router/auth/clock.h"

namespace auth {

class User;

inline constexpr std::chrono::hours SessionLifetime{72};
inline constexpr std::chrono::hours RefreshInterval{1};

// Name of the session cookie, read by the router and set by the login page.
inline std::string SessionCookieName = "sessid";

struct Session {
  Session(std::string id, std::string userID, Instant time)
      : ID(std::move(id)), UserID(std::move(userID)), Time(time) {}

  const std::string ID;
  const std::string UserID;
  Instant Time;  // guarded by the owning store's lock; read it through TimeOf

  void SetData(const std::string& key, std::string value);
  std::string GetData(const std::string& key) const;
  bool HasData(const std::string& key) const;

 private:
  mutable std::mutex dataMutex_;
  std::map<std::string, std::string, std::less<>> data_;
};

class SessionStore {
 public:
  // How the clean-up is started in the background; tests run it inline. An
  // exception from it means the clean-up could not start.
  using Spawn = std::function<void(std::function<void()>)>;

  explicit SessionStore(std::shared_ptr<const Clock> clock = SystemClock(), Spawn spawn = {});

  // Opens a session for the user and attaches it to the user.
  std::shared_ptr<Session> OpenSession(User& user);
  // The live session with this ID, refreshed when its time is over an hour old.
  std::shared_ptr<Session> FindSession(std::string_view id);
  void CloseSession(std::string_view id);

  Instant TimeOf(const Session& s) const;
  std::size_t Size() const;
  // Only before serving starts (tests move time with their own clock).
  void SetClock(std::shared_ptr<const Clock> clock);

 private:
  void beginCleanup(std::chrono::steady_clock::time_point previousCheck);
  void cleanup();

  std::shared_ptr<const Clock> clock_;
  Spawn spawn_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::chrono::steady_clock::time_point lastCheck_;
};

// The process-wide store; start-up creates it before anything is served.
SessionStore& Sessions();

}  // namespace auth
