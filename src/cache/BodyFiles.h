#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace tessaly {

// What both kinds of item do with a cached body: decode it as a picture, hand a body file out by a
// hard link, write a body out as a new file, and remove what a cache keeps on disk.
// Threads: any thread.
class BodyFiles {
public:
    // The picture in an image body; null when the bytes decode to none or to one without width.
    static QImage decodeImage(QByteArrayView bytes);

    // Whether a file or a folder exists at path (a link is asked about its target).
    static bool exists(const QString &path);

    // Hard-links the body file source to destination; logs why when it cannot. Fails when anything is
    // already at destination, as a link never replaces.
    static bool linkBodyFile(const QString &source, const QString &destination);

    // Writes bytes to a new file beside path and renames it to path, so that whatever stands there is
    // replaced whole: a file, also a read-only one, and a symbolic link, which is replaced and never
    // written through. The new file's permissions follow the umask.
    static bool writeAtomically(const QString &path, QByteArrayView bytes);

    // Removes what stands at path: a file or a link (never followed), or a folder with what it holds.
    static void removeEntry(const QString &path);
};

} // namespace tessaly
