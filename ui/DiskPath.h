// Disk paths as the window holds them (QStrings in the native form, '/'
// separated on POSIX) and as the engine and the file layer take them.
#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace tarvelo::ui {

inline std::filesystem::path DiskPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The text after the last '/' of a disk path.
inline QString DiskFileNamePart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace tarvelo::ui
