/*
 * Builds a fixed card for a file: its type icon at 128 pixels, the name in larger bold type, then
 * a type line and a size line, centred between two stretches. A missing file still gets a card,
 * typed "No file" with an empty size line.
 */
#include "platform/widgets/FileCard.h"

#include "platform/widgets/IconProvider.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QString typeText(const QFileInfo &file)
{
    if (!file.exists())
        return QStringLiteral("No file");
    // Shown as the type's description with its name in brackets, e.g. a PNG file ends in
    // "(image/png)".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    return QStringLiteral("%1 (%2)").arg(type.comment(), type.name());
}

QString sizeText(const QFileInfo &file)
{
    if (!file.exists())
        return {};
    const QLocale locale;
    // The size to one decimal in steps of 1024 plus the exact count; e.g. 1536 bytes gives "1.5 KB
    // (1,536 bytes)" in an English locale.
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(file.size(), 1, QLocale::DataSizeTraditionalFormat),
             locale.toString(file.size()));
}

QLabel *line(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so a file name containing markup is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

std::unique_ptr<PreviewViewer> FileCard::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new FileCard(path));
}

FileCard::FileCard(const QString &path) : PreviewViewer(PreviewKind::Card)
{
    const QFileInfo file(path);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *icon = new QLabel(this);
    icon->setPixmap(IconProvider::iconForFileType(file.suffix()).pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel *name = line(file.fileName(), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);
    layout->addWidget(name);
    layout->addWidget(line(typeText(file), this));
    layout->addWidget(line(sizeText(file), this));
    layout->addStretch();
}

QStringList FileCard::lines() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace tessaly
