#include "operations/DeleteOperation.h"

#include "cache/CacheDeletion.h"
#include "cache/DatabaseSession.h"

namespace tessaly {

void DeleteOperation::main()
{
    DeletionReport report;
    {
        const DatabaseSession session([this] { return !isCancelled(); });
        if (session.isOpen()) {
            report.opened = true;
            CacheDeletion::Outcome outcome =
                CacheDeletion::run(request_.items, [this] { return isCancelled(); });
            report.deleted = std::move(outcome.deleted);
            report.databaseError = outcome.databaseError;
        }
    }
    request_.target.post([report = std::move(report)](DeleteOperationDelegate &delegate) {
        delegate.didDeleteResources(report);
    });
}

} // namespace tessaly
