#pragma once

#include "operations/DeleteOperation.h"

#include <memory>

class QMainWindow;

namespace tessaly {

class SearchController;

// The commands that act on the table's selection: copy, and delete with its confirmation. The
// deletion runs on the search queue, so the spinner turns while it runs; meanwhile the controls that
// could change the list or the cache are off.
// Threads: main thread.
class CommandController : public std::enable_shared_from_this<CommandController> {
public:
    // The search run outlives this controller; its window, field, results and queue are used here.
    CommandController(QMainWindow *window, SearchController &search);

    // Whether the commands that act on the selection (copy, delete, export) are enabled.
    bool validateMenuItem() const;
    // The selected items' URLs on the clipboard.
    void copy();
    // Asks, then deletes the selection; the deletion reports to target.
    void deleteResources(const OperationTarget<DeleteOperationDelegate> &target);
    // Starts the deletion of the items selected now.
    void didConfirmDeleteResources(const OperationTarget<DeleteOperationDelegate> &target);
    // The deletion's end: its alert, and the rows of the items that left.
    void didDeleteResources(const DeletionReport &report);
    bool isDeleting() const { return deleting_; }

private:
    // Turns off, or back on, the controls that could change the list or the cache.
    void setDeletionRunning(bool running);

    QMainWindow *window_;
    SearchController &search_;
    bool deleting_ = false;
};

} // namespace tessaly
