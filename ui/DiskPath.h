// Disk paths as the window holds them (QStrings, '/' separated) and as the
// engine and the file layer take them; the conversions themselves are
// settings/DiskPath.h's.
#pragma once

#include "settings/DiskPath.h"

#include <QString>

namespace tarvelo::ui {

using settings::DiskPath;
using settings::DisplayPath;

// The text after the last '/' of a disk path.
inline QString DiskFileNamePart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// From the last dot of the file-name part, dot included; ASCII letters
// lowered, so ".STI" and ".sti" compare equal and nothing else changes.
inline QString LowerExtension(const QString& path) {
    const QString file = DiskFileNamePart(path);
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot < 0) return {};
    QString ext = file.mid(dot);
    for (QChar& c : ext)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return ext;
}

}  // namespace tarvelo::ui
