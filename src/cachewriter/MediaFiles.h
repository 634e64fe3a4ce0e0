#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace tessaly::cachewriter {

// Small real files of the kinds a browser caches and Qt cannot write by itself, for the thumbnail
// tests and the sample cache.
// Threads: any thread; a QGuiApplication for pdfPages().
class MediaFiles {
public:
    // A picture of size in one colour, in a format Qt writes ("PNG", "JPEG", "WEBP", "BMP", "ICO").
    static QByteArray picture(const char *format, QSize size, QColor color);
    // A GIF of the picture, its colours rounded to a 6×6×6 palette.
    static QByteArray gif(const QImage &picture);
    // A looping GIF of two 1 × 1 frames, black then white.
    static QByteArray animatedGif();
    // An AVI film of frames copies of the picture as Motion JPEG, one per tenth of a second.
    static QByteArray motionJpegAvi(const QImage &picture, int frames);
    // A WAV file of 16-bit mono samples at 8 kHz: a tone of the given length.
    static QByteArray wav(int milliseconds);
    // The TrueType or OpenType font in WOFF form (its tables compressed one by one).
    static QByteArray woff(const QByteArray &sfnt);
    // A Letter-sized PDF of pages pages, each with its number in large print.
    static QByteArray pdfPages(int pages);
    // The system's DejaVu Sans, which the install script brings; empty when it is missing.
    static QByteArray systemFont();
};

} // namespace tessaly::cachewriter
