/*
 * Turns a RenderRequest into the helper's five arguments and back, and packs a RenderResult into
 * the helper's output and back. The output is a header line holding the magic, image width,
 * height, text byte count, page count, page-size count and the page size's two sides. Then come
 * width × height × 4 bytes of premultiplied ARGB rows, the UTF-8 text and 16 bytes per page size.
 * decode refuses any field, length or value outside the bounds, and any picture that does not fit
 * the request's size.
 */
#include "platform/RenderProtocol.h"

#include "platform/RenderSupport.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

using Task = RenderRequest::Task;

// Used in both directions, so each task and each name must appear once.
constexpr std::pair<Task, const char *> kTaskNames[] = {
    {Task::Thumbnail, "thumbnail"},
    {Task::PdfInfo, "pdf-info"},
    {Task::PdfPage, "pdf-page"},
    {Task::Svg, "svg"},
    {Task::Html, "html"},
    {Task::Picture, "picture"},
    {Task::FontSample, "font-sample"},
};

// Four bytes per pixel in this format, so the pixel area is exactly width × height × 4 bytes.
constexpr QImage::Format kPixelFormat = QImage::Format_ARGB32_Premultiplied;
constexpr QByteArrayView kMagic = "tessaly-render 1";

// Both sides must be finite, not negative and below 1e7, so NaN or infinity from the helper fails.
bool plausible(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 0 &&
           size.height() >= 0 && size.width() < 1e7 && size.height() < 1e7;
}

bool withinBox(QSize image, QSize box)
{
    return image.width() <= box.width() && image.height() <= box.height();
}

} // namespace

QStringList RenderProtocol::arguments(const RenderRequest &request)
{
    // A task missing from the table goes as an empty name, which request() refuses.
    const char *task = "";
    for (const auto &[value, name] : kTaskNames)
        if (value == request.task)
            task = name;
    // No size (as for the page count) goes as 0 × 0.
    return {QString::fromLatin1(task), QString::number(std::max(0, request.size.width())),
            QString::number(std::max(0, request.size.height())), QString::number(request.page),
            QFileInfo(request.path).absoluteFilePath()};
}

std::optional<RenderRequest> RenderProtocol::request(const QStringList &arguments)
{
    if (arguments.size() != 5)
        return std::nullopt;
    RenderRequest request;
    bool known = false;
    for (const auto &[value, name] : kTaskNames)
        if (arguments[0] == QLatin1String(name)) {
            request.task = value;
            known = true;
        }
    // Each of the three numbers must parse; a missing or non-numeric field fails even where the
    // value would be 0.
    bool numbers[3];
    request.size = QSize(arguments[1].toInt(&numbers[0]), arguments[2].toInt(&numbers[1]));
    request.page = arguments[3].toInt(&numbers[2]);
    request.path = arguments[4];
    // Sizes must lie in 0 to kMaxSide and the path must be absolute, as arguments() makes it.
    if (!known || !numbers[0] || !numbers[1] || !numbers[2] || request.page < 0 || request.size.width() < 0 ||
        request.size.height() < 0 || request.size.width() > RenderSupport::kMaxSide ||
        request.size.height() > RenderSupport::kMaxSide || !request.path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return request;
}

QByteArray RenderProtocol::encode(const RenderResult &result)
{
    const QImage image = result.image.convertToFormat(kPixelFormat);
    const QByteArray text = result.text.toUtf8();
    // Only the first kMaxPageSizes sizes are sent, the bound decode enforces.
    const QList<QSizeF> sizes = result.pageSizes.mid(0, kMaxPageSizes);
    QByteArray out = kMagic.toByteArray();
    for (const qint64 number : {qint64(image.width()), qint64(image.height()), qint64(text.size()),
                                qint64(result.pageCount), qint64(sizes.size())})
        out += ' ' + QByteArray::number(number);
    // No page size goes as 0 × 0.
    const QSizeF pageSize = result.pageSize.isValid() ? result.pageSize : QSizeF(0, 0);
    // 'g' with 17 digits writes a double that reads back as the same value.
    out += ' ' + QByteArray::number(pageSize.width(), 'g', 17) + ' ' +
           QByteArray::number(pageSize.height(), 'g', 17) + '\n';
    // Rows go back to back, width × 4 bytes each, as decode reads them.
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    out += text;
    for (const QSizeF &size : sizes) {
        const double sides[2] = {size.width(), size.height()};
        // The doubles go in the host's byte order, and decode copies them back the same way.
        out.append(reinterpret_cast<const char *>(sides), sizeof sides);
    }
    return out;
}

RenderResult RenderProtocol::decode(const QByteArray &output, const RenderRequest &request)
{
    const qsizetype headerEnd = output.indexOf('\n');
    // The header must end within 256 bytes and start with the magic.
    if (headerEnd < 0 || headerEnd > 256 || !output.startsWith(kMagic))
        return {};
    const QList<QByteArray> fields =
        output.mid(kMagic.size(), headerEnd - kMagic.size()).trimmed().split(' ');
    if (fields.size() != 7)
        return {};
    qint64 numbers[5];
    for (int i = 0; i < 5; ++i) {
        bool valid = false;
        numbers[i] = fields[i].toLongLong(&valid);
        if (!valid || numbers[i] < 0)
            return {};
    }
    bool validWidth = false;
    bool validHeight = false;
    const QSizeF pageSize(fields[5].toDouble(&validWidth), fields[6].toDouble(&validHeight));
    const auto [width, height, textBytes, pageCount, sizeCount] = numbers;
    // Width and height must be zero together, and their product is bounded by kMaxPixels before
    // the multiplication by 4 below.
    if (!validWidth || !validHeight || !plausible(pageSize) || width > RenderSupport::kMaxSide ||
        height > RenderSupport::kMaxSide || width * height > RenderSupport::kMaxPixels ||
        (width == 0) != (height == 0) || textBytes > kMaxTextBytes || pageCount > kMaxPageCount ||
        sizeCount > kMaxPageSizes || sizeCount > pageCount)
        return {};
    const qint64 pixelBytes = width * height * 4;
    // The body must match the header exactly: for 100 × 50 pixels, 10 text bytes and 2 sizes that
    // is 20000 + 10 + 32 = 20042 bytes after the newline.
    if (output.size() - headerEnd - 1 != pixelBytes + textBytes + sizeCount * 16)
        return {};

    RenderResult result;
    const char *at = output.constData() + headerEnd + 1;
    if (width > 0) {
        // A null image could not be allocated, and the result fails.
        result.image = QImage(int(width), int(height), kPixelFormat);
        if (result.image.isNull())
            return {};
        for (int y = 0; y < height; ++y, at += width * 4)
            std::memcpy(result.image.scanLine(y), at, size_t(width) * 4);
    }
    result.text = QString::fromUtf8(at, textBytes);
    at += textBytes;
    for (qint64 i = 0; i < sizeCount; ++i, at += 16) {
        double sides[2];
        std::memcpy(sides, at, sizeof sides);
        const QSizeF size(sides[0], sides[1]);
        if (!plausible(size))
            return {};
        result.pageSizes << size;
    }
    result.pageCount = int(pageCount);
    // A 0 × 0 page size means none and leaves pageSize invalid.
    if (!pageSize.isNull())
        result.pageSize = pageSize;
    // Every task but the page count draws a picture, which must fit what was asked for.
    if (request.task == Task::PdfInfo
            ? pageCount == 0
            : result.image.isNull() || !withinBox(result.image.size(), request.size))
        return {};
    // Set only here; every earlier return gives a default result with ok false.
    result.ok = true;
    return result;
}

} // namespace tessaly
