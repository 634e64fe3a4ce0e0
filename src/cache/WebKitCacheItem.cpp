#include "cache/WebKitCacheItem.h"

#include "cache/BodyFiles.h"
#include "cache/PathRules.h"
#include "cache/RecordFile.h"
#include "cache/SharedText.h"
#include "cache/Util.h"
#include "cache/WebKitCacheLocation.h"
#include "cache/WebKitRecordReader.h"
#include "platform/OperationQueue.h"
#include "platform/SystemLog.h"

#include <limits>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

std::shared_ptr<WebKitCacheItem> WebKitCacheItem::fromPath(const QString &path)
{
    std::optional<WebKitRecordHead> head = WebKitRecordReader::read(path);
    if (!head)
        return nullptr;
    auto item = std::make_shared<WebKitCacheItem>(Private());
    // The walk hands over the records of one folder one after the other.
    thread_local QString lastFolder;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = QStringView(path).first(slash + 1);
    if (folder != lastFolder)
        lastFolder = folder.toString();
    item->folder_ = lastFolder;
    item->name_ = QStringView(path).sliced(slash + 1).toUtf8();
    item->name_.squeeze(); // the conversion leaves room for three bytes a character
    item->version_ = head->version;
    item->url_ = ItemUrl(std::move(head->url));
    item->date_ = head->date;
    item->size_ = head->bodySize;
    item->type_ = SharedText::of(std::move(head->mimeType));
    return item;
}

namespace {

// The records of one batch, read in shares of kShare by whichever thread claims a share first: the
// thread that asks and the helpers of the reading queue. A helper that starts late finds every share
// claimed and ends; the asking thread never waits for a helper that has not started.
class BatchReading {
public:
    static constexpr size_t kShare = 64;

    explicit BatchReading(std::span<const QString> paths)
        : paths_(paths), items_(paths.size()), shares_((paths.size() + kShare - 1) / kShare)
    {
    }

    size_t shares() const { return shares_; }

    // Reads shares until none is left to claim.
    void readShares()
    {
        for (size_t share; (share = nextShare_.fetch_add(1)) < shares_;) {
            const size_t end = std::min((share + 1) * kShare, paths_.size());
            for (size_t i = share * kShare; i < end; ++i)
                items_[i] = WebKitCacheItem::fromPath(paths_[i]);
            {
                std::lock_guard lock(mutex_);
                ++sharesRead_;
            }
            allRead_.notify_all();
        }
    }

    // Waits until every share has been read and hands the items over.
    std::vector<std::shared_ptr<WebKitCacheItem>> takeItems()
    {
        std::unique_lock lock(mutex_);
        allRead_.wait(lock, [this] { return sharesRead_ == shares_; });
        return std::move(items_);
    }

private:
    const std::span<const QString> paths_;
    std::vector<std::shared_ptr<WebKitCacheItem>> items_;
    const size_t shares_;
    std::atomic<size_t> nextShare_{0};
    std::mutex mutex_;
    std::condition_variable allRead_;
    size_t sharesRead_ = 0;
};

class ReadingHelper : public Operation {
public:
    explicit ReadingHelper(std::shared_ptr<BatchReading> reading) : reading_(std::move(reading)) {}
    void main() override { reading_->readShares(); }

private:
    std::shared_ptr<BatchReading> reading_;
};

// Few helpers, none on a small machine: the search runs beside another search operation and the window.
int helperCount()
{
    static const int helpers = std::clamp(QThread::idealThreadCount() / 4, 1, 2) - 1;
    return helpers;
}

OperationQueue &readingQueue()
{
    static OperationQueue *queue = [] {
        auto *made = new OperationQueue; // lives as long as the process: helpers may still run at exit
        // Room for the helpers of a search that is ending beside those of the next.
        made->setMaxConcurrentOperationCount(2 * std::max(helperCount(), 1));
        return made;
    }();
    return *queue;
}

} // namespace

std::vector<std::shared_ptr<WebKitCacheItem>> WebKitCacheItem::fromPaths(std::span<const QString> paths)
{
    // Only read while the caller waits, so the span outlives every share that is claimed.
    const auto reading = std::make_shared<BatchReading>(paths);
    const int helpers = std::min(helperCount(), int(reading->shares()) - 1);
    for (int i = 0; i < helpers; ++i)
        readingQueue().addOperation(std::make_shared<ReadingHelper>(reading));
    reading->readShares();
    return reading->takeItems();
}

QString WebKitCacheItem::path() const
{
    return folder_ + QString::fromUtf8(name_);
}

std::optional<QString> WebKitCacheItem::dataPath() const
{
    std::call_once(dataPathOnce_, [this] {
        if (const std::optional<quint64> namedSize = BodyFiles::sizeAt(namedSideFile())) {
            // A side file of another length is a leftover of an earlier body under the same name; the
            // record's own bytes are the body when they can be.
            const bool isBody = *namedSize == size_ || recordFileSize() < size_;
            sideFiles_ = NamedSideFileExists | (isBody ? BodyInNamedSideFile : 0);
            return;
        }
        // Version 9 records keep their side body in "-blob" files too; a record too short to hold its
        // body inline can only mean such a file.
        if (version_ < 11 && recordFileSize() < size_ && BodyFiles::exists(path() + QStringLiteral("-blob")))
            sideFiles_ = BodyInBlobSideFile;
    });
    if (sideFiles_ & BodyInNamedSideFile)
        return namedSideFile();
    if (sideFiles_ & BodyInBlobSideFile)
        return path() + QStringLiteral("-blob");
    return std::nullopt;
}

QString WebKitCacheItem::namedSideFile() const
{
    return path() + (version_ < 11 ? QStringLiteral("-body") : QStringLiteral("-blob"));
}

std::optional<QString> WebKitCacheItem::blobPath() const
{
    std::call_once(blobPathOnce_, [this] {
        const QString candidate =
            WebKitCacheLocation::blobsPath() + QLatin1Char('/') + PathRules::lastPathComponent(path());
        if (BodyFiles::exists(candidate))
            blobPath_ = candidate;
    });
    return blobPath_.isNull() ? std::nullopt : std::optional(blobPath_);
}

quint64 WebKitCacheItem::recordFileSize() const
{
    return BodyFiles::sizeAt(this->path()).value_or(0);
}

std::optional<QByteArray> WebKitCacheItem::readInlineBody(quint64 fileSize, bool &failed) const
{
    failed = false;
    RecordFile file(path());
    if (!file.isOpen())
        return std::nullopt;
    file.seek(fileSize - size_);
    std::optional<QByteArray> body = file.readUpTo(size_);
    failed = !body;
    return body;
}

QImage WebKitCacheItem::previewImage() const
{
    return previewPicture(BodyFiles::kWholePicture, {});
}

QImage WebKitCacheItem::previewPicture(QSize bound, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        QImage(), [this] { return this->path(); }, [&] { return decodeInlineImage(bound, cancelled); });
}

bool WebKitCacheItem::exportItemAtPath(const QString &path) const
{
    return BodyFiles::failingOnException(
        false, [this] { return this->path(); },
        [&] { return exportBody(path, std::numeric_limits<quint64>::max(), {}); });
}

bool WebKitCacheItem::writePreviewSource(const QString &path, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        false, [this] { return this->path(); },
        [&] { return exportBody(path, quint64(BodyFiles::kLargestPreviewBody), cancelled); });
}

bool WebKitCacheItem::exportItemAtPathUnlessCancelled(const QString &path, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        false, [this] { return this->path(); },
        [&] { return exportBody(path, std::numeric_limits<quint64>::max(), cancelled); });
}

bool WebKitCacheItem::deleteFromCache()
{
    return BodyFiles::failingOnException(
        false, [this] { return this->path(); }, [this] { return removeFiles(); });
}

QImage WebKitCacheItem::decodeInlineImage(QSize bound, const Cancelled &cancelled) const
{
    if (!type_.startsWith(QLatin1String("image")) || dataPath() || size_ == 0 ||
        size_ > quint64(BodyFiles::kLargestPreviewBody))
        return {};
    const quint64 fileSize = recordFileSize();
    if (fileSize < size_)
        return {};
    bool failed;
    const std::optional<QByteArray> body = readInlineBody(fileSize, failed);
    if (failed) {
        SystemLog::log(QStringLiteral("Exception PATH %1").arg(path()));
        return {};
    }
    return body ? BodyFiles::decodeImage(*body, bound, cancelled) : QImage();
}

bool WebKitCacheItem::exportBody(const QString &path, quint64 limit, const Cancelled &cancelled) const
{
    if (const std::optional<QString> side = dataPath()) {
        SystemLog::log(QStringLiteral("Link file %1 to %2").arg(*side, path));
        return BodyFiles::linkBodyFile(*side, path);
    }

    if (size_ == 0)
        return false;
    const quint64 fileSize = recordFileSize();
    if (fileSize < size_) {
        SystemLog::log(QStringLiteral("Unable to read content for item %1").arg(this->path()));
        return false;
    }
    RecordFile file(this->path());
    bool readFailed = false;
    bool written = false;
    if (file.isOpen()) {
        // Copied piece by piece: a body may be far larger than memory.
        file.seek(fileSize - size_);
        quint64 left = std::min(size_, limit);
        written = BodyFiles::writeAtomically(path, [&]() -> std::optional<QByteArray> {
            if (cancelled && cancelled())
                return std::nullopt;
            std::optional<QByteArray> chunk = file.readUpTo(std::min(left, quint64(BodyFiles::kChunkSize)));
            if (!chunk)
                readFailed = true;
            else
                left = chunk->isEmpty() ? 0 : left - quint64(chunk->size());
            return chunk;
        });
    }
    if (readFailed) {
        SystemLog::log(QStringLiteral("Exception PATH %1").arg(this->path()));
        return false;
    }
    SystemLog::log(QStringLiteral("Link copy %1 to %2").arg(this->path(), path));
    return written;
}

bool WebKitCacheItem::removeFiles()
{
    // Looked up while the record file is still there: which file is the body depends on the record's
    // length, and a removed record would claim a file that is not its own.
    const std::optional<QString> body = dataPath();
    const std::optional<QString> blob = blobPath();
    BodyFiles::removeEntry(this->path());
    // The side file named after the record goes with it even when it did not hold this body: the
    // name is the record's own, no other record claims it, and nothing could reach it afterwards.
    if (sideFiles_ & NamedSideFileExists)
        BodyFiles::removeEntry(namedSideFile());
    if (body && !(sideFiles_ & BodyInNamedSideFile))
        BodyFiles::removeEntry(*body);
    if (blob)
        BodyFiles::removeEntry(*blob);
    struct stat info;
    return ::lstat(QFile::encodeName(path()).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace tessaly
