#pragma once
// The program's errors travel as exceptions carrying a German message.
#include <QString>
#include <exception>
#include <string>
#include <typeinfo>

namespace fv {

class Exception : public std::exception {
public:
  explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
  const QString &message() const { return m_message; }
  const char *what() const noexcept override { return m_utf8.c_str(); }

private:
  QString m_message;
  std::string m_utf8;
};

// The message of any error: fv::Exception's own, else what() as UTF-8.
QString errorMessage(const std::exception &error);
// A type's readable name ("TdbAccess", "fv::Exception").
QString demangledTypeName(const std::type_info &type);
// The error's class name as the reports show it ("fv::Exception").
QString errorClassName(const std::exception &error);

} // namespace fv
