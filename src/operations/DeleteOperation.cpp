/*
 * Deletes items under a database session and always posts the report, which stays empty when the
 * session does not open.
 */
#include "operations/DeleteOperation.h"

#include "cache/DatabaseSession.h"

namespace tessaly {

void DeleteOperation::main()
{
    DeletionReport report;
    {
        // The session's block ends before posting, so it is closed before the controller hears of
        // the result.
        const DatabaseSession session([this] { return !isCancelled(); });
        if (session.isOpen())
            report = CacheDeletion::run(request_.items, [this] { return isCancelled(); });
    }
    request_.target.post([report = std::move(report)](DeleteOperationDelegate &delegate) {
        delegate.didDeleteResources(report);
    });
}

} // namespace tessaly
