/*
 * Plays an audio or video file with a QMediaPlayer inside a preview viewer. The constructor builds
 * the player, its audio output, a video widget and an icon-and-name card, wires the player's
 * signals to the controls, lays everything out and starts playback. The player's hasVideoChanged
 * decides whether the video widget or the card shows. The slider and time label follow the
 * player's position and duration. An invalid medium or a format error emits failed; stop pauses,
 * and the destructor stops the player.
 */
#include "platform/widgets/MediaViewer.h"

#include "platform/widgets/IconProvider.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace tessaly {

namespace {

QString timeText(qint64 milliseconds)
{
    // QTime wraps after a day, so times are capped just below 24 hours. For example, 3,725,000 ms
    // shows "1:02:05" and 65,000 ms shows "1:05".
    const QTime time = QTime(0, 0).addMSecs(int(std::min<qint64>(milliseconds, 24LL * 3600 * 1000 - 1)));
    return time.toString(time.hour() > 0 ? QStringLiteral("h:mm:ss") : QStringLiteral("m:ss"));
}

QWidget *makeAudioCard(const QString &path, QWidget *parent)
{
    auto *card = new QWidget(parent);
    auto *layout = new QVBoxLayout(card);
    layout->addStretch();
    auto *icon = new QLabel(card);
    // The card shows the icon for the file's suffix at 128 pixels.
    icon->setPixmap(IconProvider::iconForFileType(QFileInfo(path).suffix()).pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *name = new QLabel(QFileInfo(path).fileName(), card);
    // Plain text keeps a file name that looks like markup from being rendered as markup.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addStretch();
    return card;
}

} // namespace

std::unique_ptr<PreviewViewer> MediaViewer::open(const QString &path)
{
    // Only an existing regular file gets a viewer; any other path yields null.
    if (!QFileInfo(path).isFile())
        return nullptr;
    return std::unique_ptr<PreviewViewer>(new MediaViewer(path));
}

MediaViewer::MediaViewer(const QString &path)
    : PreviewViewer(PreviewKind::Media), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)), audioCard_(makeAudioCard(path, this)),
      playButton_(new QToolButton(this)), positionSlider_(new QSlider(Qt::Horizontal, this)),
      timeLabel_(new QLabel(this))
{
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    // The video widget stays hidden until the player reports video, so the card shows first.
    video_->hide();

    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
        else
            player_->play();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        playButton_->setIcon(style()->standardIcon(
            state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    // sliderMoved fires only while the user drags, so seeking follows the handle and does not loop
    // back through positionChanged.
    connect(positionSlider_, &QSlider::sliderMoved, player_, &QMediaPlayer::setPosition);
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // The slider holds an int, so a duration past INT_MAX milliseconds is clamped to it.
        positionSlider_->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
        showPosition();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, &MediaViewer::showPosition);
    connect(player_, &QMediaPlayer::hasVideoChanged, this, [this](bool hasVideo) {
        video_->setVisible(hasVideo);
        audioCard_->setVisible(!hasVideo);
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            emit failed();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        // Only an unreadable file makes the card; a missing sound device leaves the picture playing.
        if (error == QMediaPlayer::FormatError || player_->mediaStatus() == QMediaPlayer::InvalidMedia)
            emit failed();
    });

    playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    playButton_->setAutoRaise(true);
    playButton_->setIconSize(QSize(24, 24));
    auto *controls = new QHBoxLayout;
    controls->addWidget(playButton_);
    controls->addWidget(positionSlider_, 1);
    controls->addWidget(timeLabel_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(video_, 1);
    layout->addWidget(audioCard_, 1);
    layout->addLayout(controls);
    keepKeysForThePanel();
    // Fills the label before any duration has arrived.
    showPosition();

    // The source is set only after every connection is made, so no status, duration or video
    // change is missed.
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

MediaViewer::~MediaViewer()
{
    // This runs before the child outputs are deleted, so playback stops while they still exist.
    player_->stop();
}

void MediaViewer::stop()
{
    // Pausing rather than stopping keeps the position.
    player_->pause();
}

void MediaViewer::showPosition()
{
    // While the user holds the handle, the slider is not moved under it; the label still updates.
    if (!positionSlider_->isSliderDown())
        positionSlider_->setValue(int(std::min<qint64>(player_->position(), INT_MAX)));
    timeLabel_->setText(timeText(player_->position()) + QStringLiteral(" / ") +
                        timeText(player_->duration()));
}

} // namespace tessaly
