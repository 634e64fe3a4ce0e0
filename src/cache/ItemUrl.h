#pragma once

#include <QString>
#include <QStringView>

namespace tessaly {

// An item's URL together with its file name, which is always a part of the URL text
// (Util::filenameForURL), so that the name costs no text of its own.
// Threads: a value; any thread.
class ItemUrl {
public:
    ItemUrl() = default;
    explicit ItemUrl(QString url);

    const QString &url() const { return url_; }
    QStringView filenameView() const { return QStringView(url_).sliced(filenameStart_, filenameLength_); }
    QString filename() const { return filenameView().toString(); }

private:
    QString url_;
    // A QString holds fewer than 2^31 characters.
    quint32 filenameStart_ = 0;
    quint32 filenameLength_ = 0;
};

} // namespace tessaly
