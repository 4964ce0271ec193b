#pragma once
// Our ini codec with the Windows rules: sections and keys compare without
// regard to case, values are taken raw (no escapes, quotes or comma lists),
// the first matching section and key win, lines starting with ";" are
// comments, lines end in CR LF when written. Files are read as UTF-8 (with or
// without BOM) and fall back to Windows-1252; they are written as UTF-8.
//
// Changes stay in memory until updateFile() (like an in-memory ini file);
// comments and unknown lines survive a rewrite.
#include "platform/TextCodec.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace fv {

class IniFile {
public:
  IniFile() = default;
  // Loads the file when it exists; a missing file gives an empty ini.
  explicit IniFile(const QString &fileName);
  static IniFile fromText(const QString &text);

  // Replaces the content with the file's; false (and empty) when it cannot be read.
  bool load(const QString &fileName);
  void setText(const QString &text);
  // The content as written: lines joined by CR LF, ending in CR LF.
  QString text() const;

  QString fileName() const { return m_fileName; }
  void setFileName(const QString &fileName) { m_fileName = fileName; }
  // Writes the content to fileName(), creating its folder; false on failure
  // with the reason in errorString().
  bool updateFile();
  // The content in the file's own encoding.
  QByteArray encoded() const;
  QString errorString() const { return m_error; }
  bool isModified() const { return m_modified; }

  QString readString(const QString &section, const QString &key, const QString &def = {}) const;
  // Decimal with optional sign, or hex as "$FF" / "0xFF"; anything else gives def.
  int readInteger(const QString &section, const QString &key, int def = 0) const;
  // An integer value other than 0 is true; a value that is no integer gives def.
  bool readBool(const QString &section, const QString &key, bool def = false) const;
  // German number text ("1234,5"); unparsable text gives def.
  double readFloat(const QString &section, const QString &key, double def = 0) const;

  void writeString(const QString &section, const QString &key, const QString &value);
  void writeInteger(const QString &section, const QString &key, int value);
  void writeBool(const QString &section, const QString &key, bool value); // "1" / "0"
  void writeFloat(const QString &section, const QString &key, double value);

  bool sectionExists(const QString &section) const;
  bool valueExists(const QString &section, const QString &key) const;
  // Keys of the section in file order, spelled as in the file.
  QStringList readSection(const QString &section) const;
  // Section names in file order; a repeated section is listed once.
  QStringList readSections() const;
  // "key=value" lines of the section.
  QStringList readSectionValues(const QString &section) const;
  void eraseSection(const QString &section);
  void deleteKey(const QString &section, const QString &key);
  void clear();

private:
  enum class Kind { Other, Section, Value };
  struct Line {
    Kind kind = Kind::Other;
    QString raw;   // text of Other lines
    QString name;  // section name or key
    QString value;
  };
  struct SectionIndex {
    int header = -1;
    int end = 0; // one past the section's last line
    QHash<QString, int> keys;
  };

  static Line parseLine(const QString &raw);
  void rebuildIndex() const;
  const SectionIndex *findSection(const QString &section) const;
  int findKey(const QString &section, const QString &key) const;
  void changed(bool structural);

  QString m_fileName;
  QString m_error;
  TextEncoding m_encoding = TextEncoding::Utf8;
  bool m_modified = false;
  std::vector<Line> m_lines;
  mutable bool m_indexValid = false;
  mutable QHash<QString, SectionIndex> m_index;
  mutable QStringList m_sectionOrder;
};

} // namespace fv
