#pragma once

#include "platform/RenderService.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace tessaly {

// How a request reaches the helper program (its arguments) and how its result comes back (its
// standard output): a header line of numbers, the picture's pixels, the text in UTF-8 and the page
// sizes. What comes back is checked against the request and the bounds here; anything else is a
// failure.
// Threads: any thread.
class RenderProtocol {
public:
    // Bounds on what the helper may hand back.
    static constexpr qint64 kMaxTextBytes = 1 << 20;
    static constexpr int kMaxPageSizes = 10000;
    static constexpr int kMaxPageCount = 10000000;
    static constexpr qint64 kMaxOutputBytes = (qint64(256) << 20) + kMaxTextBytes + 16 * kMaxPageSizes + 256;

    // The helper's arguments for request (its path made absolute, so that it never reads as an option).
    static QStringList arguments(const RenderRequest &request);
    // The request that arguments stand for; none when they are malformed.
    static std::optional<RenderRequest> request(const QStringList &arguments);

    static QByteArray encode(const RenderResult &result);
    // The result in output, checked against request; ok unset when anything is out of place.
    static RenderResult decode(const QByteArray &output, const RenderRequest &request);
};

} // namespace tessaly
