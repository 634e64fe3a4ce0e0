#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tessaly {

// What the drawing of every kind of content shares: sizes fitted to a box, blank canvases and
// bounded reads of the file.
// Threads: any thread.
class RenderSupport {
public:
    // No picture the helper draws is larger on either side, nor has more pixels.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = qint64(64) << 20;

    // size scaled to fit box, keeping its aspect; enlarged only when enlarge is set. An empty or
    // invalid size or box gives an empty size.
    static QSize fitted(const QSizeF &size, QSize box, bool enlarge);
    // A canvas filled with color; null when size is empty or past the bounds above.
    static QImage blank(QSize size, QColor color);
    // The bytes of a file no longer than limit; none when it is longer or cannot be read.
    static std::optional<QByteArray> wholeFile(const QString &path, qint64 limit);
    // At most the first limit bytes of a file; none when it cannot be read.
    static std::optional<QByteArray> filePrefix(const QString &path, qint64 limit);
};

// A file seen through its first limit bytes, so that a decoder streaming it never reads on past them.
// Threads: the thread that uses it.
class FilePrefixDevice : public QIODevice {
public:
    FilePrefixDevice(const QString &path, qint64 limit) : file_(path), limit_(limit) {}

    bool open(OpenMode mode) override;
    qint64 size() const override { return std::min(file_.size(), limit_); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile file_;
    const qint64 limit_;
};

} // namespace tessaly
