/*
 * String helpers for paths and file names: the last component, the extension and stem split at the
 * last dot, and a prefix bounded in UTF-8 bytes.
 */
#include "cache/PathRules.h"

namespace tessaly {

QString PathRules::lastPathComponent(const QString &text)
{
    if (text.isEmpty())
        return QString(QLatin1String(""));
    return lastPathComponent(QStringView(text)).toString();
}

QStringView PathRules::lastPathComponent(QStringView text)
{
    qsizetype end = text.size();
    // Trailing slashes are ignored: "a/b/" gives "b".
    while (end > 0 && text[end - 1] == QLatin1Char('/'))
        --end;
    if (end == 0)
        return text.first(std::min<qsizetype>(text.size(), 1)); // "/" for a text of slashes only
    // Without a slash, lastIndexOf gives -1 and the slice starts at 0.
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'), end - 1);
    return text.sliced(slash + 1, end - slash - 1);
}

QString PathRules::extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start (".profile") or at the end ("name.") gives no extension; "a.tar.gz" gives
    // "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

QString PathRules::stem(const QString &name)
{
    const QString ext = extension(name);
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

QString PathRules::utf8Prefix(const QString &text, qsizetype bytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return text;
    qsizetype end = bytes;
    // Back to the start of the character that would be cut.
    while (end > 0 && (quint8(utf8[end]) & 0xc0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.first(end));
}

} // namespace tessaly
