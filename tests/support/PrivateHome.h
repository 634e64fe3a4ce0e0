#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tessaly::test {

// Points HOME and the XDG folders at a folder of the program's own, before the application exists,
// so that nothing reads or writes the real ones.
inline QString usePrivateHome()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    // The folder list (Downloads among them) of the user's own configuration is not read.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qunsetenv("TMPDIR");
    return home.path();
}

} // namespace tessaly::test
