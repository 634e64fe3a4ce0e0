/*
 * Builds the main window from its form and wires up the result list, table model, selection
 * binding and refresh limiter. It sizes the table and side pane, then hands the widgets, the
 * window and a new search queue to the delegate through Outlets. Next it connects the field,
 * filter, actions and count label to the delegate and shows the window. The returned delegate owns
 * the window from that point on.
 */
#include "app/MainInterface.h"

#include "app/ResponderChain.h"
#include "app/TessalyAppDelegate.h"
#include "ui_MainWindow.h"
#include "ui/ResultListController.h"
#include "ui/ResultSelectionBinding.h"
#include "ui/ResultTableModel.h"
#include "ui/TableRefreshLimiter.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>

namespace tessaly {

namespace {

// Rows are the font's height plus 8 pixels. Fixed columns are sized in widths of the digit 0, so
// they follow the font: at 7 pixels per digit, Name gets 168, Type 126 and Size 77. The URL column
// stretches to take whatever width is left.
void arrangeTable(QTableView *table)
{
    table->setIconSize(QSize(16, 16));
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ResultTableModel::UrlColumn, QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int digit = table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    header->resizeSection(ResultTableModel::NameColumn, 24 * digit);
    header->resizeSection(ResultTableModel::TypeColumn, 18 * digit);
    header->resizeSection(ResultTableModel::SizeColumn, 11 * digit);
    // Room for "yyyy-MM-dd HH:mm:ss" and the sort indicator.
    header->resizeSection(ResultTableModel::DateColumn,
                          table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 36);
}

} // namespace

std::shared_ptr<TessalyAppDelegate> loadMainInterface()
{
    // Held in unique_ptr until it moves into the outlets; the objects made below with the window
    // as parent go with it.
    auto window = std::make_unique<QMainWindow>();
    Ui::MainWindow ui;
    ui.setupUi(window.get());

    auto *results = new ResultListController(window.get());
    ui.tableView->setModel(new ResultTableModel(results, window.get()));
    new ResultSelectionBinding(results, ui.tableView->selectionModel(), window.get());
    auto *refreshLimiter = new TableRefreshLimiter(ui.tableView);
    arrangeTable(ui.tableView);

    ui.splitter->setStretchFactor(0, 1);
    ui.splitter->setStretchFactor(1, 0);
    // The side pane starts at 300 pixels, and the stretch factors give any later resize to the
    // table alone. A 1000-pixel window starts as 700 and 300.
    ui.splitter->setSizes({window->width() - 300, 300});
    ui.statusBar->addWidget(ui.statusBarContents, 1);
    ui.refreshAction->setIcon(window->style()->standardIcon(QStyle::SP_BrowserReload));
    ui.refreshButton->setDefaultAction(ui.refreshAction);

    TessalyAppDelegate::Outlets outlets;
    outlets.tableView = ui.tableView;
    outlets.searchField = ui.searchField;
    outlets.imageView = ui.imageView;
    outlets.statusBarProgressview = ui.statusBarProgressview;
    outlets.quickLookLoadingView = ui.quickLookLoadingView;
    outlets.results = results;
    outlets.operations = std::make_shared<OperationQueue>();
    outlets.window = std::move(window);
    const auto delegate = std::make_shared<TessalyAppDelegate>(std::move(outlets));
    TessalyAppDelegate *target = delegate.get();
    // Results are held back while the limiter has a repaint due. The QPointer makes the check
    // answer false once the limiter is gone.
    target->searchController().resultFeed().setHoldBack([refreshLimiter = QPointer(refreshLimiter)] {
        return refreshLimiter && refreshLimiter->isRepaintDue();
    });

    // textEdited fires only on user edits, so setting the field's text from code starts no search.
    QObject::connect(ui.searchField, &QLineEdit::textEdited, target,
                     &TessalyAppDelegate::controlTextDidChange);
    QObject::connect(results, &ResultListController::selectionIndexesChanged, target,
                     &TessalyAppDelegate::tableViewSelectionDidChange);
    QObject::connect(ui.typeFilterPopUp, &QComboBox::currentIndexChanged, target, [target](int index) {
        // The filter is stored before the refresh so the new request reads it.
        target->searchController().setTypeFilter(index);
        target->refreshResults();
    });
    QObject::connect(target, &TessalyAppDelegate::itemsCountStringChanged, ui.itemsCountLabel,
                     [label = ui.itemsCountLabel, target] { label->setText(target->itemsCountString()); });
    // Set once here because the signal fires only on later changes.
    ui.itemsCountLabel->setText(target->itemsCountString());

    QObject::connect(ui.refreshAction, &QAction::triggered, target, &TessalyAppDelegate::refreshResults);
    QObject::connect(ui.togglePreviewPanelAction, &QAction::triggered, target,
                     &TessalyAppDelegate::togglePreviewPanel);
    QObject::connect(ui.helpAction, &QAction::triggered, target, &TessalyAppDelegate::showHelp);
    QObject::connect(ui.traceSelectionAction, &QAction::triggered, target,
                     &TessalyAppDelegate::traceSelection);
    new ResponderChain(ui.searchField, target, {ui.copyAction, ui.deleteAction, ui.exportAction},
                       target->window());
    ui.tableView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The context menu offers the same three selection commands as the menu bar.
    ui.tableView->addActions({ui.copyAction, ui.deleteAction, ui.exportAction});

    QObject::connect(ui.closeWindowAction, &QAction::triggered, target->window(), &QWidget::close);
    QObject::connect(ui.quitAction, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    // Selecting the text lets the next keystrokes replace the old search.
    QObject::connect(ui.findAction, &QAction::triggered, ui.searchField, [field = ui.searchField] {
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    });

    // Shown last, after every connection is in place.
    target->window()->show();
    return delegate;
}

} // namespace tessaly
