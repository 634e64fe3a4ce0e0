#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>

class QLineEdit;

namespace tessaly {

class TessalyAppDelegate;

// Sends the window's selection commands to whoever answers them first: the search field while it
// has the focus (copy and delete then edit its text, as its own keys do), else the controller, which
// acts on the table's selection. Keeps the commands' enabled state current.
// Threads: main thread.
class ResponderChain : public QObject {
    Q_OBJECT
public:
    struct Commands {
        QAction *copy = nullptr;
        QAction *del = nullptr;
        QAction *retrieveResources = nullptr;
    };

    // The delegate outlives the chain (it owns the window that the chain belongs to).
    ResponderChain(QLineEdit *searchField, TessalyAppDelegate *delegate, Commands commands, QObject *parent);

    void validateMenuItems();

private:
    bool searchFieldResponds() const;
    // Whether the window's parts are all there: while the window is destroyed, the focus moves as its
    // children go one by one, the commands first.
    bool windowIsWhole() const;

    QPointer<QLineEdit> searchField_;
    TessalyAppDelegate *delegate_;
    QPointer<QAction> copy_;
    QPointer<QAction> del_;
    QPointer<QAction> retrieveResources_;
};

} // namespace tessaly
