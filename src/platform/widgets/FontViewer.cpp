#include "platform/widgets/FontViewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QLabel *sampleLine(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

std::unique_ptr<PreviewViewer> FontViewer::open(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return nullptr;
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0)
        return nullptr;
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return nullptr;
    }
    return std::unique_ptr<PreviewViewer>(new FontViewer(id, std::move(families)));
}

FontViewer::FontViewer(int fontId, QStringList families)
    : PreviewViewer(PreviewKind::Font), fontId_(fontId), families_(std::move(families))
{
    auto *sheet = new QWidget;
    auto *lines = new QVBoxLayout(sheet);
    lines->setContentsMargins(24, 24, 24, 24);
    lines->setSpacing(10);

    QFont font(families_.first());
    QFont heading = font;
    heading.setPointSize(28);
    lines->addWidget(sampleLine(families_.join(QStringLiteral(", ")), heading, sheet));
    font.setPointSize(16);
    lines->addWidget(sampleLine(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), font, sheet));
    lines->addWidget(sampleLine(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), font, sheet));
    lines->addWidget(sampleLine(QStringLiteral("0123456789 .,:;!?&@()[]{}"), font, sheet));
    for (const int size : {12, 18, 24, 36, 48, 64}) {
        font.setPointSize(size);
        lines->addWidget(
            sampleLine(QStringLiteral("The quick brown fox jumps over the lazy dog."), font, sheet));
    }
    lines->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    keepKeysForThePanel();
}

FontViewer::~FontViewer()
{
    // The labels set in the font go first.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    QFontDatabase::removeApplicationFont(fontId_);
}

} // namespace tessaly
