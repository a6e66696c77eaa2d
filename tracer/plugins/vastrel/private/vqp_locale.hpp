// Text that the library writes follows the C locale whatever locale the host has set.
#pragma once

#include <clocale>
#include <locale.h>

namespace vq {

// Switches the calling thread to the C locale for the guard's lifetime.
class C_Locale_Scope {
 public:
  C_Locale_Scope() noexcept
  {
    if (c_locale_ == (locale_t)0) {
      c_locale_ = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    }
    if (c_locale_ != (locale_t)0) {
      previous_ = uselocale(c_locale_);
    }
  }
  ~C_Locale_Scope()
  {
    if (previous_ != (locale_t)0) {
      uselocale(previous_);
    }
  }
  C_Locale_Scope(const C_Locale_Scope &) = delete;
  C_Locale_Scope &operator=(const C_Locale_Scope &) = delete;

 private:
  static inline locale_t c_locale_ = (locale_t)0;
  locale_t previous_ = (locale_t)0;
};

}  // namespace vq
