#pragma once

#include <QByteArray>
#include <QList>

namespace tessaly::test {

// Small documents that keep a parser busy for a long time, or for ever.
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
};

} // namespace tessaly::test
