// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainWindowController: shows, raises and hides the one main window. The window is sized
// and centred on its screen when it is first shown; closing it only hides it while a tray
// can bring it back, and it comes back where it was.

#include "Pelmora/NotifyStore.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWindow>

#include <optional>

namespace pelmora {

class MainWindowController : public QObject {
    Q_OBJECT

public:
    // The window's content, not counting its menu bar.
    static constexpr QSize contentSize{1080, 720};
    static constexpr QSize minimumContentSize{920, 620};

    explicit MainWindowController(QObject* parent = nullptr);
    ~MainWindowController() override;

    // Keeps the store without owning it; the store's requests to open the main window
    // show it from now on.
    void attach(NotifyStore& store);

    // The main window, watched for closing from now on. One that has not been shown yet
    // is sized and centred by the first showWindow().
    void setWindow(QWindow* window);
    QWindow* window() const { return window_; }

    // Whether closing hides the window (a tray brings it back) rather than asking to quit.
    void setHidesOnClose(bool hides) { hidesOnClose_ = hides; }
    // The program is quitting: closing the window closes it from now on.
    void letClose() { letClose_ = true; }

    void showWindow();

signals:
    // The window was closed where nothing could bring it back.
    void closedForGood();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives the content its designed size (the menu bar comes on top of it) and centres
    // the window on its screen.
    void placeNewWindow();

    QPointer<QWindow> window_;
    QPointer<NotifyStore> store_;
    std::optional<QRect> hiddenGeometry_;
    bool placed_ = false;
    bool hidesOnClose_ = true;
    bool letClose_ = false;
    bool noTrayNoticeShown_ = false;
};

} // namespace pelmora
