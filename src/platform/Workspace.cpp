/*
 * Hands the URL to QDesktopServices and returns its answer.
 */
#include "platform/Workspace.h"

#include <QDesktopServices>

namespace tessaly {

bool Workspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tessaly
