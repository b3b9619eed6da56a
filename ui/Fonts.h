// The design's fonts, by family and pixel height.
#pragma once

#include <QFont>
#include <QString>

namespace tarvelo::ui {

// Without Microsoft's fonts, fontconfig offers a sans serif for "MS Sans
// Serif" that is wider than the design's captions; Liberation Sans keeps
// their widths. Only used when the named family itself is missing.
inline void RegisterFontSubstitutes() {
    static const bool done = [] {
        for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif"})
            QFont::insertSubstitutions(QString::fromLatin1(family),
                                       {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    (void)done;
}

inline QFont DesignFont(const char* family, int pixels) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setStyleHint(QString::fromLatin1(family).contains(QLatin1String("Times")) ? QFont::Serif : QFont::SansSerif);
    return f;
}

}  // namespace tarvelo::ui
