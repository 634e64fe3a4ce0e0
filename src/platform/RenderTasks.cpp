/*
 * Sends one render request to the content class for its task: PDF, picture and font tasks return
 * that class's own result, while thumbnail, SVG and HTML tasks give only an image, and whether
 * that image is null decides ok.
 */
#include "platform/RenderTasks.h"

#include "platform/ContentThumbnails.h"
#include "platform/FontContent.h"
#include "platform/HtmlContent.h"
#include "platform/PdfContent.h"
#include "platform/PictureContent.h"
#include "platform/SvgContent.h"

namespace tessaly {

using Task = RenderRequest::Task;

RenderResult RenderTasks::run(const RenderRequest &request)
{
    RenderResult result;
    switch (request.task) {
    case Task::Thumbnail:
        // A thumbnail is bounded by one side, so the smaller side of the requested size is used:
        // 300×200 asks for 200.
        result.image =
            ContentThumbnails::thumbnail(request.path, std::min(request.size.width(), request.size.height()));
        break;
    case Task::PdfInfo:
        return PdfContent::info(request.path);
    case Task::PdfPage:
        return PdfContent::page(request.path, request.page, request.size);
    case Task::Svg:
        result.image = SvgContent::render(request.path, request.size);
        break;
    case Task::Html:
        result.image = HtmlContent::render(request.path, request.size);
        break;
    case Task::Picture:
        return PictureContent::render(request.path, request.size, request.page);
    case Task::FontSample:
        return FontContent::sample(request.path, request.size);
    }
    // Only tasks that filled result.image get this far.
    result.ok = !result.image.isNull();
    return result;
}

} // namespace tessaly
