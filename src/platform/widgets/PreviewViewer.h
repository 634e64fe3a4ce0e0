#pragma once

#include "platform/widgets/ViewerLoad.h"

#include <QWidget>

namespace tessaly {

class ProgressIndicator;

// The viewers of the preview panel, one for each content kind (ContentKind); a card stands for
// everything else.
enum class PreviewKind { Picture, Svg, Pdf, Text, Html, Font, Media, Card };

// A view of one file in the preview panel. Viewers take no keyboard focus, so that every key reaches
// the panel, which decides what a key does. A viewer reads and decodes its file on a worker: it is
// made at once, shows a spinner, and shows its content when the value arrives.
// Threads: main thread.
class PreviewViewer : public QWidget {
    Q_OBJECT
public:
    explicit PreviewViewer(PreviewKind kind, QWidget *parent = nullptr);
    ~PreviewViewer() override;

    PreviewKind kind() const { return kind_; }
    // Halts whatever plays, before the viewer is left on screen as a still picture.
    virtual void stop() {}
    // Reading or decoding still under way.
    bool isLoading() const { return load_.isRunning(); }
    // Drops the work under way: its value will never be shown.
    void cancelLoading();

signals:
    // The content turned out unreadable after the viewer was made; the panel then shows the card.
    void failed();

protected:
    // Takes the keyboard focus away from the viewer's widgets, made by now.
    void keepKeysForThePanel();

    // Runs work on a worker with the spinner up; done gets its value on the main thread while this
    // viewer lives and no newer load replaced it.
    template <typename Value>
    void load(std::function<Value(const CancelCheck &)> work, std::function<void(Value)> done)
    {
        showSpinner(true);
        load_.start<Value>(this, std::move(work), [this, done = std::move(done)](Value value) {
            showSpinner(false);
            done(std::move(value));
        });
    }

    void resizeEvent(QResizeEvent *event) override;

    // The pixels of the largest screen: no picture is ever decoded or rendered larger.
    static QSize largestScreenPixels();

private:
    void showSpinner(bool shown);

    PreviewKind kind_;
    ViewerLoad load_;
    ProgressIndicator *spinner_ = nullptr;
};

} // namespace tessaly
