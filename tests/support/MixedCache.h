#pragma once

#include "cachewriter/CacheDbBuilder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace tessaly::test {

// One resource of a mixed cache and every file that holds it.
struct MixedResource {
    QString url;
    QByteArray body;
    qint64 entryId = -1; // database entries only
    QString bodyFile;    // fsCachedData file or WebKit side body file; empty for an inline body
    QString recordPath;  // WebKit records only
    QString blobsPath;   // WebKit records with a Blobs file
};

// A Safari cache folder with both stores: Cache.db entries with inline bodies and with body files,
// and WebKit records with inline and side bodies and Blobs files. The application is pointed at it.
// Threads: main thread.
class MixedCache {
public:
    // Resources are given as URL and kind: "db", "db-file", "webkit", "webkit-side".
    MixedCache(const QString &folder, const std::vector<std::pair<QString, QString>> &resources);

    bool isValid() const { return valid_; }
    const MixedResource &operator[](const QString &url) const { return resources_.at(url); }
    QString databasePath() const { return builder_->databasePath(); }

    // Rows that name the entry in the response table, read on a connection of the test's own.
    int responseRows(qint64 entryId) const;
    // Whether the resource has left its cache: no row, record, side body or Blobs file.
    bool isGone(const QString &url) const;
    // Whether every part of it is still there.
    bool isWhole(const QString &url) const;

private:
    std::unique_ptr<cachewriter::CacheDbBuilder> builder_;
    std::map<QString, MixedResource> resources_;
    bool valid_ = true;
};

} // namespace tessaly::test
