#pragma once

#include <QString>

namespace tessaly {

// Where WebKit's network cache lies inside Safari's cache folder: the version folder (the first entry
// of WebKitCache whose name begins with "Version ", else "Version 14") with its number, and its Records
// and Blobs folders. Each value is worked out on its first request and then kept for the process.
// Threads: any thread; a caller that asks during the first computation waits for it.
class WebKitCacheLocation {
public:
    static QString basePath();
    // The number in the version folder's name; 0 when there is none.
    static quint64 version();
    static QString versionFolderPath();
    static QString recordsPath();
    static QString blobsPath();
    // Forgets the values, so that the next request looks again.
    static void reset();
};

} // namespace tessaly
