#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace tessaly {
class ProgressIndicator;
}

namespace tessaly {

// The preview panel's window: a bar with the step buttons and "n of m", and below it the viewer of
// the item shown, or the transition picture while the window zooms open. It keeps every key: it
// reports each one and decides nothing.
// Threads: main thread.
class PreviewPanelWindow : public QWidget {
    Q_OBJECT
public:
    PreviewPanelWindow();
    ~PreviewPanelWindow() override;

    // Takes the viewer; none leaves the window empty.
    void setViewer(std::unique_ptr<PreviewViewer> viewer);
    PreviewViewer *viewer() const { return viewer_.get(); }
    // A spinner in place of the viewer, while there is none.
    void setLoading(bool loading);
    bool isLoading() const;
    // Index from 0; the bar shows only with more than one item.
    void setPosition(qsizetype index, qsizetype count);
    QString positionText() const;

    void showTransition(const QPixmap &picture);
    void hideTransition();
    bool isShowingTransition() const { return transitionShown_; }

signals:
    void keyPressed(QKeyEvent *event);
    void stepRequested(int delta);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *bar_;
    QToolButton *previousButton_;
    QToolButton *nextButton_;
    QLabel *positionLabel_;
    QStackedLayout *content_;
    QLabel *transition_;
    QWidget *loading_;
    ProgressIndicator *spinner_;
    std::unique_ptr<PreviewViewer> viewer_;
    bool transitionShown_ = false;
};

} // namespace tessaly
