// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AltKeyTap: tells when Alt is pressed and released alone in a window, with no other key
// or button in between: the key that opens the menu bar on the desktops Pelmora runs on,
// which Qt Quick's MenuBar does not handle itself.

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class AltKeyTap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A QObject for the QML tools, which know no window type of Qt Quick's; anything but
    // a window is ignored.
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit AltKeyTap(QObject* parent = nullptr);
    ~AltKeyTap() override;

    QObject* window() const { return window_; }
    void setWindow(QObject* window);

signals:
    void windowChanged();
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    bool armed_ = false;
};

} // namespace pelmora
