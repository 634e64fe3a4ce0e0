/*
 * Turns the window's type filter choice into a regular expression tested against MIME types.
 */
#include "operations/SearchTypes.h"

namespace tessaly {

QString typeFilterPattern(qint32 typeFilter)
{
    switch (typeFilter) {
    case TypeFilterImages:
        return QStringLiteral("^image/");
    case TypeFilterAudio:
        return QStringLiteral("^audio/");
    case TypeFilterVideo:
        return QStringLiteral("^video/");
    case TypeFilterFonts:
        // Covers application/font, application/x-font and the font/ top-level type, such as
        // font/woff2.
        return QStringLiteral("^(application/(x-)?font|font/)");
    case TypeFilterPDF:
        return QStringLiteral("^application/pdf");
    default:
        return {};
    }
}

} // namespace tessaly
