#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>

namespace tessaly {

// HTML pages, laid out by Qt's rich text. Nothing a page references is ever loaded (no file, no
// relative path, no network: every picture is an empty pixel, every style sheet empty), and a page
// nested deeper than rich text can lay out in reasonable time is refused before it is parsed.
// Threads: any thread; needs a QGuiApplication.
class HtmlContent {
public:
    static QStringList contentTypes();

    // The page laid out at box's width, drawn from its top down to at most box's height, on white.
    static QImage render(const QString &path, QSize box);

    // Whether markup nests tables, lists and blocks within the bounds that the layout copes with.
    static bool nestingWithinBounds(const QByteArray &markup);
};

} // namespace tessaly
