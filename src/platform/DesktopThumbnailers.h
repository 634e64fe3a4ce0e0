#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly {

// The thumbnailers installed on the desktop, as file managers use them: the "[Thumbnailer Entry]"
// files named *.thumbnailer in the "thumbnailers" folders of the XDG data folders, each naming the
// MIME types it handles and a command line. The command runs without a shell, with its field codes
// (%i %o %s %u %%) each replaced inside its own argument, under a time limit, and writes into a
// private temporary file that the helper program decodes and that is then removed.
// Threads: any thread.
class DesktopThumbnailers {
public:
    // Sound and film, which only these thumbnailers draw ("audio/*" names every audio type).
    static QStringList mediaTypes();

    // The command (program and arguments, field codes not yet replaced) of the first entry, in the
    // order of the folders ($XDG_DATA_HOME first) and of the file names, that handles one of
    // mimeTypes and whose TryExec program is found; none when there is no such entry.
    static std::optional<QStringList> commandFor(const QStringList &mimeTypes);

    // The command line of a desktop entry split into its arguments (blanks separate them; double
    // quotes group, and a backslash in them escapes the next character). None when it is malformed.
    static std::optional<QStringList> splitCommandLine(const QString &line);

    // The command's arguments with the field codes replaced.
    static QStringList substitute(const QStringList &command, const QString &input, const QString &output,
                                  int size);

    // Runs the first thumbnailer for mimeTypes on the file at path; a null image when there is none,
    // when it fails, when it runs longer than timeoutMs or when cancelled answers true meanwhile.
    static QImage thumbnail(const QString &path, const QStringList &mimeTypes, int maxSize,
                            const std::function<bool()> &cancelled, int timeoutMs = 10000);
};

} // namespace tessaly
