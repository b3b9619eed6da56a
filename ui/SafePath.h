// Entry names and the header's library path come from whoever made the
// archive. Before one of them becomes part of a disk path it has to pass
// these checks; whatever passes stays below the folder it is joined to.
//
// The rule, for a name decoded for the disk (both `\` and `/` separate
// folders):
//   - it may not start with a separator (an absolute name);
//   - it may not start with a letter and a colon (a drive letter);
//   - none of its parts may be "..";
//   - for an entry, the file-name part (after the last separator) may not be
//     empty or "." (".." is already a parent part).
// A library path is a folder, so its file-name part may be empty ("maps\").
#pragma once

#include <QString>

namespace tarvelo::ui {

enum class NameFault {
    None,
    Absolute,      // starts with \ or /
    DriveLetter,   // starts with X:
    ParentFolder,  // has a ".." part
    NoFileName,    // the file-name part is empty or "."
};

inline bool IsNameSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// The text after the last \ or /.
inline QString EntryFileNamePart(const QString& name) {
    qsizetype i = name.size();
    while (i > 0 && !IsNameSeparator(name[i - 1])) --i;
    return name.mid(i);
}

// The name as a relative disk path: its backslashes become '/'.
inline QString EntryDiskPath(const QString& name) {
    QString path = name;
    path.replace(u'\\', u'/');
    return path;
}

inline NameFault CheckFolderName(const QString& folder) {
    if (!folder.isEmpty() && IsNameSeparator(folder[0])) return NameFault::Absolute;
    if (folder.size() >= 2 && folder[1] == u':' && folder[0].isLetter() && folder[0].unicode() < 0x80)
        return NameFault::DriveLetter;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || IsNameSeparator(folder[i])) {
            if (QStringView(folder).sliced(start, i - start) == u"..") return NameFault::ParentFolder;
            start = i + 1;
        }
    }
    return NameFault::None;
}

inline NameFault CheckEntryName(const QString& name) {
    const NameFault fault = CheckFolderName(name);
    if (fault != NameFault::None) return fault;
    const QString file = EntryFileNamePart(name);
    if (file.isEmpty() || file == u".") return NameFault::NoFileName;
    return NameFault::None;
}

// Why a name was refused, for the messages.
inline QString NameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::Absolute:
            return QStringLiteral("путь от корня диска");
        case NameFault::DriveLetter:
            return QStringLiteral("указан диск");
        case NameFault::ParentFolder:
            return QStringLiteral("переход в родительскую папку «..»");
        case NameFault::NoFileName:
            return QStringLiteral("нет имени файла");
        case NameFault::None:
            break;
    }
    return {};
}

}  // namespace tarvelo::ui
