// Disk paths between Qt's text and the system's own form, in one place.
// A QString holds a path as the person sees it; std::filesystem::path holds
// it as the file layer takes it (bytes on POSIX, UTF-16 on Windows); and the
// platform's string interfaces (the shell, settings values) take its "native
// text": the bytes on POSIX, UTF-8 on Windows. Nothing here goes through the
// narrow code page of the locale on Windows, so names in any script work.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

namespace tarvelo::settings {

inline std::filesystem::path DiskPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString DisplayPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// A path as the platform's string interfaces take it.
inline QByteArray NativeText(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

inline QString FromNativeText(const QByteArray& text) {
#ifdef _WIN32
    return QString::fromUtf8(text);
#else
    return QFile::decodeName(text);
#endif
}

inline std::filesystem::path DiskPathOfNativeText(const QByteArray& text) { return DiskPath(FromNativeText(text)); }

inline QByteArray NativeTextOf(const std::filesystem::path& path) { return NativeText(DisplayPath(path)); }

}  // namespace tarvelo::settings
