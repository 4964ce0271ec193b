/*
 * Keeps an ini file as a vector of parsed lines, so that writing it back keeps comments and
 * unknown lines in place. Lookups go through an index of sections and keys, case-folded and built
 * lazily. Edits change m_lines directly and then call changed(). Inserting or removing a line
 * drops the index, because it stores line positions; a value changed in place keeps it. text()
 * rebuilds section and key lines from their name and value, so spacing around brackets and "=" is
 * normalised on rewrite.
 */
#include "platform/IniFile.h"
#include "platform/GermanNumber.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace fv {
namespace {
// Case folding is the comparison key for both sections and keys, so "[Main]" and "[MAIN]" are one
// section.
QString fold(const QString &s) { return s.toCaseFolded(); }
} // namespace

IniFile::IniFile(const QString &fileName) {
  m_fileName = fileName;
  if (QFile::exists(fileName)) load(fileName);
}

IniFile IniFile::fromText(const QString &text) {
  IniFile ini;
  ini.setText(text);
  return ini;
}

bool IniFile::load(const QString &fileName) {
  m_fileName = fileName;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    m_error = f.errorString();
    clear();
    // clear() marks the content modified, so the flag is reset here: a failed load is not an
    // unsaved edit.
    m_modified = false;
    return false;
  }
  setText(decodeText(f.readAll(), &m_encoding));
  // A file found in Windows-1252 is switched to UTF-8, so the next write produces UTF-8.
  if (m_encoding == TextEncoding::Windows1252) m_encoding = TextEncoding::Utf8;
  m_modified = false;
  return true;
}

IniFile::Line IniFile::parseLine(const QString &raw) {
  Line l;
  l.raw = raw;
  const QString t = raw.trimmed();
  // Text after the closing bracket is dropped, so "[Name] ;x" is section "Name". Without a closing
  // bracket the line falls through and can become a value line if it holds "=".
  if (t.startsWith('[')) {
    const int close = t.indexOf(']');
    if (close > 0) {
      l.kind = Kind::Section;
      l.name = t.mid(1, close - 1).trimmed();
      return l;
    }
  }
  if (t.isEmpty() || t.startsWith(';')) return l;
  const int eq = t.indexOf('=');
  // Lines without "=" stay Other and are written back raw.
  if (eq < 0) return l;
  l.kind = Kind::Value;
  // Only the first "=" splits: "a = b = c" gives key "a" and value "b = c".
  l.name = t.left(eq).trimmed();
  l.value = t.mid(eq + 1).trimmed();
  return l;
}

void IniFile::setText(const QString &text) {
  m_lines.clear();
  QString normalized = text;
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalized.replace('\r', '\n');
  QStringList rows = normalized.split('\n');
  // Drops the empty piece after a final line break: "a=1\n" gives one line, not a trailing blank
  // one, so load and write do not grow the file.
  if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
  m_lines.reserve(rows.size());
  for (const QString &r : rows) m_lines.push_back(parseLine(r));
  changed(true);
}

QString IniFile::text() const {
  QString out;
  for (const Line &l : m_lines) {
    switch (l.kind) {
    case Kind::Section: out += '[' + l.name + ']'; break;
    case Kind::Value: out += l.name + '=' + l.value; break;
    case Kind::Other: out += l.raw; break;
    }
    out += QLatin1String("\r\n");
  }
  return out;
}

QByteArray IniFile::encoded() const { return encodeText(text(), m_encoding); }

bool IniFile::updateFile() {
  m_error.clear();
  if (m_fileName.isEmpty()) {
    m_error = QStringLiteral("Kein Dateiname angegeben.");
    return false;
  }
  // A folder that cannot be created shows up as the open error below.
  QDir().mkpath(QFileInfo(m_fileName).absolutePath());
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old file as it was.
  QSaveFile f(m_fileName);
  if (!f.open(QIODevice::WriteOnly)) {
    m_error = f.errorString();
    return false;
  }
  f.write(encodeText(text(), m_encoding));
  if (!f.commit()) {
    m_error = f.errorString();
    return false;
  }
  m_modified = false;
  return true;
}

void IniFile::changed(bool structural) {
  m_modified = true;
  if (structural) m_indexValid = false;
}

void IniFile::rebuildIndex() const {
  m_index.clear();
  m_sectionOrder.clear();
  SectionIndex *current = nullptr;
  for (int i = 0; i < int(m_lines.size()); ++i) {
    const Line &l = m_lines[size_t(i)];
    if (l.kind == Kind::Section) {
      if (current) current->end = i;
      const QString key = fold(l.name);
      if (m_index.contains(key)) {
        current = nullptr; // a repeated section is shadowed by the first one
        continue;
      }
      current = &m_index[key];
      current->header = i;
      m_sectionOrder << l.name;
    } else if (l.kind == Kind::Value && current) {
      const QString k = fold(l.name);
      if (!current->keys.contains(k)) current->keys.insert(k, i);
    }
  }
  if (current) current->end = int(m_lines.size());
  m_indexValid = true;
}

const IniFile::SectionIndex *IniFile::findSection(const QString &section) const {
  if (!m_indexValid) rebuildIndex();
  auto it = m_index.constFind(fold(section.trimmed()));
  return it == m_index.cend() ? nullptr : &it.value();
}

int IniFile::findKey(const QString &section, const QString &key) const {
  const SectionIndex *s = findSection(section);
  if (!s) return -1;
  // The key is trimmed like parsed names, so " Key " finds "key".
  return s->keys.value(fold(key.trimmed()), -1);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const {
  const int i = findKey(section, key);
  return i < 0 ? def : m_lines[size_t(i)].value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const {
  const int i = findKey(section, key);
  int v;
  return i >= 0 && tryStrToInt(m_lines[size_t(i)].value, &v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const {
  // The default is passed as 1 or 0, so a missing or non-integer value returns def unchanged; "2"
  // reads as true.
  return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const {
  const int i = findKey(section, key);
  return i < 0 ? def : strToFloatDef(m_lines[size_t(i)].value, def);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
  const int i = findKey(section, key);
  if (i >= 0) {
    // Writing the same value again does not mark the file modified.
    if (m_lines[size_t(i)].value != value) {
      m_lines[size_t(i)].value = value;
      changed(false);
    }
    return;
  }
  Line l;
  l.kind = Kind::Value;
  l.name = key.trimmed();
  l.value = value;
  const SectionIndex *s = findSection(section);
  // A new section goes to the end, after one blank line unless the file is empty or already ends
  // in a blank line.
  if (!s) {
    if (!m_lines.empty() && !(m_lines.back().kind == Kind::Other && m_lines.back().raw.trimmed().isEmpty()))
      m_lines.push_back(Line{});
    Line h;
    h.kind = Kind::Section;
    h.name = section.trimmed();
    m_lines.push_back(h);
    m_lines.push_back(l);
  } else {
    // The new key goes after the section's last value line. For [S], a=1, ;c, blank it lands at
    // index 2, before ";c", so trailing comments stay before the next header.
    int at = s->header + 1;
    for (int j = s->header + 1; j < s->end; ++j)
      if (m_lines[size_t(j)].kind == Kind::Value) at = j + 1;
    m_lines.insert(m_lines.begin() + at, l);
  }
  changed(true);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value) {
  writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString &section, const QString &key, double value) {
  writeString(section, key, floatToStr(value));
}

bool IniFile::sectionExists(const QString &section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(const QString &section, const QString &key) const { return findKey(section, key) >= 0; }

QStringList IniFile::readSection(const QString &section) const {
  QStringList out;
  const SectionIndex *s = findSection(section);
  if (!s) return out;
  for (int j = s->header + 1; j < s->end; ++j) {
    const Line &l = m_lines[size_t(j)];
    // The index check lists only the first of duplicate keys, the one readString returns.
    if (l.kind == Kind::Value && s->keys.value(fold(l.name)) == j) out << l.name;
  }
  return out;
}

QStringList IniFile::readSections() const {
  if (!m_indexValid) rebuildIndex();
  return m_sectionOrder;
}

QStringList IniFile::readSectionValues(const QString &section) const {
  QStringList out;
  const SectionIndex *s = findSection(section);
  if (!s) return out;
  for (int j = s->header + 1; j < s->end; ++j) {
    const Line &l = m_lines[size_t(j)];
    if (l.kind == Kind::Value && s->keys.value(fold(l.name)) == j) out << l.name + '=' + l.value;
  }
  return out;
}

void IniFile::eraseSection(const QString &section) {
  // Every section of that name goes, repeated ones included.
  const QString key = fold(section.trimmed());
  bool erasing = false, any = false;
  std::vector<Line> kept;
  kept.reserve(m_lines.size());
  for (Line &l : m_lines) {
    // Each matching header starts erasing up to the next header of another name. Lines before the
    // first header are always kept.
    if (l.kind == Kind::Section) erasing = fold(l.name) == key;
    if (erasing) any = true;
    else kept.push_back(std::move(l));
  }
  m_lines = std::move(kept);
  if (any) changed(true);
}

void IniFile::deleteKey(const QString &section, const QString &key) {
  const int i = findKey(section, key);
  if (i < 0) return;
  // Only the first matching line goes; a duplicate later in the section becomes visible after the
  // index is rebuilt.
  m_lines.erase(m_lines.begin() + i);
  changed(true);
}

void IniFile::clear() {
  m_lines.clear();
  changed(true);
}

} // namespace fv
