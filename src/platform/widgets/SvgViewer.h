#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

class QSvgRenderer;

namespace tessaly {

// A vector drawing, drawn as large as fits with its proportions kept; animated drawings play.
// Threads: main thread.
class SvgViewer : public PreviewViewer {
    Q_OBJECT
public:
    // None when the file is no drawing that parses.
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~SvgViewer() override;

    void stop() override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit SvgViewer(std::unique_ptr<QSvgRenderer> renderer);

    std::unique_ptr<QSvgRenderer> renderer_;
};

} // namespace tessaly
