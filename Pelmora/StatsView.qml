// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Pelmora

// "统计": how each application interrupts. A weekday × hour map of the last 30 days, then
// one row per application (7 and 30 days, the shares acted on and dismissed, the busiest
// hour, a 30-day sparkline), then the applications never looked at. Every row takes the
// keyboard focus with Tab and tells a screen reader all of its figures.
Dialog {
    id: dialog

    property InterruptionStatsModel model

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(parent ? parent.width - 40 : 760, 760)
    height: Math.min(parent ? parent.height - 40 : 600, 600)
    padding: 20
    title: "统计"

    onOpened: {
        if (model)
            model.active = true
        heatRows.itemAt(0)?.forceActiveFocus()
    }
    onClosed: if (model) model.active = false

    footer: Item {
        implicitHeight: closeButton.implicitHeight + 2 * UtilityStyle.spacingLarge
        GlassButton {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "关闭"
            onClicked: dialog.close()
        }
    }

    component FocusFrame: Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: UtilityStyle.blue
    }

    contentItem: body
    // Held by a property: an id inside a deferred contentItem would be assigned at once.
    readonly property Item body: ScrollView {
        id: scroller
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 10

            Label {
                text: "近 30 天每小时的通知（周一至周日 × 0–23 时）"
                font.pixelSize: UtilityStyle.fontSize(13)
                font.bold: true
            }

            Repeater {
                id: heatRows
                model: dialog.model ? dialog.model.heat : []
                delegate: Item {
                    id: heatRow
                    required property var modelData
                    required property int index
                    objectName: "heatRow" + index
                    Layout.fillWidth: true
                    implicitHeight: 18
                    activeFocusOnTab: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.description
                    FocusFrame { visible: heatRow.activeFocus }
                    // The figures arrive after the view opens: the first row then takes the focus.
                    Component.onCompleted: if (index === 0 && dialog.opened) forceActiveFocus()
                    Label {
                        id: dayLabel
                        width: 36
                        anchors.verticalCenter: parent.verticalCenter
                        text: heatRow.modelData.day
                        font.pixelSize: UtilityStyle.fontSize(11)
                        color: UtilityStyle.secondary
                    }
                    Canvas {
                        anchors.left: dayLabel.right
                        anchors.right: parent.right
                        height: parent.height
                        property var counts: heatRow.modelData.counts
                        property int most: dialog.model ? dialog.model.heatMax : 0
                        onCountsChanged: requestPaint()
                        onMostChanged: requestPaint()
                        onWidthChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.clearRect(0, 0, width, height)
                            const cell = width / 24
                            for (let h = 0; h < 24; ++h) {
                                const share = most > 0 ? counts[h] / most : 0
                                ctx.fillStyle = Qt.rgba(0.35, 0.34, 0.84, 0.08 + 0.87 * share)
                                ctx.fillRect(h * cell + 1, 1, cell - 2, height - 2)
                            }
                        }
                    }
                }
            }

            Label {
                Layout.topMargin: 8
                text: "各应用（按近 30 天的通知数）"
                font.pixelSize: UtilityStyle.fontSize(13)
                font.bold: true
            }

            Repeater {
                id: appRows
                model: dialog.model ? dialog.model.apps : []
                delegate: Item {
                    id: appRow
                    required property var modelData
                    required property int index
                    objectName: "appRow" + index
                    Layout.fillWidth: true
                    implicitHeight: 40
                    activeFocusOnTab: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.description
                    FocusFrame { visible: appRow.activeFocus }
                    Rectangle {
                        anchors.fill: parent
                        color: appRow.index % 2 ? UtilityStyle.alternateRow : "transparent"
                        radius: 4
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        spacing: 12
                        ColumnLayout {
                            // Its label fills it; the sparkline alone takes what is left.
                            Layout.fillWidth: false
                            Layout.preferredWidth: 180
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: appRow.modelData.name
                                elide: Text.ElideRight
                                font.pixelSize: UtilityStyle.fontSize(13)
                            }
                            Label {
                                text: appRow.modelData.neverViewed ? "从不查看" : "最忙 " + appRow.modelData.busiestHour + " 时"
                                font.pixelSize: UtilityStyle.fontSize(11)
                                color: appRow.modelData.neverViewed ? UtilityStyle.red : UtilityStyle.secondary
                            }
                        }
                        Label {
                            Layout.preferredWidth: 150
                            text: "7 天 " + appRow.modelData.week + " · 30 天 " + appRow.modelData.month
                            font.pixelSize: UtilityStyle.fontSize(12)
                        }
                        Label {
                            Layout.preferredWidth: 170
                            text: "点按 " + appRow.modelData.actedMonth + " · 关闭 " + appRow.modelData.dismissedMonth
                            font.pixelSize: UtilityStyle.fontSize(12)
                            color: UtilityStyle.secondary
                        }
                        Canvas {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 24
                            property var daily: appRow.modelData.daily
                            property real most: appRow.modelData.dailyMax
                            onDailyChanged: requestPaint()
                            onWidthChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.clearRect(0, 0, width, height)
                                if (!daily || daily.length < 2 || most <= 0)
                                    return
                                const step = width / (daily.length - 1)
                                ctx.beginPath()
                                ctx.moveTo(0, height)
                                for (let i = 0; i < daily.length; ++i)
                                    ctx.lineTo(i * step, height - 1 - (height - 2) * daily[i] / most)
                                ctx.lineTo(width, height)
                                ctx.closePath()
                                ctx.fillStyle = Qt.rgba(0.35, 0.34, 0.84, 0.18)
                                ctx.fill()
                                ctx.beginPath()
                                for (let j = 0; j < daily.length; ++j) {
                                    const y = height - 1 - (height - 2) * daily[j] / most
                                    if (j === 0)
                                        ctx.moveTo(0, y)
                                    else
                                        ctx.lineTo(j * step, y)
                                }
                                ctx.strokeStyle = UtilityStyle.indigo
                                ctx.lineWidth = 1.5
                                ctx.stroke()
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "emptyStats"
                visible: appRows.count === 0
                text: dialog.model && dialog.model.busy ? "正在统计…" : "近 30 天没有通知"
                color: UtilityStyle.secondary
            }

            Label {
                Layout.topMargin: 8
                text: "从不查看（30 天内至少 10 条，从未点按或操作）"
                font.pixelSize: UtilityStyle.fontSize(13)
                font.bold: true
            }
            Label {
                objectName: "neverViewedList"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: {
                    const names = dialog.model ? dialog.model.neverViewed : []
                    let joined = ""
                    for (let i = 0; i < names.length; ++i)
                        joined += (i > 0 ? "、" : "") + names[i]
                    return joined.length > 0 ? joined : "无"
                }
                activeFocusOnTab: true
                Accessible.role: Accessible.StaticText
                Accessible.name: "从不查看：" + text
            }
        }
    }
}
