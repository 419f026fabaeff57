// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Vantrel

// The window's content, top to bottom: the header with the CPU trend, the four figures,
// the scope switch and the search, the table, the footer with the selected process and
// the buttons that end it, and the notice of the last outcome.
Item {
    id: page

    required property ProcessView view
    required property color accent
    readonly property Item processList: processTable.list

    implicitWidth: 760
    implicitHeight: 555

    // The figures' digits roll in when they change, except where Qt Quick draws in
    // software: there each frame of the roll repaints, and the rolls would cost more CPU
    // than everything else the window draws.
    readonly property int figureTransition: GraphicsInfo.api === GraphicsInfo.Software ? 0 : 350

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        anchors.topMargin: 18
        anchors.bottomMargin: 18
        spacing: 14

        UtilityHeader {
            title: "后台管理器"
            subtitle: "查看当前账户中运行的应用与后台进程"
            icon: "waveform.path.ecg"
            tint: page.accent

            TrendChart {
                objectName: "trendChart"
                visible: page.view.trendPoints.length > 0
                points: page.view.trendPoints
                accent: page.accent
            }
        }

        RowLayout {
            objectName: "figures"
            spacing: 10
            Layout.fillWidth: true
            Layout.fillHeight: false

            UtilityMetric {
                objectName: "systemCPUMetric"
                title: "整机 CPU"
                value: page.view.systemCPUText
                icon: "cpu"
                tint: page.accent
                transitionDuration: page.figureTransition
            }
            UtilityMetric {
                objectName: "applicationsMetric"
                title: "应用"
                value: page.view.applicationCountText
                icon: "macwindow"
                tint: page.accent
                transitionDuration: page.figureTransition
            }
            UtilityMetric {
                objectName: "backgroundMetric"
                title: "后台进程"
                value: page.view.backgroundCountText
                icon: "square.stack"
                tint: page.accent
                transitionDuration: page.figureTransition
            }
            UtilityMetric {
                id: memoryMetric
                objectName: "memoryMetric"
                title: "列表内存合计"
                value: page.view.memoryTotalText
                icon: "memorychip"
                tint: page.accent
                transitionDuration: page.figureTransition

                HoverHandler { id: memoryHover }
                ToolTip.visible: memoryHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "当前筛选结果中各进程的内存占用合计"
            }
        }

        RowLayout {
            objectName: "filterBar"
            spacing: 9
            Layout.fillWidth: true

            SegmentedPicker {
                objectName: "scopePicker"
                labels: page.view.scopeLabels
                current: page.view.scope
                accent: page.accent
                Accessible.name: "进程范围"
                onPicked: index => page.view.scope = index
            }

            Item { Layout.fillWidth: true }

            SymbolImage {
                symbol: "magnifyingglass"
                color: UtilityStyle.secondary
                size: 15
            }

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.preferredWidth: 224
                placeholderText: "搜索名称、PID 或路径"
                text: page.view.search
                selectByMouse: true
                onTextEdited: page.view.search = text
                Accessible.name: "搜索名称、PID 或路径"
            }

            ToolButton {
                objectName: "clearSearchButton"
                visible: page.view.canClearSearch
                flat: true
                padding: 4
                Accessible.name: "清除搜索"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "清除搜索"
                contentItem: SymbolImage {
                    symbol: "xmark.circle.fill"
                    color: UtilityStyle.secondary
                    size: 15
                }
                background: null
                // The button goes with the text; the focus stays in the search.
                onClicked: {
                    page.view.clearSearch()
                    searchField.forceActiveFocus()
                }
            }
        }

        ProcessTable {
            id: processTable
            objectName: "processTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            view: page.view
            accent: page.accent
        }

        RowLayout {
            objectName: "footer"
            spacing: 9
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Layout.minimumWidth: 120

                Text {
                    objectName: "footerTitle"
                    Layout.fillWidth: true
                    text: page.view.footerTitle
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.calloutSize
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "footerDetail"
                    Layout.fillWidth: true
                    text: page.view.footerDetail
                    color: UtilityStyle.secondary
                    font.pixelSize: UtilityStyle.captionSize
                    elide: Text.ElideRight
                }
            }

            GlassButton {
                objectName: "revealButton"
                visible: page.view.canReveal
                text: "定位"
                symbol: "arrow.up.right.square"
                tint: page.accent
                onClicked: page.view.reveal()
            }
            GlassButton {
                objectName: "copyPathButton"
                visible: page.view.canReveal
                symbol: "document.on.document"
                help: "复制进程路径"
                accessibleName: "复制路径"
                tint: page.accent
                onClicked: page.view.copyPath()
            }

            BusyIndicator {
                objectName: "endingIndicator"
                visible: page.view.ending
                running: visible
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }

            GlassButton {
                objectName: "endButton"
                text: "结束任务"
                symbol: "stop.circle"
                prominent: true
                tint: page.accent
                enabled: page.view.canEnd
                onClicked: page.view.requestEnd(false)
            }
            GlassButton {
                objectName: "forceEndButton"
                text: "强制结束"
                symbol: "exclamationmark.octagon"
                tint: page.accent
                enabled: page.view.canEnd
                onClicked: page.view.requestEnd(true)
            }
        }

        UtilityNotice {
            objectName: "notice"
            visible: page.view.hasNotice
            message: page.view.notice
            warning: page.view.warning
        }
    }
}
