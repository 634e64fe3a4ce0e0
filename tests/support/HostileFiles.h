#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace tessaly::test {

// Small files built to keep a parser busy for a long time, or for ever, or to inflate past any use.
// Threads: any thread.
class HostileFiles {
public:
    // A PDF of the given objects (numbered from 1, the first the catalogue), with a correct
    // cross-reference table.
    static QByteArray pdf(const QList<QByteArray> &objects);
    // A PDF of one page whose content draws paths lines (a million take minutes to draw).
    static QByteArray pdfOfManyPaths(int paths);
    // A PDF whose page tree holds itself and whose one stream lies about its length and filters.
    static QByteArray pdfWithALoop();
    // A gzip stream of head, blanks spaces and tail, made a piece at a time so that a bomb is never in
    // memory whole.
    static QByteArray gzip(const QByteArray &head, qint64 blanks, const QByteArray &tail);
};

} // namespace tessaly::test
