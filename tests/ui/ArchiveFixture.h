// Archives for the window tests, made in a temporary folder that is also
// the working folder while a test runs.
#pragma once

#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "settings/DiskPath.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo::test {

inline std::filesystem::path Disk(const QString& path) {
    return settings::DiskPath(path);
}

struct EntrySpec {
    std::string name;  // raw bytes, as stored
    QByteArray data;
};

// Builds an archive entry by entry with the engine's own operations.
inline void MakeArchive(const QString& path, const std::vector<EntrySpec>& entries) {
    // The header creation writes, then the entries as adding them one after
    // another would lay them out. The records are written here, not added,
    // since the tests need names that no edit adds (unsafe ones).
    engine::CreateArchive(Disk(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) qFatal("cannot open the archive");
    QByteArray bytes = file.readAll();
    QByteArray table;
    for (const EntrySpec& e : entries) {
        engine::EntryRecord record;
        record.setName(e.name);
        record.setOffset(static_cast<std::uint32_t>(bytes.size()));
        record.setLength(static_cast<std::uint32_t>(e.data.size()));
        bytes += e.data;
        table.append(reinterpret_cast<const char*>(record.bytes.data()), static_cast<qsizetype>(record.bytes.size()));
    }
    engine::ArchiveHeader header;
    std::copy_n(bytes.constData(), header.bytes.size(), header.bytes.begin());
    header.setCount(static_cast<std::uint32_t>(entries.size()));
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
    bytes += table;
    if (!file.resize(0) || !file.seek(0) || file.write(bytes) != bytes.size()) qFatal("cannot write the archive");
}

// Puts other bytes into the header's library path field.
inline void SetLibraryPath(const QString& archive, std::string_view libraryPath) {
    std::uint8_t field[engine::kTextFieldSize];
    engine::WriteTextField(field, libraryPath);
    std::fstream f(Disk(archive), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(engine::kLibraryPathOffset));
    f.write(reinterpret_cast<const char*>(field), sizeof field);
    if (!f) qFatal("cannot patch the library path");
}

// An archive of count empty entries named f00000.sti, f00001.sti, ...,
// written in one go (inserting them one by one would take minutes).
inline void WriteEmptyEntries(const QString& archive, std::uint32_t count) {
    engine::ArchiveHeader header;
    header.setLibraryName("MANY.SLF");
    header.setLibraryPath("many\\");
    header.setCount(count);
    std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
    for (std::uint32_t k = 0; k < count; ++k) {
        engine::EntryRecord record;
        char name[16];
        std::snprintf(name, sizeof name, "f%05u.sti", k);
        record.setName(name);
        record.setOffset(static_cast<std::uint32_t>(engine::kHeaderSize));
        record.setLength(0);
        bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    }
    std::ofstream(Disk(archive), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

// A temporary folder that is the working folder for its lifetime. Paths
// are canonical, so that they compare equal to the working folder's.
class Sandbox {
public:
    Sandbox() : root_(QFileInfo(dir_.path()).canonicalFilePath()) { QDir::setCurrent(root_); }
    ~Sandbox() { QDir::setCurrent(QDir::tempPath()); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const QString& root() const { return root_; }
    // A path below the root; its folder is created.
    QString path(const QString& relative) const {
        const QString p = root_ + u'/' + relative;
        QDir().mkpath(QFileInfo(p).absolutePath());
        return p;
    }
    // Every file and folder below the root, relative, sorted.
    QStringList tree() const {
        QStringList all;
        QDirIterator it(root_, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) all << QDir(root_).relativeFilePath(it.next());
        all.sort();
        return all;
    }

private:
    QTemporaryDir dir_;
    QString root_;
};

}  // namespace tarvelo::test
