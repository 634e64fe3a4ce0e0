#include "app/ResponderChain.h"

#include "app/TessalyAppDelegate.h"
#include "ui/ResultListController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

namespace tessaly {

ResponderChain::ResponderChain(QLineEdit *searchField, TessalyAppDelegate *delegate, Commands commands,
                               QObject *parent)
    : QObject(parent), searchField_(searchField), delegate_(delegate), commands_(commands)
{
    connect(commands_.copy, &QAction::triggered, this, [this] {
        if (searchFieldResponds())
            searchField_->copy();
        else
            delegate_->copy();
    });
    connect(commands_.del, &QAction::triggered, this, [this] {
        if (searchFieldResponds())
            searchField_->del();
        else
            delegate_->del();
    });
    // A text field has no export of its own.
    connect(commands_.retrieveResources, &QAction::triggered, this,
            [this] { delegate_->retrieveResources(); });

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

void ResponderChain::validateMenuItems()
{
    const bool selection = delegate_->validateMenuItem();
    const bool textSelection = searchField_->hasSelectedText();
    const bool field = searchFieldResponds();
    commands_.copy->setEnabled(field ? textSelection : selection);
    commands_.del->setEnabled(field ? textSelection : selection);
    commands_.retrieveResources->setEnabled(selection);
}

} // namespace tessaly
