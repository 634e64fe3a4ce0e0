#include "platform/widgets/PreviewViewer.h"

namespace tessaly {

PreviewViewer::PreviewViewer(PreviewKind kind, QWidget *parent) : QWidget(parent), kind_(kind)
{
    setFocusPolicy(Qt::NoFocus);
}

void PreviewViewer::keepKeysForThePanel()
{
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

} // namespace tessaly
