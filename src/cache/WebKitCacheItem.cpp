#include "cache/WebKitCacheItem.h"

#include "cache/PathRules.h"
#include "cache/Util.h"
#include "cache/WebKitRecordReader.h"
#include "platform/IconProvider.h"

namespace tessaly {

std::shared_ptr<WebKitCacheItem> WebKitCacheItem::fromPath(const QString &path)
{
    std::optional<WebKitRecordHead> head = WebKitRecordReader::read(path);
    if (!head)
        return nullptr;
    std::shared_ptr<WebKitCacheItem> item(new WebKitCacheItem);
    item->path_ = path;
    item->version_ = head->version;
    item->filename_ = Util::filenameForURL(head->url);
    item->url_ = std::move(head->url);
    item->date_ = head->date;
    item->size_ = head->bodySize;
    item->type_ = std::move(head->mimeType);
    QString extension = item->type_.isEmpty() ? QString() : Util::extensionForContentType(item->type_);
    if (extension.isEmpty())
        extension = PathRules::extension(PathRules::lastPathComponent(item->filename_));
    item->icon_ = IconProvider::iconForFileType(extension);
    return item;
}

} // namespace tessaly
