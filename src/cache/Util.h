#pragma once

#include <QString>

namespace tessaly {

// Paths and naming helpers shared by both caches.
// Threads: any thread.
class Util {
public:
    // Safari's cache folder in the home folder: the sandbox container's when anything exists there,
    // else the one in the home Library. Worked out once per process.
    static QString safariCachePath();
    // The rule behind safariCachePath() for a given home folder.
    static QString safariCachePathForHome(const QString &home);
    // Replaces the stored folder; tests point the application at one fixture cache after another.
    static void setSafariCachePathForTesting(const QString &path);
    // The URL's last path component, cut before the first "?", "#", "[", ";" and NUL; nothing decoded.
    static QString filenameForURL(const QString &url);
    // The same name as a view into the URL text.
    static QStringView filenameInURL(QStringView url);
    static QString UTIForMIMEType(const QString &mimeType);
    // Preferred file-name extension for a MIME type, used unchanged; empty when there is none.
    static QString extensionForContentType(const QString &mimeType);
};

} // namespace tessaly
