#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tessaly {

// A message with buttons shown as a sheet: window-modal on its window, opened without blocking.
// The completion receives the code of the chosen button: firstButtonReturn for the first button
// added, one more for each further button.
// Threads: main thread.
class Alert {
public:
    static constexpr int firstButtonReturn = 1000;

    enum class Style { Warning, Informational, Critical };

    void setAlertStyle(Style style) { style_ = style; }
    void setMessageText(const QString &text) { messageText_ = text; }
    void setInformativeText(const QString &text) { informativeText_ = text; }
    void addButtonWithTitle(const QString &title) { buttons_.append(title); }

    // The alert may be dropped once this returns; the sheet lives until it is closed. Escape and
    // closing the sheet choose the last button.
    void beginSheetModalForWindow(QWidget *window, std::function<void(int returnCode)> completion) const;

private:
    Style style_ = Style::Warning;
    QString messageText_;
    QString informativeText_;
    QStringList buttons_;
};

} // namespace tessaly
