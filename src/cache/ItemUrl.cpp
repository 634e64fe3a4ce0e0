/*
 * Stores the URL with the offset and length of its file name, found once here.
 */
#include "cache/ItemUrl.h"

#include "cache/Util.h"

namespace tessaly {

ItemUrl::ItemUrl(QString url) : url_(std::move(url))
{
    const QStringView name = Util::filenameInURL(url_);
    filenameStart_ = url_.isEmpty() ? 0 : quint32(name.data() - url_.constData());
    filenameLength_ = quint32(name.size());
}

} // namespace tessaly
