#pragma once
// Writing files in folders that other users can write too (a data folder
// shared by an installation's group): never through a symbolic link planted
// under the expected name, and with the group's rights where the folder asks
// for them.
#include <QFile>
#include <QString>

namespace fv {

enum class WriteMode {
  Append,    // appends, creating the file; a link found under the name is replaced by a new file
  Replace,   // a new file in place of whatever entry had the name
  CreateNew, // fails when the name exists
};

// Opens path for writing without following a symbolic link at its place and
// only when it is a plain file. false with the reason in *error.
bool openForWriting(QFile &file, const QString &path, WriteMode mode, QString *error = nullptr);

// Whether folder can be written: creates the file name there exclusively and
// removes it again; a leftover entry of that name is removed first.
bool probeWritable(const QString &folder, const QString &name, QString *error = nullptr);

// Writes bytes as a new file in place of whatever entry has the name (a link
// there is replaced, never followed), atomically through a temporary file in
// the same folder, with the rights perms.
bool replaceFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms,
                 QString *error = nullptr);

// Rights for a data file the program writes into folder: read and write for
// the group where the folder is shared with it (others nothing), else read for
// group and others.
QFileDevice::Permissions dataFilePermissions(const QString &folder);

// A folder prepared for an installation's group (set-group-ID bit or a
// default ACL): what is created there must stay usable by the group.
bool isGroupSharedFolder(const QString &folder);

} // namespace fv
