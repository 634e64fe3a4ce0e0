#pragma once

#include "platform/SystemLog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// What both kinds of item do with a cached body: decode it as a picture, hand a body file out by a
// hard link, write a body out as a new file, and remove what a cache keeps on disk.
// Threads: any thread.
class BodyFiles {
public:
    // Bodies are copied in pieces of this size, so that memory never follows a body's length.
    static constexpr qint64 kChunkSize = qint64(1) << 20;
    // The largest body decoded for a preview. Decoding needs the whole body in memory, and a cache
    // entry may state any length; pictures on the web are rarely beyond a few MiB, so a body past
    // this bound is left undecoded (the preview then shows the file-type icon) rather than read
    // whole for a thumbnail. The decoder's own limit still bounds the pixels of what is decoded.
    static constexpr qint64 kLargestPreviewBody = qint64(64) << 20;

    // A picture is decoded at its own size up to this, larger than any side preview shows one; a
    // larger one is scaled down to fit it.
    static constexpr QSize kWholePicture{4096, 4096};
    using Cancelled = std::function<bool()>;

    // The picture in an image body, decoded by the helper program fitting bound and never enlarged;
    // null when the bytes decode to none or to one without width, for bodies larger than
    // kLargestPreviewBody, and when cancelled stops the helper.
    static QImage decodeImage(QByteArrayView bytes, QSize bound = kWholePicture,
                              const Cancelled &cancelled = {});
    // The same for a body already in a file.
    static QImage decodeImageFile(const QString &path, QSize bound, const Cancelled &cancelled);
    // bytes in a private temporary file (removed with the object), for the helper program to read;
    // null when they are empty, larger than kLargestPreviewBody or cannot be written.
    static std::unique_ptr<QTemporaryFile> temporaryCopy(QByteArrayView bytes);

    // Whether a file or a folder exists at path (a link is asked about its target).
    static bool exists(const QString &path);
    // The size of what stands at path (a link is asked about its target); none when nothing does.
    static std::optional<quint64> sizeAt(const QString &path);

    // Hard-links the body file source to destination; logs why when it cannot. Only a regular file
    // is handed out: a symbolic link, a pipe or a device at source is refused, and never opened.
    // Fails when anything is already at destination, as a link never replaces.
    static bool linkBodyFile(const QString &source, const QString &destination);

    // Writes bytes to a new file beside path and renames it to path, so that whatever stands there is
    // replaced whole: a file, also a read-only one, and a symbolic link, which is replaced and never
    // written through. The new file's permissions follow the umask; on failure it is removed again.
    static bool writeAtomically(const QString &path, QByteArrayView bytes);
    // The next piece of a body, at most kChunkSize bytes: empty once the body is all given, none when
    // it cannot be read.
    using ChunkSource = std::function<std::optional<QByteArray>()>;
    // The same, with the body taken piece by piece from nextChunk.
    static bool writeAtomically(const QString &path, const ChunkSource &nextChunk);

    // Removes what stands at path: a file or a link (never followed), or a folder with what it holds.
    static void removeEntry(const QString &path);

    // Runs an item's body operation so that nothing it throws reaches the caller: an exception is
    // logged as "Exception PATH <location()>" and gives failed.
    template <typename Result, typename Location, typename Operation>
    static Result failingOnException(Result failed, Location location, Operation operation) noexcept
    {
        try {
            return operation();
        } catch (...) {
            try {
                SystemLog::log(QStringLiteral("Exception PATH %1").arg(location()));
            } catch (...) {
                // Not even the line could be made; the failure is still answered.
            }
            return failed;
        }
    }
};

} // namespace tessaly
