#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace tessaly::test {

// Stands in for the desktop's handler of a URL scheme (QDesktopServices::setUrlHandler with
// "openUrl"): records what would have been opened. Built into each window test (it needs moc).
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl &url) { opened << url; }
};

} // namespace tessaly::test
