// Entry names and the header's library path as the window turns them into
// disk paths; the rule itself lives with the engine (engine/entry_names.h).
#pragma once

#include "engine/entry_names.h"

#include <QCoreApplication>
#include <QString>

namespace tarvelo::ui {

using engine::NameFault;

// The text after the last \ or /.
inline QString EntryFileNamePart(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const std::string_view part = engine::EntryFileNamePart(std::string_view(utf8.constData(), utf8.size()));
    return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
}

// The name as a relative disk path: its backslashes become '/'.
inline QString EntryDiskPath(const QString& name) {
    QString path = name;
    path.replace(u'\\', u'/');
    return path;
}

inline NameFault CheckFolderName(const QString& folder) {
    const QByteArray utf8 = folder.toUtf8();
    return engine::CheckFolderName(std::string_view(utf8.constData(), utf8.size()));
}

inline NameFault CheckEntryName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return engine::CheckEntryName(std::string_view(utf8.constData(), utf8.size()));
}

// Why a name was refused, for the messages.
inline QString NameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::Absolute:
            return QCoreApplication::translate("tarvelo::ui::SafePath", "путь от корня диска");
        case NameFault::DriveLetter:
            return QCoreApplication::translate("tarvelo::ui::SafePath", "указан диск");
        case NameFault::ParentFolder:
            return QCoreApplication::translate("tarvelo::ui::SafePath", "переход в родительскую папку «..»");
        case NameFault::NoFileName:
            return QCoreApplication::translate("tarvelo::ui::SafePath", "нет имени файла");
        case NameFault::None:
            break;
    }
    return {};
}

}  // namespace tarvelo::ui
