#pragma once

#include "support/TestFiles.h"

#include <QDir>
#include <QString>

#include <unistd.h>

namespace tessaly::test {

// The resource limits (/proc/PID/limits) of a helper program that this process started and that runs
// now; empty when none runs.
inline QString runningHelperLimits()
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype name = stat.lastIndexOf(')');
        if (name < 0 || !stat.contains("(tessaly-render)"))
            continue;
        const QList<QByteArray> fields = stat.mid(name + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == ::getpid())
            return QString::fromLatin1(fileContents(QStringLiteral("/proc/%1/limits").arg(entry)));
    }
    return {};
}

} // namespace tessaly::test
