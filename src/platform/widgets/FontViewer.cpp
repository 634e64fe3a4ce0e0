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

// The font in the file, loaded; none when the file holds no font that loads.
FontViewer::LoadedFont loadFont(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > FontViewer::limit)
        return nullptr;
    const int id = QFontDatabase::addApplicationFontFromData(file.read(FontViewer::limit));
    if (id < 0)
        return nullptr;
    FontViewer::LoadedFont font(new int(id), [](const int *loaded) {
        QFontDatabase::removeApplicationFont(*loaded);
        delete loaded;
    });
    return QFontDatabase::applicationFontFamilies(id).isEmpty() ? nullptr : font;
}

} // namespace

std::unique_ptr<PreviewViewer> FontViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new FontViewer(path));
}

FontViewer::FontViewer(const QString &path) : PreviewViewer(PreviewKind::Font)
{
    load<LoadedFont>([path](const CancelCheck &) { return loadFont(path); },
                     [this](LoadedFont font) { show(std::move(font)); });
}

void FontViewer::show(LoadedFont loaded)
{
    if (!loaded) {
        emit failed();
        return;
    }
    font_ = std::move(loaded);
    families_ = QFontDatabase::applicationFontFamilies(*font_);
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
}

} // namespace tessaly
