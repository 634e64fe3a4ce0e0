/*
 * Finds and runs a desktop thumbnailer for a file's MIME types. commandFor walks the thumbnailer
 * folders, the user's data folder first and then each one in XDG_DATA_DIRS. It parses every
 * *.thumbnailer entry with readEntry and picks the first entry whose types match and whose
 * programs are found. splitCommandLine turns that entry's Exec line into arguments, and substitute
 * fills in the field codes. thumbnail runs the command in its own session, writing to a temporary
 * PNG, checks it against a deadline and a cancel test, and decodes the written file through
 * RenderService.
 */
#include "platform/DesktopThumbnailers.h"

#include "platform/RenderService.h"
#include "platform/TemporaryFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <csignal>

#include <unistd.h>

namespace tessaly {

namespace {

// Entry files larger than 64 KiB (65,536 bytes) are skipped without being read.
constexpr qint64 kMaxEntryBytes = 64 << 10;

// The three keys of a [Thumbnailer Entry] group that the lookup uses; every other key is ignored.
struct Entry {
    QString tryExec;
    QString exec;
    QStringList mimeTypes;
};

QStringList thumbnailerFolders()
{
    // Each variable falls back to its XDG default when unset or empty; with neither set, the
    // result is $HOME/.local/share/thumbnailers, /usr/local/share/thumbnailers and
    // /usr/share/thumbnailers, in that order.
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList folders{home};
    folders += dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // cleanPath drops a trailing slash, so "/usr/share/" becomes "/usr/share/thumbnailers" and not
    // "/usr/share//thumbnailers".
    for (QString &folder : folders)
        folder = QDir::cleanPath(folder) + QStringLiteral("/thumbnailers");
    return folders;
}

std::optional<Entry> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxEntryBytes)
        return std::nullopt;
    Entry entry;
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Every group header resets the state, so only keys after [Thumbnailer Entry] and before
        // the next header count; a key in another group never overrides one here.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Thumbnailer Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A repeated key keeps its last value.
        if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Without Exec there is nothing to run. A missing TryExec or MimeType just stays empty, and an
    // empty type list matches no request.
    if (entry.exec.isEmpty())
        return std::nullopt;
    return entry;
}

bool programFound(const QString &program)
{
    if (program.isEmpty())
        return false;
    // A name with a slash is checked as a path; a bare name is looked up in PATH.
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QStringList DesktopThumbnailers::mediaTypes()
{
    return {QStringLiteral("audio/*"), QStringLiteral("video/*"), QStringLiteral("application/ogg")};
}

std::optional<QStringList> DesktopThumbnailers::commandFor(const QStringList &mimeTypes)
{
    for (const QString &folder : thumbnailerFolders()) {
        const QStringList names =
            QDir(folder).entryList({QStringLiteral("*.thumbnailer")}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            const std::optional<Entry> entry = readEntry(folder + QLatin1Char('/') + name);
            if (!entry)
                continue;
            bool handles = false;
            for (const QString &type : mimeTypes)
                handles = handles || entry->mimeTypes.contains(type, Qt::CaseInsensitive);
            if (!handles || (!entry->tryExec.isEmpty() && !programFound(entry->tryExec)))
                continue;
            const std::optional<QStringList> command = splitCommandLine(entry->exec);
            // An Exec line that fails to split, or whose program is missing, moves on to the next
            // entry instead of ending the search.
            if (command && !command->isEmpty() && programFound(command->first()))
                return command;
        }
    }
    return std::nullopt;
}

std::optional<QStringList> DesktopThumbnailers::splitCommandLine(const QString &line)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes a backslash takes the next character literally; outside them it is an
        // ordinary character. For example, prog "x \"y\" z" %o splits into prog, x "y" z and %o.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (++i == line.size())
                    return std::nullopt;
                current += line.at(i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            // A quote inside a word joins onto it: a"b c" gives the single argument "ab c", and ""
            // alone gives an empty argument because inArgument is already set.
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    // An unclosed quote fails the whole line, as does a backslash at the very end inside quotes.
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    return arguments;
}

QStringList DesktopThumbnailers::substitute(const QStringList &command, const QString &input,
                                            const QString &output, int size)
{
    QStringList arguments;
    for (const QString &argument : command) {
        QString replaced;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            // A lone % at the end of an argument is copied as it is.
            if (argument.at(i) != QLatin1Char('%') || i + 1 == argument.size()) {
                replaced += argument.at(i);
                continue;
            }
            // For example, "--size=%s" with size 256 becomes "--size=256", and "%%i" becomes "%i"
            // because the second % consumes the first.
            switch (argument.at(++i).unicode()) {
            case 'i':
                replaced += input;
                break;
            case 'u':
                // The file URL is percent-encoded, so a space in the path becomes %20.
                replaced += QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded);
                break;
            case 'o':
                replaced += output;
                break;
            case 's':
                replaced += QString::number(size);
                break;
            case '%':
                replaced += QLatin1Char('%');
                break;
            default: // an unknown field code stands for nothing
                break;
            }
        }
        arguments << replaced;
    }
    return arguments;
}

QImage DesktopThumbnailers::thumbnail(const QString &path, const QStringList &mimeTypes, int maxSize,
                                      const std::function<bool()> &cancelled, int timeoutMs)
{
    const std::optional<QStringList> command = commandFor(mimeTypes);
    // Without the application's temporary folder there is nowhere to write, so no thumbnail is
    // made.
    const QString folder = TemporaryFolder::applicationFolder();
    if (!command || folder.isEmpty() || maxSize <= 0)
        return {};
    // open() creates the file under a unique name, and close() lets the thumbnailer write to it by
    // name; QTemporaryFile removes it when output goes out of scope.
    QTemporaryFile output(folder + QStringLiteral("/thumbnail-XXXXXX.png"));
    if (!output.open())
        return {};
    output.close();

    // An absolute input path never reads as an option of the thumbnailer.
    const QStringList arguments =
        substitute(*command, QFileInfo(path).absoluteFilePath(), output.fileName(), maxSize);
    QProcess process;
    process.setProgram(arguments.first());
    process.setArguments(arguments.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own, so that a stop reaches every process the thumbnailer started.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    // The same limit bounds the start, so a run may take up to about twice timeoutMs in all.
    if (!process.waitForStarted(timeoutMs))
        return {};
    const QDeadlineTimer deadline(timeoutMs);
    bool finished = false;
    // The 50 ms polls let a cancellation take effect within about that much time.
    while (!finished && !deadline.hasExpired() && !(cancelled && cancelled()))
        finished = process.waitForFinished(50);
    if (!finished) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // A crash or a nonzero exit gives no thumbnail, even if the file was written.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // What a thumbnailer wrote is as untrusted as what it read.
    return RenderService::render({RenderRequest::Task::Picture, output.fileName(), QSize(maxSize, maxSize)},
                                 cancelled)
        .image;
}

} // namespace tessaly
