/*
 * Reads the start of a text file on a worker and shows it read-only in a monospace view, with a
 * note when the file was cut. TextExcerpt::read caps the bytes, picks the decoding and breaks long
 * lines. The view is only built once the excerpt arrives, so until then the viewer holds only the
 * spinner, and shownText is empty.
 */
#include "platform/widgets/TextViewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// A 2500-character line becomes pieces of 1000, 1000 and 500. If the 1001st character is the
// second half of a surrogate pair, the break moves one character later, giving a piece of 1001.
QString breakLongLines(const QString &text)
{
    QString broken;
    // Room for the worst case: one added newline per longestLine characters.
    broken.reserve(text.size() + text.size() / TextExcerpt::longestLine);
    qsizetype run = 0;
    for (const QChar c : text) {
        // A piece never ends between the two halves of a character.
        if (run >= TextExcerpt::longestLine && c != QLatin1Char('\n') && !c.isLowSurrogate()) {
            broken += QLatin1Char('\n');
            run = 0;
        }
        broken += c;
        // run counts the characters since the last newline, real or added.
        run = c == QLatin1Char('\n') ? 0 : run + 1;
    }
    return broken;
}

} // namespace

std::optional<TextExcerpt> TextExcerpt::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TextExcerpt content;
    content.fileSize = file.size();
    const QByteArray bytes = file.read(limit);
    // A 300 KiB file gives 262144 bytes read and isCut true; a file at or below the limit is read
    // whole.
    content.isCut = content.fileSize > bytes.size();
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    content.text = breakLongLines(decoder.decode(bytes));
    return content;
}

QString TextExcerpt::cutNote() const
{
    const QLocale locale;
    // With the base-1024 traditional format, the limit reads "256 KB", and a 1572864-byte file
    // reads "1.5 MB".
    return QStringLiteral("The file is cut: showing its first %1 of %2.")
        .arg(locale.formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat),
             locale.formattedDataSize(fileSize, 1, QLocale::DataSizeTraditionalFormat));
}

std::unique_ptr<PreviewViewer> TextViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new TextViewer(path));
}

TextViewer::TextViewer(const QString &path) : PreviewViewer(PreviewKind::Text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The read ignores the cancel check and always runs to its end; a cancelled load's excerpt is
    // simply not delivered.
    load<std::optional<TextExcerpt>>([path](const CancelCheck &) { return TextExcerpt::read(path); },
                                     [this, layout](std::optional<TextExcerpt> content) {
                                         if (!content) {
                                             emit failed();
                                             return;
                                         }
                                         // The layout pointer is used only here, and this callback
                                         // runs only while the viewer and its layout live. The
                                         // focus is stripped after the text edit exists, since the
                                         // edit would otherwise take the keys.
                                         layout->addWidget(makeSourceView(*content, this));
                                         keepKeysForThePanel();
                                     });
}

QString TextViewer::shownText() const
{
    // findChild searches recursively, so it reaches the text edit inside the source view.
    const auto *text = findChild<QPlainTextEdit *>();
    return text ? text->toPlainText() : QString();
}

QWidget *TextViewer::makeSourceView(const TextExcerpt &content, QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content.isCut) {
        auto *note = new QLabel(content.cutNote(), view);
        // The object name lets the note be looked up with findChild.
        note->setObjectName(QStringLiteral("cutNote"));
        note->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(note);
    }
    auto *text = new QPlainTextEdit(view);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(content.text);
    layout->addWidget(text);
    return view;
}

} // namespace tessaly
