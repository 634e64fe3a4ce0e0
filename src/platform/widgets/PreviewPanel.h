#pragma once

#include "platform/PreviewItem.h"

#include <QIcon>
#include <QPixmap>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QKeyEvent;
class QPropertyAnimation;
class QWidget;

namespace tessaly {

class PreviewPanel;
class PreviewPanelWindow;
class PreviewViewer;

// Where the panel's items come from. Threads: main thread.
class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual qsizetype numberOfPreviewItemsInPreviewPanel(PreviewPanel *panel) = 0;
    // None when there is no item at that index.
    virtual std::shared_ptr<PreviewItem> previewItemAtIndex(PreviewPanel *panel, qsizetype index) = 0;
};

// What the panel asks while it shows items. Threads: main thread.
class PreviewPanelDelegate {
public:
    virtual ~PreviewPanelDelegate() = default;
    // A key pressed in the panel that the panel has no use for; true when it was handled.
    virtual bool handleEvent(PreviewPanel *panel, QKeyEvent *event) = 0;
    // Where on screen the item stands, for the panel to zoom from when it opens and to when it
    // closes; the null rectangle for no zoom.
    virtual QRect sourceFrameOnScreenForPreviewItem(PreviewPanel *panel, const PreviewItem *item) = 0;
    // The picture shown while the panel zooms; contentRect comes in as the whole picture and may be
    // narrowed to the part that shows the item.
    virtual QIcon transitionImageForPreviewItem(PreviewPanel *panel, const PreviewItem *item,
                                                QRect *contentRect) = 0;
};

// The object that takes control of the panel while it is open. The panel looks for one each time it
// opens, at the end of the chain of objects that receive the application's actions: the application
// delegate. Threads: main thread.
class PreviewPanelController {
public:
    virtual ~PreviewPanelController() = default;
    virtual bool acceptsPreviewPanelControl(PreviewPanel *panel) = 0;
    // Control begins: the controller sets the panel's data source and delegate here.
    virtual void beginPreviewPanelControl(PreviewPanel *panel) = 0;
    virtual void endPreviewPanelControl(PreviewPanel *panel) = 0;
};

// The preview panel: one shared window, made on first use and never modal, that shows the items of
// its data source at full size, one at a time, each from its file, titled with the file's name. With
// several items, the arrow keys Left and Right and two buttons step through them. Escape and the
// space bar close it; every other key goes to the delegate's handleEvent(). It zooms open from, and
// closed to, the item's source frame when that is not the null rectangle.
// Threads: main thread.
class PreviewPanel : public QObject {
    Q_OBJECT
public:
    static PreviewPanel *sharedPreviewPanel();
    static bool sharedPreviewPanelExists();

    // Held weakly: a source or delegate that has gone is asked nothing.
    void setDataSource(std::weak_ptr<PreviewPanelDataSource> dataSource)
    {
        dataSource_ = std::move(dataSource);
    }
    void setDelegate(std::weak_ptr<PreviewPanelDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<PreviewPanelDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<PreviewPanelDelegate> delegate() const { return delegate_.lock(); }

    // Open, and not closing.
    bool isVisible() const { return open_; }
    // Opens the panel, taking a controller first, and makes it the active window.
    void makeKeyAndOrderFront();
    // Closes the panel; its control ends.
    void orderOut();
    // Asks the data source again for the number of items and for the item shown.
    void reloadData();

    qsizetype currentPreviewItemIndex() const { return index_; }
    // Steps to another item; an index outside the items is ignored.
    void setCurrentPreviewItemIndex(qsizetype index);
    std::shared_ptr<PreviewItem> currentPreviewItem() const { return item_; }
    // None while the item's file is still being written.
    PreviewViewer *currentViewer() const;
    // The panel's window, for what looks at it from outside (tests, screenshots).
    QWidget *window() const;

private:
    PreviewPanel();
    ~PreviewPanel() override;

    void updateController();
    void endControl();
    void showItemAt(qsizetype index);
    void showViewerFor(const QString &path);
    QRect sourceFrame();
    QPixmap transitionPicture();
    QRect defaultGeometry() const;
    void zoom(const QRect &from, const QRect &to, std::function<void()> done);
    void stopZoom();
    void keyPressed(QKeyEvent *event);

    std::unique_ptr<PreviewPanelWindow> window_;
    QPropertyAnimation *zoom_;
    std::weak_ptr<PreviewPanelDataSource> dataSource_;
    std::weak_ptr<PreviewPanelDelegate> delegate_;
    std::weak_ptr<PreviewPanelController> controller_;
    std::shared_ptr<PreviewItem> item_;
    qsizetype index_ = 0;
    // Counts the items shown, so that an item that becomes ready after the panel moved on is ignored.
    quint64 shown_ = 0;
    qsizetype count_ = 0;
    bool open_ = false;
    QRect geometry_;
    // The window that was active when the panel opened.
    QPointer<QWidget> returnFocusTo_;
};

} // namespace tessaly
