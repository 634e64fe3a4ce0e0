// The helper program that draws untrusted content (pictures, drawings, PDF pages, HTML pages, fonts)
// for the application, so that a parser that hangs, crashes or exhausts memory takes only this process
// with it. Arguments: TASK WIDTH HEIGHT PAGE PATH; the result goes to standard output.
#include "platform/RenderProtocol.h"
#include "platform/RenderTasks.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // No display is needed, nor wanted: the helper draws into memory only.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::optional<tessaly::RenderRequest> request =
        tessaly::RenderProtocol::request(QCoreApplication::arguments().mid(1));
    if (!request)
        return 2;
    const tessaly::RenderResult result = tessaly::RenderTasks::run(*request);
    if (!result.ok)
        return 1;
    const QByteArray output = tessaly::RenderProtocol::encode(result);
    return std::fwrite(output.constData(), 1, size_t(output.size()), stdout) == size_t(output.size()) &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
