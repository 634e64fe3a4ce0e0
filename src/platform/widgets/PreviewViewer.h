#pragma once

#include <QWidget>

namespace tessaly {

// The viewers of the preview panel, one for each content kind (ContentKind); a card stands for
// everything else.
enum class PreviewKind { Picture, Svg, Pdf, Text, Html, Font, Media, Card };

// A view of one file in the preview panel. Viewers take no keyboard focus, so that every key reaches
// the panel, which decides what a key does.
// Threads: main thread.
class PreviewViewer : public QWidget {
    Q_OBJECT
public:
    explicit PreviewViewer(PreviewKind kind, QWidget *parent = nullptr);

    PreviewKind kind() const { return kind_; }
    // Halts whatever plays, before the viewer is left on screen as a still picture.
    virtual void stop() {}

signals:
    // The content turned out unreadable after the viewer was made; the panel then shows the card.
    void failed();

protected:
    // Takes the keyboard focus away from the viewer's widgets, made by now.
    void keepKeysForThePanel();

private:
    PreviewKind kind_;
};

} // namespace tessaly
