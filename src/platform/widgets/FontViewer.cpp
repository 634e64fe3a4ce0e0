/*
 * Shows a font sample sheet drawn by the helper program: a heading label above an ImageView that
 * takes the remaining height. The constructor gives load a producer, which receives a cancel check
 * and asks RenderService for the sheet, and a handler that applies the result.
 */
#include "platform/widgets/FontViewer.h"

#include "platform/RenderService.h"
#include "platform/widgets/ImageView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The sheet's pixels: wide enough for the sentence at its largest size.
constexpr QSize sampleSize(1600, 480);

} // namespace

std::unique_ptr<PreviewViewer> FontViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new FontViewer(path));
}

FontViewer::FontViewer(const QString &path) : PreviewViewer(PreviewKind::Font), sample_(new ImageView(this))
{
    auto *heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(24, 16, 24, 0);
    QFont large = heading->font();
    large.setPointSize(20);
    heading->setFont(large);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading);
    layout->addWidget(sample_, 1);
    load<RenderResult>(
        [path](const CancelCheck &cancelled) {
            return RenderService::render({RenderRequest::Task::FontSample, path, sampleSize, 0}, cancelled);
        },
        [this, heading](RenderResult sheet) {
            // A failed or empty render emits failed() and leaves the heading blank and families()
            // empty.
            if (!sheet.ok || sheet.image.isNull()) {
                emit failed();
                return;
            }
            // The family name arrives as the result's text; it fills both families() and the
            // heading.
            families_ = QStringList{sheet.text};
            heading->setText(sheet.text);
            sample_->setImage(sheet.image);
        });
}

FontViewer::~FontViewer() = default;

} // namespace tessaly
