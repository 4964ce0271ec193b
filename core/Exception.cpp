/*
 * Turns any std::exception into report text: its message, preferring fv::Exception's QString over
 * what(), and its runtime type name demangled through the C++ ABI.
 */
#include "core/Exception.h"
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace fv {

QString errorMessage(const std::exception &error) {
  if (auto *e = dynamic_cast<const Exception *>(&error)) return e->message();
  return QString::fromUtf8(error.what());
}

QString errorClassName(const std::exception &error) { return demangledTypeName(typeid(error)); }

QString demangledTypeName(const std::type_info &type) {
  const char *mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // A failed demangle (nonzero status or null result) falls back to the mangled name as given.
  return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

} // namespace fv
