#include "app/ResponderChain.h"

#include "app/TessalyAppDelegate.h"
#include "ui/ResultListController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

namespace tessaly {

ResponderChain::ResponderChain(QLineEdit *searchField, TessalyAppDelegate *delegate, Commands commands,
                               QObject *parent)
    : QObject(parent), searchField_(searchField), delegate_(delegate), copy_(commands.copy),
      del_(commands.del), retrieveResources_(commands.retrieveResources)
{
    connect(copy_, &QAction::triggered, this, [this] {
        if (searchFieldResponds())
            searchField_->copy();
        else
            delegate_->copy();
    });
    connect(del_, &QAction::triggered, this, [this] {
        if (searchFieldResponds())
            searchField_->del();
        else
            delegate_->del();
    });
    // A text field has no export of its own.
    connect(retrieveResources_, &QAction::triggered, this, [this] { delegate_->retrieveResources(); });

    connect(qApp, &QApplication::focusChanged, this, &ResponderChain::validateMenuItems);
    connect(searchField_, &QLineEdit::selectionChanged, this, &ResponderChain::validateMenuItems);
    connect(delegate_->searchController().results(), &ResultListController::selectionIndexesChanged, this,
            &ResponderChain::validateMenuItems);
    validateMenuItems();
}

bool ResponderChain::searchFieldResponds() const
{
    // The window's focus child, which a menu opened over the window leaves as it was.
    return searchField_->window()->focusWidget() == searchField_;
}

bool ResponderChain::windowIsWhole() const
{
    // A field in the midst of its destruction is a QWidget and no longer a QLineEdit.
    return copy_ && del_ && retrieveResources_ &&
           qobject_cast<QLineEdit *>(static_cast<QObject *>(searchField_.data()));
}

void ResponderChain::validateMenuItems()
{
    if (!windowIsWhole())
        return;
    const bool selection = delegate_->validateMenuItem();
    const bool textSelection = searchField_->hasSelectedText();
    const bool field = searchFieldResponds();
    copy_->setEnabled(field ? textSelection : selection);
    del_->setEnabled(field ? textSelection : selection);
    retrieveResources_->setEnabled(selection);
}

} // namespace tessaly
