// The figures a process offers to a monitoring system, written in the
// Prometheus text exposition format (version 0.0.4). Families are added at
// start-up, each with a function that reads its samples when scraped.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/metrics/counter.h"
#include "platform/metrics/histogram.h"

namespace platform::metrics {

enum class Type { Counter, Gauge, Histogram };

// Appends sample lines of one family.
class Samples {
 public:
  Samples(std::string& out, std::string_view name) : out_(out), name_(name) {}
  // `labels` as made by Labels(), "" for none; `suffix` such as "_bucket".
  void Add(std::string_view labels, double value, std::string_view suffix = {});

 private:
  std::string& out_;
  std::string_view name_;
};

// {name="value",...} with the values escaped; "" for no pairs.
std::string Labels(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

class Registry {
 public:
  // Names must be unique and match [a-zA-Z_:][a-zA-Z0-9_:]*.
  void Add(std::string name, std::string help, Type type, std::function<void(Samples&)> read);

  void AddCounter(std::string name, std::string help, const Counter& counter);
  void AddGauge(std::string name, std::string help, std::function<double()> read);
  void AddHistogram(std::string name, std::string help, const Histogram& histogram);

  // Every family, in the order added.
  std::string Text() const;

 private:
  struct Family {
    std::string name, help;
    Type type;
    std::function<void(Samples&)> read;
  };
  std::vector<Family> families_;
};

}  // namespace platform::metrics
