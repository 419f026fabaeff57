// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a Qt Quick program: one Window with one Text, nothing else, as Qt draws it
// by default. What a Qt Quick window costs before it does anything of its own.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
Window {
    width: 1100; height: 720; visible: true; title: "floor"
    Text { anchors.centerIn: parent; text: "通知归档" }
})");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
