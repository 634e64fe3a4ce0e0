#pragma once

#include "platform/RenderService.h"

#include <QStringList>

namespace tessaly {

// Pictures in every format Qt reads but drawings. The file is streamed through a bounded prefix and
// its declared size is checked before anything is decoded, so a huge or absurd picture never is.
// Threads: any thread.
class PictureContent {
public:
    // The MIME types of the formats the picture reader has, drawings left out.
    static QStringList contentTypes();

    // Frame frame (the first as a rule) fitting box, never enlarged; an animation past the bounds
    // on frames and canvas gives its first frame only, and says it has one.
    static RenderResult render(const QString &path, QSize box, int frame);
    // The first frame fitting maxSize × maxSize, or a null image.
    static QImage thumbnail(const QString &path, int maxSize);
};

} // namespace tessaly
