#pragma once

#include <QIcon>
#include <QString>

namespace tessaly {

// Icons for file types, by file-name extension: the theme icon of the extension's MIME type, its
// generic icon, else the plain file icon. Icons are made once per extension and shared.
// Threads: main thread only: icons are GUI objects. Workers hand over the extension instead.
class IconProvider {
public:
    static QIcon iconForFileType(const QString &extension);
};

} // namespace tessaly
