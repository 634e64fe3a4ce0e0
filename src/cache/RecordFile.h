#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace tessaly {

// One WebKit record file opened for reading: its size and modification time from a single fstat,
// positioned reads that may stop short at the end of the file, and moves that may go past it. Small
// reads come from a read-ahead window so that a record's head costs one or two system calls; larger
// reads go straight to the file. The file is closed when the object ends; nothing throws.
// Threads: one thread at a time per object.
class RecordFile {
public:
    explicit RecordFile(const QString &path);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // False when the file could not be opened or is not a regular file (a pipe or a device could
    // block a reader or never end).
    bool isOpen() const { return fd_ >= 0; }
    // The size and time seen when the file was opened; no value when they could not be had.
    std::optional<quint64> size() const { return size_; }
    QDateTime modificationDate() const { return modified_; }

    quint64 position() const { return position_; }
    void seek(quint64 position) { position_ = position; }
    // Moves forward; a move past the end of the file makes the next read come back short.
    void skip(quint64 count);
    // Bytes between the position and the end of the file as seen at opening; no value when unknown.
    std::optional<quint64> remaining() const;

    // Exactly count bytes from the position, moving past them; false when the file ends first or the
    // file layer fails. Never reserves more memory than the file holds.
    bool read(char *into, quint64 count);
    std::optional<QByteArray> readExactly(quint64 count);
    // The same bytes seen in place, without a copy, where they fit the read-ahead window; valid until
    // the next read. No value when they don't fit it or the file ends first.
    std::optional<QByteArrayView> readInWindow(quint64 count);
    // Up to count bytes, fewer at the end of the file; no value when the file layer fails.
    std::optional<QByteArray> readUpTo(quint64 count);

private:
    // Enough for the head of nearly every record in one read, small enough never to matter for the
    // body; kept inside the object, so that opening a record allocates nothing.
    static constexpr quint64 kWindowSize = 1024;

    // Reads the window anew at the position; what readAt() answers.
    qint64 refillWindow();
    // Makes the window hold count bytes from the position, reading it anew when it doesn't; false
    // when the file ends first, fails, or count exceeds the window.
    bool fillWindow(quint64 count);
    // Bytes read at offset into buffer; -1 on a failure of the file layer, 0 at or past the end.
    qint64 readAt(quint64 offset, char *buffer, quint64 count) const;

    int fd_ = -1;
    std::optional<quint64> size_;
    QDateTime modified_;
    quint64 position_ = 0;
    std::array<char, kWindowSize> window_;
    quint64 windowLength_ = 0;
    quint64 windowStart_ = 0;
};

} // namespace tessaly
