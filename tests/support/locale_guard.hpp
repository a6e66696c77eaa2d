// Sets the process locale for a scope and puts back the one that was set.
#pragma once

#include <clocale>
#include <string>

namespace vq_test {

class Locale_Guard {
 public:
  explicit Locale_Guard(const char *name)
  {
    saved_ = setlocale(LC_ALL, nullptr);
    ok_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~Locale_Guard() { setlocale(LC_ALL, saved_.c_str()); }
  Locale_Guard(const Locale_Guard &) = delete;
  Locale_Guard &operator=(const Locale_Guard &) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_;
};

}  // namespace vq_test
