#pragma once

#include <QString>

namespace tessaly {

// The user's private temporary folders: the application's folder "com.tolm.tessaly" and folders of
// its own inside it, made with mode 0700 and trusted only when each is a real folder (not a link)
// that the user owns, so that nobody else can place or swap files where the application writes.
// Threads: any thread.
class TemporaryFolder {
public:
    // $TMPDIR when it is set, else the user's cache folder ($XDG_CACHE_HOME, else ~/.cache): as a rule
    // on the home folder's file system, so that hard links to cache bodies can be made into it.
    static QString userTemporaryFolder();

    // "com.tolm.tessaly" in the user's temporary folder, made (with intermediate folders) when
    // missing; empty when what stands there is not a folder the application may trust.
    static QString applicationFolder();

    // The folder name inside the application folder, made when missing; empty when either folder
    // cannot be made or trusted.
    static QString applicationSubfolder(const QString &name);

    // folder joined with name; empty when folder is empty or name is not one plain file name (empty,
    // "." or "..", or with a "/"), so that the result never lies outside folder. The join of every
    // folder with a name taken from a URL: a plain string, in which no name (":x", "~") means more
    // than itself, as QDir::filePath() takes ":x" for a resource path.
    static QString fileIn(const QString &folder, const QString &name);

    // Removes the file or link at path (a link, not its target); never a folder. Errors are ignored.
    static void removeFile(const QString &path);

    // Removes the files and links that stand directly in folder, never a folder and never anything
    // outside it (a link is removed, not followed). Does nothing when folder is not a real folder.
    static void removeFilesIn(const QString &folder);
};

} // namespace tessaly
