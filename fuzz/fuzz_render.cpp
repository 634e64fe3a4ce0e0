// Any bytes as a body for the helper program: the first byte chooses the task, the rest is the file it
// draws. Also the same bytes as the helper's answer, which the application checks before use.
#include "platform/RenderProtocol.h"
#include "platform/RenderTasks.h"

#include <QGuiApplication>
#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using Task = tessaly::RenderRequest::Task;

// Small pictures: the fuzzer is after the parsers, not the painting.
const tessaly::RenderRequest kRequests[] = {
    {Task::Thumbnail, {}, QSize(64, 64)},  {Task::PdfInfo, {}, QSize()},
    {Task::PdfPage, {}, QSize(48, 64)},    {Task::Svg, {}, QSize(64, 64)},
    {Task::Html, {}, QSize(160, 240)},     {Task::Picture, {}, QSize(64, 64)},
    {Task::FontSample, {}, QSize(160, 64)}};

std::unique_ptr<QTemporaryFile> body;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    body = std::make_unique<QTemporaryFile>();
    if (!body->open())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    tessaly::RenderRequest request = kRequests[data[0] % std::size(kRequests)];
    request.page = data[0] / std::size(kRequests) % 4;
    request.path = body->fileName();
    if (!body->resize(0) || !body->seek(0) ||
        body->write(reinterpret_cast<const char *>(data + 1), qint64(size - 1)) != qint64(size - 1) ||
        !body->flush())
        std::abort();

    const tessaly::RenderResult result = tessaly::RenderTasks::run(request);
    // What the helper draws always passes the application's checks.
    if (result.ok && !tessaly::RenderProtocol::decode(tessaly::RenderProtocol::encode(result), request).ok)
        std::abort();
    tessaly::RenderProtocol::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)),
                                    request);
    return 0;
}
