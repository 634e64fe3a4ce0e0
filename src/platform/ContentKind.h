#pragma once

#include <QString>

namespace tessaly {

// What a body is, as far as showing it goes. Other covers what only a card or the desktop's own
// thumbnailers can show.
enum class ContentKind { Picture, Svg, Pdf, Text, Html, Font, Media, Other };

// The kind of the file at path, decided by its first bytes (a cached body's name comes from its URL
// and says little). The MIME types of each kind are declared by the code that handles it (the
// contentTypes() of PictureContent, SvgContent, PdfContent, TextContent, HtmlContent, FontContent and
// DesktopThumbnailers); this decision puts them into one map, so that the side preview and the preview
// window always agree. Only a header check: nothing is decoded.
// Threads: any thread.
ContentKind contentKindForFile(const QString &path);

} // namespace tessaly
