#include "view/renderer.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/fs/read_file.h"
#include "platform/log/log.h"
#include "platform/path/path.h"
#include "platform/tmpl/set.h"
#include "router/response/text.h"

namespace view {

namespace tmpl = platform::tmpl;

namespace {

struct View {
  std::vector<std::string> files;  // full paths in parse order

  // The set parsed from the files' last seen contents, shared by renders.
  std::mutex mutex;
  std::vector<tmpl::Source> sources;
  std::shared_ptr<const tmpl::Set> set;
};

std::string rootPath;
std::map<std::string, std::unique_ptr<View>, std::less<>> views;

platform::Result<std::vector<tmpl::Source>> readSources(const std::vector<std::string>& files) {
  std::vector<tmpl::Source> sources;
  sources.reserve(files.size());
  for (const auto& file : files) {
    auto text = platform::fs::ReadFile(file);
    if (!text) return std::unexpected(text.error());
    sources.push_back({file, std::move(*text)});
  }
  return sources;
}

bool sameSources(const std::vector<tmpl::Source>& a, const std::vector<tmpl::Source>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i].text) return false;
  return true;
}

// The set for the files as they are on disk now: the kept one when no byte
// changed, otherwise a fresh parse that replaces it.
platform::Result<std::shared_ptr<const tmpl::Set>> currentSet(std::string_view name, View& v) {
  auto sources = readSources(v.files);
  if (!sources) return std::unexpected(sources.error());
  {
    std::lock_guard lock(v.mutex);
    if (v.set && sameSources(*sources, v.sources)) return v.set;
  }
  auto set = tmpl::Parse(name, *sources);
  if (!set) return std::unexpected(set.error());
  std::lock_guard lock(v.mutex);
  v.sources = std::move(*sources);
  v.set = *set;
  return *set;
}

std::string fileOf(const std::string& name) { return platform::path::Join(rootPath, name + ".tmpl"); }

// Template output as the response's body; once the client is gone the
// render stops instead of rendering for nobody.
class BodySink final : public tmpl::Sink {
 public:
  explicit BodySink(platform::http::ResponseWriter& w) : w_(w) {}
  void Write(std::string_view bytes) override { open_ = w_.Write(bytes) && open_; }
  bool Closed() const override { return !open_; }

 private:
  platform::http::ResponseWriter& w_;
  bool open_ = true;
};

}  // namespace

void Init() {
  rootPath = platform::path::Join(platform::path::WorkingDirectory(), "./view/templates/");
  Register("index", "base/default", {"pager"});
  Register("login", "base/default");
  Register("tags", "base/default");
}

void Register(const std::string& name, const std::string& base, const std::vector<std::string>& fragments) {
  auto v = std::make_unique<View>();
  v->files.push_back(fileOf(name));
  v->files.push_back(fileOf(base));
  for (const auto& f : fragments) v->files.push_back(fileOf(f));

  auto set = currentSet(name, *v);
  if (!set) platform::log::Fatalf("Failed to register {}: {}", name, set.error().message);
  views[name] = std::move(v);
}

void Render(platform::http::ResponseWriter& w, std::string_view name, int status, const boost::json::value& model) {
  Render(w, name, status, tmpl::Datum::Ref(model));
}

void Render(platform::http::ResponseWriter& w, std::string_view name, int status, const tmpl::Datum& model) {
  auto set = CurrentSet(name);
  if (!set) {
    response::Text(w, 500, set.error().message);
    return;
  }
  // No Content-Type of our own: the server labels the page from its first
  // bytes, and every page template begins with <!DOCTYPE html>.
  w.WriteHeader(status);
  BodySink sink(w);
  Execute(**set, model, sink);
}

platform::Result<std::shared_ptr<const tmpl::Set>> CurrentSet(std::string_view name) {
  auto it = views.find(name);
  if (it == views.end()) return platform::Fail("Template not found: " + std::string(name));
  auto set = currentSet(name, *it->second);
  if (!set) return platform::Fail("Failed to run template " + std::string(name) + ": " + set.error().message);
  return set;
}

bool Execute(const tmpl::Set& set, const tmpl::Datum& model, tmpl::Sink& out) {
  auto done = set.Execute("base", model, out);
  if (!done) platform::log::Print("Template error: " + done.error().message);
  return done.has_value();
}

}  // namespace view
