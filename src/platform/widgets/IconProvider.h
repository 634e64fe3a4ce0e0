#pragma once

#include <QIcon>
#include <QString>

namespace tessaly {

// Icons for file types, by file-name extension: the theme icon of the extension's MIME type, its
// generic icon, else the plain file icon. Icons are made once per extension and shared.
// Threads: any thread (the cache is locked); icons are painted on the main thread only.
class IconProvider {
public:
    static QIcon iconForFileType(const QString &extension);
};

} // namespace tessaly
