/*
 * Gives each file-name extension an icon from the icon theme, made on first request and then kept
 * in a function-local cache keyed by the lower-cased extension. The first cache miss also sets up
 * the theme search paths, once per process. Where no theme other than hicolor is set, it also sets
 * a default theme with hicolor as fallback. Icons come from the MIME type the registry gives for
 * the extension, and fall back to the generic text-file icon.
 */
#include "platform/widgets/IconProvider.h"

#include "platform/MimeRegistry.h"

#include <QCoreApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QThread>

namespace tessaly {

namespace {
void ensureIconTheme()
{
    // Some platform plug-ins (offscreen, minimal) search only the resources for themes.
    QStringList searchPaths = QIcon::themeSearchPaths();
    // Every system "icons" data folder not already listed is added after the existing paths, so
    // themes installed on the system are found as well.
    const QStringList systemIcons = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString &folder : systemIcons)
        if (!searchPaths.contains(folder))
            searchPaths << folder;
    QIcon::setThemeSearchPaths(searchPaths);
    // A theme the platform already chose, other than bare hicolor, is kept.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor"))
        return;
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

// Tries the type's own icon, then its generic icon. An extension with no MIME name, or a theme
// holding neither icon, gets "text-x-generic".
QIcon makeIcon(const QString &extension)
{
    const QString mimeName = MimeRegistry::mimeTypeForExtension(extension);
    if (!mimeName.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
        if (QIcon::hasThemeIcon(type.iconName()))
            return QIcon::fromTheme(type.iconName());
        if (QIcon::hasThemeIcon(type.genericIconName()))
            return QIcon::fromTheme(type.genericIconName());
    }
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}
} // namespace

QIcon IconProvider::iconForFileType(const QString &extension)
{
    // The static cache has no lock, so only the application's thread may use it.
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    static QHash<QString, QIcon> icons;
    // Lower-casing makes "PNG" and "png" share one cache entry.
    const QString key = extension.toLower();
    const auto found = icons.constFind(key);
    if (found != icons.constEnd())
        return *found;
    // The comma expression runs ensureIconTheme once, on the first cache miss, before any theme
    // lookup; later misses skip it.
    static const bool themeReady = (ensureIconTheme(), true);
    Q_UNUSED(themeReady);
    const QIcon icon = makeIcon(key);
    icons.insert(key, icon);
    return icon;
}

} // namespace tessaly
