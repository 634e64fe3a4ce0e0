#pragma once

#include "ui/ResultListController.h"

#include <QObject>

class QItemSelectionModel;

namespace tessaly {

// Keeps a table's row selection and the result list's selection indexes the same, both ways.
// Threads: main thread.
class ResultSelectionBinding : public QObject {
    Q_OBJECT
public:
    // The selection model must belong to a view of a model over the same list; both outlive this.
    ResultSelectionBinding(ResultListController *results, QItemSelectionModel *selection,
                           QObject *parent = nullptr);

private:
    void showListSelection();
    void takeTableSelection();

    ResultListController *results_;
    QItemSelectionModel *selection_;
    bool updating_ = false;
};

} // namespace tessaly
