/*
 * Walks a folder tree depth-first with opendir and readdir on encoded byte paths, collecting every
 * file that is neither hidden nor a side file into a RecordPaths. RecordPaths stores each folder
 * path once, with its trailing slash, and packs all file names into one byte buffer that Name
 * entries index by offset and length. Walk::folder remembers how many paths existed when it began,
 * so a cancellation or a listing error can truncate back to that mark. A cancelled nested walk
 * returns false up the chain, and recordPaths then returns an empty result.
 */
#include "cache/WebKitRecordWalker.h"

#include "platform/SystemLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace tessaly {

// Copies the folder bytes, appends the name's slice of the shared buffer, and decodes the result
// once.
QString RecordPaths::at(size_t index) const
{
    const Name &name = names_[index];
    QByteArray path = folders_[name.folder];
    path.append(nameBytes_.data() + name.offset, qsizetype(name.length));
    return QFile::decodeName(path);
}

void RecordPaths::add(const QByteArray &folder, const char *name)
{
    // A new folder entry is made only when this folder differs from the last one stored;
    // chopped(1) drops the stored slash for the comparison. A folder added again after another one
    // therefore gets a second entry.
    if (folders_.empty() || QByteArrayView(folders_.back()).chopped(1) != folder)
        folders_.push_back(folder + '/');
    const size_t length = std::strlen(name);
    // offset is where the name will start in nameBytes_, taken before the insert; names are stored
    // without a terminator.
    names_.push_back({quint32(folders_.size() - 1), quint32(length), nameBytes_.size()});
    nameBytes_.insert(nameBytes_.end(), name, name + length);
}

void RecordPaths::truncate(size_t count)
{
    if (count >= names_.size())
        return;
    // Names were appended in order, so the count-th name's offset is exactly where the kept bytes
    // end.
    nameBytes_.resize(names_[count].offset);
    names_.resize(count);
    // Folders that no longer hold a kept name go too.
    const size_t folders = names_.empty() ? 0 : names_.back().folder + 1;
    // Example: three names in folders 0, 0 and 1; truncate(2) keeps names only in folder 0, so
    // folders_ shrinks to one entry.
    folders_.resize(std::min(folders_.size(), folders));
}

namespace {

class Walk {
public:
    explicit Walk(const WebKitRecordWalker::CancelTest &isCancelled) : isCancelled_(isCancelled) {}

    // False once cancelled; what this folder had added is then taken back.
    bool folder(const QByteArray &path);

    RecordPaths found;

private:
    static bool isSideFileName(const char *name);
    static bool isFolder(const QByteArray &path, const dirent &entry);
    static void logListingError(const QByteArray &path, int error);

    const WebKitRecordWalker::CancelTest &isCancelled_;
};

bool Walk::isSideFileName(const char *name)
{
    const size_t length = std::strlen(name);
    // Example: "abc-body" and "-blob" match; "body" is too short to match.
    return length >= 5 &&
           (std::strcmp(name + length - 5, "-body") == 0 || std::strcmp(name + length - 5, "-blob") == 0);
}

bool Walk::isFolder(const QByteArray &path, const dirent &entry)
{
    // Only DT_UNKNOWN falls back to lstat, which does not follow links; a symbolic link reported
    // as DT_LNK counts as a file and is not entered.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Walk::logListingError(const QByteArray &path, int error)
{
    SystemLog::log(QStringLiteral("Error: The folder \u201c%1\u201d could not be listed: %2")
                       .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))));
}

bool Walk::folder(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    // A folder that cannot be opened is logged and counts as not cancelled, so the walk goes on
    // with its siblings.
    if (!dir) {
        logListingError(path, errno);
        return true;
    }
    const size_t mark = found.size();
    bool cancelled = false;
    // errno is cleared before every readdir so that a null return can be told apart: the end of
    // the listing leaves errno at 0, while a failure sets it.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // Hidden entries are not part of the listing at all; a side file is an entry like any other
        // and so a point where a cancellation is seen.
        if (entry->d_name[0] == '.') {
            errno = 0;
            continue;
        }
        if (isCancelled_()) {
            cancelled = true;
            break;
        }
        if (isSideFileName(entry->d_name)) {
            errno = 0;
            continue;
        }
        const QByteArray child = path + '/' + entry->d_name;
        if (isFolder(child, *entry)) {
            if (!folder(child)) {
                cancelled = true;
                break;
            }
        } else {
            found.add(path, entry->d_name);
        }
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const int error = errno;
    ::closedir(dir);
    if (cancelled || error != 0) {
        // On a listing error everything this folder and its subfolders added is dropped, yet the
        // walk of the parent continues.
        found.truncate(mark);
        if (!cancelled)
            logListingError(path, error);
    }
    return !cancelled;
}

} // namespace

RecordPaths WebKitRecordWalker::recordPaths(const QString &folder, const CancelTest &isCancelled)
{
    Walk walk(isCancelled);
    if (!walk.folder(QFile::encodeName(folder)))
        return {};
    return std::move(walk.found);
}

} // namespace tessaly
