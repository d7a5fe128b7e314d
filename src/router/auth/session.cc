#include "router/auth/session.h"

#include <exception>
#include <thread>

#include "platform/log/log.h"
#include "router/auth/user.h"
#include "router/generate/generate.h"

namespace auth {

namespace {

class systemClock final : public Clock {
 public:
  Instant Now() const override { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }
};

void spawnDetached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace

std::shared_ptr<const Clock> SystemClock() {
  static const auto clock = std::make_shared<systemClock>();
  return clock;
}

void Session::SetData(const std::string& key, std::string value) {
  std::lock_guard lock(dataMutex_);
  data_[key] = std::move(value);
}

std::string Session::GetData(const std::string& key) const {
  std::lock_guard lock(dataMutex_);
  auto it = data_.find(key);
  return it == data_.end() ? std::string() : it->second;
}

bool Session::HasData(const std::string& key) const {
  std::lock_guard lock(dataMutex_);
  return data_.contains(key);
}

SessionStore::SessionStore(std::shared_ptr<const Clock> clock, Spawn spawn)
    : clock_(std::move(clock)), spawn_(spawn ? std::move(spawn) : Spawn(spawnDetached)) {
  sessions_.reserve(512);
  lastCheck_ = clock_->Now().mono;
}

std::shared_ptr<Session> SessionStore::OpenSession(User& user) {
  std::string id = generate::SessionID();
  std::string fullID = user.FullID();
  Instant now = clock_->Now();
  auto session = std::make_shared<Session>(std::move(id), std::move(fullID), now);

  bool startCleanup = false;
  std::chrono::steady_clock::time_point previousCheck;
  {
    std::unique_lock lock(mutex_);
    sessions_[session->ID] = session;
    if (now.mono - lastCheck_ > RefreshInterval) {
      previousCheck = lastCheck_;
      lastCheck_ = now.mono;
      startCleanup = true;
    }
  }
  if (startCleanup) beginCleanup(previousCheck);
  user.Session = session;
  return session;
}

std::shared_ptr<Session> SessionStore::FindSession(std::string_view id) {
  std::shared_ptr<Session> session;
  std::chrono::steady_clock::time_point time;
  {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return nullptr;
    session = it->second;
    time = session->Time.mono;
  }
  Instant now = clock_->Now();
  if (now.mono - time > SessionLifetime) return nullptr;
  if (now.mono - time > RefreshInterval) {
    std::unique_lock lock(mutex_);
    session->Time = now;
  }
  return session;
}

void SessionStore::CloseSession(std::string_view id) {
  std::unique_lock lock(mutex_);
  sessions_.erase(std::string(id));
}

Instant SessionStore::TimeOf(const Session& s) const {
  std::shared_lock lock(mutex_);
  return s.Time;
}

std::size_t SessionStore::Size() const {
  std::shared_lock lock(mutex_);
  return sessions_.size();
}

void SessionStore::SetClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }

void SessionStore::beginCleanup(std::chrono::steady_clock::time_point previousCheck) {
  try {
    spawn_([this] { cleanup(); });
  } catch (const std::exception& e) {
    // No thread to spare (the process is at its limit): the sign-in goes
    // on, and the next one tries the clean-up again.
    {
      std::unique_lock lock(mutex_);
      lastCheck_ = previousCheck;
    }
    platform::log::Printf("Cannot start the session clean-up ({}); the next sign-in tries again", e.what());
  }
}

void SessionStore::cleanup() {
  std::size_t removed = 0;
  {
    std::unique_lock lock(mutex_);
    auto now = clock_->Now().mono;
    removed =
        std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second->Time.mono > SessionLifetime; });
  }
  if (removed > 0) platform::log::Printf("Removed {} sessions.", removed);
}

SessionStore& Sessions() {
  // Never destroyed: a clean-up thread may still be running at exit.
  static SessionStore* store = new SessionStore();
  return *store;
}

}  // namespace auth
