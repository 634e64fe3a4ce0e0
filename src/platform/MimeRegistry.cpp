/*
 * Maps between MIME types, identifiers and extensions through QMimeDatabase, and gives a dynamic
 * identifier to names the database does not list.
 */
#include "platform/MimeRegistry.h"

#include <QMimeDatabase>

namespace tessaly {

namespace {
const QString kDynamicPrefix = QStringLiteral("dyn.");
}

QString MimeRegistry::preferredIdentifierForMimeType(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid() && !type.isDefault())
        return type.name();
    // This includes application/octet-stream, which the database reports as its default. An
    // unlisted name becomes "dyn." plus the lowercase hex of its UTF-8 bytes: "x/y" gives
    // "dyn.782f79".
    return kDynamicPrefix + QString::fromLatin1(mimeType.toUtf8().toHex());
}

QString MimeRegistry::preferredExtensionForIdentifier(const QString &identifier)
{
    // Dynamic identifiers never map back to an extension.
    if (identifier.isEmpty() || identifier.startsWith(kDynamicPrefix))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForName(identifier);
    return type.isValid() ? type.preferredSuffix() : QString();
}

QString MimeRegistry::mimeTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return {};
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QString() : type.name();
}

bool MimeRegistry::inheritsAny(const QMimeType &type, std::initializer_list<const char *> names)
{
    // An empty list gives false.
    for (const char *name : names)
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    return false;
}

} // namespace tessaly
