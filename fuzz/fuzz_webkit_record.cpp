// Any bytes as a WebKit record file. The reader takes a path, so each input is written to one file in
// a private folder (in memory where /dev/shm exists) and read from there.
#include "cache/WebKitRecordReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;
QString recordPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tessaly-fuzz-XXXXXX"));
    recordPath = folder->filePath(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();
    tessaly::WebKitRecordReader::read(recordPath);
    return 0;
}
