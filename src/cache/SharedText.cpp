#include "cache/SharedText.h"

#include <QSet>

namespace tessaly {

namespace {

// A cache of hostile variety starts afresh rather than growing without end.
constexpr qsizetype kTextsKept = 1024;

QSet<QString> &recentTexts()
{
    thread_local QSet<QString> texts;
    return texts;
}

} // namespace

QString SharedText::of(QString text)
{
    QSet<QString> &texts = recentTexts();
    if (const auto found = texts.constFind(text); found != texts.constEnd())
        return *found;
    if (texts.size() >= kTextsKept)
        texts.clear();
    texts.insert(text);
    return text;
}

} // namespace tessaly
