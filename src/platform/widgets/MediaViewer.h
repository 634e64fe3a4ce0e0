#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QMediaPlayer>

#include <memory>

class QAudioOutput;
class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace tessaly {

// Audio or video, playing from the start, with a play/pause button, a position slider and the time.
// Audio shows the file's icon and name where a video shows its picture. A file that the media
// back end cannot read makes the viewer fail.
// Threads: main thread.
class MediaViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~MediaViewer() override;

    QMediaPlayer *player() const { return player_; }
    void stop() override;

private:
    explicit MediaViewer(const QString &path);
    void showPosition();

    QMediaPlayer *player_;
    QAudioOutput *audio_;
    QVideoWidget *video_;
    QWidget *audioCard_;
    QToolButton *playButton_;
    QSlider *positionSlider_;
    QLabel *timeLabel_;
};

} // namespace tessaly
