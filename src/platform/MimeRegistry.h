#pragma once

#include <QString>

#include <initializer_list>

class QMimeType;

namespace tessaly {

// The registry of file types: MIME types, their identifiers and preferred file-name extensions,
// backed by the shared MIME-info database.
// An identifier of a known MIME type is its canonical name; a text the registry does not list gets a
// dynamic identifier ("dyn." and an encoding of the text), which has no extension. Texts are used
// unchanged: a type with parameters is not listed.
// Threads: any thread.
class MimeRegistry {
public:
    static QString preferredIdentifierForMimeType(const QString &mimeType);
    // Empty when the identifier has no extension.
    static QString preferredExtensionForIdentifier(const QString &identifier);
    // The MIME type that a file-name extension suggests; empty when none does.
    static QString mimeTypeForExtension(const QString &extension);
    // Whether type is, or inherits from, one of the named types.
    static bool inheritsAny(const QMimeType &type, std::initializer_list<const char *> names);
};

} // namespace tessaly
